/*
 * Forks and execs a program with its standard output and error redirected into two files, then
 * follows it through its pid. Start comes first: it records the folder that Out and Err read from
 * and sets the pid that Signal, Wait and the destructor act on. A Wait that collects the child
 * sets the pid back to -1, so nothing later signals a number the system may have given to another
 * process.
 */
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Folds both endings into one number, as a shell does: exit code 3 gives 3, death by SIGKILL (9)
// gives 137.
int StatusOf(int wstatus) {
    return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
}

}  // namespace

ChildProcess::~ChildProcess() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& arguments,
                         const std::vector<EnvChange>& environment,
                         const std::string& outputFolder) {
    outputFolder_ = outputFolder;
    std::string outPath = outputFolder + "/stdout.txt", errPath = outputFolder + "/stderr.txt";
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of argvText, so they are taken only once that vector is
    // complete; growing it afterwards would leave them dangling.
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_ = fork();
    if (pid_ == 0) {
        for (const auto& [name, value] : environment) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit keeps the forked copy from running the parent's
        // exit handlers or flushing its buffered streams a second time.
        _exit(127);
    }
    return pid_ > 0;
}

bool ChildProcess::Signal(int number) const {
    return pid_ > 0 && kill(pid_, number) == 0;
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return std::nullopt;
    // A process descriptor becomes readable when the child ends.
    int descriptor = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
    if (descriptor < 0) return std::nullopt;
    pollfd ended{descriptor, POLLIN, 0};
    int ready = poll(&ended, 1,
                     static_cast<int>(std::min<std::chrono::milliseconds::rep>(
                         limit.count(), std::numeric_limits<int>::max())));
    close(descriptor);
    int wstatus = 0;
    // On a timeout poll gives 0 and pid_ stays set, so the child can still be signalled or waited
    // for again.
    if (ready <= 0 || waitpid(pid_, &wstatus, 0) != pid_) return std::nullopt;
    pid_ = -1;
    return StatusOf(wstatus);
}

std::string ChildProcess::Out() const {
    return ReadWhole(outputFolder_ + "/stdout.txt");
}

std::string ChildProcess::Err() const {
    return ReadWhole(outputFolder_ + "/stderr.txt");
}
