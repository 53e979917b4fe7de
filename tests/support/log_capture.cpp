#include "tests/support/log_capture.h"

#include <atomic>

#include "log/log_stream.h"

void RecordingLogWindow::AppendLine(const std::string& line) {
    std::function<void(size_t)> hook;
    size_t count;
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back(line);
        count = lines_.size();
        hook = onLine;
    }
    arrived_.notify_all();
    if (hook) hook(count);
}

void RecordingLogWindow::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    ++clears_;
}

std::vector<std::string> RecordingLogWindow::Lines() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lines_;
}

int RecordingLogWindow::Clears() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clears_;
}

bool RecordingLogWindow::WaitForLine(const std::function<bool(const std::string&)>& matches,
                                     std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> guard(lock_);
    return arrived_.wait_for(guard, timeout, [&] {
        for (const std::string& line : lines_) {
            if (matches(line)) return true;
        }
        return false;
    });
}

namespace {
std::atomic<int> heldLogCounter{0};
}  // namespace

HeldLog::HeldLog(const std::string& prefix, const std::string& suffix)
    : name_(prefix + std::to_string(++heldLogCounter) + suffix) {
    AcquireLog(name_, LOG_FILE | LOG_WINDOW, &host_);
}

HeldLog::~HeldLog() {
    ReleaseLog(name_);
}
