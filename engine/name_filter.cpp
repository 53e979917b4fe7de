#include "engine/name_filter.h"

#include <string>

#include "platform/text.h"

namespace {

bool IsContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

}  // namespace

size_t Utf8CharLength(std::string_view text, size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    if (lead < 0x80) return 1;
    size_t length = 0;
    unsigned char low = 0x80;  // the range of the second byte (overlong forms and surrogates out)
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 1;
    }
    if (text.size() - at < length) return 1;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < low || second > high) return 1;
    for (size_t k = 2; k < length; ++k) {
        if (!IsContinuation(static_cast<unsigned char>(text[at + k]))) return 1;
    }
    return length;
}

namespace {

// Matches segment (no '*') at byte `at` of text, one character per '?' and each other character
// of the segment against an equal character. The end of the match, or npos.
size_t MatchSegmentAt(std::string_view text, size_t at, std::string_view segment) {
    size_t k = 0;
    while (k < segment.size()) {
        if (at == text.size()) return std::string_view::npos;
        const size_t length = Utf8CharLength(text, at);
        if (segment[k] == '?') {
            ++k;
        } else {
            if (Utf8CharLength(segment, k) != length ||
                text.compare(at, length, segment, k, length))
                return std::string_view::npos;
            k += length;
        }
        at += length;
    }
    return at;
}

// The first character position at or after start where segment matches; sets end to the end of
// that match. npos when there is none.
size_t FindSegmentFrom(std::string_view text, std::string_view segment, size_t start, size_t& end) {
    for (size_t at = start;; at += Utf8CharLength(text, at)) {
        end = MatchSegmentAt(text, at, segment);
        if (end != std::string_view::npos) return at;
        if (at >= text.size() || text.size() - at < segment.size()) return std::string_view::npos;
    }
}

// Whether the last segment of a pattern (no '*' after it) matches the end of the name from some
// character position at or after start.
bool MatchesAtEnd(std::string_view name, size_t start, std::string_view segment) {
    if (segment.find('?') == std::string_view::npos &&
        (segment.empty() || !IsContinuation(static_cast<unsigned char>(segment[0])))) {
        // Without '?' the match has the segment's own length; a segment that begins a character
        // can only match where a character of the name begins.
        return name.size() - start >= segment.size() &&
               name.compare(name.size() - segment.size(), segment.size(), segment) == 0;
    }
    for (size_t at = start; at <= name.size();
         at += at < name.size() ? Utf8CharLength(name, at) : 1) {
        if (MatchSegmentAt(name, at, segment) == name.size()) return true;
    }
    return false;
}

// Matches an already folded name against a pattern whose runs of '*' are single. '?' is one
// character: a valid UTF-8 sequence, or any single byte that starts none.
bool MatchFolded(std::string_view name, std::string_view pattern) {
    if (pattern.empty()) return name.empty();
    const size_t n = name.size();
    const size_t p = pattern.size();
    size_t i = 0;
    size_t j = 0;
    while (j < p) {
        if (pattern[j] == '*') {
            if (j + 1 == p) return true;
            size_t end = pattern.find('*', j + 1);
            const bool last = end == std::string_view::npos;
            if (last) end = p;
            std::string_view segment = pattern.substr(j + 1, end - j - 1);
            if (n - i < segment.size()) return false;
            if (last) return MatchesAtEnd(name, i, segment);
            size_t matchEnd = 0;
            if (FindSegmentFrom(name, segment, i, matchEnd) == std::string_view::npos) return false;
            i = matchEnd;
            j = end;
            continue;
        }
        // The characters up to the next '*' (or the end) must match here.
        size_t end = pattern.find('*', j);
        if (end == std::string_view::npos) end = p;
        const size_t matched = MatchSegmentAt(name, i, pattern.substr(j, end - j));
        if (matched == std::string_view::npos) return false;
        if (end == p) return matched == n;
        i = matched;
        j = end;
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
    size_t end = 0;
    const size_t found = FindSegmentFrom(text, segment, from, end);
    return found == std::string_view::npos ? -1 : static_cast<long>(found);
}

bool IsDotEntry(std::string_view name) {
    return name == "." || name == "..";
}
