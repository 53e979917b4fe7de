#pragma once
// How often a text occurs in another (a line in a log, a name in a program's output).

#include <cstddef>
#include <string>

inline size_t CountOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}
