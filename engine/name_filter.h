#pragma once
// Name filters of the listings: "*" is any run of characters (also none), "?" exactly one
// character, every other character itself. The whole name must match. Letters A-Z of the name
// are folded to a-z first; the pattern is used as given (callers pass lower-cased patterns).
//
//   MatchWildcard("Report.TMP", "*.tmp")   -> true
//   MatchWildcard("abcx", "a*b*c")         -> false
//   MatchAnyPattern({"*.tmp", "~*"}, "~lock") -> true

#include <string_view>

#include "engine/sync_operation.h"

// True as soon as the name matches a pattern of the list, tried in order; false for none.
bool MatchAnyPattern(const FilterList& patterns, std::string_view name);

bool MatchWildcard(std::string_view name, std::string_view pattern);

// The first position at or after start where segment matches text ("?" matching any one
// character); -1 when there is none, start is negative or the segment does not fit. An empty
// segment is found at start.
long FindSegment(std::string_view text, std::string_view segment, long start);

// True for "." and "..".
bool IsDotEntry(std::string_view name);
