// Folder analysis on real temporary trees: the plan, its order, the log and the messages.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "engine/disk_file.h"
#include "engine/folder_analyzer.h"
#include "platform/file_info.h"
#include "platform/message_box.h"
#include "tests/engine/analysis_harness.h"
#include "tests/support/as_other_user.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

using testing::ElementsAre;
using Lines = std::vector<std::string>;

namespace {

// The flags that choose what is compared, without OPT_DELETE_SURPLUS: tests add that one
// themselves, so that a plan holds deletions of surplus items only where a test asks for them.
constexpr uint32_t ALL_COMPARISONS =
    CMP_SIZE | CMP_WRITE_TIME | CMP_CREATION_TIME | CMP_ATTRIBUTES | CMP_ACCESS_TIME;

// A test builds real trees under temp as src and dst, runs one analysis over them with Analyse,
// and compares the outcome with expected lines from Plan. The trees must be complete before
// Analyse is called, since it takes the roots by these two fixed names. Tests that need to steer
// the engine, the log window or the messages themselves start a SyncEngine by hand instead.
class FolderAnalysisTest : public testing::Test {
protected:
    // Details default to 1, so the log of an ordinary call also holds a line for each planned
    // operation; tests that count log lines depend on this.
    AnalysisOutcome Analyse(uint32_t options, FilterList fileFilters = {},
                            FilterList folderFilters = {}, int details = 1) {
        return RunAnalysisOnce(
            {temp.Path("src"), temp.Path("dst"), options, fileFilters, folderFilters, details});
    }
    // Gives one line per operation: action, reason, source, "->", target, with paths relative to
    // temp. A deletion has no source, so its line reads "delete-file missing -> dst/old.txt".
    Lines Plan(const AnalysisOutcome& outcome) { return Describe(outcome.operations, temp.Path()); }

    // Declared before temp, so it is made before the trees and removed after them.
    TempDataFolder data;
    TempFolder temp;
};

}  // namespace

// Pins the whole order of a plan. Execution follows that order, so a change in how folders are
// walked shows up here first.
TEST_F(FolderAnalysisTest, ListOrderOfARealisticTree) {
    // The folders "both" and "c" are on both sides and are walked as pairs later; "new" and "Z"
    // exist only here, so each is planned with its whole subtree at once. "B.txt" meets "b.txt"
    // across case, and "a.txt" is equal and must not appear.
    BuildTree(temp.Path("src"),
              {File("a.txt", "same").Mtime(100), File("B.txt", "longer").Mtime(100),
               File("c.txt", "new"), File("both/f.txt", "changed!").Mtime(100),
               File("both/inner/deep/g.txt", "g"), File("c/x.txt", "x").Mtime(100),
               File("c/d/y.txt", "y"), File("new/sub/deep/3.txt", "333"), Folder("Z")});
    BuildTree(
        temp.Path("dst"),
        {File("a.txt", "same").Mtime(100), File("b.txt", "short").Mtime(100), File("old.txt", "o"),
         File("both/f.txt", "was").Mtime(100), File("c/x.txt", "x").Mtime(100),
         File("gone/inside.txt", "i"), File("both/stale/s.txt")});
    AnalysisOutcome outcome = Analyse(CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS);
    EXPECT_THAT(
        Plan(outcome),
        ElementsAre(
            // root pair: files in key order, file deletions, new folders with their
            // subtrees, folder deletions
            "sync-file size src/B.txt -> dst/b.txt", "sync-file missing src/c.txt -> dst/c.txt",
            "delete-file missing -> dst/old.txt", "create-folder missing src/new -> dst/new",
            "create-folder missing src/new/sub -> dst/new/sub",
            "create-folder missing src/new/sub/deep -> dst/new/sub/deep",
            "sync-file missing src/new/sub/deep/3.txt -> dst/new/sub/deep/3.txt",
            "create-folder missing src/Z -> dst/Z", "delete-folder missing -> dst/gone",
            // then the pairs on both sides, breadth first in key order
            "sync-file size src/both/f.txt -> dst/both/f.txt",
            "create-folder missing src/both/inner -> dst/both/inner",
            "create-folder missing src/both/inner/deep -> dst/both/inner/deep",
            "sync-file missing src/both/inner/deep/g.txt -> dst/both/inner/deep/g.txt",
            "delete-folder missing -> dst/both/stale", "create-folder missing src/c/d -> dst/c/d",
            "sync-file missing src/c/d/y.txt -> dst/c/d/y.txt"));
    // Only copied files add bytes: "longer" 6, "new" 3, "333" 3, "changed!" 8, "g" 1 and "y" 1,
    // together 22. Folders and deletions add nothing.
    EXPECT_EQ(outcome.byteTotal, 6u + 3 + 3 + 8 + 1 + 1);
    EXPECT_EQ(outcome.endCount, outcome.operations.size());
    for (const SyncOperation& op : outcome.operations) {
        EXPECT_EQ(op.state.load(), OPSTATE_PENDING);
        // Holds in both directions: a deletion carries no source path, and every other operation
        // must carry one.
        const bool deletion = op.operation == OP_DELETE_FILE || op.operation == OP_DELETE_FOLDER;
        EXPECT_EQ(op.sourcePath.empty(), deletion) << op.targetPath;
    }
}

// Checks the rule rather than a fixed list: whatever the order among siblings, the creation of a
// parent folder must stand earlier in the plan than anything that goes into it.
TEST_F(FolderAnalysisTest, ANewFolderComesBeforeEverythingInside) {
    BuildTree(temp.Path("src"), {File("n/a1"), File("n/a2"), File("n/s1/b1"), File("n/s1/b2"),
                                 File("n/s1/t/c"), File("n/s2/d")});
    BuildTree(temp.Path("dst"), {});
    Lines plan = Plan(Analyse(0));
    // Six files and the four folders n, n/s1, n/s1/t and n/s2.
    ASSERT_EQ(plan.size(), 10u);
    for (size_t i = 0; i < plan.size(); ++i) {
        // Takes the target after the arrow and cuts its last component: "dst/n/s1/b1" has the
        // parent "dst/n/s1".
        const std::string target = plan[i].substr(plan[i].find("-> ") + 3);
        const std::string parent = target.substr(0, target.rfind('/'));
        // The target root already exists, so no operation creates it and there is nothing to look
        // for.
        if (parent == "dst") continue;
        // Dropping the three letters "dst" leaves "/n/s1", from which the exact creation line
        // "create-folder missing src/n/s1 -> dst/n/s1" is rebuilt.
        const std::string create = "create-folder missing src" + parent.substr(3) + " -> " + parent;
        auto at = std::find(plan.begin(), plan.end(), create);
        ASSERT_NE(at, plan.end()) << create;
        EXPECT_LT(at - plan.begin(), static_cast<long>(i)) << plan[i];
    }
}

// One row of the comparison table: a single item on each side, both named "f", and the action and
// reason expected for the pair. The test adds the paths, so the rows leave them out.
struct PriorityCase {
    const char* what;
    uint32_t options;
    TreeEntry source;
    TreeEntry target;
    const char* expected;   // "" for no operation
    const char* then = "";  // a second record for the same item
};

// Adds the table rows to the fixture, so each row runs as a test of its own with fresh folders.
class ComparisonPriority : public FolderAnalysisTest,
                           public testing::WithParamInterface<PriorityCase> {};

// A pair gives one record for its first difference, however many there are; only an attribute
// difference may be followed by a second record, for the access time.
TEST_P(ComparisonPriority, TheFirstDifferenceDecides) {
    const PriorityCase& c = GetParam();
    BuildTree(temp.Path("src"), {c.source});
    BuildTree(temp.Path("dst"), {c.target});
    Lines plan = Plan(Analyse(c.options));
    Lines expected;
    for (const char* record : {c.expected, c.then}) {
        // An empty string ends at its first character, so unused records add nothing and a row
        // with no operation expects an empty plan.
        if (*record) expected.push_back(std::string(record) + " src/f -> dst/f");
    }
    EXPECT_EQ(plan, expected) << c.what;
}

// Nanoseconds, and a whole number of seconds. It therefore lies exactly on a 100 ns tick: T0 + 99
// still falls into the same tick and compares equal, while T0 + 100 is the next one. A base off
// the tick grid would break both of these cases.
constexpr int64_t T0 = 1'600'000'000'000'000'000;
// Rows keep everything equal except what they are about, or leave the rest out of the options. The
// access time row masks out CMP_CREATION_TIME because the two files are made one after the other,
// and their differing birth times would be reported instead. In the first row sizes 2 and 3 and
// the write times all differ, yet only the size is recorded.
INSTANTIATE_TEST_SUITE_P(
    Cases, ComparisonPriority,
    testing::Values(
        PriorityCase{"size and time differ", ALL_COMPARISONS, File("f", "ab").MtimeNs(T0),
                     File("f", "abc").MtimeNs(T0 + 1000), "sync-file size"},
        PriorityCase{"one tick apart", CMP_SIZE | CMP_WRITE_TIME, File("f", "a").MtimeNs(T0),
                     File("f", "b").MtimeNs(T0 + 100), "sync-file write-time"},
        PriorityCase{"below one tick is equal", CMP_WRITE_TIME, File("f", "a").MtimeNs(T0),
                     File("f", "b").MtimeNs(T0 + 99), ""},
        PriorityCase{"time not compared", CMP_SIZE, File("f", "a").MtimeNs(T0),
                     File("f", "b").MtimeNs(T0 + 1000), ""},
        // A mode change leaves the access time as it is: both are planned.
        PriorityCase{"attributes and access time", CMP_ATTRIBUTES | CMP_ACCESS_TIME,
                     File("f", "a").MtimeNs(T0).AtimeNs(T0).Mode(0444),
                     File("f", "a").MtimeNs(T0).AtimeNs(T0 + 1000), "sync-attributes attributes",
                     "sync-time access-time"},
        PriorityCase{"attributes alone when the access time is not compared", CMP_ATTRIBUTES,
                     File("f", "a").MtimeNs(T0).AtimeNs(T0).Mode(0444),
                     File("f", "a").MtimeNs(T0).AtimeNs(T0 + 1000), "sync-attributes attributes"},
        PriorityCase{"access time only", ALL_COMPARISONS & ~CMP_CREATION_TIME,
                     File("f", "a").MtimeNs(T0).AtimeNs(T0),
                     File("f", "a").MtimeNs(T0).AtimeNs(T0 + 1000), "sync-time access-time"},
        PriorityCase{"a mode difference counts", CMP_ATTRIBUTES, File("f").Mode(0644),
                     File("f").Mode(0600), "sync-attributes attributes"},
        PriorityCase{"a file made private counts", CMP_ATTRIBUTES, File("f").Mode(0600),
                     File("f").Mode(0644), "sync-attributes attributes"},
        PriorityCase{"set-id and sticky bits count with the same owner", CMP_ATTRIBUTES,
                     File("f").Mode(06755 | S_ISVTX), File("f").Mode(0755),
                     "sync-attributes attributes"},
        PriorityCase{"modes are not compared without attributes", CMP_SIZE | CMP_WRITE_TIME,
                     File("f").Mode(0600).MtimeNs(T0), File("f").Mode(0644).MtimeNs(T0), ""},
        PriorityCase{"no comparison bits", OPT_DELETE_SURPLUS, File("f", "a").MtimeNs(T0),
                     File("f", "abc").MtimeNs(T0 + 5000).Mode(0444), ""},
        PriorityCase{"a link against a file", CMP_SIZE, Link("f", "abc"), File("f", "abcd"),
                     "sync-file size"},
        // The type always counts: a link is never a file of the same size and times.
        PriorityCase{"a link against a file of its size and times", ALL_COMPARISONS,
                     Link("f", "abc").MtimeNs(T0).AtimeNs(T0),
                     File("f", "xyz").MtimeNs(T0).AtimeNs(T0), "sync-file attributes"},
        PriorityCase{"a file against a link with nothing compared", OPT_DELETE_SURPLUS,
                     File("f", "abc").Mode(0444), Link("f", "xyz"), "sync-file attributes"}),
    [](const testing::TestParamInfo<PriorityCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique within the suite. "one tick apart" becomes "one_tick_apart", so two descriptions
        // must differ in more than their punctuation.
        std::string name = info.param.what;
        for (char& ch : name) {
            // The cast matters: isalnum is undefined for a negative char, which a byte above 127
            // can be.
            if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
        }
        return name;
    });

// An operation carries a copy of the source's listing data, and whoever runs it later relies on
// these values; the test pins what they hold after the comparison has worked on them.
TEST_F(FolderAnalysisTest, RecordsCarryTheSourceEntryAsTheComparisonLeftIt) {
    BuildTree(temp.Path("src"), {File(".a", "x").Mode(0444).MtimeNs(T0).AtimeNs(T0),
                                 File("b", "y").MtimeNs(T0).AtimeNs(T0)});
    // Each pair differs in one respect only: ".a" in its mode, "b" by a single 100 ns tick of
    // access time.
    BuildTree(temp.Path("dst"), {File(".a", "x").MtimeNs(T0).AtimeNs(T0),
                                 File("b", "y").MtimeNs(T0).AtimeNs(T0 + 100)});
    const FileTime recorded = FileTimeFromUnix(1'000'000'000, 0);
    // Gives "b" a recorded creation time far from its real birth time, so the check below can tell
    // which of the two ended up in the record.
    ASSERT_EQ(WriteCreationTime(temp.Path("src/b"), recorded), 0);
    AnalysisOutcome outcome = Analyse(CMP_ATTRIBUTES | CMP_ACCESS_TIME);
    ASSERT_THAT(Plan(outcome), ElementsAre("sync-attributes attributes src/.a -> dst/.a",
                                           "sync-time access-time src/b -> dst/b"));
    // Two bits are set: read-only from mode 0444, and hidden from the leading dot of the name.
    EXPECT_EQ(outcome.operations[0].sourceEntry.attributes, 0x03u);  // masked with 0x27
    EXPECT_EQ(outcome.operations[0].sourceEntry.name, ".a");
    // The recorded time is in the entry although creation times are not among the options of this
    // analysis.
    EXPECT_EQ(outcome.operations[1].sourceEntry.creationTime, recorded);
    // The source's access time, not the target's, which is one tick later. T0 divides into whole
    // seconds, so the fraction is 0.
    EXPECT_EQ(outcome.operations[1].sourceEntry.lastAccessTime,
              FileTimeFromUnix(T0 / 1'000'000'000, 0));
}

// Guards against endless syncing: if the times written to a target did not read back as equal,
// every later analysis would plan the same file again.
TEST_F(FolderAnalysisTest, CreationTimesUseTheRecordedTimeAndASyncedFileIsEqual) {
    BuildTree(temp.Path("src"), {File("f", "x").MtimeNs(T0)});
    BuildTree(temp.Path("dst"), {File("f", "x").MtimeNs(T0)});
    ASSERT_EQ(WriteCreationTime(temp.Path("src/f"), FileTimeFromUnix(1'000'000'000, 0)), 0);
    // The target's birth time is now; the source's recorded time is long ago.
    EXPECT_THAT(Plan(Analyse(ALL_COMPARISONS)),
                ElementsAre("sync-file creation-time src/f -> dst/f"));

    // Setting the target's times as a sync does makes the next analysis find nothing.
    CDiskFile disk;
    FileTime c = 0, a = 0, w = 0;
    // Reads all three times from the source and writes all three to the target. ALL_COMPARISONS
    // looks at each of them, so one left out could still count as a difference.
    ASSERT_TRUE(disk.GetTimes(temp.Path("src/f"), &c, &a, &w));
    ASSERT_TRUE(disk.SetTimes(temp.Path("dst/f"), &c, &a, &w));
    EXPECT_THAT(Plan(Analyse(ALL_COMPARISONS | OPT_DELETE_SURPLUS)), ElementsAre());
}

// Links are copied as links, so their text is what counts; a named pipe is neither copied from the
// source nor deleted from the target.
TEST_F(FolderAnalysisTest, LinksAreNeverFollowedAndSpecialFilesNeverListed) {
    // Gives the link a real folder with content to point to. If it were followed, "secret.txt"
    // would turn up in the plan.
    BuildTree(temp.Path("outside"), {File("secret.txt", "s")});
    // "loop" points to its own folder and "d/up" to its parent, so a walk that followed links
    // would go round in circles.
    BuildTree(temp.Path("src"), {Link("to_outside", "../outside"), Link("loop", "."), Folder("d"),
                                 Link("d/up", "..")});
    // The ordinary file beside the pipe shows that surplus files in this folder are indeed
    // deleted, so the pipe is spared for its type and not because the folder was skipped.
    BuildTree(temp.Path("dst"), {Folder("d"), File("d/pipe_twin")});
    ASSERT_EQ(mkfifo(temp.Path("src/pipe").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo(temp.Path("dst/d/pipe").c_str(), 0644), 0);
    AnalysisOutcome outcome = Analyse(CMP_SIZE | OPT_DELETE_SURPLUS);
    EXPECT_THAT(Plan(outcome), ElementsAre("sync-file missing src/loop -> dst/loop",
                                           "sync-file missing src/to_outside -> dst/to_outside",
                                           "sync-file missing src/d/up -> dst/d/up",
                                           "delete-file missing -> dst/d/pipe_twin"));
    EXPECT_EQ(outcome.operations[1].sourceEntry.attributes, FILE_ATTRIBUTE_REPARSE_POINT);
    // The size of a link is the length of its text, here the 10 characters of "../outside".
    EXPECT_EQ(outcome.operations[1].sourceEntry.size, std::string("../outside").size());
    // The lengths of ".", "../outside" and "..": links count towards the bytes with their text.
    EXPECT_EQ(outcome.byteTotal, 1u + 10 + 2);
}

// The exception to the rule for links: the two roots are resolved, while links found inside them
// are not.
TEST_F(FolderAnalysisTest, RootFoldersThatAreLinksAreFollowed) {
    BuildTree(temp.Path("real_src"), {File("a.txt", "a")});
    BuildTree(temp.Path("real_dst"), {});
    // Made last, in the parent of the real folders, because the link texts are relative to that
    // place.
    BuildTree(temp.Path(), {Link("src", "real_src"), Link("dst", "real_dst")});
    EXPECT_THAT(Plan(Analyse(CMP_SIZE)), ElementsAre("sync-file missing src/a.txt -> dst/a.txt"));
}

// Only the letters A to Z are folded. An operation names each side in its own spelling, so an
// existing target keeps its name instead of gaining a twin in another case.
TEST_F(FolderAnalysisTest, LettersAToZMatchAcrossCaseAndPairsKeepTheirListedNames) {
    // "Photos/Sub/b.jpg" meets "PHOTOS/SUB/B.JPG" with one byte on each side and needs nothing,
    // while "a.jpg" is new and must go into the existing "PHOTOS".
    BuildTree(temp.Path("src"), {File("Readme.TXT", "new text"), File("\xC3\x84.txt", "1"),
                                 File("Photos/a.jpg", "jpg"), File("Photos/Sub/b.jpg", "b")});
    BuildTree(temp.Path("dst"), {File("README.txt", "old"), File("\xC3\xA4.txt", "1"),
                                 File("PHOTOS/SUB/B.JPG", "b")});
    AnalysisOutcome outcome = Analyse(CMP_SIZE | OPT_DELETE_SURPLUS);
    // 'Ä' and 'ä' are different items; the pair folders are reached under their own names.
    EXPECT_THAT(Plan(outcome),
                ElementsAre("sync-file size src/Readme.TXT -> dst/README.txt",
                            "sync-file missing src/\xC3\x84.txt -> dst/\xC3\x84.txt",
                            "delete-file missing -> dst/\xC3\xA4.txt",
                            "sync-file missing src/Photos/a.jpg -> dst/PHOTOS/a.jpg"));
}

// Linux holds 'README' and 'readme' as two files: exact names pair first, a folded key pairs
// only a lone unpaired item on each side, and every other item is of one side only. Within a key
// the items keep byte order of their names.
TEST_F(FolderAnalysisTest, CaseTwinsAreItemsOfTheirOwn) {
    // "a.txt" and "X.txt" pair by exact name, which leaves "A.txt" to be copied and the target's
    // "x.txt" to be deleted. "README" and "readme" are two candidates for the one "ReadMe", so
    // none of them pair: two copies and one deletion. "Dir", "dir" and "DIR" behave alike.
    // "Photos" and "PHOTOS" are alone on their sides and do pair.
    BuildTree(temp.Path("src"),
              {File("a.txt", "lower"), File("A.txt", "upper"), File("b.txt", "b"),
               File("B.txt", "B"), File("X.txt", "x"), File("README", "1"), File("readme", "2"),
               Folder("Dir"), Folder("dir"), File("Photos/p.jpg", "p")});
    BuildTree(temp.Path("dst"), {File("a.txt", "lower"), File("x.txt", "1"), File("X.txt", "x"),
                                 File("ReadMe", "3"), Folder("DIR"), Folder("PHOTOS")});
    AnalysisOutcome outcome = Analyse(CMP_SIZE | OPT_DELETE_SURPLUS);
    EXPECT_THAT(
        Plan(outcome),
        ElementsAre(
            "sync-file missing src/A.txt -> dst/A.txt", "sync-file missing src/B.txt -> dst/B.txt",
            "sync-file missing src/b.txt -> dst/b.txt",
            "sync-file missing src/README -> dst/README",
            "sync-file missing src/readme -> dst/readme", "delete-file missing -> dst/ReadMe",
            "delete-file missing -> dst/x.txt", "create-folder missing src/Dir -> dst/Dir",
            "create-folder missing src/dir -> dst/dir", "delete-folder missing -> dst/DIR",
            "sync-file missing src/Photos/p.jpg -> dst/PHOTOS/p.jpg"));
    for (const std::string& line : outcome.lines) {
        // The bracket of the time stamp is part of the prefix on purpose: the detail line for the
        // deleted folder "DIR" has the same red but goes on with its path, and must not trip this
        // check.
        EXPECT_NE(line.rfind("RGB(255,0,0)[", 0), 0u) << "no item is left out: " << line;
    }
    // Without deletions the target's own twins stay and nothing else changes.
    EXPECT_EQ(Analyse(CMP_SIZE).operations.size(), 8u);
}

// A hidden target item is also protected: "old.tmp" and "CACHE" have no counterpart, yet they are
// not deleted as surplus. Filters match across case and at every depth, and file and folder
// filters apply only to their own kind.
TEST_F(FolderAnalysisTest, FiltersHideItemsOnBothSides) {
    BuildTree(temp.Path("src"), {File("keep.txt"), File("junk.TMP"), File("Cache/x"),
                                 File("a/cache/y"), File("a/z.tmp"), File("cache")});
    BuildTree(temp.Path("dst"), {File("old.tmp"), File("CACHE/w"), Folder("a")});
    EXPECT_THAT(Plan(Analyse(CMP_SIZE | OPT_DELETE_SURPLUS, {"*.tmp"}, {"cache"})),
                ElementsAre("sync-file missing src/cache -> dst/cache",  // a file, not a folder
                            "sync-file missing src/keep.txt -> dst/keep.txt"));
}

// A type swap: the target item in the way is deleted immediately before the operation that takes
// its place, and is never paired by its folded name with an item of its own kind ('P' with 'p').
// "?" stands for one character of a name, however many bytes it takes.
TEST_F(FolderAnalysisTest, AQuestionMarkInAFilterIsOneCharacter) {
    // "报告" and "照片" are two characters each but six bytes, so a match by bytes would let them
    // through. "年度报告" has four characters and must stay, which also shows that a pattern has to
    // cover the whole name.
    BuildTree(temp.Path("src"),
              {File("报告.txt"), File("年度报告.txt"), File("ab.txt"), File("照片/x")});
    EXPECT_THAT(Plan(Analyse(CMP_SIZE, {"??.txt"}, {"??"})),
                ElementsAre("sync-file missing src/年度报告.txt -> dst/年度报告.txt"));
}

TEST_F(FolderAnalysisTest, AnItemFacingOneOfTheOtherKindIsDeletedJustBeforeItIsReplaced) {
    // The source file "p" faces a folder "p", "x" faces a folder, and the folder "y" faces a file.
    // The source folder "P" would match the target's "p" by folded name, but that folder goes to
    // make room for the file, so "P" is planned as new.
    BuildTree(temp.Path("src"),
              {File("p", "file"), File("P/q", "q"), File("x", "file"), File("y/inside", "i")});
    BuildTree(temp.Path("dst"), {File("p/old"), File("x/inside"), File("y", "old")});
    EXPECT_THAT(
        Plan(Analyse(CMP_SIZE | OPT_DELETE_SURPLUS)),
        ElementsAre("delete-folder missing -> dst/p", "sync-file missing src/p -> dst/p",
                    "delete-folder missing -> dst/x", "sync-file missing src/x -> dst/x",
                    "create-folder missing src/P -> dst/P", "sync-file missing src/P/q -> dst/P/q",
                    "delete-file missing -> dst/y", "create-folder missing src/y -> dst/y",
                    "sync-file missing src/y/inside -> dst/y/inside"));
    // Without the delete option the deletions drop out and the other six operations stay in the
    // same order.
    EXPECT_THAT(
        Plan(Analyse(CMP_SIZE)),
        ElementsAre("sync-file missing src/p -> dst/p", "sync-file missing src/x -> dst/x",
                    "create-folder missing src/P -> dst/P", "sync-file missing src/P/q -> dst/P/q",
                    "create-folder missing src/y -> dst/y",
                    "sync-file missing src/y/inside -> dst/y/inside"));
}

// A missing source (an unplugged drive, a task's folder never made) has nothing to copy and
// must cost its target nothing: the analysis plans nothing, whatever the options, and says so in
// a red line before its count, instead of a bare "共有0个目录或文件需要同步".
TEST_F(FolderAnalysisTest, AMissingSourcePlansNothingAndSaysSoInARedLine) {
    BuildTree(temp.Path("dst"), {File("f"), File("d/g"), File(".h")});
    // A snapshot of the target, compared after each round to prove that analysing alone changes
    // nothing there.
    const std::string before = DescribeTree(temp.Path("dst"));
    struct Case {
        bool planOnly;
        uint32_t options;
        const char* told;
    };
    for (const Case& c :
         {Case{false, CMP_SIZE | OPT_DELETE_SURPLUS, "源目录不存在,已新建为空目录,未安排任何操作:"},
          Case{false, ALL_COMPARISONS | OPT_DELETE_SURPLUS,
               "源目录不存在,已新建为空目录,未安排任何操作:"},
          Case{true, ALL_COMPARISONS | OPT_DELETE_SURPLUS, "源目录不存在,未安排任何操作:"}}) {
        SCOPED_TRACE(std::to_string(c.planOnly) + " " + std::to_string(c.options));
        // Needed in every round, because an analysis that is not plan-only has just made the
        // folder anew, and the next round would then find a source.
        RemoveTreeForced(temp.Path("src"));
        SyncEngine engine;
        // Has to be set before the start: it decides whether a missing source folder is made or
        // left missing.
        engine.SetPlanOnly(c.planOnly);
        AnalysisOutcome outcome =
            RunAnalysisOnce({temp.Path("src"), temp.Path("dst"), c.options, {}, {}, 1}, engine);
        ASSERT_TRUE(outcome.started);
        EXPECT_EQ(CDiskFile().GetPathType(temp.Path("src")),
                  c.planOnly ? PATH_MISSING : PATH_FOLDER);
        EXPECT_THAT(Plan(outcome), ElementsAre());
        EXPECT_TRUE(outcome.facts.sourceRootMissing);
        // A missing source also counts as empty, so code that must tell the two apart has to look
        // at sourceRootMissing.
        EXPECT_TRUE(outcome.facts.sourceRootEmpty);
        EXPECT_EQ(outcome.facts.plannedDeletions, 0u);
        EXPECT_EQ(outcome.facts.unreadableFolders, 0u);
        EXPECT_EQ(outcome.endCount, 0u);
        // Both start one past the last line, meaning not found. If the red line is absent, red <
        // count fails; if the count line is absent, the second check fails.
        size_t red = outcome.lines.size(), count = outcome.lines.size();
        for (size_t i = 0; i < outcome.lines.size(); ++i) {
            const std::string& line = outcome.lines[i];
            // Compares only the beginning and the end, since the time between the brackets differs
            // from run to run.
            if (line.starts_with("RGB(255,0,0)[") &&
                line.ends_with("]  " + std::string(c.told) + temp.Path("src"))) {
                red = i;
            }
            if (line.ends_with("共有0个目录或文件需要同步")) count = i;
        }
        EXPECT_LT(red, count) << testing::PrintToString(outcome.lines);
        EXPECT_LT(count, outcome.lines.size());
        EXPECT_EQ(DescribeTree(temp.Path("dst")), before);
    }

    // Once the source is there, the same analysis plans as usual.
    BuildTree(temp.Path("src"), {File("f")});
    AnalysisOutcome outcome = Analyse(CMP_SIZE | OPT_DELETE_SURPLUS);
    EXPECT_FALSE(outcome.facts.sourceRootMissing);
    EXPECT_FALSE(outcome.facts.sourceRootEmpty);
    // "d" with all its content is one deletion and ".h" the other; "f" is on both sides with equal
    // size.
    EXPECT_EQ(outcome.facts.plannedDeletions, 2u);
    for (const std::string& line : outcome.lines)
        EXPECT_EQ(line.find("源目录不存在"), std::string::npos);
}

// An empty plan still runs through the whole protocol, so a window that waits for the end message
// is not left waiting.
TEST_F(FolderAnalysisTest, NothingToDoStillSendsBothMessages) {
    BuildTree(temp.Path("src"), {});
    BuildTree(temp.Path("dst"), {});
    AnalysisOutcome outcome = Analyse(ALL_COMPARISONS | OPT_DELETE_SURPLUS);
    EXPECT_THAT(outcome.messages, ElementsAre(WM_ANALYSIS_DONE, WM_ANALYSIS_END));
    EXPECT_EQ(outcome.byteTotal, 0u);
    EXPECT_EQ(outcome.endCount, 0u);
    // The fixed frame of a log: opening asterisks, start, timing, count and a line of underscores.
    // Other tests count their lines from these five.
    ASSERT_EQ(outcome.lines.size(), 5u) << testing::PrintToString(outcome.lines);
    EXPECT_EQ(outcome.lines[0], "\n" + std::string(50, '*'));
    EXPECT_EQ(Normalise(outcome.lines[1]), "RGB(0,0,0)[T]  开始分析....");
    EXPECT_EQ(Normalise(outcome.lines[2]), "RGB(0,0,0)[T]  分析完成,总耗时<s>毫秒");
    EXPECT_EQ(Normalise(outcome.lines[3]), "RGB(0,0,0)[T]  共有0个目录或文件需要同步");
    EXPECT_EQ(outcome.lines[4], std::string(46, '_'));
}

TEST_F(FolderAnalysisTest, DetailLinesNameEachOperationByteForByte) {
    BuildTree(temp.Path("src"), {File("a.txt", "abc"), Folder("new")});
    BuildTree(temp.Path("dst"), {File("old")});
    AnalysisOutcome outcome = Analyse(CMP_SIZE | OPT_DELETE_SURPLUS);
    const std::string d = temp.Path("dst/");
    // The five lines of the frame, three details and a closing line of underscores.
    ASSERT_EQ(outcome.lines.size(), 9u) << testing::PrintToString(outcome.lines);
    // The count takes in every operation, deletions and new folders included, while the byte total
    // below holds only the 3 bytes of "abc".
    EXPECT_TRUE(outcome.lines[3].ends_with("共有3个目录或文件需要同步"));
    EXPECT_THAT(
        Lines(outcome.lines.begin() + 4, outcome.lines.end()),
        ElementsAre(std::string(46, '_'),
                    "RGB(0,0,255)路径:" + d + "a.txt  比较结果:文件不存在,  需要执行操作:同步文件,",
                    "RGB(255,0,128)路径:" + d + "old  比较结果:文件不存在,  需要执行操作:删除文件,",
                    "RGB(0,255,0)路径:" + d + "new  比较结果:文件不存在,  需要执行操作:创建文件夹,",
                    std::string(46, '_')));
    EXPECT_EQ(outcome.byteTotal, 3u);
    EXPECT_EQ(outcome.endCount, 3u);

    // Without details only the closing line follows the count.
    outcome = Analyse(CMP_SIZE | OPT_DELETE_SURPLUS, {}, {}, 0);
    // The same trees give the frame alone; its fifth line is then the last.
    ASSERT_EQ(outcome.lines.size(), 5u);
    EXPECT_EQ(outcome.lines[4], std::string(46, '_'));
}

// The log window takes its colours and texts from here, so each pair of operation and reason that
// the analysis tests above expect in a plan has its row, checked byte for byte.
TEST(DescribeOperation, TextsAndColoursOfEveryCode) {
    struct Case {
        uint32_t operation, compare;
        const char *colour, *op, *cmp;
    };
    const Case cases[] = {
        {OP_CREATE_FOLDER, CMP_MISSING, "RGB(0,255,0)", "创建文件夹,", "文件不存在,"},
        {OP_DELETE_FOLDER, CMP_MISSING, "RGB(255,0,0)", "删除文件夹,", "文件不存在,"},
        {OP_DELETE_FILE, CMP_MISSING, "RGB(255,0,128)", "删除文件,", "文件不存在,"},
        {OP_SYNC_FILE, CMP_SIZE, "RGB(0,0,255)", "同步文件,", "文件大小不一致,"},
        {OP_SYNC_FILE, CMP_WRITE_TIME, "RGB(0,0,255)", "同步文件,", "修改时间不一致,"},
        {OP_SYNC_FILE, CMP_CREATION_TIME, "RGB(0,0,255)", "同步文件,", "创建时间不一致,"},
        {OP_SYNC_ATTRIBUTES, CMP_ATTRIBUTES, "RGB(128,128,128)", "同步属性,", "文件属性不一致,"},
        {OP_SYNC_TIME, CMP_ACCESS_TIME, "RGB(128,128,128)", "同步时间,", "访问时间不一致,"},
    };
    for (const Case& c : cases) {
        DetailTexts texts = DescribeOperation(c.operation, c.compare);
        // Compares the characters: the colour is a C string, and a plain comparison would only
        // look at the addresses.
        EXPECT_STREQ(texts.colour, c.colour);
        EXPECT_EQ(texts.operation, c.op);
        EXPECT_EQ(texts.comparison, c.cmp);
    }
}

// The flag is shared with the running analysis and read again as lines are written, so clearing it
// takes effect in the middle of a log; the closing line is still written.
TEST_F(FolderAnalysisTest, TurningDetailsOffStopsTheDetailLines) {
    std::vector<TreeEntry> files;
    for (int i = 0; i < 20; ++i)
        files.push_back(File(std::string("f").append(std::to_string(100 + i))));
    BuildTree(temp.Path("src"), files);
    BuildTree(temp.Path("dst"), {});
    SyncEngine engine;
    HeldAnalysisLog log;
    MessageRecorder window;
    SharedFlag details = MakeFlag(1);
    // Lines: 2 start, timing, count, underscores, then details from the 6th line on.
    log.Window().onLine = [&](size_t count) {
        // By the 7th line two details are out, five lines of frame having come first. The log
        // therefore ends at 5 + 2 + 1 = 8 lines instead of the 26 that all 20 files would give.
        if (count == 7) details->store(0);
    };
    ASSERT_TRUE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                     log.Name(), details, {}, {}));
    ASSERT_TRUE(window.WaitFor(WM_ANALYSIS_END));
    Lines lines = log.Window().Lines();
    ASSERT_EQ(lines.size(), 8u) << testing::PrintToString(lines);
    EXPECT_TRUE(lines[6].find("需要执行操作:同步文件,") != std::string::npos);
    EXPECT_EQ(lines[7], std::string(46, '_'));
    EXPECT_EQ(log.Window().Clears(), 1);
}

// One engine runs one analysis at a time, and it still counts as running while its end message is
// handled. A handler that wants another run has to wait until the thread has finished.
TEST_F(FolderAnalysisTest, ARunningAnalysisRefusesAnotherAndSoDoesItsEndHandler) {
    BuildTree(temp.Path("src"), {File("a", "1")});
    BuildTree(temp.Path("dst"), {});
    SyncEngine engine;
    HeldAnalysisLog log;
    MessageRecorder window;
    bool refusedInEnd = false;
    window.OnMessage(WM_ANALYSIS_END, [&](const RecordedMessage&) {
        // Stored rather than asserted inside the handler; the test checks it once the message is
        // known to have arrived.
        refusedInEnd = !engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), 0, window.Target(),
                                             log.Name(), MakeFlag(0), {}, {});
        return 0;
    });
    ASSERT_TRUE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, window.Target(),
                                     log.Name(), MakeFlag(0), {}, {}));
    // A separate recorder for the refused start, so a message sent on its behalf could not be
    // mistaken for one of the accepted run.
    MessageRecorder other;
    EXPECT_TRUE(engine.AnalysisRunning());
    EXPECT_FALSE(engine.StartAnalysis(temp.Path("src"), temp.Path("dst"), CMP_SIZE, other.Target(),
                                      log.Name(), MakeFlag(0), {}, {}));
    ASSERT_TRUE(window.WaitFor(WM_ANALYSIS_END));
    EXPECT_TRUE(refusedInEnd);
    EXPECT_THAT(window.Sequence(), ElementsAre(WM_ANALYSIS_DONE, WM_ANALYSIS_END));
    // Handles whatever may be queued first; otherwise an empty list would prove nothing.
    other.Loop().ProcessPending();
    EXPECT_EQ(other.Messages().size(), 0u);
    // The refused starts have left the result of the accepted run alone: one copy, for "a".
    EXPECT_EQ(engine.Operations().size(), 1u);
    // The end message arrives before the analysis is over, so AnalysisRunning may be checked only
    // after the threads are done.
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    EXPECT_FALSE(engine.AnalysisRunning());
}

// A root that cannot be made is refused with its message for the caller to show: what failed
// in its text as well as in its caption (which a narrow title bar may cut short), then the
// folder and the system's reason; a plan-only analysis tells the same for the folder it could
// not make. The engine itself shows nothing.
TEST_F(FolderAnalysisTest, ARootThatCannotBeMadeIsRefusedWithItsMessage) {
    // A regular file as parent makes creating "file/sub" fail with "Not a directory", whatever
    // rights the test runs with.
    BuildTree(temp.Path(), {File("file")});
    size_t boxes = 0;
    // Counts message boxes in place of showing them. The handler refers to a local variable, so
    // the previous one has to be put back before the test returns; the checks up to there are
    // EXPECT, which do not leave early.
    MessageBoxHandler previous =
        SetMessageBoxHandler([&](void*, const std::string&, const std::string&, unsigned) {
            ++boxes;
            return IDOK;
        });
    const std::string bad = temp.Path("file/sub");
    struct Case {
        std::string source, target;
        StartRefusal refusal;
        const char* caption;
        std::string path;
        const char* reason;
    };
    const Case cases[] = {
        {temp.Path("src"), bad, StartRefusal::TARGET_NOT_MADE, "生成目标路径失败", bad,
         "Not a directory"},
        {bad, temp.Path("dst"), StartRefusal::SOURCE_NOT_MADE, "生成源路径失败", bad,
         "Not a directory"},
        {"relative", temp.Path("dst"), StartRefusal::SOURCE_NOT_MADE, "生成源路径失败", "relative",
         "Invalid argument"},
    };
    for (bool planOnly : {false, true}) {
        for (const Case& c : cases) {
            if (planOnly && c.path == "relative") continue;  // planned as a missing folder
            SCOPED_TRACE(c.path + (planOnly ? " plan only" : ""));
            SyncEngine engine;
            engine.SetPlanOnly(planOnly);
            MessageRecorder window;
            // The result carries everything the caller needs to show: the refusal, the caption,
            // and a text of three parts, namely the caption again, the path, and the reason.
            const StartResult refused = engine.StartAnalysis(c.source, c.target, 0, window.Target(),
                                                             "x", MakeFlag(), {}, {});
            EXPECT_EQ(refused.refusal, c.refusal);
            EXPECT_EQ(refused.caption, c.caption);
            EXPECT_EQ(refused.text, std::string(c.caption) + "\n" + c.path + "\n原因:" + c.reason);
            EXPECT_FALSE(engine.AnalysisRunning());
            window.Loop().ProcessPending();
            EXPECT_EQ(window.Messages().size(), 0u);
        }
    }
    EXPECT_EQ(boxes, 0u);
    SetMessageBoxHandler(previous);
}

// What cannot be read is unknown, not absent. Taking the failed listing for an empty folder would
// delete "locked/a", "only_here" and "sub" on the target, although the source may well hold them.
TEST_F(FolderAnalysisTest, AnUnreadableSourceFolderPlansNoDeletionsBelowItsTarget) {
    // "locked" is named again as a folder to give it mode 0700, which shuts out the other user
    // while its owner can still fill it.
    BuildTree(temp.Path("src"),
              {File("locked/a"), Folder("locked").Mode(0700), File("open/b", "b")});
    BuildTree(temp.Path("dst"), {File("locked/a"), File("locked/only_here"), Folder("locked/sub"),
                                 File("open/b", "b"), File("open/surplus")});
    ASSERT_EQ(chmod(data.Path().c_str(), 0777), 0);  // the child writes its log there
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));  // no thread inside a lock
    const std::string root = temp.Path();
    // Checks made in the child would not count in this process, so it answers with its exit code:
    // 1 for a wrong plan, 2 for wrong facts, 3 for no red line about the folder, 0 for success.
    ChildOutcome child = RunAsOtherUser([&] {
        AnalysisOutcome outcome = RunAnalysisOnce(
            {root + "/src", root + "/dst", CMP_SIZE | OPT_DELETE_SURPLUS, {}, {}, 1});
        Lines plan = Describe(outcome.operations, root);
        // The surplus file in "open" must still be planned: one unreadable folder holds back
        // deletions below its own target and nowhere else.
        if (plan != Lines{"delete-file missing -> dst/open/surplus"}) return 1;
        if (outcome.facts.unreadableFolders != 1 || outcome.facts.plannedDeletions != 1) return 2;
        // The red line has to name both the folder and the system's reason, so a user can tell why
        // that part was left alone.
        const std::string red = "无法读取目录:" + root + "/src/locked/  Permission denied";
        for (const std::string& line : outcome.lines) {
            if (line.rfind("RGB(255,0,0)[", 0) == 0 && line.ends_with(red)) return 0;
        }
        return 3;
    });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0);
}

// The same rule at the top, where a mistake would cost the whole target.
TEST_F(FolderAnalysisTest, AnUnreadableSourceRootPlansNoDeletions) {
    BuildTree(temp.Path("src"), {File("a")});
    // Set with chmod because the root itself is not among the entries given to BuildTree.
    ASSERT_EQ(chmod(temp.Path("src").c_str(), 0700), 0);
    BuildTree(temp.Path("dst"), {File("a"), File("b"), Folder("c")});
    ASSERT_EQ(chmod(data.Path().c_str(), 0777), 0);
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    const std::string root = temp.Path();
    ChildOutcome child = RunAsOtherUser([&] {
        AnalysisOutcome outcome = RunAnalysisOnce(
            {root + "/src", root + "/dst", CMP_SIZE | OPT_DELETE_SURPLUS, {}, {}, 1});
        if (!outcome.operations.empty()) return 1;
        // An unreadable root is reported as empty as well, so sourceRootEmpty alone does not prove
        // that the source has no content; unreadableFolders has to be looked at with it.
        if (outcome.facts.unreadableFolders != 1 || !outcome.facts.sourceRootEmpty) return 2;
        return 0;
    });
    if (child.skipped) GTEST_SKIP() << child.reason;
    EXPECT_EQ(child.exitCode, 0);
}

// A folder far larger than the blocks its listing is held in: every item is paired, compared
// and planned as in a small one, in key order, with the target's own name where only the case
// differs, and a target file in a new folder's way deleted just before it.
TEST_F(FolderAnalysisTest, AHugeFolderIsPlannedItemByItemInKeyOrder) {
    constexpr int COUNT = 10000;  // over two blocks of a listing
    std::vector<TreeEntry> source;
    std::vector<TreeEntry> target;
    std::vector<std::string> expected;
    // Numbers are padded to five digits, so the order of the names is the order of i and the
    // expected plan can be written down while the trees are built.
    auto name = [](const char* form, int i) {
        char text[32];
        std::snprintf(text, sizeof text, form, i);
        return std::string(text);
    };
    // Collected apart, because within a folder the deletions of surplus files follow all the
    // copies.
    std::vector<std::string> deletions;
    for (int i = 0; i < COUNT; ++i) {
        const std::string item = name("n%05d.dat", i);
        source.push_back(File("big/" + item, "same").Mtime(100));
        // The first matching branch wins: 77 is a multiple of 7 and 11 and stays missing on the
        // target, and 143 = 11 * 13 takes the size branch with its name in lower case. All
        // remaining items are equal and must leave no trace in the plan.
        if (i % 7 == 0) {
            expected.push_back("sync-file missing src/big/" + item + " -> dst/big/" + item);
        } else if (i % 11 == 0) {
            target.push_back(File("big/" + item, "other size").Mtime(100));
            expected.push_back("sync-file size src/big/" + item + " -> dst/big/" + item);
        } else if (i % 13 == 0) {
            // The target's spelling in capitals: the pair is found across case, differs by 4
            // against 5 bytes, and must be written back under the capital name.
            const std::string upper = name("N%05d.DAT", i);
            target.push_back(File("big/" + upper, "sized").Mtime(100));
            expected.push_back("sync-file size src/big/" + item + " -> dst/big/" + upper);
        } else {
            target.push_back(File("big/" + item, "same").Mtime(100));
        }
        // Independent of the branches above: these names exist only on the target and, starting
        // with "s", sort behind the "n" files.
        if (i % 17 == 0) {
            target.push_back(File("big/" + name("s%05d", i)));
            deletions.push_back("delete-file missing -> dst/big/" + name("s%05d", i));
        }
    }
    source.push_back(Folder("big/zeta"));
    target.push_back(File("big/zeta", "in the way"));
    BuildTree(temp.Path("src"), source);
    BuildTree(temp.Path("dst"), target);
    expected.insert(expected.end(), deletions.begin(), deletions.end());
    // Not among the deletions before it: the file "zeta" is in the way of a folder, so its
    // deletion belongs directly before that folder's creation.
    expected.push_back("delete-file missing -> dst/big/zeta");
    expected.push_back("create-folder missing src/big/zeta -> dst/big/zeta");

    // Details are off, as the plan itself is checked and thousands of log lines would add nothing.
    AnalysisOutcome outcome = Analyse(CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS, {}, {}, 0);
    EXPECT_EQ(Plan(outcome), expected);
}
