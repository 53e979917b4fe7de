/*
 * Builds the fixed-size About box once, in its constructor: a table of controls in dialog units is
 * turned into child widgets, and OK is then wired to accept.
 */
#include "app/about_dialog.h"

#include <QPushButton>

#include "app/app_texts.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/resources.h"
#include "platform/message_box.h"

namespace {

constexpr int IDC_STATIC = -1;
// The button ends at 197 + 50 = 247, as do the contact lines at 39 + 208, which leaves 7 of the
// 254 units as right margin.
const QSize DIALOG_SIZE(254, 90);  // dialog units
constexpr int DIALOG_POINT_SIZE = 9;

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
    setObjectName(QString::number(IDD_ABOUTBOX));
    setWindowTitle(QString::fromUtf8(ABOUT_CAPTION));
    // Held in a named variable because the table below keeps only a pointer into its bytes.
    const QByteArray icon = ResourcePath("icon128.png").toUtf8();
    // The contact lines run to the right edge of the button above them, so that each fits whole.
    const ControlTemplate controls[] = {
        {IDC_STATIC, ControlKind::Icon, icon.constData(), {11, 17, 20, 20}},
        {IDC_STATIC, ControlKind::Static, "Twinfold 1.008 终结版", {39, 10, 119, 8}},
        {IDC_STATIC, ControlKind::Static, "分析并同步两个文件夹的工具", {39, 25, 119, 8}},
        {IDOK, ControlKind::DefaultPushButton, "确定", {197, 7, 50, 16}},
        {IDC_CONTACT1,
         ControlKind::ReadOnlyEdit,
         "问题和意见：菜单 帮助 → 反馈你的问题和意见",
         {39, 42, 208, 12}},
        {IDC_CONTACT2,
         ControlKind::ReadOnlyEdit,
         "说明和源代码：程序附带的 README.md",
         {39, 59, 208, 12}},
    };
    DialogUnits units(DialogFont(DIALOG_POINT_SIZE));
    setFont(units.Font());
    CreateControls(this, units, controls);
    setFixedSize(units.X(DIALOG_SIZE.width()), units.Y(DIALOG_SIZE.height()));
    // Found by object name, so this must follow CreateControls, which makes the button.
    auto* ok = findChild<QPushButton*>(QString::number(IDOK));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CAboutDlg::~CAboutDlg() = default;
