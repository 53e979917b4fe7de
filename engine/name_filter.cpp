#include "engine/name_filter.h"

#include <string>

#include "platform/text.h"

namespace {

bool SameOrWild(char text, char pattern) {
    return pattern == '?' || pattern == text;
}

// Matches an already folded name against a pattern whose runs of '*' are single.
bool MatchFolded(std::string_view name, std::string_view pattern) {
    if (pattern.empty()) return name.empty();
    const size_t n = name.size();
    const size_t p = pattern.size();
    size_t i = 0;
    size_t j = 0;
    while (j < p) {
        const char c = pattern[j];
        if (c == '*') {
            if (j + 1 == p) return true;
            size_t end = pattern.find('*', j + 1);
            const bool last = end == std::string_view::npos;
            if (last) end = p;
            std::string_view segment = pattern.substr(j + 1, end - j - 1);
            if (n - i < segment.size()) return false;
            if (last) {
                // The last segment must sit at the very end of the name.
                std::string_view tail = name.substr(n - segment.size());
                for (size_t k = segment.size(); k-- > 0;) {
                    if (!SameOrWild(tail[k], segment[k])) return false;
                }
                return true;
            }
            long found = FindSegment(name, segment, static_cast<long>(i));
            if (found < 0) return false;
            i = static_cast<size_t>(found) + segment.size();
            j = end;
            continue;
        }
        if (i == n) return false;
        if (c != '?' && c != name[i]) return false;
        if (j + 1 == p && i + 1 < n) return false;
        ++i;
        ++j;
    }
    return true;
}

std::string CollapseStars(std::string_view pattern) {
    std::string collapsed;
    collapsed.reserve(pattern.size());
    for (char c : pattern) {
        if (c == '*' && !collapsed.empty() && collapsed.back() == '*') continue;
        collapsed.push_back(c);
    }
    return collapsed;
}

bool MatchFoldedPattern(std::string_view foldedName, std::string_view pattern) {
    if (pattern.find("**") == std::string_view::npos) return MatchFolded(foldedName, pattern);
    return MatchFolded(foldedName, CollapseStars(pattern));
}

}  // namespace

bool MatchWildcard(std::string_view name, std::string_view pattern) {
    return MatchFoldedPattern(FoldAscii(name), pattern);
}

bool MatchAnyPattern(const FilterList& patterns, std::string_view name) {
    if (patterns.empty()) return false;
    const std::string folded = FoldAscii(name);
    for (const std::string& pattern : patterns) {
        if (MatchFoldedPattern(folded, pattern)) return true;
    }
    return false;
}

long FindSegment(std::string_view text, std::string_view segment, long start) {
    if (start < 0) return -1;
    const size_t from = static_cast<size_t>(start);
    if (from > text.size() || text.size() - from < segment.size()) return -1;
    for (size_t at = from; at + segment.size() <= text.size(); ++at) {
        size_t k = 0;
        while (k < segment.size() && SameOrWild(text[at + k], segment[k])) ++k;
        if (k == segment.size()) return static_cast<long>(at);
    }
    return -1;
}

bool IsDotEntry(std::string_view name) {
    return name == "." || name == "..";
}
