#include "log/log_stream.h"

#include <sys/stat.h>

#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <map>

#include "platform/clock.h"
#include "platform/folders.h"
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
        file_.open(folder + "/" + foldedName + ".log", std::ios::out | std::ios::trunc);
        fileOpen_ = file_.is_open();
    }
}

LogStream::~LogStream() {
    if (fileOpen_) file_.close();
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

void LogStream::Deliver(const std::string& line) {
    if ((outputs_ & LOG_FILE) && fileOpen_) {
        file_ << line << '\n';
        file_.flush();
    }
    if (outputs_ & LOG_DEBUG) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fputc('\n', stderr);
    }
    if ((outputs_ & LOG_WINDOW) && windowCreated_) window_->AppendLine(line);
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
