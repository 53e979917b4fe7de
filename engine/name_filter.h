#pragma once
// Name filters of the listings: "*" is any run of characters (also none), "?" exactly one
// character, every other character itself. The whole name must match. Letters A-Z of the name
// are folded to a-z first; the pattern is used as given (callers pass lower-cased patterns).
// A character is one UTF-8 sequence; a byte that starts no valid sequence is a character of its
// own, so names that are not valid UTF-8 still match predictably.
//
//   MatchWildcard("Report.TMP", "*.tmp")   -> true
//   MatchWildcard("abcx", "a*b*c")         -> false
//   MatchWildcard("报告.txt", "??.txt")    -> true
//   MatchAnyPattern({"*.tmp", "~*"}, "~lock") -> true

#include <cstddef>
#include <string_view>

#include "engine/sync_operation.h"

// True as soon as the name matches a pattern of the list, tried in order; false for none.
bool MatchAnyPattern(const FilterList& patterns, std::string_view name);

bool MatchWildcard(std::string_view name, std::string_view pattern);

// The first position at or after start where segment matches text ("?" matching any one
// character; positions are bytes, tried character by character from start); -1 when there is
// none, start is negative or the segment does not fit. An empty segment is found at start.
long FindSegment(std::string_view text, std::string_view segment, long start);

// The length in bytes of the character at byte `at` of text (at < size): that of a valid UTF-8
// sequence (no overlong form, no surrogate), else 1.
size_t Utf8CharLength(std::string_view text, size_t at);

// True for "." and "..".
bool IsDotEntry(std::string_view name);
