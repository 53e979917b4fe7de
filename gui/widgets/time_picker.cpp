#include "gui/widgets/time_picker.h"

#include <QLineEdit>
#include <QMouseEvent>
#include <functional>
#include <utility>

namespace {

// The picker's text line, which tells when a click (not a drag selecting text) has ended.
class ClickLine : public QLineEdit {
public:
    ClickLine(QWidget* parent, std::function<void()> clicked)
        : QLineEdit(parent), clicked_(std::move(clicked)) {}

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QLineEdit::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton && !hasSelectedText()) clicked_();
    }

private:
    std::function<void()> clicked_;
};

}  // namespace

CTimePicker::CTimePicker(QWidget* parent) : QTimeEdit(parent) {
    setLineEdit(new ClickLine(this, [this] { SelectPartAtCursor(); }));
}

void CTimePicker::SelectPartAtCursor() {
    const QString text = lineEdit()->text();
    auto digitAt = [&](qsizetype i) { return i >= 0 && i < text.size() && text[i].isDigit(); };
    qsizetype at = lineEdit()->cursorPosition();
    if (!digitAt(at)) --at;
    if (!digitAt(at)) return;
    int part = 0;  // the parts (runs of digits) before the one at 'at'
    for (qsizetype i = 1; i <= at; ++i) {
        if (digitAt(i) && !digitAt(i - 1)) ++part;
    }
    if (part < sectionCount()) setSelectedSection(sectionAt(part));
}
