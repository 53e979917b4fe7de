#pragma once
// Connection strings: "key=value;" items, as in "Provider=SQLite;Data Source=/path/database.mdb;".
// Keys are compared with A-Z folded and blanks around them ignored; a value may be written in
// double quotes (a doubled quote stands for one), so that it can hold ";".

#include <optional>
#include <string>
#include <string_view>

// The value of the first item with that key.
std::optional<std::string> ConnectionStringItem(std::string_view connection, std::string_view key);

// The value as it must be written into an item: quoted when it holds ';' or '"' or begins or
// ends with a blank, else unchanged.
std::string QuoteConnectionValue(std::string_view value);

// The connection string as records and message boxes show it: every "Jet OLEDB:Database
// Password=" item is left out (SQLite has no password, but a string written for the old form
// may carry one).
std::string HideConnectionPassword(std::string_view connection);
