#include "log/log_stream.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "platform/clock.h"
#include "platform/escape_text.h"
#include "platform/folders.h"
#include "platform/system_error.h"
#include "platform/text.h"

namespace {

template <typename... Args>
std::string Format(const char* format, Args... args) {
    char buffer[64];
    int n = std::snprintf(buffer, sizeof buffer, format, args...);
    return std::string(buffer, n > 0 ? static_cast<size_t>(n) : 0);
}

// A name that would leave the log folder (a '/', or an embedded NUL) gets no file, as a name
// with characters not allowed in file names gets none.
bool UsableAsFileName(const std::string& name) {
    return name.find('/') == std::string::npos && name.find('\0') == std::string::npos;
}

std::atomic<LogWindowHost*> g_standaloneHost{nullptr};

// The line with everything escaped that could break it up or steer a terminal, except the runs of
// line feeds at its very beginning and end (where the program's separator lines have theirs).
std::string EscapeLine(const std::string& line) {
    size_t leading = 0;
    while (leading < line.size() && line[leading] == '\n') ++leading;
    size_t trailing = 0;
    while (trailing < line.size() - leading && line[line.size() - 1 - trailing] == '\n') {
        ++trailing;
    }
    const std::string_view inside(line.data() + leading, line.size() - leading - trailing);
    std::string escaped(leading, '\n');
    escaped += EscapeControlCharacters(inside);
    escaped.append(trailing, '\n');
    return escaped;
}

// Writes all of text at the file's end; the errno of the write that failed, or 0.
int WriteAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) return ENOSPC;
        text.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

// The room kept below the file size limit for the note that ends a full log file.
constexpr uint64_t STOP_NOTE_ROOM = 512;

// RLIMIT_FSIZE in bytes; the largest count when there is none.
uint64_t FileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

// What the last line of a log file says when the file stops growing, and the other outputs too.
std::string StoppedFileNote(int error) {
    return "RGB(255,0,0)[" + FormatLogTime() +
           "]  日志文件无法继续写入,此后的记录不再写入该文件:" + SystemErrorText(error);
}

}  // namespace

LogWindowHost* SetStandaloneLogWindowHost(LogWindowHost* host) {
    return g_standaloneHost.exchange(host);
}

std::string FormatLogTime() {
    return FormatLogTime(NowLocal());
}

std::string FormatLogTime(const LocalTimeParts& t) {
    return Format("%04d-%02d-%02d %02d:%02d:%02d-%03d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second, t.millisecond);
}

LogLine& LogLine::operator<<(const char* text) {
    if (text) text_ += text;
    return *this;
}
LogLine& LogLine::operator<<(std::string_view text) {
    text_ += text;
    return *this;
}
LogLine& LogLine::operator<<(char c) {
    text_ += c;
    return *this;
}
LogLine& LogLine::operator<<(int value) {
    return *this << Format("%d", value);
}
LogLine& LogLine::operator<<(unsigned value) {
    return *this << Format("%u", value);
}
LogLine& LogLine::operator<<(long value) {
    return *this << Format("%ld", value);
}
LogLine& LogLine::operator<<(unsigned long value) {
    return *this << Format("%lu", value);
}
LogLine& LogLine::operator<<(long long value) {
    return *this << Format("%lld", value);
}
LogLine& LogLine::operator<<(unsigned long long value) {
    return *this << Format("%llu", value);
}
LogLine& LogLine::operator<<(double value) {
    // "%f" of a large double can exceed a small buffer.
    int n = std::snprintf(nullptr, 0, "%f", value);
    std::string text(static_cast<size_t>(n), '\0');
    std::snprintf(text.data(), text.size() + 1, "%f", value);
    return *this << text;
}
LogLine& LogLine::operator<<(LogTimeTag) {
    return *this << FormatLogTime();
}
LogLine& LogLine::operator<<(LogEndTag) {
    owner_.Deliver(text_);
    text_.clear();
    return *this;
}

void WriteTimedLine(LogStream* log, const char* colour, std::string_view text) {
    LockedLine(log) << colour << "[" << LogTime << "]  " << text << LogEnd;
}

LogLine& BeginRecord(LogLine& line, const char* level, const char* sourceFile, int number) {
    return line << "level:" << level << " datetime:" << LogTime << "  源文件:" << sourceFile << "-"
                << number << " Content:";
}

LogStream::LogStream(const std::string& foldedName, int outputs, LogWindowHost* host)
    : outputs_(outputs), line_(*this) {
    if (!host) host = g_standaloneHost.load();
    if ((outputs & LOG_WINDOW) && host) {
        window_ = host->CreateLogWindow();
        windowCreated_ = window_ != nullptr;
    }
    if ((outputs & LOG_FILE) && UsableAsFileName(foldedName)) {
        std::string folder = DataFolder() + "/log";
        mkdir(folder.c_str(), 0700);  // an existing folder, or a failure, shows at the open
        const std::string path = folder + "/" + foldedName + ".log";
        fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0666);
        fileOpen_ = fd_ >= 0;
        fileLimit_ = FileSizeLimit();
    }
}

LogStream::~LogStream() {
    if (fd_ >= 0) close(fd_);
}

LogLine& LogStream::Lock() {
    lock_.lock();
    return line_;
}

void LogStream::Unlock() {
    lock_.unlock();
}

void LogStream::ClearWindow() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if ((outputs_ & LOG_WINDOW) && windowCreated_) window_->Clear();
}

void* LogStream::WindowHandle() const {
    return windowCreated_ ? window_->Handle() : nullptr;
}

void LogStream::Deliver(const std::string& raw) {
    const std::string line = EscapeLine(raw);
    std::string note;
    if ((outputs_ & LOG_FILE) && fileOpen_) note = WriteFileLine(line);
    DeliverBesidesFile(line);
    if (!note.empty()) DeliverBesidesFile(note);
}

void LogStream::DeliverBesidesFile(const std::string& line) {
    if (outputs_ & LOG_DEBUG) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    if ((outputs_ & LOG_WINDOW) && windowCreated_) window_->AppendLine(line);
}

// One write per line: a reader during the run sees whole lines. The last room below the file
// size limit is left for the note, so that the file says why it ends; any other write that
// fails ends it the same way, with the note where it still fits.
std::string LogStream::WriteFileLine(const std::string& line) {
    const std::string text = line + '\n';
    const bool fits = static_cast<uint64_t>(fileSize_) + text.size() + STOP_NOTE_ROOM <= fileLimit_;
    const int error = fits ? WriteAll(fd_, text) : EFBIG;
    if (error == 0) {
        fileSize_ += static_cast<off_t>(text.size());
        return std::string();
    }
    fileOpen_ = false;
    const std::string note = StoppedFileNote(error);
    // Only whole lines stay: the part of the line that was written goes again, and so does a note
    // that is cut short in its turn (the file is opened for appending).
    bool whole = ftruncate(fd_, fileSize_) == 0;
    if (whole && WriteAll(fd_, note + '\n') != 0) whole = ftruncate(fd_, fileSize_) == 0;
    return note;
}

class LogRegistry {
public:
    // Made once and never destroyed: a detached engine thread may still write while the process
    // exits, after static objects are gone.
    static LogRegistry& Instance() {
        static LogRegistry* registry = new LogRegistry;
        return *registry;
    }

    LogStream* Acquire(const std::string& name, int outputs, LogWindowHost* host) {
        std::lock_guard<std::mutex> guard(mutex_);
        std::string key = FoldAscii(name);
        auto found = streams_.find(key);
        if (found != streams_.end()) {
            ++found->second.references;
            return found->second.stream.get();
        }
        Entry& entry = streams_[key];
        entry.stream.reset(new LogStream(key, outputs, host));
        entry.references = 1;
        return entry.stream.get();
    }

    bool Release(const std::string& name) {
        std::lock_guard<std::mutex> guard(mutex_);
        auto found = streams_.find(FoldAscii(name));
        if (found == streams_.end()) return false;
        if (--found->second.references <= 0) streams_.erase(found);
        return true;
    }

private:
    struct Entry {
        std::unique_ptr<LogStream> stream;
        int references = 0;  // changed only under mutex_
    };
    std::mutex mutex_;
    std::map<std::string, Entry> streams_;
};

LogStream* AcquireLog(const std::string& name, int outputs, LogWindowHost* host) {
    return LogRegistry::Instance().Acquire(name, outputs, host);
}

bool ReleaseLog(const std::string& name) {
    return LogRegistry::Instance().Release(name);
}
