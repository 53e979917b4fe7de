#include "cli/console_log.h"

#include <cstring>

namespace {

// The copy record the current thread wrote last, until its red line takes it. A worker writes
// the record of a failed copy and then, on the same thread, that operation's red line.
thread_local std::string t_copyRecord;

bool IsFailureLine(const ShownLine& shown) {
    return shown.red == 255 && shown.green == 0 && shown.blue == 0 &&
           shown.text.find("  失败") != std::string::npos;
}

bool IsCopyFailure(const std::string& text) {
    return text.find("  执行操作:同步文件,  失败") != std::string::npos;
}

// A failure line's own account of its reason, from its path on ("路径:/t/a  执行操作:删除文件,
// 失败  原因:Permission denied"); empty when the line gives none.
std::string FailureLineReason(const std::string& text) {
    if (text.find("  失败  原因:") == std::string::npos) return "";
    const size_t path = text.find("路径:");
    return path == std::string::npos ? text : text.substr(path);
}

class ConsoleWindow : public LogWindow {
public:
    ConsoleWindow(Console& console, ConsoleChannel channel)
        : console_(console), channel_(channel) {}
    void AppendLine(const std::string& line) override {
        switch (channel_) {
            case ConsoleChannel::ANALYSIS:
                console_.PrintLogLine(line);
                break;
            case ConsoleChannel::SYNC:
                console_.PrintSyncLine(line);
                break;
            case ConsoleChannel::COPY_RECORDS:
                console_.NoteCopyRecord(line);
                break;
        }
    }
    void Clear() override {}  // a terminal keeps what it has shown
    void* Handle() const override { return const_cast<ConsoleWindow*>(this); }

private:
    Console& console_;
    ConsoleChannel channel_;
};

}  // namespace

int PaletteColour(int red, int green, int blue) {
    if (red == 0 && green == 0 && blue == 0) return 0;
    if (red == green && green == blue) return 90;  // grey
    // The channels that stand out; for a dark colour, every channel that is there at all.
    int threshold = (red >= 128 || green >= 128 || blue >= 128) ? 128 : 1;
    int bits =
        (red >= threshold ? 1 : 0) | (green >= threshold ? 2 : 0) | (blue >= threshold ? 4 : 0);
    // Plain blue is hard to read on a dark background; the bright one reads on both.
    return bits == 4 ? 94 : 30 + bits;
}

std::string CopyRecordContent(const std::string& record) {
    const char* const marker = " Content:";
    size_t at = record.find(marker);
    return at == std::string::npos ? record : record.substr(at + std::strlen(marker));
}

Console::Console(FILE* out, bool terminal, FILE* status, bool statusIsTerminal)
    : out_(out), terminal_(terminal), status_(status), statusIsTerminal_(statusIsTerminal) {}

void Console::PrintLogLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    PrintLocked(line, std::string());
}

void Console::PrintSyncLine(const std::string& line) {
    std::string reason;
    const ShownLine parts = ShowLine(line);
    if (IsFailureLine(parts)) {
        // A failed copy has its record, which tells more (the source or the target, and the
        // step); every other failure, and a copy that was never tried, its line's own reason.
        reason.swap(t_copyRecord);
        if (reason.empty() || !IsCopyFailure(parts.text)) reason = FailureLineReason(parts.text);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    if (holding_) {
        held_.push_back({line, std::move(reason)});
    } else {
        PrintLocked(line, reason);
    }
}

void Console::NoteCopyRecord(const std::string& record) {
    t_copyRecord = CopyRecordContent(record);
}

void Console::HoldSyncLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = true;
}

void Console::ReleaseSyncLines() {
    std::lock_guard<std::mutex> lock(mutex_);
    holding_ = false;
    for (const HeldLine& held : held_) PrintLocked(held.line, held.reason);
    held_.clear();
}

void Console::PrintLocked(const std::string& line, const std::string& reason) {
    // Coloured and cut as the log window shows the line.
    const ShownLine parts = ShowLine(line);
    std::string printed;
    printed.reserve(parts.text.size() + 32);
    const int colour = terminal_ ? PaletteColour(parts.red, parts.green, parts.blue) : 0;
    if (colour) printed += "\033[" + std::to_string(colour) + "m";
    // The log stream has escaped what a name could steer the terminal with.
    printed += parts.text;
    if (colour) printed += "\033[0m";
    printed += '\n';
    ClearStatusLocked();
    std::fwrite(printed.data(), 1, printed.size(), out_);
    if (!reason.empty()) {
        std::fflush(out_);  // the reason follows its line, also where both streams are one
        std::fprintf(status_, "twinfold-sync: %s\n", reason.c_str());
        std::fflush(status_);
    } else if (statusIsTerminal_) {
        std::fflush(out_);
    }
}

void Console::ShowStatus(const std::string& status) {
    if (!statusIsTerminal_) return;
    std::lock_guard<std::mutex> lock(mutex_);
    std::fflush(out_);
    std::fprintf(status_, "\r\033[K%s", status.c_str());
    std::fflush(status_);
    statusShown_ = true;
}

void Console::ClearStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    ClearStatusLocked();
}

void Console::ClearStatusLocked() {
    if (!statusShown_) return;
    std::fputs("\r\033[K", status_);
    std::fflush(status_);
    statusShown_ = false;
}

void Console::Flush() {
    std::lock_guard<std::mutex> lock(mutex_);
    std::fflush(out_);
}

std::shared_ptr<LogWindow> ConsoleLogHost::CreateLogWindow() {
    return std::make_shared<ConsoleWindow>(console_, channel_);
}
