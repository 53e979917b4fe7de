#pragma once
// A window that receives messages. Send runs the target's handler on the target's own thread
// and returns its result (directly when the caller already is that thread); Post queues the
// message and returns at once. A target whose window is gone answers Send with 0 at once and
// drops posts, so no thread ever waits on a vanished window.
//
// Targets are shared (std::shared_ptr): a worker thread keeps the object alive, while the
// window's owner marks it gone with Close() when the window goes away.

#include <cstdint>
#include <memory>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

constexpr uint32_t WM_USER = 1024;

class MessageTarget {
public:
    virtual ~MessageTarget() = default;
    virtual LRESULT Send(uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    virtual void Post(uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

using MessageTargetPtr = std::shared_ptr<MessageTarget>;
