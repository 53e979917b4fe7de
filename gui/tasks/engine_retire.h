#pragma once
// The end of an engine whose analysis or sync still runs when its panel goes. Destroying it asks
// the threads to stop and waits for each worker to leave (bounded, engine/sync_executor.h); a
// worker in the middle of a slow write can take a while, and the window must not wait for it.
// The engine is therefore destroyed on a thread of its own:
//
//   target->Close();                  // no engine thread waits for the panel any more
//   RetireEngine(std::move(engine));  // returns at once
//   ...
//   WaitForRetiredEngines(seconds);   // at the end of the program: let them finish

#include <chrono>
#include <cstddef>
#include <memory>

class SyncEngine;

// Destroys the engine on a thread of its own (on the caller's when no thread can be started).
void RetireEngine(std::unique_ptr<SyncEngine> engine);

// Engines being destroyed now, and a wait until there are none. False on timeout.
size_t RetiringEngines();
bool WaitForRetiredEngines(std::chrono::milliseconds timeout);
