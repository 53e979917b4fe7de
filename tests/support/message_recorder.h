#pragma once
// A window for tests: an EventLoopTarget owned by the test thread that records every message
// it handles, with the payload that is only valid while the handler runs (the byte total
// behind WM_ANALYSIS_DONE's wParam). Reactions can be attached per message, e.g. to call
// StartSync from the WM_ANALYSIS_DONE handler as the panel does.
//
//   MessageRecorder window;
//   engine.StartAnalysis(src, dst, options, window.Target(), "t_DIFF", details, {}, {});
//   ASSERT_TRUE(window.WaitFor(WM_ANALYSIS_END));
//   EXPECT_EQ(window.First(WM_ANALYSIS_DONE).byteTotal, 5u);

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/event_loop_target.h"

struct RecordedMessage {
    uint32_t message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    uint64_t byteTotal = 0;  // WM_ANALYSIS_DONE: the total wParam pointed at, read in the handler
};

class MessageRecorder {
public:
    using Reaction = std::function<LRESULT(const RecordedMessage&)>;

    MessageRecorder();  // on the test thread, which then owns the window
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    MessageTargetPtr Target() const { return target_; }
    EventLoopTarget& Loop() const { return *target_; }

    // Runs reaction (on the test thread) after a message of that number has been recorded; its
    // result is the handler's result. One reaction per message number.
    void OnMessage(uint32_t message, Reaction reaction);

    // Handles messages until `count` messages of that number have arrived. False on timeout.
    bool WaitFor(uint32_t message, size_t count = 1,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60));

    std::vector<RecordedMessage> Messages() const;
    // The message numbers in arrival order, without the chunk progress posts.
    std::vector<uint32_t> Sequence() const;
    size_t Count(uint32_t message) const;
    // The first recorded message of that number (a default one when there is none).
    RecordedMessage First(uint32_t message) const;

    // The window goes away: later sends answer 0 at once, posts are dropped.
    void Close() { target_->Close(); }

private:
    LRESULT Handle(uint32_t message, WPARAM wParam, LPARAM lParam);

    mutable std::mutex mutex_;
    std::vector<RecordedMessage> messages_;
    std::map<uint32_t, Reaction> reactions_;
    std::shared_ptr<EventLoopTarget> target_;
};
