// The termination signals reach the event loop as a callback, one per signal, and the previous
// signal actions come back afterwards.

#include "app/termination_signals.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <QTest>

#include "tests/support/gui_test.h"

namespace {

TEST(TerminationSignals, EachSignalArrivesOnTheEventLoop) {
    TWINFOLD_REQUIRE_GUI();
    struct sigaction before[3];
    const int numbers[] = {SIGTERM, SIGINT, SIGHUP};
    for (int i = 0; i < 3; ++i) sigaction(numbers[i], nullptr, &before[i]);
    {
        std::vector<int> arrived;
        TerminationSignals termination([&](int number) { arrived.push_back(number); });
        for (int number : numbers) raise(number);
        EXPECT_TRUE(arrived.empty());  // not inside the signal handler
        ASSERT_TRUE(QTest::qWaitFor([&] { return arrived.size() == 3; }));
        EXPECT_THAT(arrived, ::testing::ElementsAre(SIGTERM, SIGINT, SIGHUP));
    }
    for (int i = 0; i < 3; ++i) {
        struct sigaction after;
        sigaction(numbers[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << numbers[i];
    }
}

}  // namespace
