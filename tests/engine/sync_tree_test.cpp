// Whole syncs through the engine on real trees: analysis, then the workers, as a panel runs
// them. After every sync the target equals the source and a new analysis plans nothing, under
// every comparison option and with deletions on.
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "engine/copy_file.h"
#include "engine/copy_leftover.h"
#include "engine/disk_file.h"
#include "engine/sync_engine.h"
#include "platform/file_info.h"
#include "platform/system_error.h"
#include "tests/engine/analysis_harness.h"
#include "tests/engine/copy_test_support.h"
#include "tests/engine/sync_test_support.h"
#include "tests/engine/whole_sync.h"
#include "tests/support/as_other_user.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// The two trees as the listing sees them: times in 100 ns ticks. A copy keeps the nanoseconds;
// a time change (OP_SYNC_TIME) sets what the listing gave, so the digits below 100 ns go.
std::string DiffAtListingPrecision(const std::string& left, const std::string& right) {
    auto listed = [](const std::string& root) {
        std::vector<ListedItem> items = ListTreeItems(root);
        for (ListedItem& item : items) item.mtimeNs -= item.mtimeNs % 100;
        return items;
    };
    return DiffListings(listed(left), listed(right));
}

// Reading the files for their hashes moves access times (relatime); they are put back, so that
// a later phase sees only the changes it makes.
std::string DiffKeepingAccessTimes(const std::string& left, const std::string& right) {
    static std::vector<std::pair<std::string, timespec>>* saved;
    std::vector<std::pair<std::string, timespec>> times;
    saved = &times;
    for (const std::string& root : {left, right}) {
        nftw(
            root.c_str(),
            [](const char* path, const struct stat* st, int, FTW*) {
                saved->emplace_back(path, st->st_atim);
                return 0;
            },
            32, FTW_PHYS);
    }
    const std::string diff = DiffAtListingPrecision(left, right);
    for (const auto& [path, atime] : times) {
        timespec restore[2] = {atime, {0, UTIME_OMIT}};
        utimensat(AT_FDCWD, path.c_str(), restore, AT_SYMLINK_NOFOLLOW);
    }
    return diff;
}

void SetAtime(const std::string& path, int64_t seconds) {
    timespec times[2] = {{static_cast<time_t>(seconds), 0}, {0, UTIME_OMIT}};
    utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A leftover as a killed copy leaves it: a temporary file that no process holds.
void PlantLeftover(const std::string& folder) {
    std::string path;
    int fd = CreateCopyTemp(folder, path);
    ASSERT_GE(fd, 0);
    close(fd);
}

// A file of `size` bytes that holds 4 KiB of data at its start and at its middle, holes else.
void MakeSparse(const std::string& path, off_t size) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block = Pattern(4096, 's');
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), 0), 4096);
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), size / 2), 4096);
    ASSERT_EQ(ftruncate(fd, size), 0);
    close(fd);
}

long long AllocatedBytes(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_blocks * 512LL : -1;
}

class TreeSync : public testing::TestWithParam<int> {
protected:
    void SetUp() override { ReleaseCopyLog(); }
    void TearDown() override { ReleaseCopyLog(); }

    // Syncs, then checks what every sync must leave: no failure, the same tree, nothing more to
    // do, no leftover.
    void SyncAndCheck(uint32_t options) {
        const SyncOutcome outcome = SyncOnce(src, dst, options, GetParam());
        ASSERT_TRUE(outcome.synced);
        EXPECT_EQ(FailedCount(outcome), 0u);
        EXPECT_EQ(StillPlanned(src, dst), std::vector<std::string>{});
        EXPECT_EQ(DiffKeepingAccessTimes(src, dst), "");
        EXPECT_EQ(LeftoversBelow(dst), std::vector<std::string>{});
        // What the run deleted or replaced has been let go by the time it reports completion.
        EXPECT_EQ(DeletedFilesHeldBelow(dst), 0u);
    }

    TempDataFolder data;
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
};

TEST_P(TreeSync, FirstSyncResyncAndMirrorLeaveTheTargetEqualToTheSource) {
    BuildTree(src, {
                       File("a.txt", "hello")
                           .MtimeNs(1'700'000'000'123'456'789)
                           .AtimeNs(1'700'000'100'000'000'000),
                       File("empty"),
                       File("big.bin", Pattern(200'000)).Mode(0600),
                       File(".hidden", "h"),
                       File("ro.txt", "r").Mode(0444),
                       File("exec.sh", "#!/bin/sh").Mode(0755),
                       Folder("empty-folder"),
                       File("docs/readme.md", "x"),
                       File("docs/deep/er/file", "d").Mtime(1'500'000'000),
                       Link("docs/link", "../a.txt"),
                       Link("dangling", "nowhere"),
                   });
    MakeSparse(src + "/disk.img", 16 << 20);
    {
        SCOPED_TRACE("first sync into a missing target");
        SyncAndCheck(CMP_SIZE | CMP_WRITE_TIME);
        if (AllocatedBytes(src + "/disk.img") <= 64 * 1024) {  // where the file system has holes
            EXPECT_LE(AllocatedBytes(dst + "/disk.img"), 64 * 1024);
        }
    }
    {
        SCOPED_TRACE("re-sync after changes");
        WriteFileText(src + "/a.txt", "HELLO");  // same size, new modification time
        WriteFileText(src + "/big.bin", Pattern(70'000, 'q'));
        chmod((src + "/ro.txt").c_str(), 0644);              // attributes only
        SetAtime(src + "/exec.sh", 1'600'000'000);           // access time only
        chmod((src + "/.hidden").c_str(), 0600);             // made private: the mode only
        chmod((src + "/docs/readme.md").c_str(), 04755);     // setuid, with the same owner
        chmod((src + "/docs/deep/er/file").c_str(), 01640);  // sticky, no more read for others
        BuildTree(src, {File("docs/new.txt", "n"), File("new-folder/sub/f", "f")});
        unlink((src + "/docs/link").c_str());
        BuildTree(src, {Link("docs/link", "../big.bin")});
        SyncAndCheck(ALL_OPTIONS & ~OPT_DELETE_SURPLUS);
    }
    {
        SCOPED_TRACE("mirror with deletions");
        RemoveTreeForced(src + "/docs/deep");
        unlink((src + "/empty").c_str());
        WriteFileText(src + "/a.txt", "changed again");
        BuildTree(dst, {File("extra.txt", "e"), File("extra-folder/x", "x").Mode(0444),
                        Folder("extra-folder/sub")});
        PlantLeftover(dst);                        // the analysis sees it: removed
        PlantLeftover(dst + "/extra-folder/sub");  // must not keep its folder alive
        ASSERT_EQ(mkfifo((dst + "/extra-folder/sub/pipe").c_str(), 0644), 0);  // nor this
        SyncAndCheck(ALL_OPTIONS);
    }
}

// 'README' and 'readme' are two files: both are copied, and the target's own twins that have no
// partner go.
TEST_P(TreeSync, CaseTwinsAreBothCopiedAndSettle) {
    BuildTree(src, {File("README", "upper"), File("readme", "lower"), File("Docs/a", "a"),
                    File("docs/b", "b")});
    BuildTree(dst, {File("ReadMe", "stale"), File("REadme", "stale"), File("readme", "old"),
                    File("DOCS/c", "c"), File("dOcs/d", "d"), Folder("docs")});
    SyncAndCheck(ALL_OPTIONS);
}

// A file that becomes a folder, and folders that become files, are replaced in one run whatever
// the number of workers: each deletion in the way runs before the operation that takes its place.
TEST_P(TreeSync, TypeSwapsConvergeInOneRun) {
    BuildTree(src, {File("README", "a file"), File("Docs/a", "a"), File("swap/File", "F"),
                    Folder("swap/file")});
    SyncAndCheck(ALL_OPTIONS);
    unlink((src + "/README").c_str());
    RemoveTreeForced(src + "/Docs");
    RemoveTreeForced(src + "/swap");
    BuildTree(src, {File("README/inside/deeper", "now a folder"), File("Docs", "now a file"),
                    Folder("swap/File"), File("swap/file", "f")});
    SyncAndCheck(ALL_OPTIONS);
}

// The red lines of the analysis that name items skipped for their names.
std::vector<std::string> SkippedForTheirNames(const std::vector<std::string>& lines) {
    const std::string text = "名称与复制临时文件的格式相同,已跳过:";
    std::vector<std::string> paths;
    for (const std::string& line : Normalise(lines)) {
        const size_t at = line.find(text);
        if (line.rfind("RGB(255,0,0)[T]  ", 0) == 0 && at != std::string::npos) {
            paths.push_back(line.substr(at + text.size()));
        }
    }
    return paths;
}

// A user's items under names of the form of the copies' temporary files: the analysis names
// each in a red line, neither side's is copied or deleted (nor is the surplus folder that holds
// one), and the temporary files that a killed copy left still go.
TEST_P(TreeSync, ItemsNamedLikeLeftoversAreNamedAndNeverRemoved) {
    const std::string user = ".twinfold-tmp-AAAAAAAAAAAA";
    ASSERT_FALSE(IsCopyLeftover(user));
    BuildTree(src, {File("f", "f"), File(user, "the source's"), File("sub/" + user, "s")});
    BuildTree(dst, {File(user, "the target's"), File("extra/" + user, "in a surplus folder"),
                    Folder("sub")});
    PlantLeftover(dst);
    PlantLeftover(dst + "/sub");
    const AnalysisOutcome analysis = RunAnalysisOnce({src, dst, ALL_OPTIONS, {}, {}});
    EXPECT_EQ(SkippedForTheirNames(analysis.lines),
              (std::vector<std::string>{src + "/" + user, dst + "/" + user, src + "/sub/" + user}));
    EXPECT_EQ(analysis.facts.reservedNames, 3u);

    const SyncOutcome outcome = SyncOnce(src, dst, ALL_OPTIONS, GetParam());
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(outcome.facts.reservedNames, 3u);
    EXPECT_EQ(ReadFileText(dst + "/f"), "f");
    EXPECT_EQ(ReadFileText(dst + "/" + user), "the target's");
    EXPECT_EQ(ReadFileText(dst + "/extra/" + user), "in a surplus folder");
    EXPECT_FALSE(PathExists(dst + "/sub/" + user));
    EXPECT_EQ(FailedCount(outcome), 1u);  // the deletion of extra
    EXPECT_EQ(LeftoversBelow(dst), std::vector<std::string>{});
}

// Every option set against items that differ in every combination of size, modification
// time, mode, access time and creation time, and links facing files of the same size and
// times: one run leaves nothing that the same options would plan again, and every item has
// its source's type.
class OptionMatrix : public testing::TestWithParam<uint32_t> {
protected:
    void SetUp() override { ReleaseCopyLog(); }
    void TearDown() override { ReleaseCopyLog(); }

    TempDataFolder data;
    TempFolder temp;
};

enum Difference : unsigned {
    SIZE_DIFFERS = 1,
    MTIME_DIFFERS = 2,
    MODE_DIFFERS = 4,
    ATIME_DIFFERS = 8,
    CREATION_DIFFERS = 16,
    EVERY_DIFFERENCE = 31,
};

struct TypeCase {
    const char* name;
    TreeEntry source;
    TreeEntry target;
};

TEST_P(OptionMatrix, OneRunConvergesForEveryDifference) {
    const uint32_t options = GetParam();
    constexpr int64_t MTIME = 1'600'000'000'123'456'700;
    constexpr int64_t ATIME = 1'650'000'000'000'000'000;
    const FileTime CREATED = FileTimeFromUnix(1'500'000'000, 0);
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    std::vector<TreeEntry> sources;
    std::vector<TreeEntry> targets;
    for (unsigned d = 0; d <= EVERY_DIFFERENCE; ++d) {
        const std::string name = "f" + std::to_string(d);
        sources.push_back(File(name, "abc").Mode(0644).MtimeNs(MTIME).AtimeNs(ATIME));
        targets.push_back(File(name, d & SIZE_DIFFERS ? "abcd" : "xyz")
                              .Mode(d & MODE_DIFFERS ? 0444 : 0644)
                              .MtimeNs(d & MTIME_DIFFERS ? MTIME + 1'000'000'000 : MTIME)
                              .AtimeNs(d & ATIME_DIFFERS ? ATIME - 5'000'000'000'000 : ATIME));
    }
    // Link texts as long as the files, and the same times.
    const std::vector<TypeCase> types{
        {"link-for-file", Link("lf", "abc"), File("lf", "xyz")},
        {"link-for-read-only-file", Link("lr", "abc"), File("lr", "xyz").Mode(0444)},
        {"file-for-link", File("fl", "abc"), Link("fl", "xyz")},
        {"read-only-file-for-link", File("rl", "abc").Mode(0444), Link("rl", "xyz")},
    };
    for (const TypeCase& c : types) {
        sources.push_back(TreeEntry(c.source).MtimeNs(MTIME).AtimeNs(ATIME));
        targets.push_back(TreeEntry(c.target).MtimeNs(MTIME).AtimeNs(ATIME));
    }
    BuildTree(src, sources);
    BuildTree(dst, targets);
    for (unsigned d = 0; d <= EVERY_DIFFERENCE; ++d) {
        const std::string name = "/f" + std::to_string(d);
        ASSERT_EQ(WriteCreationTime(src + name, CREATED), 0);
        ASSERT_EQ(
            WriteCreationTime(dst + name, d & CREATION_DIFFERS ? CREATED + 10'000'000 : CREATED),
            0);
    }

    const SyncOutcome outcome = SyncOnce(src, dst, options, 4);
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(FailedCount(outcome), 0u);
    EXPECT_EQ(StillPlanned(src, dst, options), std::vector<std::string>{});
    for (const TypeCase& c : types) {
        const std::string path = dst + "/" + c.source.path;
        struct stat st {};
        ASSERT_EQ(lstat(path.c_str(), &st), 0) << c.name;
        if (c.source.kind == EntryKind::Symlink) {
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.name;
            std::string text;
            EXPECT_EQ(ReadLinkTarget(AT_FDCWD, path.c_str(), text), 0) << c.name;
            EXPECT_EQ(text, c.source.content) << c.name;
        } else {
            EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name;
            EXPECT_EQ(ReadFileText(path), c.source.content) << c.name;
            EXPECT_EQ(st.st_mode & 07777, c.source.mode ? c.source.mode : 0644) << c.name;
        }
    }
}

// Every set of the five comparison bits, without and with deletions.
std::vector<uint32_t> EveryOptionSet() {
    constexpr uint32_t BITS[] = {CMP_SIZE, CMP_WRITE_TIME, CMP_CREATION_TIME, CMP_ATTRIBUTES,
                                 CMP_ACCESS_TIME};
    std::vector<uint32_t> sets;
    for (uint32_t chosen = 0; chosen < 64; ++chosen) {
        uint32_t options = chosen & 32 ? OPT_DELETE_SURPLUS : 0;
        for (size_t bit = 0; bit < 5; ++bit) {
            if (chosen & (1u << bit)) options |= BITS[bit];
        }
        sets.push_back(options);
    }
    return sets;
}

std::string OptionSetName(uint32_t options) {
    std::string name;
    for (const auto& [bit, text] :
         {std::pair{CMP_SIZE, "size"}, std::pair{CMP_WRITE_TIME, "mtime"},
          std::pair{CMP_CREATION_TIME, "created"}, std::pair{CMP_ATTRIBUTES, "attributes"},
          std::pair{CMP_ACCESS_TIME, "accessed"}, std::pair{OPT_DELETE_SURPLUS, "delete"}}) {
        if (options & bit) name += (name.empty() ? "" : "_") + std::string(text);
    }
    return name.empty() ? "nothing" : name;
}

INSTANTIATE_TEST_SUITE_P(Options, OptionMatrix, testing::ValuesIn(EveryOptionSet()),
                         [](const auto& info) { return OptionSetName(info.param); });

// Stale leftovers of a killed run go from every target folder the analysis lists, also where
// the sync has nothing to copy.
TEST_P(TreeSync, LeftoversGoFromEveryFolderTheAnalysisLists) {
    BuildTree(src, {File("f", "f"), File("a/g", "g"), File("a/b/h", "h"), Folder("a/b/c")});
    SyncAndCheck(ALL_OPTIONS);
    for (const char* folder : {"", "/a", "/a/b", "/a/b/c", "/a/b/c"}) PlantLeftover(dst + folder);
    SyncAndCheck(ALL_OPTIONS);
}

INSTANTIATE_TEST_SUITE_P(Workers, TreeSync, testing::Values(1, 4, 10),
                         [](const auto& info) { return std::to_string(info.param) + "Workers"; });

class DeletionGuard : public testing::Test {
protected:
    TempDataFolder data;
    TempFolder temp;
};

// An empty source root with deletions planned: the held deletions are not carried out, their
// records end as failed (not done), and the rest of the sync runs. A missing source root plans
// no deletion to hold at all, so the target keeps everything with the guard on or off.
TEST_F(DeletionGuard, HeldDeletionsAreNotCarriedOut) {
    struct Case {
        bool rootExists;
        bool holdGuarded;
        size_t held;  // also the records, all failed
    };
    for (const Case& c : {Case{true, true, 2}, Case{false, true, 0}, Case{false, false, 0}}) {
        SCOPED_TRACE(std::to_string(c.rootExists) + " " + std::to_string(c.holdGuarded));
        RemoveTreeForced(temp.Path("src"));
        RemoveTreeForced(temp.Path("dst"));
        if (c.rootExists) BuildTree(temp.Path("src"), {});
        BuildTree(temp.Path("dst"), {File("keep.txt", "k"), File("folder/x", "x")});
        const SyncOutcome outcome =
            SyncOnce(temp.Path("src"), temp.Path("dst"), ALL_OPTIONS, 4, true, c.holdGuarded);
        ASSERT_TRUE(outcome.synced);
        EXPECT_EQ(outcome.facts.sourceRootMissing, !c.rootExists);
        EXPECT_TRUE(outcome.facts.sourceRootEmpty);
        EXPECT_EQ(outcome.held, c.held);
        EXPECT_EQ(outcome.operations.size(), c.held);
        EXPECT_EQ(FailedCount(outcome), c.held);
        EXPECT_EQ(ReadFileText(temp.Path("dst/keep.txt")), "k");
        EXPECT_EQ(ReadFileText(temp.Path("dst/folder/x")), "x");
        EXPECT_EQ(CountLines(outcome.syncLines, SYNC_COMPLETE), 1u);
        for (const std::string& line : outcome.syncLines)
            EXPECT_EQ(line.find("失败"), std::string::npos);
    }
}

// Without the guard the same plan deletes (the desktop program's answer "yes").
TEST_F(DeletionGuard, UnheldDeletionsAreCarriedOut) {
    BuildTree(temp.Path("src"), {});
    BuildTree(temp.Path("dst"), {File("gone.txt", "g"), File("folder/x", "x")});
    const SyncOutcome outcome = SyncOnce(temp.Path("src"), temp.Path("dst"), ALL_OPTIONS, 2);
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(FailedCount(outcome), 0u);
    EXPECT_EQ(DescribeTree(temp.Path("dst")), "");
}

// A target file system that keeps times coarser than the source: a loop-mounted image in a mount
// namespace of the test's own.
struct CoarseImage {
    const char* name;
    const char* type;  // formatted by mkfs.<type>
    std::vector<std::string> mkfsArguments;
};

class CoarseTarget : public testing::TestWithParam<CoarseImage> {
protected:
    void SetUp() override { ReleaseCopyLog(); }
    void TearDown() override { ReleaseCopyLog(); }
    TempDataFolder data;
    TempFolder temp;
};

// After one sync the target holds the source's times as far as its file system keeps them; a
// new analysis under every comparison plans nothing.
TEST_P(CoarseTarget, ASynchronisedTreePlansNothing) {
    const CoarseImage& image = GetParam();
    const std::string tool = std::string("mkfs.") + image.type;
    if (std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) != 0) {
        GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
    }
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    BuildTree(src, {File("a.txt", "alpha").MtimeNs(1'700'000'001'123'456'789),
                    File("b.bin", Pattern(70'000)).MtimeNs(1'600'000'000'999'999'999),
                    File("ro.txt", "r").Mode(0444).MtimeNs(1'500'000'003'500'000'000),
                    File("sub/deeper/c", "c").MtimeNs(1'650'000'000'000'000'100), Folder("empty")});
    BuildTree(dst, {});
    const FileSystem fileSystem =
        FileSystem::Image(image.type, temp.Path("image"), 16 << 20, image.mkfsArguments);
    const int code = RunInFileSystem(fileSystem, dst, [&] {
        const SyncOutcome first = SyncOnce(src, dst, ALL_OPTIONS, 4);
        if (!first.synced || FailedCount(first) != 0) return 1;
        const std::vector<std::string> planned = StillPlanned(src, dst);
        for (const std::string& line : planned)
            std::fprintf(stderr, "still planned: %s\n", line.c_str());
        if (!planned.empty()) return 2;
        // Content and layout as the user sees them (the image keeps its own modes).
        return DiffTrees(src, dst, TreeCompare{false, false, false}).empty() ? 0 : 3;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) {
        GTEST_SKIP() << "cannot loop-mount a " << image.name << " image here";
    }
    EXPECT_EQ(code, 0) << "1: the sync failed, 2: a new analysis still plans work, 3: trees differ";
}

INSTANTIATE_TEST_SUITE_P(
    Images, CoarseTarget,
    testing::Values(CoarseImage{"ext4_128_byte_inodes", "ext4", {"-q", "-F", "-I", "128"}},
                    CoarseImage{"vfat", "vfat", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A file system that keeps times to the second mounted inside a target that keeps nanoseconds:
// each is compared at its own precision, so the tree settles after one sync, and a change
// finer than a second still counts where the target keeps it.
TEST_F(CoarseTarget, AFileSystemMountedInsideTheTargetIsComparedAtItsOwnPrecision) {
    if (std::system("command -v mkfs.ext4 >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "mkfs.ext4 is missing (scripts/setup installs it)";
    }
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    constexpr int64_t MTIME = 1'700'000'001'123'456'700;
    BuildTree(src, {File("top.txt", "t").MtimeNs(MTIME), File("inner/a.txt", "a").MtimeNs(MTIME),
                    File("inner/deeper/b", "b").MtimeNs(MTIME)});
    BuildTree(dst, {Folder("inner")});
    const FileSystem fileSystem =
        FileSystem::Image("ext4", temp.Path("image"), 16 << 20, {"-q", "-F", "-I", "128"});
    // Without deletions: the image's own lost+found is not the source's, and a deletion never
    // reaches into a mounted file system anyway.
    constexpr uint32_t OPTIONS = ALL_OPTIONS & ~OPT_DELETE_SURPLUS;
    const int code = RunInFileSystem(fileSystem, dst + "/inner", [&] {
        const SyncOutcome first = SyncOnce(src, dst, OPTIONS, 4);
        if (!first.synced || FailedCount(first) != 0) return 1;
        if (MtimeNsOf(dst + "/inner/a.txt") % 1'000'000'000 != 0) return 4;  // not a coarse one
        std::vector<std::string> planned = StillPlanned(src, dst, OPTIONS);
        for (const std::string& line : planned)
            std::fprintf(stderr, "still planned: %s\n", line.c_str());
        if (!planned.empty()) return 2;
        for (const char* item : {"/top.txt", "/inner/a.txt"}) {
            const timespec times[2] = {{0, UTIME_OMIT}, {1'700'000'001, 123'456'800}};
            utimensat(AT_FDCWD, (src + item).c_str(), times, AT_SYMLINK_NOFOLLOW);
        }
        planned = StillPlanned(src, dst, OPTIONS);
        return planned == std::vector<std::string>{"8/4 " + dst + "/top.txt"} ? 0 : 3;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot loop-mount an ext4 image here";
    EXPECT_EQ(code, 0) << "1: the sync failed, 2: a new analysis still plans work, 3: a change "
                          "finer than a second was missed, 4: the image keeps nanoseconds";
}

class TargetSafety : public testing::Test {
protected:
    void SetUp() override { ReleaseCopyLog(); }
    void TearDown() override { ReleaseCopyLog(); }

    TempDataFolder data;
    TempFolder temp;
};

// The analysis' file layer swaps a target folder for a link to a folder outside the target
// once it has listed it: between the listing and the sync, as a local user who may write into
// the target could. Nothing outside the target changes; what was planned in that folder fails.
class SwapAfterListing : public CDiskFile {
public:
    SwapAfterListing(std::string folder, std::string outside)
        : folder_(std::move(folder)), outside_(std::move(outside)) {}
    bool ListFolder(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                    const FilterList& folderFilters, ListStatus* status) override {
        const bool listed =
            CDiskFile::ListFolder(folder, entries, fileFilters, folderFilters, status);
        if (folder == folder_ + "/" && !SwapFolderForLink(folder_, outside_)) {
            ADD_FAILURE() << "cannot swap " << folder_;
        }
        return listed;
    }

private:
    std::string folder_;
    std::string outside_;
};

TEST_F(TargetSafety, AFolderSwappedForALinkAfterTheAnalysisLeadsNowhere) {
    const std::vector<TreeEntry> old{File("old", "o"), File("tree/x", "x"),
                                     File("same", "s").Mtime(1'600'000'000)};
    std::vector<TreeEntry> tree{File("src/sub/new", "n"),
                                File("src/sub/same", "s").Mtime(1'600'000'000).Mode(0600)};
    for (const TreeEntry& e : old) {
        for (const char* root : {"outside/", "dst/sub/"}) {
            TreeEntry copy = e;
            copy.path = root + e.path;
            tree.push_back(copy);
        }
    }
    BuildTree(temp.Path(), tree);
    const std::string before = DescribeTree(temp.Path("outside"));
    auto layer = std::make_shared<SwapAfterListing>(temp.Path("dst/sub"), temp.Path("outside"));
    const SyncOutcome outcome =
        SyncOnce(temp.Path("src"), temp.Path("dst"), ALL_OPTIONS, 4, true, false, layer);
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(outcome.operations.size(), 4u);  // new, same, old, tree
    EXPECT_EQ(FailedCount(outcome), outcome.operations.size());
    EXPECT_EQ(DescribeTree(temp.Path("outside")), before);
}

// The source's side of the same: a source folder is swapped for a link to a folder outside the
// source, holding a secret under the same names, once the analysis has listed it. The sync
// reads nothing through the link: what was planned in that folder fails, each copy with its
// reason in the copy log and a red line, and the target holds nothing of what lies outside.
using SourceSafety = TargetSafety;

TEST_F(SourceSafety, AFolderSwappedForALinkAfterTheAnalysisIsNeverRead) {
    BuildTree(temp.Path(),
              {File("src/top", "t"), File("src/sub/a", "mine"), Link("src/sub/l", "a"),
               File("src/sub/d/in", "mine"), Folder("dst/sub"), File("outside/a", "secret"),
               File("outside/l", "secret"), File("outside/d/in", "secret")});
    const std::string before = DescribeTree(temp.Path("outside"));
    auto layer = std::make_shared<SwapAfterListing>(temp.Path("src/sub"), temp.Path("outside"));
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    const SyncOutcome outcome = SyncOnce(src, dst, ALL_OPTIONS, 4, true, false, layer);
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(outcome.operations.size(), 5u);  // top, sub/a, sub/l, sub/d, sub/d/in
    std::vector<std::string> copied;
    for (const ListedItem& item : ListTreeItems(dst)) copied.push_back(item.path);
    EXPECT_EQ(copied, (std::vector<std::string>{"sub", "top"}));
    EXPECT_EQ(DescribeTree(temp.Path("outside")), before);
    EXPECT_EQ(FailedCount(outcome), 4u);
    ReleaseCopyLog();
    const std::vector<std::string> records = CopyLogLines();
    for (const char* item : {"a", "l"}) {
        const std::string record =
            "engine/copy_file.cpp-372 Content:CreateFile  打开源文件失败:" + src + "/sub/" + item +
            " 原因:" + SystemErrorText(ELOOP);
        size_t count = 0;
        for (const std::string& line : records) count += line.find(record) != std::string::npos;
        EXPECT_EQ(count, 1u) << record;
    }
    for (const char* item : {"a", "l", "d", "d/in"}) {
        const char* text = std::string(item) == "d" ? "创建文件夹," : "同步文件,";
        const std::string failed = "RGB(255,0,0)线程:<id>  路径:" + dst + "/sub/" + item +
                                   "  执行操作:" + text + "  失败  原因:";
        size_t count = 0;
        for (const std::string& line : outcome.syncLines) count += line.rfind(failed, 0) == 0;
        EXPECT_EQ(count, 1u) << item;
    }
}

// Run as root, a copy takes the source's owner and group, with its set-id bits; run as another
// user (uid 65534), who cannot give root's files to root, the set-id bits go, and a new
// analysis finds nothing to do either way.
TEST_F(TargetSafety, OwnersTravelWhereTheyMayAndSetIdBitsOnlyWithThem) {
    BuildTree(temp.Path("src"),
              {File("suid", "#!").Mode(04755), File("plain", "p").Mode(0640),
               Folder("sgid").Mode(02775), File("sgid/in", "i"), Link("link", "plain")});
    const std::string src = temp.Path("src");
    for (const char* item : {"", "/suid", "/plain", "/sgid", "/sgid/in", "/link"}) {
        ASSERT_EQ(lchown((src + item).c_str(), OTHER_USER_ID, OTHER_USER_ID), 0) << item;
    }
    chmod((src + "/suid").c_str(), 04755);  // a change of owner cleared it
    chmod((src + "/sgid").c_str(), 02775);
    const SyncOutcome outcome = SyncOnce(src, temp.Path("dst"), ALL_OPTIONS, 4);
    ASSERT_TRUE(outcome.synced);
    EXPECT_EQ(FailedCount(outcome), 0u);
    for (const char* item : {"/suid", "/plain", "/sgid", "/sgid/in", "/link"}) {
        struct stat st {};
        ASSERT_EQ(lstat(temp.Path(std::string("dst") + item).c_str(), &st), 0) << item;
        EXPECT_EQ(st.st_uid, OTHER_USER_ID) << item;
        EXPECT_EQ(st.st_gid, OTHER_USER_ID) << item;
    }
    EXPECT_EQ(ModeOf(temp.Path("dst/suid")), 04755);
    EXPECT_EQ(ModeOf(temp.Path("dst/sgid")), 02775);
    EXPECT_EQ(StillPlanned(src, temp.Path("dst")), std::vector<std::string>{});

    // The other way round: root's set-id file and folder copied by uid 65534.
    BuildTree(temp.Path("root-src"),
              {File("suid", "#!").Mode(04755), Folder("sgid").Mode(02775), File("sgid/in", "i")});
    BuildTree(temp.Path("user-dst"), {});
    ASSERT_EQ(chown(temp.Path("user-dst").c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
    chmod(data.Path().c_str(), 0777);
    const std::string rootSrc = temp.Path("root-src");
    const std::string userDst = temp.Path("user-dst");
    ChildOutcome child = RunAsOtherUser([&] {
        const SyncOutcome synced = SyncOnce(rootSrc, userDst, ALL_OPTIONS, 4);
        if (!synced.synced || FailedCount(synced) != 0) return 1;
        if (ModeOf(userDst + "/suid") != 0755 || ModeOf(userDst + "/sgid") != 0775) return 2;
        return StillPlanned(rootSrc, userDst).empty() ? 0 : 3;
    });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0);
}

// Other mounts inside the target, as when the source itself is bind-mounted there: a surplus
// folder that is a mount point, a surplus folder that holds one, and a surplus file on a mount
// point that the source has too. Their contents survive, each deletion fails with a red line
// that names the mount point (the record keeps EXDEV), and the rest of the sync is done.
TEST_F(TargetSafety, DeletionsNeverCrossAMountPointInsideTheTarget) {
    BuildTree(temp.Path(), {File("src/a.txt", "a"), Folder("src/both"), File("outside/o.txt", "o"),
                            File("extra/extra.txt", "e"), Folder("dst/inner"), Folder("dst/gone/m"),
                            File("dst/gone/old.txt"), Folder("dst/both")});
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    const std::string sourceBefore = DescribeTree(src);
    const std::string outsideBefore = DescribeTree(temp.Path("outside"));
    const std::string extraBefore = DescribeTree(temp.Path("extra"));
    const std::vector<std::string> mounts{dst + "/inner", dst + "/gone/m", dst + "/both"};
    const std::vector<std::string> refused{dst + "/inner", dst + "/gone", dst + "/both/extra.txt"};
    auto body = [&] {
        const SyncOutcome outcome = SyncOnce(src, dst, ALL_OPTIONS, 4);
        if (!outcome.synced) return 1;
        int code = 0;
        for (size_t i = 0; i < refused.size(); ++i) {
            const std::string line = "  路径:" + refused[i];
            const std::string reason = "原因:删除不跨越挂载点:" + mounts[i] + " 是挂载点";
            bool named = false;
            for (const std::string& l : outcome.syncLines) {
                named = named ||
                        (l.find(line) != std::string::npos && l.find(reason) != std::string::npos &&
                         l.rfind("RGB(255,0,0)", 0) == 0);
            }
            if (!named) code = code ? code : 2;
        }
        for (const SyncOperation& op : outcome.operations) {
            const bool deletion = op.operation & (OP_DELETE_FILE | OP_DELETE_FOLDER);
            const uint32_t expected = deletion ? OPSTATE_FAILED : OPSTATE_DONE;
            if (op.state != expected || op.error != (deletion ? EXDEV : 0)) {
                std::fprintf(stderr, "%s: state %u, error %d\n", std::string(op.targetPath).c_str(),
                             op.state.load(), op.error);
                code = code ? code : 3;
            }
        }
        if (FailedCount(outcome) != refused.size()) code = code ? code : 4;
        if (PathExists(dst + "/gone/old.txt") || ReadFileText(dst + "/a.txt") != "a") return 5;
        if (code != 0) {
            for (const std::string& l : outcome.syncLines) std::fprintf(stderr, "%s\n", l.c_str());
        }
        return code;
    };
    const int code = RunInFileSystem(FileSystem::Bind(src), mounts[0], [&] {
        return RunInFileSystem(FileSystem::Bind(temp.Path("outside")), mounts[1], [&] {
            return RunInFileSystem(FileSystem::Bind(temp.Path("extra")), mounts[2], body);
        });
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot bind-mount here";
    EXPECT_EQ(code, 0) << "2: no red line names a mount point; 3: a record's state or error; 4: "
                          "the failure count; 5: the rest of the sync";
    EXPECT_EQ(DescribeTree(src), sourceBefore);
    EXPECT_EQ(DescribeTree(temp.Path("outside")), outsideBefore);
    EXPECT_EQ(DescribeTree(temp.Path("extra")), extraBefore);
}

// Gives every item below and at root to `user` (links themselves, never what they point to).
void GiveTreeTo(const std::string& root, uid_t user) {
    static uid_t owner;
    owner = user;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            return lchown(path, owner, owner) == 0 ? 0 : 1;
        },
        32, FTW_PHYS);
}

bool HaveAclTools() {
    return std::system(
               "command -v setfacl >/dev/null 2>&1 && command -v getfacl >/dev/null 2>&1") == 0;
}

// setfacl with these arguments; false when it fails.
bool SetFacl(const std::string& arguments) {
    return std::system(("setfacl " + arguments).c_str()) == 0;
}

// What getfacl shows of one item: its entries, without the header that names the item.
std::string FaclOf(const std::string& path) {
    std::string shown;
    FILE* pipe = popen(("getfacl --omit-header -p '" + path + "' 2>&1").c_str(), "r");
    if (!pipe) return "(getfacl did not start)";
    char buffer[512];
    while (size_t got = fread(buffer, 1, sizeof buffer, pipe)) shown.append(buffer, got);
    pclose(pipe);
    return shown;
}

// One line per item that getfacl shows otherwise in the target.
std::string FaclDifferences(const std::string& src, const std::string& dst,
                            const std::vector<std::string>& items) {
    std::string differences;
    for (const std::string& item : items) {
        const std::string source = FaclOf(src + "/" + item);
        const std::string target = FaclOf(dst + "/" + item);
        if (source != target) {
            differences += item + ":\n" + source + "  but the copy has\n" + target;
        }
    }
    return differences;
}

class AccessLists : public testing::Test {
protected:
    void SetUp() override {
        ReleaseCopyLog();
        if (!HaveAclTools())
            GTEST_SKIP() << "setfacl or getfacl is missing (scripts/setup installs acl)";
    }
    void TearDown() override { ReleaseCopyLog(); }

    TempDataFolder data;
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
};

// The source denies uid 65534 its file, which its mode would let anybody read: the copy denies
// it too. Folders keep their access and default ACLs (a read-only one as well, which takes its
// own once it is filled); what is made inside a target folder with a default ACL has its own
// source's ACL, not an inherited one. With attributes compared, an ACL changed alone is
// carried.
TEST_F(AccessLists, TravelWithFilesAndFoldersSoADeniedUserStaysDenied) {
    BuildTree(src, {File("secret", "s"), File("plain", "p"), File("shared/in", "i"),
                    File("shared/bare", "b"), Folder("shared/sub"), File("ro/f", "f"),
                    Folder("ro").Mode(0555)});
    ASSERT_TRUE(SetFacl("-m u:65534:--- '" + src + "/secret'"));
    ASSERT_TRUE(SetFacl("-m u:65534:rwx,d:u:65534:r-x,d:g::--- '" + src + "/shared'"));
    ASSERT_TRUE(SetFacl("-m u:65534:r-- '" + src + "/shared/in'"));
    ASSERT_TRUE(SetFacl("-m u:65534:rwx,d:u:65534:r-- '" + src + "/ro'"));
    const std::vector<std::string> items{"secret",      "plain",      "shared", "shared/in",
                                         "shared/bare", "shared/sub", "ro",     "ro/f"};
    const SyncOutcome first = SyncOnce(src, dst, CMP_SIZE | CMP_WRITE_TIME, 4);
    ASSERT_TRUE(first.synced);
    EXPECT_EQ(FailedCount(first), 0u);
    EXPECT_EQ(FaclDifferences(src, dst, items), "");
    EXPECT_EQ(StillPlanned(src, dst), std::vector<std::string>{});
    const std::string secret = dst + "/secret";
    ChildOutcome denied = RunAsOtherUser([&] {
        const int fd = open(secret.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) close(fd);
        return fd < 0 && errno == EACCES ? 0 : 1;
    });
    if (denied.skipped) GTEST_SKIP() << denied.reason;
    EXPECT_EQ(denied.exitCode, 0) << "uid 65534 could read the copy its source denied it";

    ASSERT_TRUE(SetFacl("-m u:65534:r-- '" + src + "/secret'"));
    ASSERT_TRUE(SetFacl("-x d:u:65534 '" + src + "/shared'"));
    ASSERT_TRUE(SetFacl("-b '" + src + "/shared/in'"));
    const SyncOutcome changed = SyncOnce(src, dst, ALL_OPTIONS & ~OPT_DELETE_SURPLUS, 4);
    ASSERT_TRUE(changed.synced);
    EXPECT_EQ(FailedCount(changed), 0u);
    EXPECT_EQ(FaclDifferences(src, dst, items), "");
    EXPECT_EQ(StillPlanned(src, dst), std::vector<std::string>{});
}

// One worker makes each new folder and then copies the files directly in it. Every file ends
// with its own source's ACL, or none: never one inherited from a default ACL, whether the new
// folder got that default ACL from its source or, at its making, from the target folder above.
TEST_F(AccessLists, FilesInNewFoldersHaveTheirSourcesAclsAndNoInheritedOnes) {
    BuildTree(src, {File("plain/bare", "b"), File("plain/own", "o"), File("shared/bare", "b"),
                    File("shared/own", "o")});
    BuildTree(dst, {});
    ASSERT_TRUE(SetFacl("-m d:u:65534:r-x,d:g::--- '" + dst + "'"));  // plain inherits it first
    ASSERT_TRUE(SetFacl("-m u:65534:rwx,d:u:65534:r--,d:o::--- '" + src + "/shared'"));
    for (const char* item : {"/plain/own", "/shared/own"}) {
        ASSERT_TRUE(SetFacl("-m u:65534:--- '" + src + item + "'"));
    }
    const std::vector<std::string> items{"plain",  "plain/bare",  "plain/own",
                                         "shared", "shared/bare", "shared/own"};
    const SyncOutcome first = SyncOnce(src, dst, CMP_SIZE | CMP_WRITE_TIME, 1);
    ASSERT_TRUE(first.synced);
    EXPECT_EQ(FailedCount(first), 0u);
    EXPECT_EQ(FaclDifferences(src, dst, items), "");
}

// A target whose file system keeps no ACLs (ramfs): the items are copied, one line of the sync
// log says that their ACLs stayed behind, and a new analysis plans nothing.
TEST_F(AccessLists, ATargetThatKeepsNoneIsToldOnceAndSettles) {
    BuildTree(src,
              {File("a", "a"), File("b", "b"), File("folder/c", "c"), Folder("ro").Mode(0555)});
    for (const char* item : {"/a", "/b", "/folder", "/folder/c", "/ro"}) {
        ASSERT_TRUE(SetFacl("-m u:65534:--- '" + src + item + "'"));
    }
    ASSERT_TRUE(SetFacl("-m d:u:65534:r-x '" + src + "/folder'"));
    BuildTree(dst, {});
    const int code = RunInFileSystem(FileSystem{"ramfs", "", "", 0, {}, ""}, dst, [&] {
        const SyncOutcome outcome = SyncOnce(src, dst, ALL_OPTIONS, 4);
        if (!outcome.synced || FailedCount(outcome) != 0) return 1;
        size_t told = 0;
        for (const std::string& line : outcome.syncLines) {
            told += line.find("POSIX ACL") != std::string::npos;
        }
        if (told != 1) return 2;
        if (!StillPlanned(src, dst).empty()) return 3;
        return ModeOf(dst + "/ro") == 0555 ? 0 : 4;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount a ramfs here";
    EXPECT_EQ(code, 0) << "1: the sync failed, 2: not told once, 3: a new analysis plans work, "
                          "4: the read-only folder was not made read-only";
}

// Run as another user than root (uid 65534), whom a read-only folder stops: the target's
// folders and everything in them belong to that user.
class FolderModes : public testing::Test {
protected:
    void SetUp() override {
        ReleaseCopyLog();
        chmod(data.Path().c_str(), 0777);
    }
    void TearDown() override { ReleaseCopyLog(); }

    TempDataFolder data;
    TempFolder temp;
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
};

// Whole syncs in the child, each of which must leave the trees equal (folder modes included)
// and nothing more to do. The codes tell which step failed.
int SyncSettles(const std::string& src, const std::string& dst, uint32_t options, int step) {
    const SyncOutcome outcome = SyncOnce(src, dst, options, 4);
    if (!outcome.synced || FailedCount(outcome) != 0) return step * 10 + 1;
    if (!StillPlanned(src, dst).empty()) return step * 10 + 2;
    return DiffKeepingAccessTimes(src, dst).empty() ? 0 : step * 10 + 3;
}

// Each new folder takes its source's mode once what is inside is in, so a read-only source
// folder is read-only in the target; one left wider by an earlier run follows the source's with
// attributes compared; a folder made writable again in the source takes new items in one run.
TEST_F(FolderModes, ReadOnlySourceFoldersAreReadOnlyInTheTargetAndSettle) {
    BuildTree(src, {File("ro/a", "a").Mode(0444), File("ro/inner/b", "b"),
                    Folder("ro/empty").Mode(0555), Folder("ro/inner").Mode(0500),
                    Folder("ro").Mode(0555), File("open/c", "c"), Folder("open").Mode(0750)});
    BuildTree(dst, {});
    GiveTreeTo(src, OTHER_USER_ID);
    GiveTreeTo(dst, OTHER_USER_ID);
    const std::string s = src;
    const std::string d = dst;
    ChildOutcome child = RunAsOtherUser([&] {
        if (int failed = SyncSettles(s, d, CMP_SIZE | CMP_WRITE_TIME, 1)) return failed;
        // As an earlier run left them, with the owner's rwx.
        if (chmod((d + "/ro").c_str(), 0755) != 0 || chmod((d + "/ro/inner").c_str(), 0700) != 0) {
            return 99;
        }
        if (int failed = SyncSettles(s, d, ALL_OPTIONS, 2)) return failed;
        if (chmod((s + "/ro").c_str(), 0755) != 0) return 99;
        WriteFileText(s + "/ro/new", "n");
        if (chmod((s + "/ro/empty").c_str(), 0700) != 0) return 99;
        WriteFileText(s + "/ro/empty/new", "n");
        return SyncSettles(s, d, ALL_OPTIONS, 3);
    });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0) << "step * 10 + 1: the sync failed, + 2: a new analysis plans "
                                    "work, + 3: the trees differ";
}

// With deletions on, a surplus folder goes with the read-only folders inside it, and so does a
// read-only surplus folder itself.
TEST_F(FolderModes, ASurplusFolderHoldingReadOnlyFoldersIsDeleted) {
    BuildTree(src, {File("keep", "k")});
    BuildTree(dst, {File("keep", "k"), File("extra/ro/f", "f"), Folder("extra/ro/empty").Mode(0555),
                    Folder("extra/ro").Mode(0555), File("locked/g", "g").Mode(0444),
                    Folder("locked").Mode(0500)});
    GiveTreeTo(src, OTHER_USER_ID);
    GiveTreeTo(dst, OTHER_USER_ID);
    const std::string s = src;
    const std::string d = dst;
    ChildOutcome child = RunAsOtherUser([&] { return SyncSettles(s, d, ALL_OPTIONS, 1); });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0) << "11: the sync failed, 12: a new analysis plans work, 13: the "
                                    "trees differ";
    EXPECT_FALSE(PathExists(dst + "/extra"));
    EXPECT_FALSE(PathExists(dst + "/locked"));
}

}  // namespace
