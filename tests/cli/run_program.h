#pragma once
// Runs twinfold-sync as a separate process, the way a user or a script does, and collects its
// exit status and output; the fixture of the tests that do so. The program starts in the work
// folder with SIGINT, SIGTERM and SIGHUP at their defaults and no signal blocked, as from a
// terminal.

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

struct ProgramResult {
    int status = -1;       // exit status, or 128 + signal
    bool killed = false;   // ended by a signal rather than by exiting
    bool skipped = false;  // could not run as the other user
    std::string out;
    std::string err;
};

// A resource limit the program starts with (setrlimit in the child, before exec).
struct StartLimit {
    int resource = 0;  // RLIMIT_FSIZE, RLIMIT_NOFILE...
    rlimit value{};
};

// A soft limit below the current hard one, which the program may raise again.
inline StartLimit SoftLimit(int resource, rlim_t soft) {
    StartLimit limit{resource, {}};
    getrlimit(resource, &limit.value);
    limit.value.rlim_cur = soft;
    return limit;
}

struct ProgramSetup {
    bool terminal = false;     // standard output is a pseudo-terminal; out is what it showed
    bool asOtherUser = false;  // runs as uid/gid 65534
    std::string program = TWINFOLD_SYNC_BINARY;  // another copy of the program (installed...)
    std::vector<StartLimit> limits = {};
};

// A started run; Finish waits for its end. Output goes to files in the work folder (or, for
// standard output on a terminal, is read from it).
class RunningProgram {
public:
    RunningProgram(const std::vector<std::string>& args, const std::string& workFolder,
                   ProgramSetup setup = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    pid_t Pid() const { return child_; }
    bool Running() const;  // not ended yet
    ProgramResult Finish();

private:
    std::string outPath_, errPath_;
    pid_t child_ = -1;
    int terminal_ = -1;  // the pseudo-terminal's master side
    bool finished_ = false;
};

// The lines of a program's output (or of a log file), without their line feeds.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

ProgramResult RunTwinfoldSync(const std::vector<std::string>& args, const std::string& workFolder,
                              ProgramSetup setup = {});

// A data folder of its own and a temporary folder that runs start in (their output files go
// there too).
class ProgramTest : public ::testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args, ProgramSetup setup = {}) {
        return RunTwinfoldSync(args, temp.Path(), setup);
    }
    TempDataFolder data;
    TempFolder temp;
};

inline bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}
