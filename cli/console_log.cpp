#include "cli/console_log.h"

#include <cstdlib>
#include <cstring>

namespace {

bool ParseDecimal(const std::string& text, int& value) {
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    return value <= 255;
}

bool ParseHexPair(const std::string& text, size_t at, int& value) {
    char pair[3] = {text[at], text[at + 1], 0};
    char* end = nullptr;
    value = static_cast<int>(std::strtol(pair, &end, 16));
    return end == pair + 2;
}

class ConsoleWindow : public LogWindow {
public:
    explicit ConsoleWindow(Console& console) : console_(console) {}
    void AppendLine(const std::string& line) override { console_.PrintLogLine(line); }
    void Clear() override {}  // a terminal keeps what it has shown
    void* Handle() const override { return const_cast<ConsoleWindow*>(this); }

private:
    Console& console_;
};

}  // namespace

ColouredText SplitColourPrefix(const std::string& line) {
    ColouredText result;
    result.text = line;
    if (line.compare(0, 4, "RGB(") != 0) return result;
    size_t close = line.find(')', 4);
    if (close == std::string::npos) return result;
    std::string inside = line.substr(4, close - 4);
    int rgb[3];
    if (inside.size() == 7 && inside[0] == '#') {
        for (int i = 0; i < 3; ++i) {
            if (!ParseHexPair(inside, 1 + 2 * static_cast<size_t>(i), rgb[i])) return result;
        }
    } else {
        size_t first = inside.find(','), second = inside.find(',', first + 1);
        if (first == std::string::npos || second == std::string::npos) return result;
        if (!ParseDecimal(inside.substr(0, first), rgb[0]) ||
            !ParseDecimal(inside.substr(first + 1, second - first - 1), rgb[1]) ||
            !ParseDecimal(inside.substr(second + 1), rgb[2]))
            return result;
    }
    result.hasColour = true;
    result.red = rgb[0];
    result.green = rgb[1];
    result.blue = rgb[2];
    result.text = line.substr(close + 1);
    return result;
}

Console::Console(FILE* out, bool colours, FILE* status, bool statusIsTerminal)
    : out_(out), colours_(colours), status_(status), statusIsTerminal_(statusIsTerminal) {}

void Console::PrintLogLine(const std::string& line) {
    ColouredText parts = SplitColourPrefix(line);
    std::string printed;
    printed.reserve(parts.text.size() + 32);
    // Black is the terminal's own foreground colour, so it stays readable on dark terminals.
    bool tinted = colours_ && parts.hasColour && (parts.red || parts.green || parts.blue);
    if (tinted) {
        char escape[32];
        std::snprintf(escape, sizeof escape, "\033[38;2;%d;%d;%dm", parts.red, parts.green,
                      parts.blue);
        printed += escape;
    }
    printed += parts.text;
    if (tinted) printed += "\033[0m";
    printed += '\n';
    std::lock_guard<std::mutex> lock(mutex_);
    ClearStatusLocked();
    std::fwrite(printed.data(), 1, printed.size(), out_);
    if (statusIsTerminal_) std::fflush(out_);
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
    return std::make_shared<ConsoleWindow>(console_);
}
