#pragma once
// Runs twinfold-sync as a separate process, the way a user or a script does, and collects its
// exit status and output.

#include <string>
#include <vector>

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

ProgramResult RunTwinfoldSync(const std::vector<std::string>& args, const std::string& workFolder);
