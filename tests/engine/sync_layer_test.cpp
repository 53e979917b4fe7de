// The sync workers change the target through the file layer the engine hands them: a layer that
// fails chosen paths fails exactly those records, with their reasons in the records and the
// sync log, leaves what they would have changed as it was, and lets everything else through; a
// run on the disk afterwards finishes the job.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <map>
#include <string>

#include "platform/system_error.h"
#include "tests/engine/failing_disk.h"
#include "tests/engine/whole_sync.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

class SyncLayer : public testing::TestWithParam<int> {
protected:
    TempDataFolder data;
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
};

TEST_P(SyncLayer, FaultsByPathFailTheirRecordsWithTheirReasonsAndNothingElse) {
    BuildTree(src, {
                       File("new.txt", "new").Mtime(1'700'000'000),
                       File("changed.txt", "new content").Mtime(1'700'000'000),
                       File("made/inside.txt", "i").Mtime(1'700'000'000),
                       File("other/fine.txt", "f").Mtime(1'700'000'000),
                       File("retimed.txt", "same").Mtime(1'700'000'000),
                   });
    BuildTree(dst, {
                       File("changed.txt", "old").Mtime(1'600'000'000),
                       File("surplus.txt", "s"),
                       File("gone/kept.txt", "k"),
                       File("retimed.txt", "same").Mtime(1'600'000'000),
                   });
    // target path -> errno; made/inside.txt waits in vain for its folder and takes its errno.
    const std::map<std::string, int> faults{
        {dst + "/changed.txt", EIO}, {dst + "/surplus.txt", EACCES}, {dst + "/gone", EBUSY},
        {dst + "/made", ENOSPC},     {dst + "/retimed.txt", EPERM},
    };
    std::map<std::string, int> expected = faults;
    expected[dst + "/made/inside.txt"] = ENOSPC;

    const SyncOutcome outcome =
        SyncOnce(src, dst, ALL_OPTIONS & ~CMP_ACCESS_TIME & ~CMP_CREATION_TIME, GetParam(), true,
                 false, nullptr, FailingDisk::Layer(faults));
    ASSERT_TRUE(outcome.synced);

    std::map<std::string, int> failed;
    for (const SyncOperation& op : outcome.operations) {
        if (op.state == OPSTATE_FAILED) failed[op.targetPath] = op.error;
    }
    EXPECT_EQ(failed, expected);
    for (const auto& [path, error] : faults) {
        EXPECT_THAT(outcome.syncLines,
                    testing::Contains(
                        testing::AllOf(testing::HasSubstr("路径:" + path + "  "),
                                       testing::EndsWith("失败  原因:" + SystemErrorText(error)))))
            << path;
    }
    EXPECT_EQ(ReadFileText(dst + "/new.txt"), "new");
    EXPECT_EQ(ReadFileText(dst + "/other/fine.txt"), "f");
    EXPECT_EQ(ReadFileText(dst + "/changed.txt"), "old");
    EXPECT_EQ(ReadFileText(dst + "/surplus.txt"), "s");
    EXPECT_EQ(ReadFileText(dst + "/gone/kept.txt"), "k");
    EXPECT_FALSE(PathExists(dst + "/made"));

    // On the disk, the next run does what the faults held back.
    const SyncOutcome repair = SyncOnce(src, dst, ALL_OPTIONS, GetParam());
    EXPECT_EQ(FailedCount(repair), 0u);
    EXPECT_EQ(DiffTrees(src, dst), "");
}

INSTANTIATE_TEST_SUITE_P(Workers, SyncLayer, testing::Values(1, 4));

}  // namespace
