#pragma once
// Creation scripts: statements, each followed by " GO " (blank, GO, blank, in any letter case).

#include <string>
#include <string_view>
#include <vector>

// The statements of a script, in order. The scan starts at the fifth character; a separator is
// a blank, "G" or "g", "O" or "o" and a blank. A statement runs from the current start up to,
// not including, the blank before the "GO"; the next one starts at the blank after it. Text
// after the last separator is not a statement, so a script ends with a separator, its closing
// blank included.
std::vector<std::string> SplitScript(std::string_view script);
