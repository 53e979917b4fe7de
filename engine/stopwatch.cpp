/*
 * Times stretches of work by reading the performance counter at both ends. Starting puts a new
 * watch in the shared list and hands out its address; stopping takes it out again, so each watch
 * yields its time once. The lock guards the list alone: a watch taken out belongs to the stopping
 * call, which does its arithmetic without the lock.
 */
#include "engine/stopwatch.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/clock.h"

namespace {

struct StopwatchList {
    std::mutex lock;
    std::vector<std::unique_ptr<CCapabilityTest>> running;
};

// Never destroyed: detached engine threads may still stop a watch while the process exits.
StopwatchList& List() {
    static StopwatchList* list = new StopwatchList;
    return *list;
}

}  // namespace

StopwatchHandle StartStopwatch() {
    auto watch = std::make_unique<CCapabilityTest>();
    watch->frequency = PerformanceFrequency();
    watch->startCounter = PerformanceCounter();
    watch->lastCounter = watch->startCounter;
    StopwatchHandle handle = watch.get();
    StopwatchList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    list.running.push_back(std::move(watch));
    return handle;
}

double StopStopwatch(StopwatchHandle handle) {
    std::unique_ptr<CCapabilityTest> watch;
    {
        StopwatchList& list = List();
        std::lock_guard<std::mutex> guard(list.lock);
        // Compares addresses only, so a handle that is not in the list is never read through.
        auto found = std::find_if(list.running.begin(), list.running.end(),
                                  [&](const auto& entry) { return entry.get() == handle; });
        if (found == list.running.end()) return 0;
        watch = std::move(*found);
        list.running.erase(found);
    }
    watch->stopCounter = PerformanceCounter();
    watch->lastCounter = watch->stopCounter;
    watch->elapsedTicks = watch->stopCounter - watch->startCounter;
    // Ticks to milliseconds: at a frequency of 10,000,000, 25,000 ticks become 25,000,000 here and
    // then 2.5 ms.
    const int64_t scaled = watch->elapsedTicks * 1000;
    watch->elapsedMs = static_cast<double>(static_cast<long double>(scaled) /
                                           static_cast<long double>(watch->frequency));
    return watch->elapsedMs;
}

size_t RunningStopwatchCount() {
    StopwatchList& list = List();
    std::lock_guard<std::mutex> guard(list.lock);
    return list.running.size();
}
