#pragma once
// A program run as a separate process, the way a user or a script starts it: its standard
// output and error go to files, the environment can be changed for it, and it can be waited
// for with a time limit or sent a signal.
//
//   ChildProcess child;
//   ASSERT_TRUE(child.Start(TWINFOLD_BINARY, {"-minimize"}, {{"QT_QPA_PLATFORM", "offscreen"}},
//                           temp.Path()));
//   child.Signal(SIGTERM);
//   EXPECT_EQ(child.Wait(std::chrono::seconds(30)), 0);

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class ChildProcess {
public:
    // A variable set to a value, or removed (no value).
    using EnvChange = std::pair<std::string, std::optional<std::string>>;

    ChildProcess() = default;
    ~ChildProcess();  // a child still running is killed and reaped
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Output goes to <outputFolder>/stdout.txt and stderr.txt.
    bool Start(const std::string& program, const std::vector<std::string>& arguments,
               const std::vector<EnvChange>& environment, const std::string& outputFolder);
    bool Signal(int number) const;
    // The exit status (128 + signal when a signal ended it); none when it runs past the limit.
    std::optional<int> Wait(std::chrono::milliseconds limit);
    bool Running() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    std::string Out() const;
    std::string Err() const;

private:
    pid_t pid_ = -1;
    std::string outputFolder_;
};
