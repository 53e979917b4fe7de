#include "tests/support/as_other_user.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr int CANNOT_DROP = 97;  // exit code of a child that could not change its user
}

ChildOutcome RunAsOtherUser(const std::function<int()>& body) {
    ChildOutcome outcome;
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
