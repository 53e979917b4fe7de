#pragma once
// The task dialog's time of day ("HH:mm:ss" with up-down buttons). A click on a part of the time
// selects that part, so that the digits typed next replace it, as a user expects of a time
// picker; Qt's time edit only puts the cursor there, where a full part takes no more digits.
//
//   auto* picker = new CTimePicker(dialog);
//   // click on "30" of 09:30:00, type 45: 09:45:00

#include <QTimeEdit>

class CTimePicker : public QTimeEdit {
public:
    explicit CTimePicker(QWidget* parent = nullptr);

private:
    // Selects the part at the text cursor: the one right of it, or left of it at a separator
    // or the end.
    void SelectPartAtCursor();
};
