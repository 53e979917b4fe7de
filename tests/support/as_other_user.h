#pragma once
// Permission failures cannot be seen as root, so such a case runs in a forked child that has
// dropped to uid/gid 65534 ("nobody"):
//
//   ChildOutcome outcome = RunAsOtherUser([&] { return disk.ListFolder(...) ? 0 : 1; });
//   if (outcome.skipped) GTEST_SKIP() << outcome.reason;
//   EXPECT_EQ(outcome.exitCode, 0);
//
// The body's result is the child's exit code. Keep the body small: it runs in a copy of a
// possibly multi-threaded process, so it must not wait for locks other threads might hold.

#include <functional>
#include <string>

constexpr unsigned OTHER_USER_ID = 65534;

struct ChildOutcome {
    bool skipped = false;  // the child could not drop to the other user
    std::string reason;
    int exitCode = -1;  // the body's result (or 128 + signal when it died)
};

ChildOutcome RunAsOtherUser(const std::function<int()>& body);
