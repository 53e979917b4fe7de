/*
 * Joins the arguments into one string and reads it back as a map or as the hidden-start flag.
 */
#include "app/command_line.h"

std::string JoinArguments(const std::vector<std::string>& arguments) {
    std::string joined;
    for (size_t i = 0; i < arguments.size(); ++i) joined += (i ? " " : "") + arguments[i];
    return joined;
}

ArgumentMap ParseCommandLine(const std::string& commandLine) {
    ArgumentMap map;
    size_t start = 0, eq = 0;
    for (size_t pos = 0; pos <= commandLine.size(); ++pos) {
        // The end counts as a terminator, so the last token is stored by the same code.
        char c = pos < commandLine.size() ? commandLine[pos] : '\0';
        if (c == '=') eq = pos;
        if (c != ' ' && c != '\0') continue;
        // An '=' from an earlier token lies before start and is ignored; "a=b=c" gives key "a=b",
        // value "c".
        if (eq > start) {
            map[commandLine.substr(start, eq - start)] = commandLine.substr(eq + 1, pos - eq - 1);
        } else {
            map[commandLine.substr(start, pos - start)] = std::string();
        }
        start = pos + 1;
    }
    return map;
}

bool StartsHidden(const std::string& commandLine) {
    return commandLine.find("-minimize") != std::string::npos;
}
