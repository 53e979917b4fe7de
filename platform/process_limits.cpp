#include "platform/process_limits.h"

#include <signal.h>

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
