#pragma once
// Clocks: a monotonic millisecond tick, a high-resolution counter for stopwatches, and the
// local wall-clock time split into fields for log timestamps.

#include <cstdint>

// Milliseconds of the monotonic clock (the counterpart of the tick count).
uint64_t TickCountMs();

// Nanoseconds of the monotonic clock; the frequency is therefore 1e9 per second.
int64_t PerformanceCounter();
constexpr int64_t PerformanceFrequency() {
    return 1'000'000'000;
}

struct LocalTimeParts {
    int year, month, day, hour, minute, second, millisecond;
};
LocalTimeParts NowLocal();
