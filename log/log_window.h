#pragma once
// The window output of a log stream. The desktop program implements it with a widget; the
// headless runner with a console echo. AppendLine must not wait for another thread that could
// itself be waiting for a stream lock.

#include <memory>
#include <string>

class LogWindow {
public:
    virtual ~LogWindow() = default;
    // One finished line, exactly as built (colour prefix included).
    virtual void AppendLine(const std::string& line) = 0;
    virtual void Clear() = 0;
    // An opaque handle of the window, for the host's layout code; never null for a live window.
    virtual void* Handle() const = 0;
};

// Where a stream's window is created: the host control of a panel, or the console.
class LogWindowHost {
public:
    virtual ~LogWindowHost() = default;
    // Null when no window can be made; the stream then has no window output.
    virtual std::shared_ptr<LogWindow> CreateLogWindow() = 0;
};

// The host of the windows of streams opened without one (AcquireLog with a null host). There is
// none by default, and such streams then have no window output; the desktop program installs
// stand-alone windows. Returns the previous host.
LogWindowHost* SetStandaloneLogWindowHost(LogWindowHost* host);
