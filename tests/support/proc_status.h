#pragma once
// One number of this process's /proc/self/status, such as "Threads:" or "FDSize:".

#include <fstream>
#include <string>
#include <string_view>

// The value of `field` (named with its colon), or 0 when the file has no such line.
inline long ProcStatusNumber(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
    }
    return 0;
}
