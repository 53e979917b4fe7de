#pragma once
// The desktop program's message boxes: a modal QMessageBox with the call's caption, text, icon
// and buttons (OK; OK and Cancel; Yes and No), the second button the default with
// MB_DEFBUTTON2. Closed without a button (Esc, the window's close button, the program
// ending), it answers Cancel or No, or OK for a box with only OK. A box is wide enough for a
// title bar to show its whole caption beside the window's icon and buttons.

#include <string>

class QWidget;

int QtMessageBox(QWidget* owner, const std::string& text, const std::string& caption,
                 unsigned type);

// Makes QtMessageBox the handler of ShowMessageBox (platform/message_box.h).
void InstallQtMessageBoxHandler();
