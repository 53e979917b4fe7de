/*
 * Scans a connection string into items once per call and works from that list, either to find the
 * value of a key or to rebuild the string without the password items. Lookup and hiding share one
 * left-to-right scan, so they agree on where an item ends, even when a quoted value holds ';'.
 * Quoting is the reverse step and writes a value so that the scan reads the same value back.
 * Nothing is kept between calls.
 */
#include "store/connection_string.h"

#include <vector>

#include "platform/text.h"

namespace {

struct Item {
    size_t begin = 0;  // first character of the item
    size_t end = 0;    // after its ';' (or the end of the string)
    std::string key;   // folded, without surrounding blanks
    std::string value;
};

std::string Trimmed(std::string_view text) {
    size_t first = text.find_first_not_of(' ');
    if (first == std::string_view::npos) return std::string();
    size_t last = text.find_last_not_of(' ');
    return std::string(text.substr(first, last - first + 1));
}

std::vector<Item> SplitItems(std::string_view text) {
    std::vector<Item> items;
    size_t pos = 0;
    while (pos < text.size()) {
        Item item;
        item.begin = pos;
        size_t equals = text.find('=', pos);
        size_t semicolon = text.find(';', pos);
        // An '=' behind the next ';' belongs to a later item: "abc;Data Source=x" gives a keyless
        // item "abc;" first, then the one with the key.
        if (equals == std::string_view::npos ||
            (semicolon != std::string_view::npos && semicolon < equals)) {
            // An item without "=": no key, no value.
            pos = semicolon == std::string_view::npos ? text.size() : semicolon + 1;
        } else {
            item.key = FoldAscii(Trimmed(text.substr(pos, equals - pos)));
            pos = equals + 1;
            while (pos < text.size() && text[pos] == ' ') ++pos;
            if (pos < text.size() && text[pos] == '"') {
                // A doubled quote adds one quote and a single one ends the value, so "a"";b" is
                // read as a";b. Without a closing quote the value runs to the end of the string.
                for (++pos; pos < text.size(); ++pos) {
                    if (text[pos] != '"') {
                        item.value += text[pos];
                    } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
                        item.value += '"';
                        ++pos;
                    } else {
                        ++pos;
                        break;
                    }
                }
                // Text between the closing quote and the next ';' is left out of the value but
                // stays within the item's range.
                size_t next = text.find(';', pos);
                pos = next == std::string_view::npos ? text.size() : next + 1;
            } else {
                size_t next = text.find(';', pos);
                size_t stop = next == std::string_view::npos ? text.size() : next;
                item.value = std::string(text.substr(pos, stop - pos));
                pos = next == std::string_view::npos ? text.size() : next + 1;
            }
        }
        item.end = pos;
        items.push_back(std::move(item));
    }
    return items;
}

}  // namespace

std::optional<std::string> ConnectionStringItem(std::string_view connection, std::string_view key) {
    std::string wanted = FoldAscii(Trimmed(key));
    for (const Item& item : SplitItems(connection)) {
        if (item.key == wanted) return item.value;
    }
    return std::nullopt;
}

std::string QuoteConnectionValue(std::string_view value) {
    bool plain = value.find_first_of(";\"") == std::string_view::npos &&
                 (value.empty() || (value.front() != ' ' && value.back() != ' '));
    if (plain) return std::string(value);
    std::string quoted = "\"";
    for (char c : value) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string HideConnectionPassword(std::string_view connection) {
    const std::string passwordKey = FoldAscii("Jet OLEDB:Database Password");
    std::string shown;
    for (const Item& item : SplitItems(connection)) {
        if (item.key != passwordKey) {
            // Copies the original characters, including the ';', so the other items keep their
            // spelling, blanks and quotes.
            shown += connection.substr(item.begin, item.end - item.begin);
        }
    }
    return shown;
}
