#pragma once
// The order in which the analysis pairs and plans the items of a folder: by key (the name with
// A-Z folded to a-z, compared as unsigned bytes, a prefix first), and within one key by the
// bytes of the names, so 'README' comes before 'readme' and both before 'readme.txt'.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/text.h"

// <0, 0 or >0 as the key of a orders before, with or after the key of b. Inline: sorting a huge
// folder calls it some twenty times per item.
inline int CompareKeys(std::string_view a, std::string_view b) {
    const size_t common = std::min(a.size(), b.size());
    size_t i = 0;
    for (;;) {
        // Equal bytes are equal keys: skipped eight at a time without folding.
        for (uint64_t x, y; i + 8 <= common; i += 8) {
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) break;
        }
        while (i < common && a[i] == b[i]) ++i;
        if (i == common) break;
        const auto x = static_cast<unsigned char>(FoldAsciiChar(a[i]));
        const auto y = static_cast<unsigned char>(FoldAsciiChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
        ++i;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// Key order, and within one key byte order.
inline bool ByKeyThenBytes(std::string_view a, std::string_view b) {
    const int c = CompareKeys(a, b);
    return c != 0 ? c < 0 : a < b;
}
