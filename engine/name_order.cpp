/*
 * Compares names byte by byte and sorts a listing in place by the result.
 */
#include "engine/name_order.h"

#include <algorithm>

#include "platform/text.h"

int CompareKeys(const std::string& a, const std::string& b) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i) {
        // Plain char may be signed, which would put bytes from 0x80 up before ASCII.
        const auto x = static_cast<unsigned char>(FoldAsciiChar(a[i]));
        const auto y = static_cast<unsigned char>(FoldAsciiChar(b[i]));
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool ByKeyThenBytes(const std::string& a, const std::string& b) {
    int c = CompareKeys(a, b);
    // std::sort is not stable, so without this tie-break 'A' and 'a' could come out either way.
    return c != 0 ? c < 0 : a < b;
}

void SortByKey(std::vector<FindData>& items) {
    std::sort(items.begin(), items.end(),
              [](const FindData& a, const FindData& b) { return ByKeyThenBytes(a.name, b.name); });
}
