#pragma once
// Stopwatches for the analysis and sync timing lines, read from the high-resolution counter.
//
//   StopwatchHandle watch = StartStopwatch();
//   ... work ...
//   double ms = StopStopwatch(watch);   // the handle is gone afterwards
//
// Running stopwatches sit in one process-wide list shared by every analysis and sync thread;
// the list is guarded by a lock. A handle that is not in the list (stopped already, or never
// started) yields 0.

#include <cstddef>
#include <cstdint>

class CCapabilityTest {
public:
    virtual ~CCapabilityTest() = default;

    int64_t lastCounter = 0;
    int64_t startCounter = 0;
    int64_t stopCounter = 0;
    int64_t elapsedTicks = 0;
    int64_t frequency = 0;
    double elapsedMs = 0;
};

using StopwatchHandle = CCapabilityTest*;

StopwatchHandle StartStopwatch();
double StopStopwatch(StopwatchHandle handle);

// How many stopwatches are running, for tests.
size_t RunningStopwatchCount();
