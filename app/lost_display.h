#pragma once
// The display going away while the program runs (the X server ended, as a log-out often does
// before any signal). Qt's xcb layer then warns "The X11 connection broke ..." and ends the
// process with exit(1) straight after, without returning to the event loop or unwinding it:
// that warning is the last moment the program has. The guard watches Qt's messages for it and,
// on the GUI thread, runs the given end there, before Qt's exit; the exit status stays Qt's.
//
//   LostDisplay lostDisplay([&] { frame->EndProgram(); });
//   app.exec();

#include <QString>
#include <functional>

class LostDisplay {
public:
    // One at a time. Every message still reaches the handler that was installed before.
    explicit LostDisplay(std::function<void()> onLost);
    ~LostDisplay();
    LostDisplay(const LostDisplay&) = delete;
    LostDisplay& operator=(const LostDisplay&) = delete;

    // Qt's warning of a broken X connection (from its event dispatch or from Xlib).
    static bool IsLostDisplayMessage(const QString& text);

private:
    std::function<void()> onLost_;
};
