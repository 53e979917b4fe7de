#pragma once
// Dialog 130, the form of a task panel: 529 x 212 dialog units in the dialog font at 8 points,
// its controls in one table (gui/widgets/dialog_template.h).

#include <QSize>
#include <span>

#include "gui/widgets/dialog_template.h"

enum : int {
    IDC_FOLDER1 = 1000,         // read-only edit: Folder1
    IDC_FOLDER2 = 1001,         // read-only edit: Folder2
    IDC_TARGET_FOLDER1 = 1002,  // radio on the left: Folder2 -> Folder1 (syncmode 1)
    IDC_TARGET_FOLDER2 = 1003,  // radio on the right: Folder1 -> Folder2 (syncmode 0)
    IDC_DIRECTION = 1004,       // the arrow (CPicture), pointing at the target
    IDC_ANALYSE = 1005,         // "分析"
    IDC_SYNC = 1006,            // "同步"
    IDC_CONFIGURE = 1007,       // "配置"
    IDC_DELETE = 1008,          // "删除"
    IDC_SHOW_INFO = 1011,       // "显示信息": detail lines in the logs
    IDC_DIFF_LOG = 1016,        // frame of the analysis log window
    IDC_SYNC_LOG = 1018,        // frame of the sync log window
    IDC_PROGRESS = 1019,        // progress bar, 0..100
    IDC_TOTAL_BYTES = 1020,     // bytes to copy
    IDC_DONE_BYTES = 1021,      // bytes copied
    IDC_RATE = 1024,            // transfer rate
    // Not in the template: the form's context menu item "打开版本文件夹", enabled while the
    // task names a versions folder.
    IDC_OPEN_VERSIONS = 1040,
};

inline constexpr int IDD_SYNC_ITEM = 130;
inline constexpr QSize SYNC_ITEM_SIZE_DLU(529, 212);
inline constexpr int SYNC_ITEM_POINT_SIZE = 8;

std::span<const ControlTemplate> SyncItemControls();
