/*
 * The target hands each message it handles to Handle, which appends a record and then runs the
 * reaction attached to that number. WaitFor drives the target's loop until enough records are
 * stored. The query methods read the same list under the same mutex and return copies or counts,
 * so a result stays valid while further messages arrive.
 */
#include "tests/support/message_recorder.h"

#include <algorithm>

#include "engine/sync_operation.h"

// target_ is declared last, so the mutex, the list and the reactions exist before the callback
// capturing this can run.
MessageRecorder::MessageRecorder()
    : target_(std::make_shared<EventLoopTarget>(
          [this](uint32_t m, WPARAM w, LPARAM l) { return Handle(m, w, l); })) {}

MessageRecorder::~MessageRecorder() {
    // A thread that still holds the target must not call into this gone recorder.
    target_->Close();
}

void MessageRecorder::OnMessage(uint32_t message, Reaction reaction) {
    std::lock_guard<std::mutex> lock(mutex_);
    reactions_[message] = std::move(reaction);
}

LRESULT MessageRecorder::Handle(uint32_t message, WPARAM wParam, LPARAM lParam) {
    RecordedMessage record;
    record.message = message;
    record.wParam = wParam;
    record.lParam = lParam;
    if (message == WM_ANALYSIS_DONE && wParam != 0) {
        record.byteTotal = *reinterpret_cast<const uint64_t*>(wParam);
    }
    // The reaction is copied out and called after the lock is released. The mutex is not
    // recursive, so a reaction calling Count or OnMessage under it would deadlock.
    Reaction reaction;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(record);
        auto found = reactions_.find(message);
        if (found != reactions_.end()) reaction = found->second;
    }
    return reaction ? reaction(record) : 0;
}

bool MessageRecorder::WaitFor(uint32_t message, size_t count, std::chrono::milliseconds timeout) {
    // Count covers the whole recording: with one such message already stored, waiting for the next
    // one takes a count of 2.
    return target_->ProcessUntil([&] { return Count(message) >= count; }, timeout);
}

std::vector<RecordedMessage> MessageRecorder::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<uint32_t> MessageRecorder::Sequence() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<uint32_t> numbers;
    for (const RecordedMessage& m : messages_) {
        if (m.message != WM_COPY_PROGRESS) numbers.push_back(m.message);
    }
    return numbers;
}

size_t MessageRecorder::Count(uint32_t message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(messages_.begin(), messages_.end(),
                                             [&](const auto& m) { return m.message == message; }));
}

RecordedMessage MessageRecorder::First(uint32_t message) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const RecordedMessage& m : messages_) {
        if (m.message == message) return m;
    }
    return {};
}
