/*
 * Draws a label as a link, and opens it on a left click, when its target is a web address, or its
 * own text if it has no target. Look and click both ask Address, so apart from an empty label only
 * what would open looks like a link. SubclassDlgItem and a successful click run UpdateLook again
 * to bring colour, underline and cursor into step.
 */
#include "app/static_link.h"

#include <QMouseEvent>

#include "app/web_links.h"

CStaticLink::CStaticLink(const QString& target, QWidget* parent) : QLabel(parent), target_(target) {
    // The server's text is never read as markup, and the label opens nothing by itself.
    setTextFormat(Qt::PlainText);
    setTextInteractionFlags(Qt::NoTextInteraction);
    setOpenExternalLinks(false);
    UpdateLook();
}

CStaticLink::~CStaticLink() = default;

bool CStaticLink::SubclassDlgItem(int id, QWidget* parent, const QString& target) {
    // Controls are found by object name, the id in decimal: 1023 looks for "1023".
    auto* control = parent ? parent->findChild<QLabel*>(QString::number(id)) : nullptr;
    if (!control || control == this) return false;
    setParent(parent);
    setObjectName(control->objectName());
    setGeometry(control->geometry());
    setFont(control->font());
    setAlignment(control->alignment());
    setText(control->text());
    target_ = target;
    delete control;
    UpdateLook();
    // Qt hides a widget when its parent is set, so it must be shown again.
    show();
    return true;
}

QUrl CStaticLink::Address() const {
    QUrl url(target_.isEmpty() ? text().trimmed() : target_.trimmed());
    return IsWebAddress(url) ? url : QUrl();
}

QColor CStaticLink::Colour() const {
    return palette().color(QPalette::WindowText);
}

void CStaticLink::UpdateLook() {
    // An empty label without a target gets the link look too, though a click on it opens nothing.
    bool link = Address().isValid() || (target_.isEmpty() && text().isEmpty());
    QPalette colours;  // nothing of its own: the dialog's colours
    if (link) colours.setColor(QPalette::WindowText, visited_ ? VISITED_COLOUR : UNVISITED_COLOUR);
    setPalette(colours);
    QFont underlined = font();
    underlined.setUnderline(link);
    setFont(underlined);
    if (link) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
}

void CStaticLink::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLabel::mousePressEvent(event);
        return;
    }
    // The first left click fixes the text as the target; a later change of text no longer changes
    // what opens.
    if (target_.isEmpty()) target_ = text();
    if (target_.isEmpty()) return;
    QUrl address = Address();
    if (!address.isValid()) return;  // plain text
    if (OpenUrlInBrowser(address)) {
        visited_ = true;
        UpdateLook();
        update();
    } else {
        Beep();
    }
}
