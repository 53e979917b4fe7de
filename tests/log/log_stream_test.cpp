// Log streams: registry folding and reference counts, the log files, the line appends and the
// window output.

#include "log/log_stream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

void WriteLine(LogStream* log, const std::string& text) {
    LockedLine(log) << text << LogEnd;
}

class LogStreamTest : public ::testing::Test {
protected:
    std::string LogFile(const std::string& foldedName) {
        return data.Path() + "/log/" + foldedName + ".log";
    }
    TempDataFolder data;
};

TEST_F(LogStreamTest, NamesAreFoldedAndReferenceCounted) {
    LogStream* first = AcquireLog("Test_1DIFF", LOG_FILE, nullptr);
    LogStream* second = AcquireLog("test_1diff", LOG_FILE | LOG_WINDOW, nullptr);
    ASSERT_EQ(first, second);
    EXPECT_EQ(second->Outputs(), LOG_FILE);  // the second mask is ignored
    WriteLine(first, "one");
    EXPECT_EQ(ReadFileText(LogFile("test_1diff")), "one\n");

    EXPECT_TRUE(ReleaseLog("TEST_1diff"));  // any spelling of the name releases it
    EXPECT_EQ(AcquireLog("test_1DIFF", LOG_FILE, nullptr), first) << "one reference was left";
    EXPECT_TRUE(ReleaseLog("test_1diff"));
    EXPECT_TRUE(ReleaseLog("Test_1DIFF"));
    EXPECT_FALSE(ReleaseLog("Test_1DIFF")) << "the stream is gone";
}

TEST_F(LogStreamTest, RecreatingAStreamEmptiesItsFile) {
    WriteLine(AcquireLog("Job", LOG_FILE, nullptr), "old line");
    ReleaseLog("Job");
    EXPECT_EQ(ReadFileText(LogFile("job")), "old line\n");
    LogStream* again = AcquireLog("job", LOG_FILE, nullptr);
    EXPECT_EQ(ReadFileText(LogFile("job")), "");
    WriteLine(again, "new line\n");  // a line ending in a line break leaves an empty line
    EXPECT_EQ(ReadFileText(LogFile("job")), "new line\n\n");
    ReleaseLog("job");
}

TEST_F(LogStreamTest, AppendsFormatAsText) {
    LogStream* log = AcquireLog("appends", LOG_FILE, nullptr);
    const char* none = nullptr;
    LockedLine(log) << "a" << none << -5 << "|" << 2.5 << "|" << 4294967295u << "|"
                    << static_cast<unsigned long long>(1) << 'x' << std::string("z") << LogEnd;
    ReleaseLog("appends");
    EXPECT_EQ(ReadFileText(LogFile("appends")), "a-5|2.500000|4294967295|1xz\n");
}

TEST_F(LogStreamTest, LogTimeHasTheFixedLayout) {
    EXPECT_EQ(FormatLogTime(LocalTimeParts{2024, 2, 3, 9, 5, 7, 45}), "2024-02-03 09:05:07-045");
    std::string now = FormatLogTime();
    ASSERT_EQ(now.size(), 23u);
    EXPECT_EQ(now[4], '-');
    EXPECT_EQ(now[10], ' ');
    EXPECT_EQ(now[19], '-');
}

TEST_F(LogStreamTest, DiagnosticRecordForm) {
    LogStream* log = AcquireLog("records", LOG_FILE, nullptr);
    BeginRecord(log->Lock(), LEVEL_ERROR, "store/x.cpp", 42) << "boom" << LogEnd;
    log->Unlock();
    ReleaseLog("records");
    std::string text = ReadFileText(LogFile("records"));
    ASSERT_EQ(text.rfind("level:错误 datetime:", 0), 0u) << text;
    std::string tail = "  源文件:store/x.cpp-42 Content:boom\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
    EXPECT_EQ(text.size(), std::string("level:错误 datetime:").size() + 23 + tail.size());
}

TEST_F(LogStreamTest, WindowOutputGetsEveryLineAndClears) {
    RecordingLogHost host;
    LogStream* log = AcquireLog("Panel_7SYNC", LOG_FILE | LOG_WINDOW, &host);
    ASSERT_EQ(host.created, 1);
    EXPECT_EQ(log->WindowHandle(), host.window.get());
    // A later acquire with a host of its own gets the same stream and makes no window.
    RecordingLogHost other;
    EXPECT_EQ(AcquireLog("panel_7sync", LOG_FILE | LOG_WINDOW, &other), log);
    EXPECT_EQ(other.created, 0);

    WriteLine(log, "RGB(0,0,0)[x]  hello");
    log->ClearWindow();
    EXPECT_EQ(host.window->Lines(), std::vector<std::string>{"RGB(0,0,0)[x]  hello"});
    EXPECT_EQ(host.window->Clears(), 1);
    EXPECT_EQ(ReadFileText(LogFile("panel_7sync")), "RGB(0,0,0)[x]  hello\n");
    ReleaseLog("Panel_7SYNC");
    ReleaseLog("Panel_7SYNC");
}

TEST_F(LogStreamTest, StreamWithoutWindowIgnoresClearAndHasNoHandle) {
    RecordingLogHost host;
    LogStream* log = AcquireLog("fileonly", LOG_FILE, &host);
    EXPECT_EQ(host.created, 0);
    EXPECT_EQ(log->WindowHandle(), nullptr);
    log->ClearWindow();
    WriteLine(log, "line");
    ReleaseLog("fileonly");
    EXPECT_EQ(ReadFileText(LogFile("fileonly")), "line\n");
}

// A name that is no file name here gets no file (and never one outside the log folder), but
// its window output still works.
TEST_F(LogStreamTest, NameThatIsNoFileNameStillReachesTheWindow) {
    RecordingLogHost host;
    LogStream* log = AcquireLog("../escape", LOG_FILE | LOG_WINDOW, &host);
    EXPECT_FALSE(log->FileOpen());
    WriteLine(log, "still shown");
    EXPECT_EQ(host.window->Lines().size(), 1u);
    ReleaseLog("../escape");
    std::ifstream outside(data.Path() + "/escape.log");
    EXPECT_FALSE(outside.is_open());
}

TEST(LogStreamConcurrency, LinesFromManyThreadsStayWhole) {
    TempDataFolder data;
    AcquireLog("threads", LOG_FILE, nullptr);  // keeps the stream between the writers
    constexpr int kThreads = 8, kLines = 200;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            LogStream* mine = AcquireLog("threads", LOG_FILE, nullptr);
            for (int i = 0; i < kLines; ++i)
                LockedLine(mine) << "t" << t << ":" << i << ";" << LogEnd;
            ReleaseLog("threads");
        });
    }
    for (auto& w : writers) w.join();
    ReleaseLog("threads");
    std::istringstream lines(ReadFileText(data.Path() + "/log/threads.log"));
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        ASSERT_EQ(line.front(), 't');
        ASSERT_EQ(line.back(), ';');
        ASSERT_EQ(line.find(';'), line.size() - 1) << line;
    }
    EXPECT_EQ(count, kThreads * kLines);
}

}  // namespace
