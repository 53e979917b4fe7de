// The fixture itself: a described tree reads back as described, and the diff names what differs.
#include "tests/support/tree_fixture.h"

#include <gtest/gtest.h>

// The entries are given out of order to show the sorting. Folder "a" is described before "a/x" is
// written into it, so its time survives only because folder times are applied last. The FILETIME
// is one tick past 1970 and reads back as 100 ns.
TEST(TreeFixture, BuildsTheDescribedTreeAndListsItSorted) {
    TempFolder temp;
    BuildTree(temp.Path("t"), {
                                  File("b.txt", "hello").Mtime(1'700'000'000).Mode(0444),
                                  Folder("a").Mode(0700).Mtime(1'600'000'000),
                                  File("a/x", "").MtimeFileTime(116'444'736'000'000'001ULL),
                                  Link("l", "b.txt").MtimeNs(1'650'000'000'000'000'123),
                              });
    EXPECT_EQ(DescribeTree(temp.Path("t"), {.folderMtime = true}),
              "d a mode=0700 mtime=1600000000.000000000\n"
              "f a/x size=0 hash=cbf29ce484222325 mode=0644 mtime=0.000000100\n"
              "f b.txt size=5 hash=a430d84680aabd0b mode=0444 mtime=1700000000.000000000\n"
              "l l -> b.txt mtime=1650000000.000000123\n");
}

TEST(TreeFixture, DiffNamesEveryDifferenceAndIsEmptyForEqualTrees) {
    TempFolder temp;
    const auto description = {File("same", "1").Mtime(100), File("d/changed", "abc").Mtime(100),
                              File("gone", "x").Mtime(100)};
    BuildTree(temp.Path("left"), description);
    BuildTree(temp.Path("copy"), description);
    EXPECT_EQ(DiffTrees(temp.Path("left"), temp.Path("copy")), "");

    // Against "left" this tree changes the mode alone of one file, changes size, content and time
    // of another, lacks "gone" and adds a link.
    BuildTree(temp.Path("right"),
              {File("same", "1").Mtime(100).Mode(0600), File("d/changed", "abcd").Mtime(200),
               Link("new", "same").Mtime(5)});
    // Lines come in path order whatever their kind. Folder "d" is absent because folder times are
    // not compared by default.
    EXPECT_EQ(DiffTrees(temp.Path("left"), temp.Path("right")),
              "differs: d/changed:  size 3 != 4  content differs  mtime 100.000000000 != "
              "200.000000000\n"
              "only in left:  f gone size=1 hash=af63f54c86021707 mode=0644 mtime=100.000000000\n"
              "only in right: l new -> same mtime=5.000000000\n"
              "differs: same:  mode 0644 != 0600\n");
    EXPECT_EQ(DiffTrees(temp.Path("left"), temp.Path("copy"), {.mode = false}), "");
}

TEST(TreeFixture, TempFolderRemovesReadOnlyContents) {
    std::string path;
    {
        TempFolder temp;
        path = temp.Path();
        // The folder's 0500 is applied after "sub/f" is written. An ordinary user cannot delete
        // from such a folder, so cleanup has to restore the write bit first.
        BuildTree(temp.Path("ro"), {File("sub/f", "x").Mode(0400), Folder("sub").Mode(0500)});
        ASSERT_TRUE(PathExists(temp.Path("ro/sub/f")));
    }
    EXPECT_FALSE(PathExists(path));
}
