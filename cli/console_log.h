#pragma once
// The headless runner's window output: every line of a run's analysis and sync logs is echoed to
// standard output. On a terminal the colour prefix becomes a terminal colour; otherwise it is
// removed. A progress line on standard error is cleared before a log line is printed and
// redrawn afterwards by its owner.

#include <cstdio>
#include <mutex>
#include <string>

#include "log/log_window.h"

// Splits a display line into its colour and its text. Accepts "RGB(r,g,b)" and "RGB(#rrggbb)";
// hasColour is false when the line has no valid prefix (the whole line is then text).
struct ColouredText {
    bool hasColour = false;
    int red = 0, green = 0, blue = 0;
    std::string text;
};
ColouredText SplitColourPrefix(const std::string& line);

class Console {
public:
    Console(FILE* out, bool colours, FILE* status, bool statusIsTerminal);

    void PrintLogLine(const std::string& line);
    // Replaces the status line on the status stream (only when it is a terminal).
    void ShowStatus(const std::string& status);
    void ClearStatus();
    void Flush();

private:
    void ClearStatusLocked();

    std::mutex mutex_;
    FILE* out_;
    bool colours_;
    FILE* status_;
    bool statusIsTerminal_;
    bool statusShown_ = false;
};

class ConsoleLogHost : public LogWindowHost {
public:
    explicit ConsoleLogHost(Console& console) : console_(console) {}
    std::shared_ptr<LogWindow> CreateLogWindow() override;

private:
    Console& console_;
};
