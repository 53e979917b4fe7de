// Temporary files of interrupted copies: their names, and which of them a later sync removes.
#include "engine/copy_leftover.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "engine/disk_file.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

TEST(CopyLeftoverName, OnlyThePrefixWithTwelveLettersOrDigitsLooksLikeALeftover) {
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
        EXPECT_EQ(LooksLikeCopyLeftover(c.name), c.leftover) << c.name;
    }
}

// The check characters tell the names a copy made from every other name of the form: each
// made name passes, and a name with any one character changed does not.
TEST(CopyLeftoverName, OnlyNamesThatACopyMadePassTheCheck) {
    for (int i = 0; i < 100; ++i) {
        const std::string name = MakeCopyLeftoverName();
        EXPECT_TRUE(LooksLikeCopyLeftover(name)) << name;
        ASSERT_TRUE(IsCopyLeftover(name)) << name;
        for (size_t at = COPY_LEFTOVER_PREFIX.size(); at < name.size(); ++at) {
            std::string changed = name;
            changed[at] = changed[at] == 'x' ? 'y' : 'x';
            EXPECT_FALSE(IsCopyLeftover(changed)) << changed;
        }
    }
    for (const char* name : {".twinfold-tmp-AAAAAAAAAAAA", ".twinfold-tmp-000000000000",
                             ".twinfold-tmp-q3ZtF0aXk9Lm", ".twinfold-tmp-q3ZtF0aXk9L"}) {
        EXPECT_FALSE(IsCopyLeftover(name)) << name;
    }
}

class CopyLeftoverTest : public testing::Test {
protected:
    // A leftover as a killed copy leaves it: a temporary file that no process holds.
    std::string PlantLeftover(const std::string& folder) {
        std::string path;
        const int fd = CreateCopyTemp(folder, path);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        return path;
    }

    TempDataFolder data;
    TempFolder temp;
};

// A stale leftover is a name a copy made, on a regular file that no copy holds (or a link left
// alone for a minute). A user's items under names of the same form stay, and so does whatever
// is not a file under a name a copy could have made.
TEST_F(CopyLeftoverTest, OnlyLeftoversOfNoRunningCopyAreRemoved) {
    const std::string madeName = MakeCopyLeftoverName();
    const std::string madeFolder = MakeCopyLeftoverName();
    BuildTree(temp.Path(), {File("dst/user.txt", "u"), File("dst/.twinfold-tmp-short", "u"),
                            File("dst/.twinfold-tmp-AAAAAAAAAAAA", "the user's"),
                            Folder("dst/" + madeFolder), Folder("dst/sub")});
    ASSERT_EQ(mkfifo(temp.Path("dst/" + madeName).c_str(), 0600), 0);
    const std::string staleBelow = PlantLeftover(temp.Path("dst/sub"));
    std::string running;
    int fd = CreateCopyTemp(temp.Path("dst"), running);
    ASSERT_GE(fd, 0);
    const std::string stale = PlantLeftover(temp.Path("dst"));

    EXPECT_EQ(RemoveStaleLeftovers(temp.Path("dst")), 1u);
    EXPECT_TRUE(PathExists(running));
    EXPECT_FALSE(PathExists(stale));
    EXPECT_TRUE(PathExists(staleBelow));  // not below
    EXPECT_TRUE(PathExists(temp.Path("dst/user.txt")));
    EXPECT_TRUE(PathExists(temp.Path("dst/.twinfold-tmp-short")));

    EXPECT_EQ(RemoveStaleLeftoversBelow(temp.Path("dst")), 1u);
    EXPECT_FALSE(PathExists(staleBelow));
    close(fd);
    EXPECT_EQ(RemoveStaleLeftovers(temp.Path("dst")), 1u);
    EXPECT_FALSE(PathExists(running));
    EXPECT_EQ(ReadFileText(temp.Path("dst/.twinfold-tmp-AAAAAAAAAAAA")), "the user's");
    EXPECT_TRUE(PathExists(temp.Path("dst/" + madeName)));  // a pipe, never opened
    EXPECT_TRUE(PathExists(temp.Path("dst/" + madeFolder)));
}

// The copies' own temporary files are skipped and counted; any other item under a name of
// their form is skipped too, and named.
TEST_F(CopyLeftoverTest, ListingsNeverShowLeftoversAndNameTheUsersItemsOfTheirForm) {
    BuildTree(temp.Path(), {File("dst/user.txt", "u"), File("dst/.twinfold-tmp-AAAAAAAAAAAA", "x"),
                            File("dst/sub/.twinfold-tmp-BBBBBBBBBBBB", "x"),
                            File("dst/sub/.twinfold-tmp-skipped1", "x")});
    PlantLeftover(temp.Path("dst"));
    PlantLeftover(temp.Path("dst/sub"));
    CDiskFile disk;
    EntryQueue entries;
    ListStatus status;
    ASSERT_TRUE(disk.ListTree(temp.Dir("dst"), entries, {}, {}, &status));
    std::vector<std::string> names;
    for (const FileEntry& e : entries) names.push_back(e.data.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".twinfold-tmp-skipped1", "sub", "user.txt"}));
    EXPECT_TRUE(status.leftovers);
    EXPECT_EQ(status.reservedNames,
              (std::vector<std::string>{temp.Path("dst/.twinfold-tmp-AAAAAAAAAAAA"),
                                        temp.Path("dst/sub/.twinfold-tmp-BBBBBBBBBBBB")}));
    // Filtered out, an item is not named either.
    ListStatus filtered;
    entries.clear();
    ASSERT_TRUE(disk.ListFolder(temp.Dir("dst"), entries, {".twinfold-tmp-*"}, {}, &filtered));
    EXPECT_EQ(filtered.reservedNames, std::vector<std::string>{});
}

}  // namespace
