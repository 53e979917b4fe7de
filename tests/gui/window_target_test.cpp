// The windows' message target: sends and posts from worker threads handled on the GUI thread,
// and a target that closes while a worker waits.

#include "gui/widgets/window_target.h"

#include <gtest/gtest.h>

#include <QTest>
#include <QWidget>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gui_test.h"

namespace {

// Blocks the GUI thread (it handles no events meanwhile) until a worker's message is queued.
void WaitUntilQueued(const WindowTarget& target) {
    while (target.Queued() == 0) std::this_thread::yield();
}

TEST(WindowTarget, WorkerMessagesRunOnTheGuiThreadInArrivalOrder) {
    TWINFOLD_REQUIRE_GUI();
    std::vector<std::thread::id> threads;
    std::vector<uint32_t> order;
    // The vectors need no lock because the handler is expected to run on this thread alone. Its
    // result travels back through Send: 40 + 2 gives 42.
    auto target = std::make_shared<WindowTarget>([&](uint32_t m, WPARAM w, LPARAM l) {
        threads.push_back(std::this_thread::get_id());
        order.push_back(m);
        return static_cast<LRESULT>(w + static_cast<WPARAM>(l));
    });
    LRESULT sent = 0;
    std::thread worker([&] {
        target->Post(1, 0, 0);
        // Send blocks the worker until the GUI thread has handled the message, so message 3 cannot
        // be posted before 2 is done.
        sent = target->Send(2, 40, 2);
        target->Post(3, 0, 0);
    });
    // Events must run before the join. Joining first would deadlock, with the worker waiting in
    // Send for this thread.
    EXPECT_TRUE(QTest::qWaitFor([&] { return order.size() == 3; }));
    worker.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));
    EXPECT_EQ(threads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
    EXPECT_EQ(target->Send(9, 1, 1), 2) << "on the GUI thread Send calls the handler directly";
    EXPECT_EQ(order.back(), 9u);
}

// A panel that goes away while a worker waits in Send: by Close(), by the destruction of its
// window, or from inside one of its own handlers.
enum class CloseBy { Close, WindowDestroyed, OwnHandler };

// GoogleTest puts this into the test's name and accepts only unique names of letters, digits and
// underscores.
std::string CloseByName(const ::testing::TestParamInfo<CloseBy>& info) {
    switch (info.param) {
        case CloseBy::Close:
            return "Close";
        case CloseBy::WindowDestroyed:
            return "WindowDestroyed";
        case CloseBy::OwnHandler:
            return "OwnHandler";
    }
    return "";
}

class WindowTargetClosing : public ::testing::TestWithParam<CloseBy> {};

TEST_P(WindowTargetClosing, ReleasesTheWaitingWorkerWithZeroAndHandlesNothingMore) {
    TWINFOLD_REQUIRE_GUI();
    auto window = std::make_unique<QWidget>();
    std::vector<uint32_t> handled;
    // Declared before it is made because the handler needs it to close the target. The capture is
    // by reference, so the handler holds no share of its own target.
    std::shared_ptr<WindowTarget> target;
    target = std::make_shared<WindowTarget>(
        [&](uint32_t m, WPARAM, LPARAM) {
            handled.push_back(m);
            if (m == 1) target->Close();  // the panel closes while handling a message
            // An answer of 7 would show that message 2 reached the handler; a released worker gets
            // 0, and the initial -1 means that Send never returned.
            return LRESULT{7};
        },
        window.get());
    std::atomic<LRESULT> answer{-1};
    std::thread worker;
    if (GetParam() == CloseBy::OwnHandler) {
        worker = std::thread([&] {
            // Queued ahead of the Send, so the handler closes the target before message 2 can have
            // its turn. Whether the worker already waits or calls Send afterwards, the answer is
            // 0.
            target->Post(1, 0, 0);
            answer = target->Send(2, 0, 0);
        });
        EXPECT_TRUE(QTest::qWaitFor([&] { return target->IsClosed(); }));
    } else {
        worker = std::thread([&] { answer = target->Send(2, 0, 0); });
        // This thread handles no events from here to the join, so message 2 is still queued when
        // the target closes. The release therefore cannot depend on the event loop.
        WaitUntilQueued(*target);
        if (GetParam() == CloseBy::Close) target->Close();
        if (GetParam() == CloseBy::WindowDestroyed) window.reset();
    }
    worker.join();
    EXPECT_EQ(answer.load(), 0) << "the waiting worker is released with 0";
    EXPECT_TRUE(target->IsClosed());

    target->Post(3, 0, 0);
    std::thread late([&] { EXPECT_EQ(target->Send(4, 0, 0), 0); });
    late.join();
    EXPECT_EQ(target->Send(5, 0, 0), 0) << "closed, even on the GUI thread";
    // Gives the event loop a turn, so that a message wrongly kept after closing would show up in
    // handled.
    QTest::qWait(0);
    EXPECT_EQ(handled, (GetParam() == CloseBy::OwnHandler ? std::vector<uint32_t>{1}
                                                          : std::vector<uint32_t>{}));
}

INSTANTIATE_TEST_SUITE_P(All, WindowTargetClosing,
                         ::testing::Values(CloseBy::Close, CloseBy::WindowDestroyed,
                                           CloseBy::OwnHandler),
                         CloseByName);

TEST(WindowTarget, LastReferenceDroppedOnAWorkerFreesTheHandlerOnTheGuiThread) {
    TWINFOLD_REQUIRE_GUI();
    std::atomic<std::thread::id> freedOn{};
    // The handler gets a copy of this pointer, so the deleter runs when the handler is freed and
    // records the thread that did it.
    std::shared_ptr<int> token(new int(0), [&](int* p) {
        freedOn = std::this_thread::get_id();
        delete p;
    });
    std::weak_ptr<int> alive = token;
    std::atomic<int> handled{0};
    auto target = std::make_shared<WindowTarget>([&, token](uint32_t, WPARAM, LPARAM) {
        ++handled;
        return LRESULT{0};
    });
    // Leaves the handler's copy as the only owner.
    token.reset();
    std::thread worker([target = std::move(target)]() mutable {
        target->Post(1, 0, 0);
        target.reset();  // the worker held the last reference
    });
    worker.join();
    // The worker has ended, but freeing the handler still takes a turn of the event loop here. The
    // same turn would deliver message 1 if it had survived.
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.expired(); }));
    EXPECT_EQ(freedOn.load(), std::this_thread::get_id());
    EXPECT_EQ(handled.load(), 0) << "a destroyed target drops what was still queued";
}

}  // namespace
