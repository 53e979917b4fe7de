// The message loop target (Send/Post across threads, a closed target) and message boxes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/event_loop_target.h"
#include "platform/message_box.h"

namespace {

TEST(EventLoopTarget, SendRunsOnTheOwnerThreadAndReturnsTheResult) {
    std::thread::id handledOn;
    std::vector<uint32_t> order;
    auto target = std::make_shared<EventLoopTarget>([&](uint32_t m, WPARAM w, LPARAM l) {
        handledOn = std::this_thread::get_id();
        order.push_back(m);
        return static_cast<LRESULT>(w + static_cast<WPARAM>(l));
    });
    LRESULT sent = 0;
    std::thread sender([&] {
        target->Post(1, 0, 0);
        sent = target->Send(2, 40, 2);
        target->Post(3, 0, 0);
    });
    target->ProcessUntil([&] { return order.size() == 3; });
    sender.join();
    EXPECT_EQ(sent, 42);
    EXPECT_EQ(handledOn, std::this_thread::get_id());
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3}));  // posts and sends keep arrival order
    EXPECT_EQ(target->Send(9, 1, 1), 2) << "on the owner thread Send calls the handler directly";
}

TEST(EventLoopTarget, ClosedTargetAnswersZeroAndDropsPosts) {
    std::atomic<int> handled{0};
    auto target = std::make_shared<EventLoopTarget>([&](uint32_t, WPARAM, LPARAM) {
        ++handled;
        return LRESULT{7};
    });
    std::atomic<bool> waiting{false};
    LRESULT answer = -1;
    std::thread sender([&] {
        waiting = true;
        answer = target->Send(1, 0, 0);  // blocks: the owner does not process
    });
    while (!waiting) std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let the send queue up
    target->Close();
    sender.join();
    EXPECT_EQ(answer, 0) << "a waiting sender is released with 0";
    target->Post(2, 0, 0);
    std::thread late([&] { EXPECT_EQ(target->Send(3, 0, 0), 0); });
    late.join();
    target->ProcessPending();
    EXPECT_EQ(handled.load(), 0);
}

// The owner takes what is queued in one go: what is left when done() turns true stays queued in
// its order for the next call, and a close from the handler drops the rest, its senders released.
TEST(EventLoopTarget, WhatIsLeftOfAHandledBatchStaysQueuedOrIsDroppedByAClose) {
    std::vector<uint32_t> order;
    std::shared_ptr<EventLoopTarget> target;
    target = std::make_shared<EventLoopTarget>([&](uint32_t m, WPARAM, LPARAM) {
        order.push_back(m);
        if (m == 10) target->Close();
        return LRESULT{5};
    });
    for (uint32_t m : {1, 2, 3}) target->Post(m, 0, 0);
    EXPECT_TRUE(target->ProcessUntil([&] { return order.size() == 1; }));
    EXPECT_EQ(order, (std::vector<uint32_t>{1}));
    target->Post(4, 0, 0);
    target->ProcessPending();
    EXPECT_EQ(order, (std::vector<uint32_t>{1, 2, 3, 4}));

    order.clear();
    LRESULT answer = -1;
    std::thread sender([&] {
        target->Post(10, 0, 0);
        answer = target->Send(11, 0, 0);  // queued behind the close, or after it
    });
    EXPECT_FALSE(target->ProcessUntil([] { return false; }, std::chrono::seconds(30)));
    sender.join();
    EXPECT_EQ(order, (std::vector<uint32_t>{10}));
    EXPECT_EQ(answer, 0);
}

// Many threads posting at once while the owner takes batch after batch: every post arrives once,
// and each thread's posts in the order they were made.
TEST(EventLoopTarget, PostsFromManyThreadsAtOnceArriveOnceEachInTheirThreadsOrder) {
    constexpr uint32_t THREADS = 8;
    constexpr WPARAM POSTS = 20000;
    std::vector<std::vector<WPARAM>> seen(THREADS);
    size_t count = 0;
    auto target = std::make_shared<EventLoopTarget>([&](uint32_t m, WPARAM w, LPARAM) {
        seen[m].push_back(w);
        ++count;
        return LRESULT{0};
    });
    std::vector<std::thread> posters;
    for (uint32_t t = 0; t < THREADS; ++t) {
        posters.emplace_back([&, t] {
            for (WPARAM i = 0; i < POSTS; ++i) target->Post(t, i, 0);
        });
    }
    EXPECT_TRUE(target->ProcessUntil([&] { return count == THREADS * POSTS; }));
    for (std::thread& poster : posters) poster.join();
    std::vector<WPARAM> expected(POSTS);
    for (WPARAM i = 0; i < POSTS; ++i) expected[i] = i;
    for (uint32_t t = 0; t < THREADS; ++t) EXPECT_EQ(seen[t], expected) << "thread " << t;
}

TEST(EventLoopTarget, ProcessUntilTimesOutWithoutMessages) {
    auto target = std::make_shared<EventLoopTarget>([](uint32_t, WPARAM, LPARAM) { return 0; });
    EXPECT_FALSE(target->ProcessUntil([] { return false; }, std::chrono::milliseconds(30)));
}

TEST(MessageBox, ScriptedHandlerAndDefaultAnswers) {
    std::string seenText, seenCaption;
    unsigned seenType = 0;
    MessageBoxHandler previous = SetMessageBoxHandler(
        [&](void*, const std::string& text, const std::string& caption, unsigned type) {
            seenText = text;
            seenCaption = caption;
            seenType = type;
            return IDNO;
        });
    EXPECT_EQ(ShowMessageBox(nullptr, "你确定吗?", "标题", MB_YESNO | MB_ICONQUESTION), IDNO);
    EXPECT_EQ(seenText, "你确定吗?");
    EXPECT_EQ(seenCaption, "标题");
    EXPECT_EQ(seenType, unsigned{MB_YESNO | MB_ICONQUESTION});
    SetMessageBoxHandler(previous);

    EXPECT_EQ(DefaultMessageBoxAnswer(MB_OK | MB_ICONERROR), IDOK);
    EXPECT_EQ(DefaultMessageBoxAnswer(MB_YESNO), IDYES);
    EXPECT_EQ(DefaultMessageBoxAnswer(MB_YESNO | MB_DEFBUTTON2), IDNO);
    EXPECT_EQ(DefaultMessageBoxAnswer(MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
}

}  // namespace
