#pragma once
// Named, process-wide, reference-counted line sinks. A line is written as
//
//   LogLine& line = log->Lock();
//   line << "RGB(0,0,0)" << "[" << LogTime << "]  " << "开始分析...." << LogEnd;
//   log->Unlock();
//
// (or with the LockedLine guard below). Each finished line goes, in this order, to the log file
// (<data folder>/log/<folded name>.log, truncated when the stream is created), to the debug
// output (standard error) and to the window output.
//
// A record stays one line in every output: control characters that a name or value brings into
// a line are written escaped ("\n", "\x1B", platform/escape_text.h). Only the line feeds at the
// very beginning or end of a line stay as they are: the program's own separator lines put a
// blank line there, and there they can only add blank lines, never text that reads as a record.
//
// A log file that can grow no further (the file size limit of RLIMIT_FSIZE, a full disk) keeps
// the whole lines it has, then one note of why it stops, where that note still fits; the later
// lines reach the other outputs only. The note goes to the other outputs too.

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "log/log_window.h"

constexpr int LOG_FILE = 1;
constexpr int LOG_DEBUG = 2;
constexpr int LOG_WINDOW = 4;

struct LogTimeTag {};
struct LogEndTag {};
inline constexpr LogTimeTag LogTime{};  // local time "YYYY-MM-DD hh:mm:ss-mmm"
inline constexpr LogEndTag LogEnd{};    // delivers the line and empties the buffer

class LogStream;

// The line being built. Appends chain; LogEnd delivers.
class LogLine {
public:
    explicit LogLine(LogStream& owner) : owner_(owner) {}

    LogLine& operator<<(const char* text);  // null appends nothing
    LogLine& operator<<(std::string_view text);
    LogLine& operator<<(const std::string& text) { return *this << std::string_view(text); }
    LogLine& operator<<(char c);
    LogLine& operator<<(int value);
    LogLine& operator<<(unsigned value);
    LogLine& operator<<(long value);
    LogLine& operator<<(unsigned long value);
    LogLine& operator<<(long long value);
    LogLine& operator<<(unsigned long long value);
    LogLine& operator<<(double value);  // "%f"
    LogLine& operator<<(LogTimeTag);
    LogLine& operator<<(LogEndTag);

    const std::string& Text() const { return text_; }

private:
    LogStream& owner_;
    std::string text_;
};

class LogStream {
public:
    LogStream(const LogStream&) = delete;
    LogStream& operator=(const LogStream&) = delete;
    ~LogStream();

    LogLine& Lock();
    void Unlock();
    void ClearWindow();
    void* WindowHandle() const;
    int Outputs() const { return outputs_; }
    bool FileOpen() const { return fileOpen_; }

private:
    friend class LogLine;
    friend class LogRegistry;
    LogStream(const std::string& foldedName, int outputs, LogWindowHost* host);
    void Deliver(const std::string& line);
    // Appends the line to the file; the note to show when the file has just stopped growing.
    std::string WriteFileLine(const std::string& line);
    void DeliverBesidesFile(const std::string& line);

    int fd_ = -1;
    bool fileOpen_ = false;            // lines go to the file (cleared when it can grow no further)
    off_t fileSize_ = 0;               // the whole lines written
    uint64_t fileLimit_ = UINT64_MAX;  // RLIMIT_FSIZE when the file was opened
    std::shared_ptr<LogWindow> window_;
    bool windowCreated_ = false;
    int outputs_;
    std::recursive_mutex lock_;
    LogLine line_;
};

// Returns the stream of that name (A-Z folded), creating it with the outputs and window host
// given, or adding a reference to the existing one (whose outputs and host stay as they are).
// A null host stands for the stand-alone host, when one is installed (log_window.h).
LogStream* AcquireLog(const std::string& name, int outputs, LogWindowHost* host);
// Drops one reference; the last one closes and destroys the stream. False for an unknown name.
bool ReleaseLog(const std::string& name);

struct LocalTimeParts;
// A log timestamp "%04d-%02d-%02d %02d:%02d:%02d-%03d" (23 characters): of the given time, or
// of the current local time.
std::string FormatLogTime(const LocalTimeParts& time);
std::string FormatLogTime();

// Holds a stream's lock for exactly one line:  LockedLine(log) << "..." << LogEnd;
class LockedLine {
public:
    explicit LockedLine(LogStream* stream) : stream_(stream), line_(stream->Lock()) {}
    ~LockedLine() { stream_->Unlock(); }
    LockedLine(const LockedLine&) = delete;
    LockedLine& operator=(const LockedLine&) = delete;
    template <typename T>
    LogLine& operator<<(const T& value) {
        return line_ << value;
    }

private:
    LogStream* stream_;
    LogLine& line_;
};

// One whole line: colour "[" local time "]  " text, e.g.
//   WriteTimedLine(log, "RGB(255,0,0)", "无法读取目录:/data/x/  Permission denied");
void WriteTimedLine(LogStream* log, const char* colour, std::string_view text);

// Opens a diagnostic record on a locked line:
//   "level:" level " datetime:" time "  源文件:" sourceFile "-" number " Content:"
// The caller appends the content and LogEnd.
LogLine& BeginRecord(LogLine& line, const char* level, const char* sourceFile, int number);

inline constexpr const char* LEVEL_INFO = "信息";
inline constexpr const char* LEVEL_WARNING = "告警";
inline constexpr const char* LEVEL_ERROR = "错误";
