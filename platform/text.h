#pragma once
// Text helpers. Paths and log text are native byte strings (UTF-8 by convention, never
// validated); folding touches the ASCII letters A-Z only, byte by byte.

#include <string>
#include <string_view>

inline char FoldAsciiChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

inline std::string FoldAscii(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = FoldAsciiChar(c);
    return folded;
}

inline bool EndsWithSlash(std::string_view path) {
    return !path.empty() && path.back() == '/';
}

inline std::string WithTrailingSlash(std::string path) {
    if (!EndsWithSlash(path)) path.push_back('/');
    return path;
}
