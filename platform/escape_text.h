#pragma once
// Text that must stay on one line and must not steer a terminal: names and values are shown
// with their control characters escaped, so a file name holding a line break or an escape
// sequence can neither forge a log record nor recolour a terminal.

#include <string>
#include <string_view>

// The text with "\" written as "\\", tab, line feed and carriage return as "\t", "\n", "\r",
// every other control character (C0, DEL, and C1 encoded in UTF-8) as "\xHH" of its code, and
// every byte that is not part of a valid UTF-8 sequence as "\xHH" of the byte. Everything else
// is kept as it is.
std::string EscapeControlCharacters(std::string_view text);
