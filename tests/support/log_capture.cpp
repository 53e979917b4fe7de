/*
 * Lets tests observe log output and compare it between runs. RecordingLogWindow stores lines under
 * a mutex and wakes threads blocked in WaitForLine; HeldLog keeps a log acquired under a name of
 * its own for as long as the object lives. Normalise replaces the parts of a line that differ from
 * run to run with fixed marks.
 */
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
    // The hook is copied under the lock but called after it is released, so it can call Lines or
    // Clears without deadlocking. Its count belongs to this line, even if other threads append
    // more meanwhile.
    arrived_.notify_all();
    if (hook) hook(count);
}

void RecordingLogWindow::Clear() {
    std::lock_guard<std::mutex> guard(lock_);
    // Only counts the request; the recorded lines stay available to the test.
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
    // Lines already recorded are checked before any waiting. matches runs with lock_ held, so it
    // must not call this object's locking methods.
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

namespace {

// A '9' in shape stands for any digit, other characters for themselves; text that ends too early
// does not match.
bool MatchesShape(const std::string& text, size_t at, const char* shape) {
    for (size_t i = 0; shape[i]; ++i) {
        if (at + i >= text.size()) return false;
        const char c = text[at + i];
        if (shape[i] == '9' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    return true;
}

size_t DigitsAt(const std::string& text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') ++n;
    return n;
}

}  // namespace

std::string Normalise(const std::string& line) {
    static const std::string thread = "线程:";
    // The analysis writes "总耗时<ms>毫秒", the sync "总耗时:<s>秒...": both become "<s>".
    static const std::string total = "总耗时";
    std::string out;
    for (size_t at = 0; at < line.size();) {
        if (MatchesShape(line, at, "[9999-99-99 99:99:99-999]")) {
            out += "[T]";
            // The length of the timestamp shape, brackets included.
            at += 25;
        } else if (line.compare(at, thread.size(), thread) == 0 &&
                   DigitsAt(line, at + thread.size()) > 0) {
            out += thread + "<id>";
            at += thread.size() + DigitsAt(line, at + thread.size());
        } else if (line.compare(at, total.size(), total) == 0) {
            size_t number = at + total.size();
            // Steps over the optional colon, which stays in the output.
            if (number < line.size() && line[number] == ':') ++number;
            out += line.substr(at, number - at);
            at = number;
            const size_t whole = DigitsAt(line, number);
            const size_t point = number + whole;
            // Only a number with exactly six decimals is replaced: "总耗时:1.234567秒" becomes
            // "总耗时:<s>秒", while "总耗时:12秒" stays as it is.
            if (whole > 0 && point < line.size() && line[point] == '.' &&
                DigitsAt(line, point + 1) == 6) {
                out += "<s>";
                // Skips the point and its six decimals.
                at = point + 7;
            }
        } else {
            out += line[at++];
        }
    }
    return out;
}

std::vector<std::string> Normalise(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines) result.push_back(Normalise(line));
    return result;
}
