// Stopwatches: handles, the running list and its use from several threads.
#include "engine/stopwatch.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Stopwatch, StopsOnceAndYieldsZeroForUnknownHandles) {
    // The counts are compared with this baseline, not with zero, so stopwatches already running
    // elsewhere in the process do not matter.
    const size_t before = RunningStopwatchCount();
    StopwatchHandle watch = StartStopwatch();
    EXPECT_EQ(RunningStopwatchCount(), before + 1);
    double ms = StopStopwatch(watch);
    EXPECT_GE(ms, 0.0);
    EXPECT_EQ(RunningStopwatchCount(), before);
    EXPECT_EQ(StopStopwatch(watch), 0.0);  // already stopped and destroyed
    EXPECT_EQ(StopStopwatch(nullptr), 0.0);
}

TEST(Stopwatch, MeasuresWorkDone) {
    StopwatchHandle watch = StartStopwatch();
    // Volatile forces every addition to be carried out; otherwise the loop could be optimised away
    // and leave nothing to measure.
    volatile unsigned long sink = 0;
    for (unsigned long i = 0; i < 2'000'000; ++i) sink = sink + i;
    EXPECT_GT(StopStopwatch(watch), 0.0);
}

TEST(Stopwatch, ManyThreadsShareTheList) {
    const size_t before = RunningStopwatchCount();
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([] {
            for (int i = 0; i < 500; ++i) {
                StopwatchHandle a = StartStopwatch();
                StopwatchHandle b = StartStopwatch();
                // Stopping a before b takes out the older of the thread's two, while other threads
                // change the list; in all 8 * 500 * 2 = 8000 stopwatches come and go.
                StopStopwatch(a);
                StopStopwatch(b);
            }
        });
    }
    // The count is only settled once all threads have ended, and destroying a joinable std::thread
    // would terminate the process.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(RunningStopwatchCount(), before);
}
