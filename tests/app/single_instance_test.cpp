// One running copy per data folder: a later start of the program hands its arguments to the
// running copy and ends, also when both start at once or the earlier copy died; the running
// copy brings its window up for them. The program runs as real processes (offscreen), in a
// runtime folder of the test's own.

#include "app/single_instance.h"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QSignalSpy>
#include <QTest>
#include <filesystem>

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
