// Whole syncs that keep what they delete or replace in a versions folder: where it lands, what
// the next analysis plans, how many run folders stay, another file system, and the failures
// that leave the target as it was.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "engine/root_folders.h"
#include "engine/versions_run.h"
#include "tests/engine/whole_sync.h"
#include "tests/support/as_other_user.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/tree_fixture.h"

namespace {

constexpr const char* VERSIONS = ".twinfold-versions";

// The source, and a target that differs in every way a sync deletes or replaces.
void BuildPair(const std::string& src, const std::string& dst) {
    // Only doc.txt is to be copied: it differs from the target's in size (11 bytes against 3) and
    // in time. The other two files match the target in content and time and must stay out of the
    // run folder.
    BuildTree(src, {
                       File("same.txt", "same").Mtime(1600000000),
                       File("doc.txt", "new content").Mtime(1700000000),
                       File("keep/inner.txt", "inner").Mtime(1600000000),
                   });
    // old.txt, keep/gone.txt, dir and lnk have no counterpart in the source and are deleted as
    // surplus; doc.txt is replaced. Every item gets its own time, so a kept item that lost its
    // time shows up in the comparison with BuildKept.
    BuildTree(dst, {
                       File("same.txt", "same").Mtime(1600000000),
                       File("doc.txt", "old").Mtime(1500000000),
                       File("old.txt", "deleted file").Mtime(1500000001),
                       File("keep/inner.txt", "inner").Mtime(1600000000),
                       File("keep/gone.txt", "deleted deeper").Mtime(1500000002),
                       File("dir/a/b.txt", "in a deleted folder").Mtime(1500000003),
                       Link("dir/l", "../same.txt").Mtime(1500000004),
                       Link("lnk", "old.txt").Mtime(1500000005),
                   });
}

// What the run folder holds after a sync of BuildPair's trees.
void BuildKept(const std::string& root) {
    // Repeats the contents, link targets and times of the items BuildPair puts only in the target,
    // and of its old doc.txt. A change to one of the two functions has to be made in the other as
    // well.
    BuildTree(root, {
                        File("doc.txt", "old").Mtime(1500000000),
                        File("old.txt", "deleted file").Mtime(1500000001),
                        File("keep/gone.txt", "deleted deeper").Mtime(1500000002),
                        File("dir/a/b.txt", "in a deleted folder").Mtime(1500000003),
                        Link("dir/l", "../same.txt").Mtime(1500000004),
                        Link("lnk", "old.txt").Mtime(1500000005),
                    });
}

std::vector<std::string> Names(const std::string& folder) {
    std::vector<std::string> names;
    // The listing goes into subfolders and gives paths relative to the folder, so a path with a
    // slash lies deeper and is left out.
    for (const ListedItem& item : ListTreeItems(folder)) {
        if (item.path.find('/') == std::string::npos) names.push_back(item.path);
    }
    return names;
}

// The target's items without the versions folder.
std::vector<ListedItem> WithoutVersions(const std::string& dst) {
    std::vector<ListedItem> items = ListTreeItems(dst);
    // rfind from position 0 can match only at the start, so this drops the versions folder and all
    // that lies in it. It would also drop a sibling whose name merely begins with the same text.
    std::erase_if(items, [](const ListedItem& item) { return item.path.rfind(VERSIONS, 0) == 0; });
    return items;
}

// Looks for the text anywhere in a line, since a log line may carry more around it.
bool Told(const SyncOutcome& outcome, const std::string& text) {
    return std::any_of(
        outcome.syncLines.begin(), outcome.syncLines.end(),
        [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

const TreeCompare NO_MODES{false, true, false};
// Size or write time decides whether a file is replaced, and what the source lacks is deleted, so
// both ways into the versions folder are used.
constexpr uint32_t MIRROR = CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS;

class VersionsByWorkers : public ::testing::TestWithParam<int> {};

// The parameter is the number of worker threads; one worker and four must give the same run
// folder.
TEST_P(VersionsByWorkers, DeletedAndReplacedFilesLandInTheRunFolderAndNothingIsPlannedAfter) {
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    BuildPair(src, dst);
    // The versions folder lies inside the target here, so the analysis has to leave it out. The 10
    // is how many run folders may stay, far more than this test makes.
    const VersionsSettings versions{dst + "/" + VERSIONS, 10};
    const SyncOutcome outcome =
        SyncOnce(src, dst, MIRROR, GetParam(), true, false, nullptr, {}, versions);
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(FailedCount(outcome), 0u);
    // The target now holds the versions folder too, which the source lacks, so it is taken out
    // before the two sides are compared.
    EXPECT_EQ(DiffListings(ListTreeItems(src), WithoutVersions(dst), NO_MODES), "");

    const std::vector<std::string> runs = Names(versions.folder);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_TRUE(VersionsRun::IsRunFolderName(runs[0])) << runs[0];
    EXPECT_EQ(outcome.versionsRunFolder, versions.folder + "/" + runs[0]);
    // dir counts once although it holds a/b.txt and the link l: a deleted folder is kept as one
    // item, while keep/gone.txt counts by itself because its folder stays.
    EXPECT_EQ(outcome.versioned, 5u);  // doc.txt, old.txt, keep/gone.txt, dir, lnk
    BuildKept(temp.Path("kept"));
    EXPECT_EQ(DiffTrees(temp.Path("kept"), outcome.versionsRunFolder, NO_MODES), "");
    EXPECT_TRUE(Told(outcome, "5个被删除或被替换的文件已移入:" + outcome.versionsRunFolder));

    // The versions folder is never listed: nothing is planned, and a sync keeps nothing more.
    const SyncOutcome again =
        SyncOnce(src, dst, MIRROR, GetParam(), true, false, nullptr, {}, versions);
    EXPECT_TRUE(again.operations.empty());
    EXPECT_EQ(again.versionsRunFolder, "");
    EXPECT_FALSE(Told(again, "已移入"));
    // The same single name as before: a sync with nothing to keep makes no empty run folder.
    EXPECT_EQ(Names(versions.folder), runs);
}

INSTANTIATE_TEST_SUITE_P(Workers, VersionsByWorkers, ::testing::Values(1, 4));

TEST(Versions, AnAnalysisWithoutVersionsWouldDeleteTheFolder) {
    // The counterpart of the case above: the exclusion is what keeps the folder.
    TempFolder temp;
    // a.txt is given no time on either side, so only sizes are compared here and the file itself
    // plans nothing.
    BuildTree(temp.Path("src"), {File("a.txt", "a")});
    BuildTree(temp.Path("dst"), {File("a.txt", "a"), File(std::string(VERSIONS) + "/x", "x")});
    // One record stands for the whole versions folder, with no second one for the file x in it.
    EXPECT_EQ(
        StillPlanned(temp.Path("src"), temp.Path("dst"), CMP_SIZE | OPT_DELETE_SURPLUS).size(), 1u);
    const VersionsSettings versions{temp.Path("dst/") + VERSIONS, 10};
    // The same two trees and options as above, analysed without a sync; the only difference is
    // that the engine is told where the versions folder is.
    EXPECT_TRUE(SyncOnce(temp.Path("src"), temp.Path("dst"), CMP_SIZE | OPT_DELETE_SURPLUS, 1,
                         false, false, nullptr, {}, versions)
                    .operations.empty());
}

// keep counts this run's own folder as well: 1 leaves none of the older ones, 3 leaves two of
// them, and 0 sets no limit, so all four stay.
struct PruneCase {
    int keep;
    std::vector<std::string> stay;  // besides this run's own folder
};

class VersionsPruning : public ::testing::TestWithParam<PruneCase> {};

// old.txt is the one item to delete, which gives the run something to keep and so a run folder of
// its own; pruning is then judged with that folder present.
TEST_P(VersionsPruning, KeepsTheMostRecentRunFoldersAndNothingElseGoes) {
    TempFolder temp;
    const std::string versions = temp.Path("versions");
    BuildTree(temp.Path("src"), {Folder("x")});
    BuildTree(temp.Path("dst"), {Folder("x"), File("old.txt", "o")});
    // The suffixes of one second count as numbers: with keep 3, _10 stays and _2 goes, although
    // plain text order puts _10 before _2. The folder notes and the file named like a run carry
    // the oldest or no date, yet they neither go nor take up a place in the count.
    BuildTree(versions, {
                            File("2020-01-01_000000/a", "1"),
                            File("2020-01-01_000000_2/a", "2"),
                            File("2020-01-01_000000_10/a", "3"),
                            File("2021-06-01_120000/a", "4"),
                            File("notes/a", "not a run folder"),
                            File("2019-01-01_000000", "a file, not a run folder"),
                        });
    const SyncOutcome outcome =
        SyncOnce(temp.Path("src"), temp.Path("dst"), CMP_SIZE | OPT_DELETE_SURPLUS, 1, true, false,
                 nullptr, {}, {versions, GetParam().keep});
    ASSERT_TRUE(outcome.synced);
    ASSERT_EQ(outcome.versioned, 1u);
    std::vector<std::string> expected = GetParam().stay;
    expected.push_back("2019-01-01_000000");
    expected.push_back("notes");
    // The run folder's name holds the time of the sync and is not known beforehand, so it is cut
    // from the reported path, past the versions folder and one slash.
    expected.push_back(outcome.versionsRunFolder.substr(versions.size() + 1));
    // Names gives the folder in sorted order, so the expected names, gathered in another order,
    // must be sorted to match.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(versions), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Counts, VersionsPruning,
    ::testing::Values(PruneCase{1, {}}, PruneCase{3, {"2020-01-01_000000_10", "2021-06-01_120000"}},
                      PruneCase{0,
                                {"2020-01-01_000000", "2020-01-01_000000_10", "2020-01-01_000000_2",
                                 "2021-06-01_120000"}}));

TEST(Versions, OnAnotherFileSystemTheyAreCopiesWithTheirTimes) {
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    const std::string versions = temp.Path("versions");
    BuildPair(src, dst);
    BuildKept(temp.Path("kept"));
    // The folder has to exist before a file system can be mounted on it.
    BuildTree(versions, {});
    // With the versions folder on a tmpfs, a rename from the target cannot cross over, so content,
    // links and times have to be carried by copying. The codes 1 to 4 tell which check failed.
    const int code = RunInFileSystem(FileSystem::Tmpfs("size=4m"), versions, [&] {
        const SyncOutcome outcome =
            SyncOnce(src, dst, MIRROR, 4, true, false, nullptr, {}, {versions, 10});
        if (!outcome.synced || FailedCount(outcome) != 0) return 1;
        // The versions folder is outside the target here, so the target is compared whole.
        if (!DiffListings(ListTreeItems(src), ListTreeItems(dst), NO_MODES).empty()) return 2;
        if (!DiffTrees(temp.Path("kept"), outcome.versionsRunFolder, NO_MODES).empty()) return 3;
        return outcome.versioned == 5 ? 0 : 4;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(code, 0);
}

// A versions folder that cannot take the run folder: the file to delete and the file to replace
// stay as they were, and their records fail with the reason.
void ExpectUntouched(const SyncOutcome& outcome, const std::string& dst,
                     const std::string& reason) {
    // One record for the deletion of old.txt and one for the replacement of doc.txt;
    // BuildSmallPair plans no others.
    EXPECT_EQ(FailedCount(outcome), 2u);
    EXPECT_EQ(ReadFileText(dst + "/old.txt"), "deleted file");
    EXPECT_EQ(ReadFileText(dst + "/doc.txt"), "old");
    // The line must name the path, the operation and the system's reason together, so a failure
    // told for the wrong file or operation does not pass.
    EXPECT_TRUE(
        Told(outcome, "路径:" + dst + "/old.txt  执行操作:删除文件,  失败  原因:" + reason));
    EXPECT_TRUE(
        Told(outcome, "路径:" + dst + "/doc.txt  执行操作:同步文件,  失败  原因:" + reason));
}

void BuildSmallPair(const std::string& src, const std::string& dst) {
    BuildTree(src, {File("doc.txt", "new content").Mtime(1700000000)});
    BuildTree(dst, {File("doc.txt", "old").Mtime(1500000000), File("old.txt", "deleted file")});
}

TEST(VersionsFailure, AFileInTheWayOfTheVersionsFolderLeavesTheTargetAsItWas) {
    TempFolder temp;
    BuildSmallPair(temp.Path("src"), temp.Path("dst"));
    // A plain file stands where the folder should be, so no run folder can be made below it and
    // the system answers "Not a directory".
    BuildTree(temp.Path(), {File("versions", "in the way")});
    const SyncOutcome outcome =
        SyncOnce(temp.Path("src"), temp.Path("dst"), CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS,
                 1, true, false, nullptr, {}, {temp.Path("versions"), 10});
    // synced only says that the sync was started; the failures are found in the records and log
    // lines.
    ASSERT_TRUE(outcome.synced);
    ExpectUntouched(outcome, temp.Path("dst"), "Not a directory");
    EXPECT_EQ(outcome.versionsRunFolder, "");
}

TEST(VersionsFailure, AVersionsFolderThatIsNotWritableLeavesTheTargetAsItWas) {
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    BuildSmallPair(src, dst);
    BuildTree(temp.Path(), {Folder("versions").Mode(0755)});
    // Source and target go to the other user while the versions folder, mode 0755, does not. That
    // user can then change the target freely, and only the versions folder can be the cause of
    // "Permission denied".
    for (const std::string& path :
         {src, src + "/doc.txt", dst, dst + "/doc.txt", dst + "/old.txt"}) {
        ASSERT_EQ(chown(path.c_str(), OTHER_USER_ID, OTHER_USER_ID), 0) << path;
    }
    const ChildOutcome child = RunAsOtherUser([&] {
        const SyncOutcome outcome =
            SyncOnce(src, dst, CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS, 4, true, false,
                     nullptr, {}, {temp.Path("versions"), 10});
        if (!outcome.synced) return 10;
        ExpectUntouched(outcome, dst, "Permission denied");
        // The checks in ExpectUntouched note a failure without ending the lambda, so it is turned
        // into an exit code here for the EXPECT_EQ below.
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0);
}

TEST(VersionsRefused, AVersionsFolderOverlappingTheSourceOrBeingTheTargetIsRefused) {
    TempFolder temp;
    BuildTree(temp.Path(), {Folder("src/sub"), Folder("dst")});
    // Refused are the source itself, a folder below it, a folder that contains it, and the target
    // itself even when written with a trailing slash. A folder below the target is allowed, as the
    // first test shows.
    const struct {
        std::string versions;
        StartRefusal refusal;
    } cases[] = {
        {temp.Path("src"), StartRefusal::VERSIONS_INSIDE_SOURCE},
        {temp.Path("src/sub/v"), StartRefusal::VERSIONS_INSIDE_SOURCE},
        {temp.Path(), StartRefusal::VERSIONS_INSIDE_SOURCE},
        {temp.Path("dst/"), StartRefusal::VERSIONS_ARE_TARGET},
    };
    for (const auto& c : cases) {
        SyncEngine engine;
        // The settings must be in place before StartAnalysis, which is where the refusal is given.
        engine.SetVersions({c.versions, 10});
        MessageRecorder window;
        const StartResult result =
            engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                 "versions_test_DIFF", MakeFlag(0), {}, {});
        EXPECT_EQ(result.refusal, c.refusal) << c.versions;
        EXPECT_NE(result.text.find(NormaliseRoot(c.versions)), std::string::npos) << result.text;
    }
    // The refused src/sub/v was not created on the way to the refusal.
    EXPECT_EQ(Names(temp.Path("src/sub")), std::vector<std::string>{});
}

}  // namespace
