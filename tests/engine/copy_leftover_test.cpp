// Temporary files of interrupted copies: their names, and which of them a later sync removes.
#include "engine/copy_leftover.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/disk_file.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

TEST(CopyLeftoverName, OnlyThePrefixWithTwelveLettersOrDigitsIsALeftover) {
    struct Case {
        const char* name;
        bool leftover;
    };
    for (const Case& c :
         {Case{".twinfold-tmp-q3ZtF0aXk9Lm", true}, Case{".twinfold-tmp-000000000000", true},
          Case{".twinfold-tmp-q3ZtF0aXk9L", false},    // 11
          Case{".twinfold-tmp-q3ZtF0aXk9Lmn", false},  // 13
          Case{".twinfold-tmp-q3ZtF0aXk-Lm", false},   // not a letter
          Case{"twinfold-tmp-q3ZtF0aXk9Lmx", false},   // no dot
          Case{".Twinfold-tmp-q3ZtF0aXk9Lm", false},   // case matters
          Case{"", false}}) {
        EXPECT_EQ(IsCopyLeftover(c.name), c.leftover) << c.name;
    }
    for (int i = 0; i < 100; ++i) EXPECT_TRUE(IsCopyLeftover(MakeCopyLeftoverName()));
}

class CopyLeftoverTest : public testing::Test {
protected:
    TempDataFolder data;
    TempFolder temp;
};

TEST_F(CopyLeftoverTest, OnlyLeftoversOfNoRunningCopyAreRemoved) {
    BuildTree(temp.Path(), {File("dst/user.txt", "u"), File("dst/.twinfold-tmp-short", "u"),
                            File("dst/sub/.twinfold-tmp-AAAAAAAAAAAA", "stale")});
    std::string running;
    int fd = CreateCopyTemp(temp.Path("dst"), running);
    ASSERT_GE(fd, 0);
    std::string stale;
    int staleFd = CreateCopyTemp(temp.Path("dst"), stale);
    ASSERT_GE(staleFd, 0);
    close(staleFd);  // as if its process had died

    EXPECT_EQ(RemoveStaleLeftovers(temp.Path("dst")), 1u);
    EXPECT_TRUE(PathExists(running));
    EXPECT_FALSE(PathExists(stale));
    EXPECT_TRUE(PathExists(temp.Path("dst/sub/.twinfold-tmp-AAAAAAAAAAAA")));  // not below
    EXPECT_TRUE(PathExists(temp.Path("dst/user.txt")));
    EXPECT_TRUE(PathExists(temp.Path("dst/.twinfold-tmp-short")));

    EXPECT_EQ(RemoveStaleLeftoversBelow(temp.Path("dst")), 1u);
    EXPECT_FALSE(PathExists(temp.Path("dst/sub/.twinfold-tmp-AAAAAAAAAAAA")));
    close(fd);
    EXPECT_EQ(RemoveStaleLeftovers(temp.Path("dst")), 1u);
    EXPECT_FALSE(PathExists(running));
}

TEST_F(CopyLeftoverTest, ListingsNeverShowLeftovers) {
    BuildTree(temp.Path(), {File("dst/user.txt", "u"), File("dst/.twinfold-tmp-AAAAAAAAAAAA", "x"),
                            File("dst/sub/.twinfold-tmp-BBBBBBBBBBBB", "x")});
    CDiskFile disk;
    EntryQueue entries;
    ASSERT_TRUE(disk.ListTree(temp.Dir("dst"), entries, {}, {}));
    std::vector<std::string> names;
    for (const FileEntry& e : entries) names.push_back(e.data.name);
    EXPECT_EQ(names.size(), 2u);
    for (const std::string& name : names) EXPECT_FALSE(IsCopyLeftover(name)) << name;
}

}  // namespace
