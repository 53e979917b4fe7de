// Log streams: registry folding and reference counts, the log files, the line appends, the
// window output, one record per line, and a log file that can grow no further.

#include "log/log_stream.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "log/held_log_stream.h"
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

// Each holder gives back exactly its one reference: when it goes, when released early (once),
// and a moved-from holder none.
TEST_F(LogStreamTest, AHeldStreamGivesBackItsOneReference) {
    LogStream* outer = AcquireLog("held", LOG_FILE, nullptr);
    {
        HeldLogStream first("Held", LOG_FILE);
        ASSERT_EQ(first.get(), outer);
        HeldLogStream moved = std::move(first);
        EXPECT_FALSE(first);
        HeldLogStream early("HELD", LOG_FILE);
        early.Release();
        early.Release();
        EXPECT_EQ(moved.get(), outer);
    }
    EXPECT_TRUE(ReleaseLog("held")) << "the test's own reference is still there";
    EXPECT_FALSE(ReleaseLog("held")) << "the stream is gone";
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

// A crafted name cannot split a record: what it brings into a line is escaped in the file and in
// the window alike; the line feeds that the program's separator lines begin or end with stay.
TEST_F(LogStreamTest, ARecordStaysOneLineInTheFileAndTheWindow) {
    struct Case {
        std::string line;
        std::string written;
    };
    const Case cases[] = {
        {"RGB(0,0,255)路径:/t/a\nRGB(0,0,0)[x]  文件同步已全部完成  执行操作:同步文件,  成功",
         "RGB(0,0,255)路径:/t/a\\nRGB(0,0,0)[x]  文件同步已全部完成  执行操作:同步文件,  成功"},
        {"tab\there\rcr\x1b[2J\\ del\x7f", "tab\\there\\rcr\\x1B[2J\\\\ del\\x7F"},
        {"not UTF-8: \xff\xfe, 中文 stays", "not UTF-8: \\xFF\\xFE, 中文 stays"},
        {"\n" + std::string(50, '*'), "\n" + std::string(50, '*')},
        {std::string(40, '_') + "\n", std::string(40, '_') + "\n"},
        {"\n\nboth\nends\n", "\n\nboth\\nends\n"},
    };
    RecordingLogHost host;
    LogStream* log = AcquireLog("escaped", LOG_FILE | LOG_WINDOW, &host);
    std::string file;
    std::vector<std::string> window;
    for (const Case& c : cases) {
        WriteLine(log, c.line);
        file += c.written + "\n";
        window.push_back(c.written);
    }
    ReleaseLog("escaped");
    EXPECT_EQ(ReadFileText(LogFile("escaped")), file);
    EXPECT_EQ(host.window->Lines(), window);
}

// Under a file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored as both programs have it) the file
// keeps whole lines and ends with one note of why; every line still reaches the window.
TEST_F(LogStreamTest, AFileAtTheSizeLimitKeepsWholeLinesAndEndsWithANote) {
    constexpr rlim_t kLimit = 4096;
    constexpr int kLines = 200;
    const auto numbered = [](int i) { return "RGB(0,0,0)line " + std::to_string(i) + " ...."; };
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{};
        getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = kLimit;
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        RecordingLogHost host;
        LogStream* log = AcquireLog("full", LOG_FILE | LOG_WINDOW, &host);
        for (int i = 0; i < kLines; ++i) WriteLine(log, numbered(i));
        // Every line in order, and the note once, right after the line that did not fit.
        int notes = 0;
        int next = 0;
        for (const std::string& line : host.window->Lines()) {
            if (line.find("File too large") != std::string::npos) {
                ++notes;
            } else if (line == numbered(next)) {
                ++next;
            }
        }
        const bool shown =
            notes == 1 && next == kLines && host.window->Lines().size() == kLines + 1;
        ReleaseLog("full");
        _exit(shown ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the window did not get every line and the note";

    const std::string text = ReadFileText(LogFile("full"));
    EXPECT_LE(text.size(), kLimit);
    EXPECT_GT(text.size(), kLimit - 1024);
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(text.back(), '\n');
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        EXPECT_EQ(lines[i], numbered(static_cast<int>(i)));
    }
    EXPECT_NE(lines.back().find("日志文件无法继续写入"), std::string::npos) << lines.back();
    EXPECT_NE(lines.back().find("File too large"), std::string::npos) << lines.back();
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
