#include "log/log_window_lines.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string_view>

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Up to two hexadecimal digits at index `at`; what cannot be read counts as 0.
int HexComponent(std::string_view line, size_t at) {
    int value = 0;
    for (size_t i = at; i < at + 2 && i < line.size(); ++i) {
        int digit = HexDigit(line[i]);
        if (digit < 0) break;
        value = value * 16 + digit;
    }
    return value;
}

// Reads "RGB(%d,%d,%d)" the way scanf does: blanks before a number, an optional sign, at least
// one digit; it stops at the first mismatch, and what was not read stays 0. Overlong numbers
// saturate.
void ReadDecimalPrefix(std::string_view line, int component[3]) {
    size_t at = 0;
    auto literal = [&](const char* text) {
        std::string_view expected(text);
        if (line.substr(at, expected.size()) != expected) return false;
        at += expected.size();
        return true;
    };
    auto number = [&](int& out) {
        while (at < line.size() && (line[at] == ' ' || (line[at] >= '\t' && line[at] <= '\r'))) {
            ++at;
        }
        bool negative = false;
        if (at < line.size() && (line[at] == '+' || line[at] == '-')) {
            negative = line[at] == '-';
            ++at;
        }
        size_t first = at;
        long long value = 0;
        while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
            value = std::min<long long>(value * 10 + (line[at] - '0'), INT_MAX + 1LL);
            ++at;
        }
        if (at == first) return false;
        value = negative ? -value : value;
        out = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
        return true;
    };
    if (!literal("RGB(")) return;
    for (int i = 0; i < 3; ++i) {
        if (i > 0 && !literal(",")) return;
        if (!number(component[i])) return;
    }
}

// The level word of a diagnostic record: from index 6 to the first blank after it, at most 9
// bytes. Empty when there is no blank or the word is longer.
std::string_view LevelWord(std::string_view line) {
    size_t blank = line.find(' ', 6);
    if (blank == std::string_view::npos || blank - 6 > 9) return {};
    return line.substr(6, blank - 6);
}

size_t Count(std::string_view text, char c) {
    size_t count = 0;
    const char* end = text.data() + text.size();
    for (const char* p = text.data();
         (p = static_cast<const char*>(std::memchr(p, c, static_cast<size_t>(end - p)))); ++p) {
        ++count;
    }
    return count;
}

// "\r\n", a lone "\r" and a lone "\n" are one line break each.
size_t CountLineBreaks(std::string_view text) {
    size_t feeds = Count(text, '\n');
    size_t returns = Count(text, '\r');
    if (returns == 0) return feeds;
    size_t pairs = 0;
    for (size_t i = text.find("\r\n"); i != std::string_view::npos; i = text.find("\r\n", i + 2)) {
        ++pairs;
    }
    return feeds + returns - pairs;
}

}  // namespace

ShownLine ShowLine(const std::string& whole) {
    // The control takes the text up to its first NUL.
    const size_t length = std::strlen(whole.c_str());
    const std::string_view line(whole.data(), length);
    ShownLine shown;
    size_t textStart = 0;
    if (length > 7) {
        if (line.substr(0, 3) == "RGB") {
            int component[3] = {0, 0, 0};
            if (line[4] == '#') {
                for (int i = 0; i < 3; ++i) component[i] = HexComponent(line, 5 + 2 * i);
            } else {
                ReadDecimalPrefix(line, component);
            }
            shown.red = static_cast<uint8_t>(component[0] & 0xFF);
            shown.green = static_cast<uint8_t>(component[1] & 0xFF);
            shown.blue = static_cast<uint8_t>(component[2] & 0xFF);
            size_t close = line.find(')', 7);
            textStart = close == std::string_view::npos ? length : close + 1;
        } else if (line.substr(0, 6) == "level:") {
            std::string_view word = LevelWord(line);
            if (word == "信息") {
                shown.red = shown.green = shown.blue = 192;
            } else if (word == "告警") {
                shown.red = 255;
                shown.blue = 255;
            } else if (word == "错误") {
                shown.red = 255;
                shown.blue = 128;
            }
        }
    }
    shown.text.assign(line.substr(textStart));
    shown.lines = CountLineBreaks(shown.text) + 1;
    return shown;
}

void LogLineQueue::Push(ShownLine line) {
    // The window's line count before this append is total_ + 1 (the empty last line).
    if (total_ + 1 > LOG_WINDOW_MAX_LINES) TrimFront();
    total_ += line.lines;
    pending_.lines.push_back(std::move(line));
}

void LogLineQueue::PushClear() {
    pending_ = Batch{};
    pending_.clear = true;
    windowKept_ = 0;
    total_ = 0;
}

// Removes the first 1000 finished lines of the window as it will be: first those of the window
// itself, then those of the lines still queued.
void LogLineQueue::TrimFront() {
    size_t count = LOG_WINDOW_TRIM_LINES;
    size_t fromWindow = std::min(count, windowKept_);
    windowKept_ -= fromWindow;
    pending_.trimLines += fromWindow;
    count -= fromWindow;
    while (count > 0 && !pending_.lines.empty()) {
        size_t left = pending_.lines.front().lines - pending_.skipLines;
        if (left > count) {
            pending_.skipLines += count;
            count = 0;
        } else {
            count -= left;
            pending_.lines.pop_front();
            pending_.skipLines = 0;
        }
    }
    total_ -= LOG_WINDOW_TRIM_LINES - count;
}

Batch LogLineQueue::Take() {
    Batch taken = std::move(pending_);
    pending_ = Batch{};
    windowKept_ = total_;
    return taken;
}
