#pragma once
// Log capture for tests: a log window that keeps every line it receives (safe to read while
// another thread writes, with a wait for a line), a host that hands it out, and a log stream
// held with that window for the holder's lifetime, as a panel holds its analysis or sync log.
//
//   HeldLog log("exec_", "SYNC");  // the stream "exec_<n>SYNC", with file and window output
//   executor.StartSync(list, 2, window.Target(), log.Name(), complete, details, {}, {});
//   ASSERT_TRUE(log.Window().WaitForLine([](const std::string& l) { return l == expected; }));
//   EXPECT_EQ(log.Window().Clears(), 1);

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_window.h"

class RecordingLogWindow : public LogWindow {
public:
    void AppendLine(const std::string& line) override;
    void Clear() override;
    void* Handle() const override { return const_cast<RecordingLogWindow*>(this); }

    std::vector<std::string> Lines() const;
    int Clears() const;
    // Waits until some line satisfies the predicate. False on timeout.
    bool WaitForLine(const std::function<bool(const std::string&)>& matches,
                     std::chrono::milliseconds timeout = std::chrono::seconds(60));

    // Runs on the writer's thread after each line, with the number of lines so far (e.g. to
    // change a flag between two lines). Set before anything writes to the window.
    std::function<void(size_t lineCount)> onLine;

private:
    mutable std::mutex lock_;
    std::condition_variable arrived_;
    std::vector<std::string> lines_;
    int clears_ = 0;
};

// Hands out its one window and counts how often a stream asked for one.
class RecordingLogHost : public LogWindowHost {
public:
    std::shared_ptr<LogWindow> CreateLogWindow() override {
        ++created;
        return window;
    }
    std::shared_ptr<RecordingLogWindow> window = std::make_shared<RecordingLogWindow>();
    int created = 0;
};

// The stream "<prefix><n><suffix>" with file and window output, acquired on construction and
// released on destruction; n counts up within the process, so every holder has a stream of its
// own.
class HeldLog {
public:
    HeldLog(const std::string& prefix, const std::string& suffix);
    ~HeldLog();
    HeldLog(const HeldLog&) = delete;
    HeldLog& operator=(const HeldLog&) = delete;

    const std::string& Name() const { return name_; }
    RecordingLogWindow& Window() { return *host_.window; }

private:
    std::string name_;
    RecordingLogHost host_;
};

// Log lines with their variable parts replaced, for exact comparisons:
// "[2024-02-03 09:05:07-045]" -> "[T]", "线程:4242" -> "线程:<id>", and a total time with six
// decimals after "总耗时" or "总耗时:" -> "<s>" ("总耗时:0.003120秒..." -> "总耗时:<s>秒...").
std::string Normalise(const std::string& line);
std::vector<std::string> Normalise(const std::vector<std::string>& lines);
