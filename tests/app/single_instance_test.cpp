// One running copy per data folder: a later start of the program hands its arguments to the
// running copy and ends, also when both start at once or the earlier copy died; the running
// copy brings its window up for them, or, while a message box of its start waits, brings that
// to the front and the later start says so at once. The program runs as real processes
// (offscreen), in a runtime folder of the test's own.

#include "app/single_instance.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "tests/app/app_test_support.h"
#include "tests/support/child_process.h"
#include "tests/support/tree_fixture.h"

namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;

constexpr int WAIT_MS = 30000;

class SingleInstanceTest : public AppTest {
protected:
    // The program, started as the user does; its output goes to a folder of its own.
    std::unique_ptr<ChildProcess> Launch(const std::vector<std::string>& arguments) {
        auto child = std::make_unique<ChildProcess>();
        outputs_.push_back(std::make_unique<TempFolder>());
        EXPECT_TRUE(child->Start(TWINFOLD_BINARY, arguments, {{"QT_QPA_PLATFORM", "offscreen"}},
                                 outputs_.back()->Path()));
        return child;
    }

    // Waits until a copy listens for later starts: its socket exists, made after `after`
    // (its change time). That time, or none.
    std::optional<timespec> Listening(std::optional<timespec> after = std::nullopt) {
        std::string socket = SingleInstance::SocketPath(data_.Path());
        struct stat info;
        auto newer = [&] {
            return !after || info.st_ctim.tv_sec != after->tv_sec ||
                   info.st_ctim.tv_nsec != after->tv_nsec;
        };
        bool made = QTest::qWaitFor(
            [&] { return stat(socket.c_str(), &info) == 0 && S_ISSOCK(info.st_mode) && newer(); },
            WAIT_MS);
        return made ? std::optional<timespec>(info.st_ctim) : std::nullopt;
    }

    static bool Ends(ChildProcess& child, int status) {
        std::optional<int> ended;
        bool done = QTest::qWaitFor(
            [&] {
                ended = child.Wait(std::chrono::milliseconds(0));
                return ended.has_value();
            },
            WAIT_MS);
        return done && ended == status;
    }

    TempRuntimeFolder runtime_;
    std::vector<std::unique_ptr<TempFolder>> outputs_;
};

TEST_F(SingleInstanceTest, ALaterStartHandsItsArgumentsToTheRunningCopyAndEnds) {
    SingleInstance first(data_.Path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    ASSERT_TRUE(first.Listen());
    QSignalSpy handed(&first, &SingleInstance::LaterStart);

    auto later = Launch({"task=Backup", "info=show", "-x"});
    EXPECT_TRUE(Ends(*later, 0)) << later->Err();
    ASSERT_TRUE(handed.count() == 1 || handed.wait(WAIT_MS));
    EXPECT_THAT(handed[0][0].value<std::vector<std::string>>(),
                ElementsAre("task=Backup", "info=show", "-x"));
    // It ended before touching anything: the running copy's database was never made by it.
    EXPECT_FALSE(std::filesystem::exists(data_.Path() + "/database.mdb"));
}

TEST_F(SingleInstanceTest, WhileTheCopyStartsALaterStartIsHeldThenTakenOrToldAtOnce) {
    struct Case {
        bool told;  // a message box of the start waits: the copy says it is still starting
        int status;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        SCOPED_TRACE(c.told ? "told" : "held");
        SingleInstance first(data_.Path());
        ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
        ASSERT_TRUE(first.Listen());
        first.SetStarting(true);
        QSignalSpy asked(&first, &SingleInstance::AskedWhileStarting);
        QSignalSpy handed(&first, &SingleInstance::LaterStart);
        auto later = Launch({"task=Backup"});
        ASSERT_TRUE(asked.wait(WAIT_MS)) << later->Err();
        EXPECT_FALSE(later->Wait(std::chrono::milliseconds(0)).has_value());  // it waits
        if (c.told) {
            first.TellStarting();
            EXPECT_TRUE(Ends(*later, 1)) << later->Err();
            EXPECT_THAT(later->Err(), ::testing::HasSubstr("still starting"));
            first.SetStarting(false);
            EXPECT_EQ(handed.count(), 0);
        } else {
            first.SetStarting(false);
            EXPECT_TRUE(Ends(*later, 0)) << later->Err();
            ASSERT_EQ(handed.count(), 1);
            EXPECT_THAT(handed[0][0].value<std::vector<std::string>>(), ElementsAre("task=Backup"));
        }
    }
}

TEST_F(SingleInstanceTest, TheRunningProgramTakesALaterStartAndKeepsRunning) {
    auto first = Launch({"-minimize"});
    ASSERT_TRUE(Listening().has_value()) << first->Err();
    for (int start = 0; start < 2; ++start) {
        auto later = Launch({"task=Backup", "info=show"});
        EXPECT_TRUE(Ends(*later, 0)) << later->Err();
    }
    EXPECT_FALSE(first->Wait(std::chrono::milliseconds(0)).has_value());
    ASSERT_TRUE(first->Signal(SIGTERM));
    EXPECT_TRUE(Ends(*first, 0)) << first->Err();
    // The socket goes with the copy.
    EXPECT_FALSE(std::filesystem::exists(SingleInstance::SocketPath(data_.Path())));
}

TEST_F(SingleInstanceTest, ALaterStartWhileAStartUpMessageWaitsBringsItToTheFrontAndSaysSo) {
    // This process starts as the first copy on a file that is no database: its start shows a
    // message box and waits for the user, who has another window in front of it.
    std::ofstream(data_.Path() + "/database.mdb") << "not a database";
    QWidget other;
    std::unique_ptr<ChildProcess> later;
    std::optional<int> laterStatus;
    QPointer<QWidget> box;  // the first message box, gone once answered
    bool seen = false, isMessageBox = false, boxInFront = false;
    QTimer look;
    look.setInterval(10);
    QObject::connect(&look, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return;
        if (!seen) {
            seen = true;
            box = modal;
            isMessageBox = qobject_cast<QMessageBox*>(modal) != nullptr;
            other.show();
            other.activateWindow();
            return;
        }
        if (!later) {  // once the other window is in front
            if (QApplication::activeWindow() == &other)
                later = Launch({"task=Backup", "info=show"});
            return;
        }
        if (modal != box) {  // the next message of the failed start
            modal->close();
            return;
        }
        if (!laterStatus && !(laterStatus = later->Wait(std::chrono::milliseconds(0)))) return;
        boxInFront = QApplication::activeWindow() == box;
        box->close();
    });
    QTimer rescue;  // a start that hangs ends the test rather than hanging it
    rescue.setSingleShot(true);
    QObject::connect(&rescue, &QTimer::timeout, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
    });
    look.start();
    rescue.start(WAIT_MS);
    EXPECT_EQ(RunTwinfold(*qApp, {}), 1);  // the database cannot be opened
    ASSERT_TRUE(seen);
    EXPECT_TRUE(isMessageBox);
    ASSERT_NE(later, nullptr);
    ASSERT_TRUE(laterStatus.has_value()) << later->Err();
    EXPECT_EQ(laterStatus, 1);
    EXPECT_THAT(later->Err(), ::testing::HasSubstr("still starting")) << later->Err();
    EXPECT_TRUE(boxInFront);
    EXPECT_FALSE(std::filesystem::exists(SingleInstance::SocketPath(data_.Path())));
}

TEST_F(SingleInstanceTest, OfTwoCopiesStartedAtOnceOneRuns) {
    auto one = Launch({});
    auto two = Launch({});
    std::optional<int> ended;
    ChildProcess* running = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            if ((ended = one->Wait(std::chrono::milliseconds(0)))) running = two.get();
            if (!running && (ended = two->Wait(std::chrono::milliseconds(0)))) {
                running = one.get();
            }
            return running != nullptr;
        },
        WAIT_MS));
    EXPECT_EQ(ended, 0);
    EXPECT_FALSE(running->Wait(std::chrono::milliseconds(0)).has_value()) << running->Err();
    ASSERT_TRUE(running->Signal(SIGTERM));
    EXPECT_TRUE(Ends(*running, 0));
}

TEST_F(SingleInstanceTest, ACopyThatDiedLeavesNothingInTheWay) {
    auto died = Launch({"-minimize"});
    std::optional<timespec> left = Listening();
    ASSERT_TRUE(left.has_value());
    ASSERT_TRUE(died->Signal(SIGKILL));
    EXPECT_TRUE(Ends(*died, 128 + SIGKILL));
    ASSERT_TRUE(std::filesystem::exists(SingleInstance::SocketPath(data_.Path())));  // left over

    // The next start runs as the first copy, on a socket of its own: a later one hands over.
    auto next = Launch({"-minimize"});
    ASSERT_TRUE(Listening(left).has_value()) << next->Err();
    auto later = Launch({});
    EXPECT_TRUE(Ends(*later, 0)) << later->Err();
    EXPECT_FALSE(next->Wait(std::chrono::milliseconds(0)).has_value());
}

TEST_F(SingleInstanceTest, EachDataFolderHasItsCopy) {
    SingleInstance first(data_.Path());
    ASSERT_EQ(first.Claim(), SingleInstance::Role::First);
    TempFolder other;
    SingleInstance elsewhere(other.Path());
    EXPECT_EQ(elsewhere.Claim(), SingleInstance::Role::First);
    // Another spelling of the same folder is the same folder.
    SingleInstance again(data_.Path() + "/./");
    EXPECT_EQ(again.Claim(), SingleInstance::Role::Later);
}

TEST_F(SingleInstanceTest, ARuntimeFolderOthersCanReachIsNotUsed) {
    ASSERT_EQ(chmod(runtime_.Path().c_str(), 0755), 0);
    std::string own = "/tmp/twinfold-" + std::to_string(geteuid());
    EXPECT_EQ(SingleInstance::RuntimeFolder(), own);
    struct stat info;
    ASSERT_EQ(lstat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    ASSERT_EQ(chmod(runtime_.Path().c_str(), 0700), 0);
    EXPECT_EQ(SingleInstance::RuntimeFolder(), runtime_.Path());
}

TEST_F(SingleInstanceTest, TheFrameComesUpForALaterStartUnlessItSaysMinimize) {
    struct Case {
        std::vector<std::string> arguments;
        bool shown;
    };
    const Case cases[] = {{{"task=Backup", "info=show"}, true}, {{"-minimize"}, false}};
    for (const Case& c : cases) {
        auto frame = Start({"-minimize"});
        ASSERT_NE(frame, nullptr);
        frame->hide();  // as in the tray
        QSignalSpy handed(frame.get(), &CMainFrame::ArgumentsHandedOver);
        frame->TakeLaterStart(c.arguments);
        EXPECT_EQ(frame->isVisible(), c.shown);
        if (c.shown) {
            EXPECT_FALSE(frame->isMinimized());
        }
        ASSERT_EQ(handed.count(), 1);
        auto map = handed[0][0].value<ArgumentMap>();
        if (c.shown) {
            EXPECT_EQ(map.at("task"), "Backup");
            EXPECT_EQ(map.at("info"), "show");
        }
    }
}

}  // namespace
