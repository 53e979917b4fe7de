#pragma once
// The headless runner's window output: every line of a run's analysis and sync logs is echoed to
// standard output as the log stream delivers it, control characters of names already escaped
// (log/log_stream.h). On a terminal the colour prefix becomes a colour of the terminal's own
// palette (so that it stays readable on dark and light backgrounds alike); otherwise the prefix
// is removed. A progress line on standard error is cleared before a log line is printed and
// redrawn afterwards by its owner.
//
// The sync log's lines are held back while the analysis log is still being written, so that the
// output reads as the two log files do: the whole analysis, then the sync. The reason of a
// failed operation is printed on standard error beside its red line: for a copy, what the copy
// routine recorded (copyfile.log); for any other operation, the line's own reason.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_window.h"
#include "log/log_window_lines.h"

// The terminal's palette colour for a line colour, as the number of its SGR code (31 red, 32
// green, 94 bright blue...), or 0 for black, which is the terminal's own foreground colour.
int PaletteColour(int red, int green, int blue);

// The content of a copy routine record: what failed, on which path, and the system's reason
// ("CreateFile  创建目的文件失败:/t/a.txt 原因:Permission denied").
std::string CopyRecordContent(const std::string& record);

class Console {
public:
    Console(FILE* out, bool terminal, FILE* status, bool statusIsTerminal);

    void PrintLogLine(const std::string& line);
    // A line of the sync log, held while HoldSyncLines is in force. A red line of a failed copy
    // takes along the copy reason the same thread noted just before it; a red line of any other
    // failure (or of a copy without one) its own reason.
    void PrintSyncLine(const std::string& line);
    // A record of the copy routine, written by the thread whose operation it concerns.
    void NoteCopyRecord(const std::string& record);
    void HoldSyncLines();
    void ReleaseSyncLines();  // prints what was held, then prints sync lines at once again

    // Replaces the status line on the status stream (only when it is a terminal).
    void ShowStatus(const std::string& status);
    void ClearStatus();
    void Flush();

private:
    struct HeldLine {
        std::string line;
        std::string reason;
    };
    void PrintLocked(const std::string& line, const std::string& reason);
    void ClearStatusLocked();

    std::mutex mutex_;
    FILE* out_;
    bool terminal_;
    FILE* status_;
    bool statusIsTerminal_;
    bool statusShown_ = false;
    bool holding_ = false;
    std::vector<HeldLine> held_;
};

// What a log stream's window becomes in the runner.
enum class ConsoleChannel {
    ANALYSIS,      // printed at once
    SYNC,          // Console::PrintSyncLine
    COPY_RECORDS,  // not printed: the reasons of failed copies
};

class ConsoleLogHost : public LogWindowHost {
public:
    ConsoleLogHost(Console& console, ConsoleChannel channel)
        : console_(console), channel_(channel) {}
    std::shared_ptr<LogWindow> CreateLogWindow() override;

private:
    Console& console_;
    ConsoleChannel channel_;
};
