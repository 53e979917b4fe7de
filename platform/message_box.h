#pragma once
// Every message box of the program goes through ShowMessageBox. The GUI installs a handler
// that shows a real dialog; without one the default handler writes caption and text to
// standard error and returns the default answer (the first button, or the second with
// MB_DEFBUTTON2); tests install a scripted handler.

#include <functional>
#include <string>

enum : unsigned {
    MB_OK = 0x0,
    MB_OKCANCEL = 0x1,
    MB_YESNO = 0x4,
    MB_ICONERROR = 0x10,
    MB_ICONQUESTION = 0x20,
    MB_ICONWARNING = 0x30,
    MB_ICONINFORMATION = 0x40,
    MB_DEFBUTTON2 = 0x100,
};

enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// The caption of the desktop program's message boxes, whichever window shows them.
inline constexpr const char* APP_TITLE = "Twinfold";

// owner: the owning window (opaque; null for none).
using MessageBoxHandler = std::function<int(void* owner, const std::string& text,
                                            const std::string& caption, unsigned type)>;

int ShowMessageBox(void* owner, const std::string& text, const std::string& caption, unsigned type);

// Installs a handler (an empty one restores the default) and returns the previous one.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The answer the default handler gives for a box of this type.
int DefaultMessageBoxAnswer(unsigned type);
