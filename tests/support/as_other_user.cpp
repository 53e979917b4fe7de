#include "tests/support/as_other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "tests/support/proc_status.h"

namespace {

constexpr int CANNOT_DROP = 97;  // exit code of a child that could not change its user

// The threads of this process now.
int ThreadCount() {
    return static_cast<int>(ProcStatusNumber("Threads:"));
}

// Those there before any test ran (a sanitizer's own thread among them).
const int BASE_THREADS = ThreadCount();

// An engine thread that has said it is done may still be leaving; a child forked meanwhile
// would be the copy of a multi-threaded process, which the thread sanitizer refuses to let
// start threads. Waits a bounded time for such threads to be gone.
void WaitForLeavingThreads() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ThreadCount() > BASE_THREADS && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
}

}  // namespace

ChildOutcome RunAsOtherUser(const std::function<int()>& body) {
    ChildOutcome outcome;
    WaitForLeavingThreads();
    pid_t child = fork();
    if (child < 0) {
        outcome.skipped = true;
        outcome.reason = "fork failed";
        return outcome;
    }
    if (child == 0) {
        gid_t group = OTHER_USER_ID;
        if (setgroups(1, &group) != 0 && getuid() == 0) _exit(CANNOT_DROP);
        if (setgid(OTHER_USER_ID) != 0 || setuid(OTHER_USER_ID) != 0) _exit(CANNOT_DROP);
        if (getuid() != OTHER_USER_ID || geteuid() != OTHER_USER_ID) _exit(CANNOT_DROP);
        _exit(body());
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    if (WIFEXITED(status)) {
        outcome.exitCode = WEXITSTATUS(status);
        if (outcome.exitCode == CANNOT_DROP) {
            outcome.skipped = true;
            outcome.reason = "cannot run as uid 65534 (not root?)";
        }
    } else if (WIFSIGNALED(status)) {
        outcome.exitCode = 128 + WTERMSIG(status);
    }
    return outcome;
}
