#pragma once
// Runs twinfold-sync as a separate process, the way a user or a script does, and collects its
// exit status and output; the fixture of the tests that do so.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

struct ProgramResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

ProgramResult RunTwinfoldSync(const std::vector<std::string>& args, const std::string& workFolder);

// A data folder of its own and a temporary folder that runs start in (their output files go
// there too).
class ProgramTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) {
        return RunTwinfoldSync(args, temp.Path());
    }
    TempDataFolder data;
    TempFolder temp;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
