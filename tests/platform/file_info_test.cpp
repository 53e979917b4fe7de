// File metadata: time conversion, derived attributes, entry records and recorded creation times.
#include "platform/file_info.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/tree_fixture.h"

TEST(FileTime, ConvertsBothWaysAtHundredNanosecondPrecision) {
    EXPECT_EQ(FileTimeFromUnix(0, 0), 116'444'736'000'000'000ULL);
    // One second is 10,000,000 units of 100 ns, and 999,999,999 ns are cut to 9,999,999 units,
    // which makes 19,999,999 above the value for 1970.
    EXPECT_EQ(FileTimeFromUnix(1, 999'999'999), 116'444'736'019'999'999ULL);
    timespec t = TimespecFromFileTime(116'444'736'019'999'999ULL);
    EXPECT_EQ(t.tv_sec, 1);
    EXPECT_EQ(t.tv_nsec, 999'999'900);
    t = TimespecFromFileTime(116'444'735'999'999'999ULL);  // 100 ns before 1970
    // Times before 1970 round the seconds down, since tv_nsec may not be negative: -1 s plus
    // 999,999,900 ns is -100 ns.
    EXPECT_EQ(t.tv_sec, -1);
    EXPECT_EQ(t.tv_nsec, 999'999'900);
    EXPECT_EQ(FileTimeFromUnix(-1, 999'999'900), 116'444'735'999'999'999ULL);
}

struct AttributeCase {
    mode_t mode;
    const char* name;
    uint32_t attributes;
};

class DeriveAttributesTable : public testing::TestWithParam<AttributeCase> {};

TEST_P(DeriveAttributesTable, FollowsModeAndName) {
    const AttributeCase& c = GetParam();
    // The mode and the name are all that is passed in, so the cases need no files on disk.
    EXPECT_EQ(DeriveAttributes(c.mode, c.name), c.attributes)
        << std::oct << c.mode << " " << c.name;
}

// The values combine as bits: 0x01 for a missing owner write bit, 0x02 for a leading dot, 0x10 for
// a folder and 0x400 for a link. A read-only folder named ".d" gets 0x10 + 0x02 + 0x01 = 0x13. A
// plain file with none of these gets 0x80.
INSTANTIATE_TEST_SUITE_P(
    Modes, DeriveAttributesTable,
    testing::Values(
        AttributeCase{S_IFREG | 0644, "a", 0x80}, AttributeCase{S_IFREG | 0444, "a", 0x01},
        AttributeCase{S_IFREG | 0466, "a", 0x01},  // only the owner's bit counts
        AttributeCase{S_IFREG | 0644, ".a", 0x02}, AttributeCase{S_IFREG | 0400, ".a", 0x03},
        AttributeCase{S_IFDIR | 0755, "d", 0x10}, AttributeCase{S_IFDIR | 0555, ".d", 0x13},
        AttributeCase{S_IFLNK | 0777, "l", 0x400}, AttributeCase{S_IFLNK | 0777, ".l", 0x402}));

TEST(StatEntryAt, DescribesFilesFoldersAndLinksWithoutFollowing) {
    TempFolder temp;
    // The file's time ends in 789 ns, of which units of 100 ns can keep only 700.
    BuildTree(temp.Path(), {File("f.txt", "12345").MtimeNs(1'600'000'000'123'456'789), Folder("d"),
                            Link("l", "f.txt").Mtime(1'500'000'000)});
    int dir = open(temp.Path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    FindData data;
    ItemKind kind;
    ASSERT_EQ(StatEntryAt(dir, "f.txt", data, kind), 0);
    EXPECT_EQ(kind, ItemKind::File);
    EXPECT_EQ(data.size, 5u);
    EXPECT_EQ(data.attributes, 0x80u);
    EXPECT_EQ(data.lastWriteTime, FileTimeFromUnix(1'600'000'000, 123'456'700));
    ASSERT_EQ(StatEntryAt(dir, "l", data, kind), 0);
    // The file's content and the link's target are both five bytes long, so the size cannot tell
    // them apart. The kind, the attributes and the time show that the link was not followed.
    EXPECT_EQ(kind, ItemKind::Link);
    EXPECT_EQ(data.size, 5u);  // the length of "f.txt"
    EXPECT_EQ(data.attributes, 0x400u);
    EXPECT_EQ(data.lastWriteTime, FileTimeFromUnix(1'500'000'000, 0));
    EXPECT_EQ(data.creationTime, 0u);  // a link's creation time is never known
    ASSERT_EQ(StatEntryAt(dir, "d", data, kind), 0);
    EXPECT_EQ(kind, ItemKind::Folder);
    EXPECT_EQ(data.attributes, 0x10u);
    // The record is reused between the calls, so this also shows that the 5 from the link was
    // overwritten.
    EXPECT_EQ(data.size, 0u);
    // Failure comes back as the errno value itself.
    EXPECT_EQ(StatEntryAt(dir, "missing", data, kind), ENOENT);
    // A named pipe is neither file, folder nor link.
    ASSERT_EQ(mkfifo((temp.Path("p")).c_str(), 0644), 0);
    ASSERT_EQ(StatEntryAt(dir, "p", data, kind), 0);
    EXPECT_EQ(kind, ItemKind::Special);
    close(dir);
}

TEST(CreationTime, RecordedTimeIsPreferredToTheBirthTime) {
    TempFolder temp;
    BuildTree(temp.Path(), {File("f", "x")});
    const std::string path = temp.Path("f");
    const FileTime birth = 130'000'000'000'000'000ULL;
    EXPECT_EQ(ResolveCreationTime(path, birth), birth);  // nothing recorded yet
    // Differs from the birth time and ends in 1, so a rounded value would be noticed as well.
    ASSERT_EQ(WriteCreationTime(path, 125'000'000'000'000'001ULL), 0);
    bool recordable = false;
    EXPECT_EQ(ResolveCreationTime(path, birth, &recordable), 125'000'000'000'000'001ULL);
    EXPECT_TRUE(recordable);
    int fd = open(path.c_str(), O_RDONLY);
    EXPECT_EQ(ReadRecordedCreationTimeFd(fd), 125'000'000'000'000'001ULL);
    // A descriptor opened only for reading is enough to record a time, and the new value replaces
    // the earlier one.
    EXPECT_EQ(WriteCreationTimeFd(fd, 7), 0);
    EXPECT_EQ(ResolveCreationTimeFd(fd, birth), 7u);
    close(fd);
}

TEST(CreationTime, ALinkCannotRecordOne) {
    TempFolder temp;
    BuildTree(temp.Path(), {File("f", "x"), Link("l", "f")});
    EXPECT_EQ(WriteCreationTime(temp.Path("l"), 5), EPERM);
    // With nothing recorded, the birth time passed in is returned, here 0.
    EXPECT_EQ(ResolveCreationTime(temp.Path("l"), 0), 0u);
    // Had the write followed the link, this would give 5.
    EXPECT_EQ(ResolveCreationTime(temp.Path("f"), 9), 9u);  // the link's target is untouched
}

TEST(ReadLinkTarget, ReadsLongTargetsWhole) {
    TempFolder temp;
    // Nothing of that name exists; a link can be read without its target.
    const std::string target(1000, 'x');
    BuildTree(temp.Path(), {Link("l", target)});
    std::string read;
    ASSERT_EQ(ReadLinkTarget(AT_FDCWD, temp.Path("l").c_str(), read), 0);
    EXPECT_EQ(read, target);
}

TEST(BaseName, IsTheLastComponent) {
    EXPECT_EQ(BaseName("/a/b.txt"), "b.txt");
    // A slash at the end does not count as an empty last component.
    EXPECT_EQ(BaseName("/a/b/"), "b");
    EXPECT_EQ(BaseName("b"), "b");
    EXPECT_EQ(BaseName("/"), "");  // the root has no name
}
