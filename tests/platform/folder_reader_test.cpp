// Reading a folder's entries in batches: every entry once, across several batches, with its
// type; a descriptor that is no folder reports its failure.
#include "platform/folder_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>

#include "tests/support/tree_fixture.h"

TEST(FolderReader, ReadsEveryEntryOnceAcrossBatches) {
    TempFolder temp;
    std::vector<TreeEntry> entries;
    // Names long enough that the entries take several batches.
    for (int i = 0; i < 3000; ++i)
        entries.push_back(File("file-with-a-longish-name-" + std::to_string(i)));
    entries.push_back(Folder("sub"));
    entries.push_back(Link("link", "file-with-a-longish-name-0"));
    BuildTree(temp.Path("f"), entries);
    const int fd = open(temp.Path("f").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FolderReader reader(fd);
    std::map<std::string, unsigned char> seen;
    size_t count = 0;
    unsigned char type = 0;
    int error = -1;
    while (const char* name = reader.Next(type, error)) {
        seen[name] = type;
        ++count;
    }
    close(fd);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(count, seen.size());  // none twice
    EXPECT_EQ(seen.size(), 3000u + 2 + 2);
    EXPECT_EQ(seen.count("."), 1u);
    EXPECT_EQ(seen.count(".."), 1u);
    EXPECT_EQ(seen.count("file-with-a-longish-name-2999"), 1u);
    // Where the file system names the types, they are the items' own.
    if (seen["sub"] != DT_UNKNOWN) {
        EXPECT_EQ(seen["sub"], DT_DIR);
        EXPECT_EQ(seen["link"], DT_LNK);
        EXPECT_EQ(seen["file-with-a-longish-name-7"], DT_REG);
    }
}

TEST(FolderReader, ADescriptorThatIsNoFolderReportsItsFailure) {
    TempFolder temp;
    BuildTree(temp.Path(), {File("plain", "x")});
    const int fd = open(temp.Path("plain").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    FolderReader reader(fd);
    unsigned char type = 0;
    int error = 0;
    EXPECT_EQ(reader.Next(type, error), nullptr);
    EXPECT_EQ(error, ENOTDIR);
    close(fd);
}
