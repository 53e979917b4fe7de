/*
 * Shows the user how an update check ended: a modal dialog with a link when NewVersionDetail
 * extracts a detail from the reply, a message box otherwise. The dialog lays its controls out from
 * a template in dialog units, and its constructor then finds them again by object name, which is
 * the decimal control id.
 */
#include "app/update_tip.h"

#include <QLabel>
#include <QPushButton>

#include "app/app_texts.h"
#include "app/static_link.h"
#include "app/update_check.h"
#include "gui/widgets/dialog_template.h"
#include "platform/message_box.h"

namespace {

const QSize DIALOG_SIZE(224, 91);  // dialog units
constexpr int DIALOG_POINT_SIZE = 8;

}  // namespace

CUpdateTip::CUpdateTip(QWidget* parent, const QByteArray& detail) : QDialog(parent) {
    setObjectName(QString::number(IDD_UPDATE_TIP));
    setWindowTitle(QString::fromUtf8(UPDATE_TIP_CAPTION));
    const ControlTemplate controls[] = {
        {IDOK, ControlKind::DefaultPushButton, "确定", {167, 70, 50, 14}},
        {IDC_UPDATE_TEXT,
         ControlKind::Static,
         "Twinfold 检查到有新版本,详情请查看:",
         {7, 7, 200, 10}},
        {IDC_UPDATE_LINK, ControlKind::Static, "", {7, 26, 213, 8}},
    };
    // The font that measures the dialog units is also the dialog's own, so the control rectangles
    // and the window size stay in proportion to the text.
    DialogUnits units(DialogFont(DIALOG_POINT_SIZE));
    setFont(units.Font());
    CreateControls(this, units, controls);
    setFixedSize(units.X(DIALOG_SIZE.width()), units.Y(DIALOG_SIZE.height()));

    // The text goes in first; the link then takes the control over with that text as target.
    auto* text = findChild<QLabel*>(QString::number(IDC_UPDATE_LINK));
    // A QLabel guesses the format by default, and a detail that looked like markup would then be
    // rendered as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setText(QString::fromUtf8(detail));
    link_ = new CStaticLink;
    link_->SubclassDlgItem(IDC_UPDATE_LINK, this, text->text());

    auto* ok = findChild<QPushButton*>(QString::number(IDOK));
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

CUpdateTip::~CUpdateTip() = default;

void ShowUpdateReply(QWidget* parent, const QByteArray& reply) {
    if (std::optional<QByteArray> detail = NewVersionDetail(reply)) {
        CUpdateTip tip(parent, *detail);
        tip.exec();
    } else {
        ShowMessageBox(parent, NO_NEW_VERSION_TEXT, APP_TITLE, MB_OK);
    }
}
