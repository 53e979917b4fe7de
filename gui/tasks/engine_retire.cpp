#include "gui/tasks/engine_retire.h"

#include <system_error>
#include <thread>

#include "engine/live_thread_count.h"
#include "engine/sync_engine.h"

namespace {

// Made once and never destroyed: a retiring thread may still be leaving at process exit.
LiveThreadCount& Retiring() {
    static LiveThreadCount* count = new LiveThreadCount;
    return *count;
}

}  // namespace

void RetireEngine(std::unique_ptr<SyncEngine> engine) {
    if (!engine) return;
    Retiring().Add(+1);
    try {
        std::thread([gone = std::move(engine)]() mutable {
            gone.reset();
            Retiring().Add(-1);
        }).detach();
    } catch (const std::system_error&) {
        // The engine went with the lambda, on this thread.
        Retiring().Add(-1);
    }
}

size_t RetiringEngines() {
    return Retiring().Live();
}

bool WaitForRetiredEngines(std::chrono::milliseconds timeout) {
    return Retiring().WaitForNone(timeout);
}
