/*
 * Starts a program with fork and exec and gathers what it printed and how it ended. The
 * constructor returns once the child is forked, with its output going to files or a
 * pseudo-terminal; Running looks without reaping, and Finish drains the terminal, reaps the child
 * and reads the files. The destructor calls Finish if nobody has, so no child is left behind.
 */
#include "tests/cli/run_program.h"

#include <fcntl.h>
#include <grp.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "tests/support/as_other_user.h"
#include "tests/support/tree_fixture.h"

namespace {

// Exit status by which the child reports that it could not change user; Finish turns it into
// skipped.
constexpr int CANNOT_DROP = 97;

// In the child, before exec: the signal state of a program started from a terminal.
void DefaultSignals() {
    // Ignored signals and the signal mask survive exec, so the program would otherwise inherit
    // them from the test runner.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::signal(signal, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

bool DropToOtherUser() {
    gid_t group = OTHER_USER_ID;
    // The user must change last: without root rights the group calls would fail.
    return setgroups(1, &group) == 0 && setgid(OTHER_USER_ID) == 0 && setuid(OTHER_USER_ID) == 0;
}

}  // namespace

RunningProgram::RunningProgram(const std::vector<std::string>& args, const std::string& workFolder,
                               ProgramSetup setup)
    : outPath_(workFolder + "/stdout.txt"), errPath_(workFolder + "/stderr.txt") {
    std::vector<std::string> argvText{setup.program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // Points into argvText, which must not grow after this.
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);

    int terminalSide = -1;
    if (setup.terminal && openpty(&terminal_, &terminalSide, nullptr, nullptr, nullptr) != 0) {
        terminal_ = -1;
    }
    child_ = fork();
    if (child_ == 0) {
        // The output files are opened before the change of user, who may not be allowed to create
        // them.
        int out = terminalSide >= 0 ? terminalSide
                                    : open(outPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        DefaultSignals();
        for (const StartLimit& limit : setup.limits) {
            if (setrlimit(limit.resource, &limit.value) != 0) _exit(127);
        }
        if (setup.asOtherUser && !DropToOtherUser()) _exit(CANNOT_DROP);
        if (chdir(workFolder.c_str()) != 0) _exit(127);  // relative folders are taken from here
        execv(argv[0], argv.data());
        _exit(127);
    }
    // While the parent holds this side open, the read in Finish would never see the end.
    if (terminalSide >= 0) close(terminalSide);
}

RunningProgram::~RunningProgram() {
    if (!finished_) Finish();
}

bool RunningProgram::Running() const {
    siginfo_t info{};
    // WNOWAIT: the child stays unreaped for Finish.
    if (finished_ ||
        waitid(P_PID, static_cast<id_t>(child_), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        return false;
    // With WNOHANG, waitid also returns 0 when the child has not ended, and leaves si_pid at 0.
    return info.si_pid == 0;
}

ProgramResult RunningProgram::Finish() {
    finished_ = true;
    ProgramResult result;
    const bool onTerminal = terminal_ >= 0;
    if (onTerminal) {
        // Read until the program's side is closed (EIO), so that it never waits on a full
        // terminal buffer.
        char buffer[4096];
        for (;;) {
            ssize_t n = read(terminal_, buffer, sizeof buffer);
            if (n > 0) {
                result.out.append(buffer, static_cast<size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else {
                break;
            }
        }
        close(terminal_);
        terminal_ = -1;
    }
    int wstatus = 0;
    if (child_ > 0 && waitpid(child_, &wstatus, 0) == child_) {
        result.killed = WIFSIGNALED(wstatus);
        // Follows the shell's convention: SIGTERM, signal 15, gives 143.
        result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        result.skipped = WIFEXITED(wstatus) && result.status == CANNOT_DROP;
    }
    if (!onTerminal) result.out = ReadFileText(outPath_);
    result.err = ReadFileText(errPath_);
    return result;
}

ProgramResult RunTwinfoldSync(const std::vector<std::string>& args, const std::string& workFolder,
                              ProgramSetup setup) {
    return RunningProgram(args, workFolder, setup).Finish();
}
