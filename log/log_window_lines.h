#pragma once
// The lines of a log window, without the widget: how a display line is shown (its colour and
// the text after the colour prefix), and the queue between the writers and the window.
//
// The window keeps at most 2000 lines before an append: when it holds more, the oldest 1000 go
// in one step. Lines are counted as the window counts them: the empty line after the last line
// break is one, and a line whose text holds line breaks ("\r\n", "\r" or "\n") adds one line
// more per break. The queue applies that rule as each line arrives, to lines it still holds
// as well as to the window's, so what it hands over (a Batch) turns the window into exactly
// what appending the lines one at a time would have made, while it never keeps more than the
// lines that can still be seen.
//
//   LogLineQueue queue;                       // guarded by its owner's lock
//   queue.Push(ShowLine("RGB(255,0,0)[...]  复制失败"));
//   Batch batch = queue.Take();               // the window applies it

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

constexpr size_t LOG_WINDOW_MAX_LINES = 2000;  // more than this before an append: trim
constexpr size_t LOG_WINDOW_TRIM_LINES = 1000;

// One line as the window shows it.
struct ShownLine {
    uint8_t red = 0, green = 0, blue = 0;
    std::string text;  // the displayed text
    size_t lines = 1;  // window lines it adds: its line breaks plus one
};

// A line longer than 7 bytes that begins with "RGB" takes its colour from the prefix
// ("RGB(r,g,b)" in decimal, or "RGB(#rrggbb)" when index 4 is '#'), and its text starts after
// the first ')' at or after index 7 (none: the text is empty). A longer line that begins with
// "level:" is a diagnostic record coloured by its level word, shown whole. Everything else is
// shown whole in black. The text ends at an embedded NUL, as the control's text would.
ShownLine ShowLine(const std::string& line);

// What the window does next, in this order: empty itself (clear); remove its first trimLines
// lines; append lines, the first of them without its first skipLines window lines (they were
// trimmed away before the window saw them).
struct Batch {
    bool clear = false;
    size_t trimLines = 0;
    size_t skipLines = 0;
    std::deque<ShownLine> lines;
};

class LogLineQueue {
public:
    void Push(ShownLine line);
    void PushClear();
    // Everything pushed since the last Take. The window must apply it before the next one.
    Batch Take();
    // Nothing to apply.
    bool Empty() const {
        return !pending_.clear && pending_.trimLines == 0 && pending_.lines.empty();
    }

private:
    void TrimFront();

    Batch pending_;
    size_t windowKept_ = 0;  // of the window's finished lines, those still not trimmed
    size_t total_ = 0;       // finished lines once pending_ is applied (the count minus one)
};
