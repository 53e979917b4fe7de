// The precision a target file system keeps times at, as a probe reads it back, and comparisons
// at that precision.
#include "engine/time_precision.h"

#include <gtest/gtest.h>

#include "platform/file_info.h"
#include "tests/support/tree_fixture.h"

namespace {

constexpr FileTime SECOND = 10'000'000;
const FileTime WRITTEN = FileTimeFromUnix(1'234'567'891, 987'654'321);  // the probe's time

struct StoredCase {
    const char* name;
    FileTime readBack;
    TimeUnit expected;
};

class StoredTimes : public testing::TestWithParam<StoredCase> {};

TEST_P(StoredTimes, TheReadBackTimeTellsTheStep) {
    EXPECT_EQ(ClassifyStoredTime(WRITTEN, GetParam().readBack), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, StoredTimes,
    testing::Values(
        StoredCase{"exact", WRITTEN, {1, true}},
        StoredCase{"microseconds", FileTimeFromUnix(1'234'567'891, 987'654'000), {10, true}},
        StoredCase{"exfat_10ms", FileTimeFromUnix(1'234'567'891, 980'000'000), {100'000, true}},
        StoredCase{"small_inode_ext4_1s", FileTimeFromUnix(1'234'567'891, 0), {SECOND, true}},
        StoredCase{"fat_2s", FileTimeFromUnix(1'234'567'890, 0), {2 * SECOND, true}},
        StoredCase{
            "rounded_to_the_next_second", FileTimeFromUnix(1'234'567'892, 0), {SECOND, false}},
        StoredCase{"fat_access_date_in_local_time",
                   FileTimeFromUnix(1'234'567'891 - 30'000, 0),
                   {86'400 * SECOND, false}},
        StoredCase{"time_ignored", FileTimeFromUnix(1'700'000'000, 0), {1, true}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SameTime, ComparesWithinTheStep) {
    const TimeUnit fat{2 * SECOND, true};
    EXPECT_TRUE(SameTime(FileTimeFromUnix(1001, 900'000'000), FileTimeFromUnix(1000, 0), fat));
    EXPECT_FALSE(SameTime(FileTimeFromUnix(1002, 0), FileTimeFromUnix(1000, 0), fat));
    EXPECT_FALSE(SameTime(FileTimeFromUnix(999, 500'000'000), FileTimeFromUnix(1000, 0), fat));
    const TimeUnit rounding{SECOND, false};
    EXPECT_TRUE(SameTime(FileTimeFromUnix(1000, 600'000'000), FileTimeFromUnix(1001, 0), rounding));
    EXPECT_FALSE(SameTime(FileTimeFromUnix(1000, 0), FileTimeFromUnix(1001, 0), rounding));
    EXPECT_TRUE(SameTime(5, 5, TimeUnit{}));
    EXPECT_FALSE(SameTime(5, 6, TimeUnit{}));  // one tick apart, exactly compared
}

// This machine's temporary folder keeps nanoseconds; the probe leaves nothing behind.
TEST(ProbeTimePrecision, AFineFileSystemIsComparedExactlyAndKeepsNoTrace) {
    TempFolder temp;
    for (bool mayCreate : {true, false}) {
        TimePrecision precision = ProbeTimePrecision(temp.Path(), mayCreate);
        EXPECT_EQ(precision.lastWrite, (TimeUnit{1, true}));
        EXPECT_EQ(DescribeTree(temp.Path()), "");
    }
    // A folder where nothing can be probed: compared exactly.
    EXPECT_EQ(ProbeTimePrecision(temp.Path("missing"), true).lastWrite, (TimeUnit{1, true}));
}

// A pair with a remote side compares at whole seconds (SFTP carries no more), whichever side is
// remote; a remote folder is never probed, and an exact local one is coarsened.
TEST(TargetTimes, ARemoteSideComparesWholeSeconds) {
    TempFolder temp;
    const TimePrecision wholeSeconds{{SECOND, true}, {SECOND, true}};
    TargetTimes remoteTarget(true);
    EXPECT_EQ(remoteTarget.For("sftp://nas/srv/", 0).lastWrite, wholeSeconds.lastWrite);
    EXPECT_EQ(remoteTarget.For("sftp://nas/srv/", 0).lastAccess, wholeSeconds.lastAccess);
    TargetTimes remoteSource(true, true);
    const TimePrecision& local = remoteSource.For(temp.Path() + "/", 1);
    EXPECT_EQ(local.lastWrite, wholeSeconds.lastWrite);
    EXPECT_EQ(local.lastAccess, wholeSeconds.lastAccess);
    EXPECT_TRUE(
        SameTime(FileTimeFromUnix(1000, 999'000'000), FileTimeFromUnix(1000, 0), local.lastWrite));
    EXPECT_EQ(TargetTimes(true).For(temp.Path() + "/", 1).lastWrite, (TimeUnit{1, true}))
        << "a local pair stays exact";
    EXPECT_EQ(DescribeTree(temp.Path()), "");
}

}  // namespace
