#include "platform/process_limits.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

void PrepareProcessLimits() {
    signal(SIGXFSZ, SIG_IGN);
    RaiseDescriptorLimit();
}

bool RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur == limit.rlim_max) return true;
    limit.rlim_cur = limit.rlim_max;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

void ReserveDescriptorTable(size_t count) {
    rlimit limit{};
    if (count == 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
    const rlim_t highest = std::min<rlim_t>(count, limit.rlim_cur) - 1;
    if (highest < 64 || highest > static_cast<rlim_t>(INT32_MAX)) return;  // the table's start
    const int probe = open("/", O_PATH | O_CLOEXEC);
    if (probe < 0) return;
    // F_DUPFD takes the lowest free descriptor from its argument on: the table grows to reach it.
    const int high = fcntl(probe, F_DUPFD_CLOEXEC, static_cast<int>(highest));
    if (high >= 0) close(high);
    close(probe);
}
