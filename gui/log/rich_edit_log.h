#pragma once
// CRichEditLog: the window output of a log stream, a read-only QPlainTextEdit of the GUI thread
// that shows each line in its colour (log/log_window_lines.h has the rules).
//
// Writers never wait for the GUI thread: AppendLine and Clear hand their request to the window's
// queue and return; the window applies what has queued up, in order, in one step at most every
// 20 ms. The queue applies the 2000/1000-line rule as lines arrive, so a flood of lines while the
// GUI thread is busy keeps only what can still be seen.
//
// The window can go first (its host is destroyed, or the user closes a stand-alone window):
// later lines then reach the stream's other outputs only. The object can go first (its stream's
// last reference is released, on whatever thread): the window is then destroyed on the GUI
// thread.

#include <memory>
#include <string>

#include "log/log_window.h"

class QPlainTextEdit;
class QWidget;

class CRichEditLog : public LogWindow {
public:
    // On the GUI thread: a child of host that fills it (through the host's layout, or a new
    // one), or without a host a stand-alone window "RichEditLog_Parent" of 600 x 400 at (0, 0).
    // Null away from the GUI thread or without a QApplication.
    static std::shared_ptr<CRichEditLog> Create(QWidget* host);
    // On any thread: a log whose window comes later, from MakeStandaloneWindow on the GUI
    // thread; lines wait for it meanwhile.
    static std::shared_ptr<CRichEditLog> CreateWithoutWindow();
    void MakeStandaloneWindow();

    ~CRichEditLog() override;
    CRichEditLog(const CRichEditLog&) = delete;
    CRichEditLog& operator=(const CRichEditLog&) = delete;

    void AppendLine(const std::string& line) override;
    void Clear() override;
    // The QPlainTextEdit; null before it exists and once it is gone.
    void* Handle() const override;
    QPlainTextEdit* Widget() const;

    struct Shared;  // the queue and the widget's whereabouts, shared with the widget

private:
    explicit CRichEditLog(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    std::shared_ptr<Shared> shared_;
};
