#include "platform/process_limits.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>

namespace {

// The file size limit once read; g_fileSizeLimitRead tells whether it has been. Two first calls
// at once both read it, and store the same value.
std::atomic<uint64_t> g_fileSizeLimit{UINT64_MAX};
std::atomic<bool> g_fileSizeLimitRead{false};

uint64_t ReadFileSizeLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return UINT64_MAX;
    return limit.rlim_cur;
}

// In a child made by fork: its limit is read again at its first use.
void ForgetFileSizeLimit() {
    g_fileSizeLimitRead.store(false, std::memory_order_relaxed);
}

}  // namespace

void PrepareProcessLimits() {
    signal(SIGXFSZ, SIG_IGN);
    RaiseDescriptorLimit();
    ReserveDescriptorTable(STARTING_DESCRIPTORS);
    FileSizeLimit();
}

uint64_t FileSizeLimit() {
    if (g_fileSizeLimitRead.load(std::memory_order_acquire)) {
        return g_fileSizeLimit.load(std::memory_order_relaxed);
    }
    static const bool forgetInChild = pthread_atfork(nullptr, nullptr, ForgetFileSizeLimit) == 0;
    (void)forgetInChild;
    const uint64_t limit = ReadFileSizeLimit();
    g_fileSizeLimit.store(limit, std::memory_order_relaxed);
    g_fileSizeLimitRead.store(true, std::memory_order_release);
    return limit;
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
