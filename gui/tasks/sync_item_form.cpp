/*
 * Holds the layout of the task panel's form as constant data and hands it out through one
 * function. Each row gives a control's id, kind, text and rectangle; the id -1 is shared by the
 * labels and the group box, so it cannot pick out one of them. A new control must stay inside 529
 * x 212 units.
 */
#include "gui/tasks/sync_item_form.h"

namespace {

// Left, top, width, height in dialog units; in the order of the template, which is also the
// controls' order from back to front.
const ControlTemplate CONTROLS[] = {
    {-1, ControlKind::Static, "Folder1:", {7, 9, 29, 8}},
    {IDC_FOLDER1, ControlKind::ReadOnlyEdit, "", {38, 6, 139, 12}},
    {IDC_TARGET_FOLDER1, ControlKind::AutoRadioButton, "", {187, 9, 9, 8}},
    {-1, ControlKind::GroupBox, "", {184, 1, 75, 19}},
    {IDC_DIRECTION, ControlKind::Picture, "", {201, 6, 22, 13}},
    {IDC_TARGET_FOLDER2, ControlKind::AutoRadioButton, "", {247, 9, 9, 8}},
    {-1, ControlKind::Static, "Folder2:", {264, 9, 31, 8}},
    {IDC_FOLDER2, ControlKind::ReadOnlyEdit, "", {296, 6, 139, 12}},
    {IDC_CONFIGURE, ControlKind::PushButton, "配置", {445, 5, 35, 14}},
    {IDC_DELETE, ControlKind::PushButton, "删除", {487, 5, 35, 14}},
    {IDC_DIFF_LOG, ControlKind::Frame, "", {7, 23, 490, 80}},
    {IDC_ANALYSE, ControlKind::PushButton, "分析", {7, 106, 45, 15}},
    {IDC_SYNC, ControlKind::PushButton, "同步", {54, 106, 45, 15}},
    {IDC_SHOW_INFO, ControlKind::AutoCheckBox, "显示信息", {103, 108, 43, 10}},
    {IDC_RATE, ControlKind::Static, "", {150, 110, 55, 8}},  // "99999.99MB/秒"
    {IDC_DONE_BYTES, ControlKind::Static, "0", {207, 108, 40, 10}},
    {-1, ControlKind::Static, "/", {249, 109, 8, 9}},
    {IDC_TOTAL_BYTES, ControlKind::Static, "0", {253, 108, 40, 10}},
    {IDC_PROGRESS, ControlKind::ProgressBar, "", {297, 106, 225, 14}},
    {IDC_SYNC_LOG, ControlKind::Frame, "", {6, 125, 490, 79}},
};

}  // namespace

std::span<const ControlTemplate> SyncItemControls() {
    // The span only points at the table. That stays valid after the return because the array has
    // static storage and lives as long as the program.
    return CONTROLS;
}
