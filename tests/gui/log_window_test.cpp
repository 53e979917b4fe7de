// The log window: colours, the 2000/1000-line rule as the window counts lines, batching that
// shows exactly what appending one line at a time shows, writers that never wait for the GUI
// thread, and the window's lifetime against its stream's.

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>
#include <QThread>
#include <atomic>
#include <functional>
#include <future>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "gui/log/log_window_hosts.h"
#include "gui/log/rich_edit_log.h"
#include "log/log_stream.h"
#include "log/log_window_lines.h"
#include "tests/support/gui_test.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

struct Shown {
    std::string text;
    QColor colour;  // not compared for an empty line, which has no characters to colour
};

// Needed because the two sides differ there: WindowLines reads an invalid colour for an empty
// line, while OneAtATime stores the one its text asked for.
bool operator==(const Shown& a, const Shown& b) {
    return a.text == b.text && (a.text.empty() || a.colour == b.colour);
}

std::ostream& operator<<(std::ostream& out, const Shown& s) {
    return out << '"' << s.text << "\" " << s.colour.name().toStdString();
}

// What the window shows: each line with the colour of its characters (one colour per line),
// without the empty line after the last line break.
std::vector<Shown> WindowLines(QPlainTextEdit* view) {
    std::vector<Shown> lines;
    for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next()) {
        // A text document ends in a block even after the last line break. That block is checked to
        // be empty and is not returned, so the result has one line fewer than the document's block
        // count.
        if (!block.next().isValid()) {
            EXPECT_TRUE(block.text().isEmpty()) << "the last line is the empty one";
            break;
        }
        // An empty block has no fragment to ask, hence the atEnd check. Otherwise the first
        // fragment's colour stands for the whole line.
        QColor colour = block.begin().atEnd()
                            ? QColor()
                            : block.begin().fragment().charFormat().foreground().color();
        lines.push_back({block.text().toStdString(), colour});
    }
    return lines;
}

// The window as the append of the Part leaves it, one line at a time: when it holds more than
// 2000 lines (its empty last line included) the first 1000 go, then the line's text goes in, a
// new window line at each line break.
class OneAtATime {
public:
    void Append(const std::string& line) {
        // The limit is checked once for each append, before the text goes in. With 2000 lines
        // stored the window counts 2001, so the next append first drops 1000 and leaves 1001
        // stored. One text with many breaks can therefore go far past 2000 until the next append.
        if (lines_.size() + 1 > 2000) lines_.erase(lines_.begin(), lines_.begin() + 1000);
        ShownLine shown = ShowLine(line);
        QColor colour(shown.red, shown.green, shown.blue);
        std::string piece;
        const std::string& t = shown.text;
        // Runs one step past the last character so that the end of the text closes the last piece.
        // A text ending in a break thus gives one more, empty line: "c\n" becomes "c" and "".
        for (size_t i = 0; i <= t.size(); ++i) {
            if (i == t.size() || t[i] == '\r' || t[i] == '\n') {
                lines_.push_back({piece, colour});
                piece.clear();
                // A carriage return followed by a line feed is one break, so the line feed is
                // skipped; otherwise "a\r\nb" would get an empty line in the middle.
                if (i + 1 < t.size() && t[i] == '\r' && t[i + 1] == '\n') ++i;
            } else {
                piece += t[i];
            }
        }
    }
    void Clear() { lines_.clear(); }
    const std::vector<Shown>& Lines() const { return lines_; }

private:
    std::vector<Shown> lines_;
};

bool ShowsExactly(QPlainTextEdit* view, const std::vector<Shown>& expected) {
    // Waiting keeps handling events, without which the GUI thread would never apply the queued
    // lines. The comparison is repeated until it holds or 20 seconds have passed.
    return QTest::qWaitFor([&] { return WindowLines(view) == expected; }, 20000);
}

// A log window filling a host widget, made through the host as a panel makes it.
class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here also keeps the test body from running, so the tests can use window and
        // view without a check.
        if (!GuiAvailable()) GTEST_SKIP() << GuiUnavailableReason();
        host.resize(400, 300);
        host.show();
        window = std::static_pointer_cast<CRichEditLog>(hostOf.CreateLogWindow());
        ASSERT_NE(window, nullptr);
        view = window->Widget();
        ASSERT_NE(view, nullptr);
    }

    QWidget host;
    // Points to host, so it is declared after it. Members go in reverse order: the window is let
    // go first, then this host object, then the widget.
    WidgetLogHost hostOf{&host};
    std::shared_ptr<CRichEditLog> window;
    QPlainTextEdit* view = nullptr;
};

struct ColourCase {
    const char* name;
    std::string line;
    std::vector<Shown> shown;
};

// These two stand before kColourCases because the table copies them while it is being initialised,
// in order of definition within the file.
const QColor kBlack(0, 0, 0);
const QColor kBlue(0, 0, 255);

// Numbers behind the less obvious rows: 300, -1 and 256 cut to 8 bits are 44, 255 and 0. In
// "RGB(0)abcdef)tail" the first parenthesis is at index 5, before the search starts, so the one at
// index 12 ends the prefix. "RGB(1,2" has 7 bytes and is shown as plain text, while "RGB(1,2,3"
// has 9 and counts as a prefix without an end, leaving an empty line. The NUL row gives its
// length, 17, because a string made from the literal alone would stop at the NUL.
const std::vector<ColourCase> kColourCases = {
    {"DecimalPrefix", "RGB(255,0,0)abc", {{"abc", QColor(255, 0, 0)}}},
    {"HexPrefix", "RGB(#FF8000)abc", {{"abc", QColor(255, 128, 0)}}},
    {"PrefixOnlyIsAnEmptyLine", "RGB(0,0,0)", {{"", kBlack}}},
    {"SevenBytesShowWhole", "RGB(1,2", {{"RGB(1,2", kBlack}}},
    {"ComponentsKeepTheirLow8Bits", "RGB(300,-1,256)x", {{"x", QColor(44, 255, 0)}}},
    {"FourthCharacterNotExaminedForHex", "RGBa#00FF00)x", {{"x", QColor(0, 255, 0)}}},
    {"NoClosingParenthesisFromIndex7", "RGB(1,2,3", {{"", QColor(1, 2, 3)}}},
    {"ParenthesisSearchStartsAtIndex7", "RGB(0)abcdef)tail", {{"tail", kBlack}}},
    {"ErrorRecord",
     "level:错误 datetime:2024-02-03 09:05:07-045  源文件:a.cpp-9 Content:x",
     {{"level:错误 datetime:2024-02-03 09:05:07-045  源文件:a.cpp-9 Content:x",
       QColor(255, 0, 128)}}},
    {"InformationRecord",
     "level:信息 datetime:t Content:y",
     {{"level:信息 datetime:t Content:y", QColor(192, 192, 192)}}},
    {"WarningRecord", "level:告警 datetime:t", {{"level:告警 datetime:t", QColor(255, 0, 255)}}},
    {"OtherLevelWord", "level:调试 datetime:t", {{"level:调试 datetime:t", kBlack}}},
    {"RecordWithoutBlank", "level:错误", {{"level:错误", kBlack}}},
    {"ChineseText",
     "RGB(0,128,0)[2024-02-03 09:05:07-045]  开始分析....",
     {{"[2024-02-03 09:05:07-045]  开始分析....", QColor(0, 128, 0)}}},
    {"LineFeedMakesTwoLines", "RGB(0,0,255)a\nb", {{"a", kBlue}, {"b", kBlue}}},
    {"EveryBreakCounts",
     "RGB(0,0,255)a\r\nb\rc\n",
     {{"a", kBlue}, {"b", kBlue}, {"c", kBlue}, {"", kBlue}}},
    {"PlainText", "plain text", {{"plain text", kBlack}}},
    {"TextEndsAtNul", std::string("RGB(255,0,0)ab\0cd", 17), {{"ab", QColor(255, 0, 0)}}},
};

// Makes a failing test print the case's name instead of the raw bytes of the struct.
void PrintTo(const ColourCase& c, std::ostream* out) {
    *out << c.name;
}

class LogWindowColours : public LogWindowTest, public ::testing::WithParamInterface<ColourCase> {};

TEST_P(LogWindowColours, ShowsTheLineInItsColour) {
    // Puts a line in the window first, so that Clear has something to remove and a line that
    // survived it would fail the comparison.
    window->AppendLine("first");
    window->Clear();  // the window starts over
    window->AppendLine(GetParam().line);
    EXPECT_TRUE(ShowsExactly(view, GetParam().shown))
        << ::testing::PrintToString(WindowLines(view));
    // The line-count tests trust OneAtATime to say what is right, so it is held against the
    // hand-written table here.
    OneAtATime reference;
    reference.Append(GetParam().line);
    EXPECT_EQ(reference.Lines(), GetParam().shown) << "the reference agrees with the table";
}

INSTANTIATE_TEST_SUITE_P(All, LogWindowColours, ::testing::ValuesIn(kColourCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Line-count cases: a sequence of appends (and clears), the window's line count afterwards
// (its empty last line included) and its first line.
struct CountCase {
    const char* name;
    // The sequence gets its append and clear as callbacks, so the very same steps can drive the
    // reference and the real window.
    std::function<void(std::function<void(const std::string&)> append, std::function<void()> clear)>
        write;
    size_t count;
    std::string first;
};

// Covers from up to but not including to. The blue part follows the number, so neighbouring lines
// differ in colour as well as text and a line given another's colour is noticed.
void Numbered(const std::function<void(const std::string&)>& append, int from, int to) {
    for (int i = from; i < to; ++i)
        append("RGB(0,0," + std::to_string(i % 256) + ")" + std::to_string(i));
}

const std::vector<CountCase> kCountCases = {
    {"TwoThousandLinesAreKept", [](auto append, auto) { Numbered(append, 0, 2000); }, 2001, "0"},
    {"AppendTo2001LinesTrimsTheFirst1000First",
     [](auto append, auto) { Numbered(append, 0, 2001); }, 1002, "1000"},
    {"TrimCutsThroughAMultiLineLine",
     [](auto append, auto) {
         // 999 numbers, then a, b and c, then 998 numbers make exactly 2000 lines. Appending
         // "last" drops the first 1000, which are the 999 numbers and a, so b is now first: 1000
         // left, one added and the empty one give 1002.
         Numbered(append, 0, 999);
         append("RGB(255,0,0)a\nb\nc");
         Numbered(append, 999, 1997);
         append("last");
     },
     1002, "b"},
    {"OneLineOfManyBreaks",
     [](auto append, auto) {
         std::string many = "RGB(0,128,0)";
         // 2501 lines arrive in a single append and none is trimmed, as the window was empty when
         // it was checked. Only "after" finds too many: 1000 go, 1501 stay, and with "after" and
         // the empty line that is 1503.
         for (int i = 0; i < 2501; ++i) many += std::to_string(i) + (i < 2500 ? "\n" : "");
         append(many);
         append("after");
     },
     1503, "1000"},
    {"ClearStartsOver",
     [](auto append, auto clear) {
         // Without the clear, 1500 and 700 lines would pass the limit and trim; with it the count
         // starts again, 700 lines and the empty one.
         Numbered(append, 0, 1500);
         clear();
         Numbered(append, 5000, 5700);
     },
     701, "5000"},
    {"SeveralTrims", [](auto append, auto) { Numbered(append, 0, 7777); }, 1778, "6000"},
};

void PrintTo(const CountCase& c, std::ostream* out) {
    *out << c.name;
}

enum class Delivery { OneBatch, RandomBatches, WhileTheGuiRuns };

using CountParam = std::tuple<CountCase, Delivery>;

std::string CountCaseName(const ::testing::TestParamInfo<CountParam>& info) {
    // Indexed by the value of Delivery, so the names must stay in the order of the enumerators.
    static const char* const kDelivery[] = {"_OneBatch", "_Batches", "_WhileGuiRuns"};
    return std::string(std::get<0>(info.param).name) +
           kDelivery[static_cast<int>(std::get<1>(info.param))];
}

class LogWindowLineCount : public LogWindowTest,
                           public ::testing::WithParamInterface<CountParam> {};

TEST_P(LogWindowLineCount, ShowsWhatAppendingOneAtATimeShows) {
    const CountCase& c = std::get<0>(GetParam());
    OneAtATime reference;
    c.write([&](const std::string& line) { reference.Append(line); }, [&] { reference.Clear(); });
    // Checks the reference against the numbers in the table before the window is looked at, so a
    // wrong table or reference is not mistaken for a fault of the window.
    ASSERT_EQ(reference.Lines().size() + 1, c.count) << "the reference follows the rule";
    ASSERT_EQ(reference.Lines().front().text, c.first);

    auto write = [&] {
        c.write([&](const std::string& line) { window->AppendLine(line); },
                [&] { window->Clear(); });
    };
    switch (std::get<1>(GetParam())) {
        case Delivery::OneBatch: {
            // A writer thread while the GUI thread handles nothing: everything arrives at once.
            std::thread writer(write);
            writer.join();
            break;
        }
        case Delivery::RandomBatches: {
            // The GUI thread runs between appends now and then, so batches end anywhere.
            std::mt19937 random(12);
            // The appends come from the GUI thread itself here. About one in 300 is followed by a
            // 25 ms wait in which events run and the lines so far are shown. The fixed seed makes
            // the breaks fall at the same appends in every run.
            c.write(
                [&](const std::string& line) {
                    window->AppendLine(line);
                    if (random() % 300 == 0) QTest::qWait(25);
                },
                [&] { window->Clear(); });
            break;
        }
        case Delivery::WhileTheGuiRuns: {
            // Every 500 lines the writer lets the GUI thread take a turn, so that batches are
            // taken and applied while the writer is still appending.
            std::atomic<bool> done{false};
            std::atomic<int> guiTurns{0};
            std::thread writer([&] {
                int written = 0;
                c.write(
                    [&](const std::string& line) {
                        window->AppendLine(line);
                        if (++written % 500 != 0) return;
                        // Two more turns are awaited, not one: the first may be counted before the
                        // GUI thread handles its events, while the second shows that it has
                        // handled events since.
                        for (int seen = guiTurns.load(); guiTurns.load() < seen + 2;) {
                            std::this_thread::yield();
                        }
                    },
                    [&] { window->Clear(); });
                done = true;
            });
            // The condition is called again and again between rounds of event handling, so
            // counting its calls counts the GUI thread's turns. It ends once the writer has set
            // done.
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    ++guiTurns;
                    return done.load();
                },
                60000));
            writer.join();
            break;
        }
    }
    ASSERT_TRUE(ShowsExactly(view, reference.Lines()));
    // Block count includes the empty last line, which WindowLines leaves out, so it is compared
    // with the table's count.
    EXPECT_EQ(static_cast<size_t>(view->document()->blockCount()), c.count);
}

INSTANTIATE_TEST_SUITE_P(All, LogWindowLineCount,
                         ::testing::Combine(::testing::ValuesIn(kCountCases),
                                            ::testing::Values(Delivery::OneBatch,
                                                              Delivery::RandomBatches,
                                                              Delivery::WhileTheGuiRuns)),
                         CountCaseName);

TEST(LogLineQueue, AFloodKeepsOnlyWhatCanStillBeSeen) {
    LogLineQueue queue;
    // Nothing takes from the queue during the loop, so it must drop old lines by itself to stay
    // within the limit.
    for (int i = 0; i < 200000; ++i) queue.Push(ShowLine("RGB(0,0,0)" + std::to_string(i)));
    Batch batch = queue.Take();
    EXPECT_LE(batch.lines.size(), LOG_WINDOW_MAX_LINES + 1);
    // What is dropped has to be the oldest; the newest line must come through.
    EXPECT_EQ(batch.lines.back().text, "199999");
}

// Streams with a window, on a fresh data folder.
class LogWindowStreamTest : public LogWindowTest {
protected:
    // The stream's name is in lower case in its file name: "hosted_2SYNC" writes to
    // hosted_2sync.log.
    std::string FileOf(const std::string& folded) {
        return ReadFileText(data.Path() + "/log/" + folded + ".log");
    }
    TempDataFolder data;
};

TEST_F(LogWindowStreamTest, AWriterNeverWaitsForABusyGuiThread) {
    LogStream* log = AcquireLog("busy_1SYNC", LOG_FILE | LOG_WINDOW, &hostOf);
    QPlainTextEdit* shown = static_cast<QPlainTextEdit*>(log->WindowHandle());
    ASSERT_NE(shown, nullptr);
    // Filled by the writer thread and read here only after the join, so it needs no lock.
    OneAtATime reference;
    std::promise<void> finished;
    std::thread writer([&] {
        for (int i = 0; i < 20000; ++i) {
            std::string line = "RGB(255,0,0)[x]  line " + std::to_string(i);
            reference.Append(line);
            LockedLine(log) << line << LogEnd;
        }
        finished.set_value();
    });
    // The GUI thread is busy (it handles no event) until the writer is through.
    bool returned =
        finished.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    // An EXPECT and not an ASSERT, because leaving the test here would destroy a thread that was
    // not joined and end the whole program.
    EXPECT_TRUE(returned) << "the writer waited for the GUI thread";
    writer.join();
    EXPECT_TRUE(ShowsExactly(shown, reference.Lines()));
    EXPECT_TRUE(ReleaseLog("busy_1SYNC"));
}

TEST_F(LogWindowStreamTest, AHostedWindowFillsItsHostAndEndsWithIt) {
    auto* frame = new QWidget(&host);
    frame->setGeometry(10, 10, 320, 200);
    frame->show();
    WidgetLogHost frameHost(frame);
    LogStream* log = AcquireLog("hosted_2SYNC", LOG_FILE | LOG_WINDOW, &frameHost);
    auto* shown = static_cast<QPlainTextEdit*>(log->WindowHandle());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->parentWidget(), frame);
    // The window follows its host's size through events, so the geometry is awaited and not read
    // at once.
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->geometry() == frame->rect(); }));
    frame->resize(500, 260);
    EXPECT_TRUE(QTest::qWaitFor([&] { return shown->geometry() == frame->rect(); }));

    delete frame;  // the panel goes: its log window with it
    // Checked with no event handled in between: the stream must forget the window at the moment it
    // is destroyed, or the next line would go to a dead widget.
    EXPECT_EQ(log->WindowHandle(), nullptr);
    LockedLine(log) << "RGB(0,0,0)after" << LogEnd;  // reaches the file only
    // The file keeps the colour prefix as written, while the window takes it off.
    EXPECT_EQ(FileOf("hosted_2sync"), "RGB(0,0,0)after\n");
    EXPECT_TRUE(ReleaseLog("hosted_2SYNC"));
}

TEST_F(LogWindowStreamTest, StandaloneWindowAndClosingItEndsTheWindowOutputOnly) {
    StandaloneLogWindows standalone;
    // No host is given, so the window is a top-level one of its own, provided by the standalone
    // object above.
    LogStream* log = AcquireLog("alone_3DIFF", LOG_FILE | LOG_WINDOW, nullptr);
    auto* shown = static_cast<QPlainTextEdit*>(log->WindowHandle());
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isWindow());
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->windowTitle(), "RichEditLog_Parent");
    EXPECT_EQ(shown->size(), QSize(600, 400));
    EXPECT_EQ(shown->pos(), QPoint(0, 0));
    LockedLine(log) << "RGB(255,0,0)one" << LogEnd;
    EXPECT_TRUE(ShowsExactly(shown, {{"one", QColor(255, 0, 0)}}));

    shown->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return log->WindowHandle() == nullptr; }));
    LockedLine(log) << "RGB(255,0,0)two" << LogEnd;
    // Both lines are in the file: closing the window took away only the window and left the stream
    // open.
    EXPECT_EQ(FileOf("alone_3diff"), "RGB(255,0,0)one\nRGB(255,0,0)two\n");
    EXPECT_TRUE(ReleaseLog("alone_3DIFF"));
}

TEST_F(LogWindowStreamTest, LastReleaseOnAWorkerDestroysTheWindowOnTheGuiThread) {
    LogStream* log = AcquireLog("worker_4SYNC", LOG_FILE | LOG_WINDOW, &hostOf);
    auto* shown = static_cast<QPlainTextEdit*>(log->WindowHandle());
    ASSERT_NE(shown, nullptr);
    std::atomic<QThread*> destroyedOn{nullptr};
    // The lambda has no receiver object, so it runs directly on whichever thread destroys the
    // widget, and that is the thread it records.
    QObject::connect(shown, &QObject::destroyed, [&] { destroyedOn = QThread::currentThread(); });
    // The two promises fix the order: the worker takes its reference, then the panel drops its
    // own, then the worker writes and releases. Without them the panel's release could be the last
    // one and the test would prove nothing.
    std::promise<void> acquired, released;
    std::thread worker([&] {
        AcquireLog("worker_4SYNC", LOG_FILE | LOG_WINDOW, nullptr);
        acquired.set_value();
        released.get_future().wait();
        LockedLine(log) << "RGB(0,0,0)last words" << LogEnd;
        ReleaseLog("worker_4SYNC");  // the last reference
    });
    acquired.get_future().wait();
    ReleaseLog("worker_4SYNC");  // the panel lets go first
    released.set_value();
    worker.join();
    // The worker has ended, but this thread has handled no event since, so the destruction must
    // still be waiting for it.
    EXPECT_EQ(destroyedOn.load(), nullptr) << "not destroyed on the worker";
    EXPECT_TRUE(QTest::qWaitFor([&] { return destroyedOn.load() != nullptr; }));
    EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
}

TEST_F(LogWindowStreamTest, AStreamOpenedOnAWorkerGetsItsStandaloneWindowFromTheGuiThread) {
    StandaloneLogWindows standalone;
    LogStream* log = nullptr;
    std::thread opener([&] {
        // A widget can be made only on the GUI thread, so on this thread the stream opens without
        // its window, and the line written next has to be held until there is one.
        log = AcquireLog("late_5SYNC", LOG_FILE | LOG_WINDOW, nullptr);
        LockedLine(log) << "RGB(0,0,255)early" << LogEnd;
    });
    opener.join();
    EXPECT_EQ(log->WindowHandle(), nullptr) << "made when the GUI thread gets to it";
    EXPECT_TRUE(QTest::qWaitFor([&] { return log->WindowHandle() != nullptr; }));
    auto* shown = static_cast<QPlainTextEdit*>(log->WindowHandle());
    EXPECT_TRUE(shown->isWindow());
    // The line written before the window existed is shown in it once it is made.
    EXPECT_TRUE(ShowsExactly(shown, {{"early", kBlue}}));

    std::atomic<QThread*> destroyedOn{nullptr};
    QObject::connect(shown, &QObject::destroyed, [&] { destroyedOn = QThread::currentThread(); });
    // The stream's only reference is released on another thread, yet the widget has to be
    // destroyed on the GUI thread, as the checks below confirm.
    std::thread closer([] { ReleaseLog("late_5SYNC"); });
    closer.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return destroyedOn.load() != nullptr; }));
    EXPECT_EQ(destroyedOn.load(), QThread::currentThread());
}

}  // namespace
