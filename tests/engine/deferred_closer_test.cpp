// The closer frees deleted files on its threads: every handle it is given is closed once Drain
// returns (or the closer goes), whatever the number of threads and givers, and a closer without
// threads leaves each giver to close its own handle at once.
#include "engine/deferred_closer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/support/tree_fixture.h"

namespace {

// A file made and unlinked, held by an O_PATH handle, as a sync worker holds what it deletes.
int DeletedFile(const TempFolder& temp, const std::string& name) {
    const std::string path = temp.Path(name);
    const int made = open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    EXPECT_GE(made, 0);
    EXPECT_EQ(write(made, "content", 7), 7);
    close(made);
    const int held = open(path.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    EXPECT_GE(held, 0);
    EXPECT_EQ(unlink(path.c_str()), 0);
    return held;
}

bool IsOpen(int fd) {
    return fcntl(fd, F_GETFD) != -1;
}

struct Case {
    size_t threads;
    int givers;
    size_t handles;  // per giver
};

class DeferredCloserCases : public testing::TestWithParam<Case> {};

TEST_P(DeferredCloserCases, EveryHandleGivenIsClosedOnceDrainReturns) {
    const Case c = GetParam();
    TempFolder temp;
    DeferredCloser closer(c.threads);
    std::vector<std::thread> givers;
    for (int giver = 0; giver < c.givers; ++giver) {
        givers.emplace_back([&, giver] {
            for (size_t i = 0; i < c.handles; ++i) {
                closer.Give(DeletedFile(temp, std::to_string(giver) + "-" + std::to_string(i)));
                if (i % 7 == 0) closer.CloseOne();  // a giver that helps now and then
            }
        });
    }
    for (std::thread& giver : givers) giver.join();
    closer.Drain();
    EXPECT_EQ(DeletedFilesHeldBelow(temp.Path()), 0u);
    EXPECT_FALSE(closer.CloseOne());
    // The closer goes on working after a drain.
    closer.Give(DeletedFile(temp, "after"));
    closer.Drain();
    EXPECT_EQ(DeletedFilesHeldBelow(temp.Path()), 0u);
}

// Over MAX_QUEUED handles from one giver, and from several at once.
INSTANTIATE_TEST_SUITE_P(
    Closers, DeferredCloserCases,
    testing::Values(Case{0, 1, 50}, Case{1, 1, 3 * DeferredCloser::MAX_QUEUED},
                    Case{DeferredCloser::THREADS, 1, 3 * DeferredCloser::MAX_QUEUED},
                    Case{DeferredCloser::THREADS, 4, DeferredCloser::MAX_QUEUED}),
    [](const testing::TestParamInfo<Case>& info) {
        return std::to_string(info.param.threads) + "_threads_" +
               std::to_string(info.param.givers) + "_givers_" + std::to_string(info.param.handles) +
               "_each";
    });

TEST(DeferredCloser, WithoutThreadsTheGiverClosesAtOnce) {
    TempFolder temp;
    DeferredCloser closer(0);
    const int held = DeletedFile(temp, "a");
    ASSERT_EQ(DeletedFilesHeldBelow(temp.Path()), 1u);
    closer.Give(held);
    EXPECT_FALSE(IsOpen(held));
    EXPECT_EQ(DeletedFilesHeldBelow(temp.Path()), 0u);
    EXPECT_FALSE(closer.CloseOne());
    closer.Give(-1);  // no handle: nothing to do
    closer.Drain();
}

TEST(DeferredCloser, WhatIsLeftIsClosedWhenTheCloserGoes) {
    TempFolder temp;
    {
        DeferredCloser closer;
        for (int i = 0; i < 2 * static_cast<int>(DeferredCloser::MAX_QUEUED); ++i) {
            closer.Give(DeletedFile(temp, std::to_string(i)));
        }
    }
    EXPECT_EQ(DeletedFilesHeldBelow(temp.Path()), 0u);
}

}  // namespace
