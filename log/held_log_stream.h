#pragma once
// One reference to a named log stream, given back when the holder goes (or at Release): the
// acquire and the release of a stream can no longer drift apart on an early return.
//
//   HeldLogStream log(logName, LOG_FILE | LOG_WINDOW);
//   LockedLine(log.get()) << "RGB(0,0,0)" << "..." << LogEnd;

#include <string>
#include <utility>

#include "log/log_stream.h"

class HeldLogStream {
public:
    HeldLogStream() = default;
    // AcquireLog(name, outputs, host).
    HeldLogStream(std::string name, int outputs, LogWindowHost* host = nullptr)
        : name_(std::move(name)), stream_(AcquireLog(name_, outputs, host)) {}
    ~HeldLogStream() { Release(); }
    HeldLogStream(HeldLogStream&& other) noexcept
        : name_(std::move(other.name_)), stream_(std::exchange(other.stream_, nullptr)) {}
    HeldLogStream& operator=(HeldLogStream&& other) noexcept {
        if (this != &other) {
            Release();
            name_ = std::move(other.name_);
            stream_ = std::exchange(other.stream_, nullptr);
        }
        return *this;
    }
    HeldLogStream(const HeldLogStream&) = delete;
    HeldLogStream& operator=(const HeldLogStream&) = delete;

    LogStream* get() const { return stream_; }
    LogStream* operator->() const { return stream_; }
    explicit operator bool() const { return stream_ != nullptr; }
    const std::string& Name() const { return name_; }

    // Gives the reference back now (the last one closes the stream); later calls do nothing.
    void Release() {
        if (stream_) ReleaseLog(name_);
        stream_ = nullptr;
    }

private:
    std::string name_;
    LogStream* stream_ = nullptr;
};
