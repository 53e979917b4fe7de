// The limits both programs set at start: the descriptor table is grown while the process has
// no other thread, so that the first sync does not wait for its growth; and the file size limit
// as copies check it, read once per process and again in a forked child, which may have lowered
// its own before its first copy.
#include "platform/process_limits.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>

#include "tests/support/proc_status.h"

namespace {

uint64_t LimitNow() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

// Runs body in a forked child and returns its exit code.
int RunInChild(const std::function<int()>& body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The size of the process's descriptor table, as the kernel reports it.
size_t DescriptorTableSize() {
    return static_cast<size_t>(ProcStatusNumber("FDSize:"));
}

// How many descriptors the process has open.
size_t OpenDescriptors() {
    size_t count = 0;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return 0;
    while (readdir(folder)) ++count;
    closedir(folder);
    return count;
}

TEST(FileSizeLimit, IsTheProcesssOwnAndAForkedChildReadsItsOwnAgain) {
    ASSERT_EQ(FileSizeLimit(), LimitNow());  // read now, if not before
    rlimit current{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &current), 0);
    // The child's soft limit: lowered to a few blocks, to nothing, or raised to the hard limit.
    for (const rlim_t soft : {rlim_t{4096}, rlim_t{0}, current.rlim_max}) {
        SCOPED_TRACE(soft);
        const int code = RunInChild([&] {
            const rlimit changed{soft, current.rlim_max};
            if (setrlimit(RLIMIT_FSIZE, &changed) != 0) return 2;
            const uint64_t expected = soft == RLIM_INFINITY ? UINT64_MAX : soft;
            return FileSizeLimit() == expected ? 0 : 1;
        });
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(FileSizeLimit(), LimitNow());  // the parent's stays as it was
}

}  // namespace

TEST(ProcessLimits, PreparingGrowsTheDescriptorTableForTheWorkers) {
    PrepareProcessLimits();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const size_t expected = std::min<size_t>(STARTING_DESCRIPTORS, limit.rlim_cur);
    EXPECT_GE(DescriptorTableSize(), expected);
}

TEST(ProcessLimits, ReservingLeavesNoDescriptorOpen) {
    const size_t before = DescriptorTableSize();
    const size_t open = OpenDescriptors();
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const size_t wanted = std::min<size_t>(before * 2, limit.rlim_cur);
    ReserveDescriptorTable(wanted);
    EXPECT_GE(DescriptorTableSize(), wanted);
    EXPECT_EQ(OpenDescriptors(), open);
}
