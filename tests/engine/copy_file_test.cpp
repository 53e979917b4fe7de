// The copy routine on real files: chunk messages, what the target holds afterwards, links and
// special files, and one diagnostic record per failure.
#include "engine/copy_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "engine/copy_chunks.h"
#include "platform/file_info.h"
#include "tests/engine/copy_test_support.h"
#include "tests/support/as_other_user.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

constexpr const char* RECORD_HEAD = "level:信息 datetime:";
constexpr size_t TIME_LENGTH = 23;

class CopyFileTest : public testing::Test {
protected:
    void SetUp() override { ReleaseCopyLog(); }  // this test's data folder gets the log
    void TearDown() override {
        ReleaseCopyLog();
        SetChunkTransfer(ChunkTransfer::Kernel);
    }

    bool Copy(const std::string& from, const std::string& to,
              const std::atomic<bool>* stop = nullptr) {
        return CopyFileWithProgress(temp.Path(from), temp.Path(to), window, stop);
    }

    // The records written so far, each without its time stamp: "  源文件:...-372 Content:...".
    std::vector<std::string> Records() {
        std::vector<std::string> records;
        for (const std::string& line : CopyLogLines()) {
            const std::string head = RECORD_HEAD;
            if (line.compare(0, head.size(), head) != 0 ||
                line.size() < head.size() + TIME_LENGTH) {
                records.push_back("malformed: " + line);
            } else {
                records.push_back(line.substr(head.size() + TIME_LENGTH));
            }
        }
        return records;
    }
    static std::string Record(int number, const std::string& content) {
        return "  源文件:engine/copy_file.cpp-" + std::to_string(number) + " Content:" + content;
    }

    // Lets a child at uid 65534 write its records into this test's data folder.
    void OpenDataFolderToAll() {
        chmod(data.Path().c_str(), 0777);
        const std::string logFolder = data.Path() + "/log";
        mkdir(logFolder.c_str(), 0777);
        chmod(logFolder.c_str(), 0777);
        unlink((logFolder + "/copyfile.log").c_str());  // the child creates its own
    }

    TempDataFolder data;
    TempFolder temp;
    std::shared_ptr<DirectTarget> window = std::make_shared<DirectTarget>();
};

struct ChunkCase {
    size_t size;
    std::vector<WPARAM> posts;
};

class ChunkMessages : public CopyFileTest,
                      public testing::WithParamInterface<std::tuple<ChunkTransfer, ChunkCase>> {};

TEST_P(ChunkMessages, OnePostPerChunkWithTheBytesWritten) {
    const auto& [transfer, chunkCase] = GetParam();
    SetChunkTransfer(transfer);
    const std::string content = Pattern(chunkCase.size);
    BuildTree(temp.Path(), {File("src/a", content), File("dst/a", "old and longer than 0")});
    ASSERT_TRUE(Copy("src/a", "dst/a"));
    EXPECT_EQ(window->Posts(), chunkCase.posts);
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), content);
    EXPECT_TRUE(Records().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, ChunkMessages,
    testing::Combine(testing::Values(ChunkTransfer::Kernel, ChunkTransfer::ReadWrite),
                     testing::Values(ChunkCase{0, {0}}, ChunkCase{100, {100}},
                                     ChunkCase{65536, {65536, 0}}, ChunkCase{65537, {65536, 1}},
                                     ChunkCase{3 * 65536 + 5, {65536, 65536, 65536, 5}})),
    [](const auto& info) {
        return std::string(std::get<0>(info.param) == ChunkTransfer::Kernel ? "Kernel"
                                                                            : "ReadWrite") +
               "_" + std::to_string(std::get<1>(info.param).size);
    });

TEST_F(CopyFileTest, ALongerTargetIsCutToTheSource) {
    BuildTree(temp.Path(), {File("src/a", "short"), File("dst/a", Pattern(200000))});
    ASSERT_TRUE(Copy("src/a", "dst/a"));
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), "short");
}

TEST_F(CopyFileTest, AReadOnlyTargetIsReplacedAndTakesTheSourceMode) {
    struct Case {
        mode_t source;
        mode_t expected;
    };
    for (const Case& c : {Case{0640, 0640}, Case{0444, 0444}, Case{04755, 04755}}) {
        SCOPED_TRACE(c.source);
        RemoveTreeForced(temp.Path("t"));
        BuildTree(temp.Path("t"),
                  {File("src/a", "new").Mode(c.source), File("dst/a", "old").Mode(0444)});
        ASSERT_TRUE(Copy("t/src/a", "t/dst/a"));
        EXPECT_EQ(ReadFileText(temp.Path("t/dst/a")), "new");
        EXPECT_EQ(ModeOf(temp.Path("t/dst/a")), static_cast<int>(c.expected));
    }
}

TEST_F(CopyFileTest, TheCopyCarriesTimesUserAttributesAndTheCreationTime) {
    const int64_t mtime = 1'600'000'000'123'456'789;
    const int64_t atime = 1'650'000'000'987'654'321;
    BuildTree(temp.Path(), {File("src/a", "x").MtimeNs(mtime).AtimeNs(atime),
                            File("src/b", "y").MtimeNs(mtime), File("dst/b", "old")});
    const std::string a = temp.Path("src/a");
    ASSERT_EQ(setxattr(a.c_str(), "user.colour", "blue", 4, 0), 0);
    ASSERT_EQ(WriteCreationTime(a, 130'000'000'000'000'000ULL), 0);
    const std::string oldB = temp.Path("dst/b");
    ASSERT_EQ(setxattr(oldB.c_str(), "user.stale", "1", 1, 0), 0);

    ASSERT_TRUE(Copy("src/a", "dst/a"));
    ASSERT_TRUE(Copy("src/b", "dst/b"));

    struct stat st {};
    ASSERT_EQ(lstat(temp.Path("dst/a").c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, mtime);
    EXPECT_EQ(st.st_atim.tv_sec * 1'000'000'000LL + st.st_atim.tv_nsec, atime);
    char value[16] = {};
    EXPECT_EQ(getxattr(temp.Path("dst/a").c_str(), "user.colour", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
    EXPECT_EQ(ResolveCreationTime(temp.Path("dst/a"), 0), 130'000'000'000'000'000ULL);

    // Without a recorded creation time the source's birth time is recorded on the copy; the
    // old target's attributes are gone with it.
    FindData source;
    ItemKind kind;
    ASSERT_EQ(StatPath(temp.Path("src/b"), source, kind), 0);
    EXPECT_EQ(ResolveCreationTime(temp.Path("dst/b"), 0),
              ResolveCreationTime(temp.Path("src/b"), source.creationTime));
    EXPECT_LT(getxattr(temp.Path("dst/b").c_str(), "user.stale", value, sizeof value), 0);
    EXPECT_EQ(MtimeNsOf(temp.Path("dst/b")), mtime);
}

// A list of names and a value longer than what one short read takes are carried whole, as
// short ones are.
TEST_F(CopyFileTest, UserAttributesOfAnyLengthAreCarriedWhole) {
    struct Case {
        const char* name;
        int count;
        size_t valueSize;
    };
    const Case cases[] = {
        {"one short", 1, 4}, {"many names", 24, 8}, {"a long value", 1, 1500}, {"none", 0, 0}};
    BuildTree(temp.Path(), {Folder("dst")});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string source = temp.Path(std::string("src/") + c.name);
        const std::string copy = temp.Path(std::string("dst/") + c.name);
        BuildTree(temp.Path(), {File(std::string("src/") + c.name, "x")});
        std::vector<std::pair<std::string, std::string>> attributes;
        for (int i = 0; i < c.count; ++i) {
            attributes.emplace_back("user.attribute-number-" + std::to_string(i),
                                    std::string(c.valueSize, static_cast<char>('a' + i % 26)));
            const auto& [name, value] = attributes.back();
            ASSERT_EQ(setxattr(source.c_str(), name.c_str(), value.data(), value.size(), 0), 0);
        }
        ASSERT_TRUE(Copy(std::string("src/") + c.name, std::string("dst/") + c.name));
        std::string names(4096, '\0');
        const ssize_t length = listxattr(copy.c_str(), names.data(), names.size());
        ASSERT_GE(length, 0);
        int userNames = 0;
        for (size_t at = 0; at < static_cast<size_t>(length); at += std::strlen(&names[at]) + 1) {
            userNames += names.compare(at, 5, "user.") == 0 &&
                         names.compare(at, std::strlen(CREATION_TIME_XATTR) + 1,
                                       std::string(CREATION_TIME_XATTR) + '\0') != 0;
        }
        EXPECT_EQ(userNames, c.count);
        for (const auto& [name, value] : attributes) {
            std::string read(4096, '\0');
            const ssize_t got = getxattr(copy.c_str(), name.c_str(), read.data(), read.size());
            ASSERT_GE(got, 0) << name;
            read.resize(static_cast<size_t>(got));
            EXPECT_EQ(read, value) << name;
        }
    }
}

// Whatever owner, group and mode the new file is given where it starts (the process's own, the
// group of a folder that hands its group down, the mode cut by the umask), the copy ends with
// the source's, set-id bits included where the owner came along; as a new target and over an
// old one alike.
TEST_F(CopyFileTest, TheCopyEndsWithTheSourcesOwnerAndModeWhereverItStarts) {
    if (geteuid() != 0) GTEST_SKIP() << "giving files away needs root";
    struct Case {
        const char* what;
        uid_t owner;
        gid_t group;
        mode_t mode;
        gid_t folderGroup;  // with the set-group-ID bit on the target folder when not 0
    };
    const Case cases[] = {
        {"the process's own file", 0, 0, 0640, 0},
        {"another user's set-id program", OTHER_USER_ID, OTHER_USER_ID, 06755, 0},
        {"a file of the process's group in a folder handing down another", 0, 0, 0644,
         OTHER_USER_ID},
        {"a mode that the umask cuts", 0, 0, 0666, 0},
        {"a read-only file", 0, 0, 0444, 0},
    };
    const mode_t umaskBefore = umask(022);
    for (const Case& c : cases) {
        for (const bool oldTarget : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (oldTarget ? ", over an old target" : ""));
            RemoveTreeForced(temp.Path("t"));
            BuildTree(temp.Path("t"), {File("src/a", "new"), Folder("dst")});
            if (oldTarget) BuildTree(temp.Path("t"), {File("dst/a", "old").Mode(0600)});
            const std::string source = temp.Path("t/src/a");
            ASSERT_EQ(chown(source.c_str(), c.owner, c.group), 0);
            ASSERT_EQ(chmod(source.c_str(), c.mode), 0);
            if (c.folderGroup != 0) {
                const std::string folder = temp.Path("t/dst");
                ASSERT_EQ(chown(folder.c_str(), 0, c.folderGroup), 0);
                ASSERT_EQ(chmod(folder.c_str(), 02755), 0);
            }
            ASSERT_TRUE(Copy("t/src/a", "t/dst/a"));
            struct stat st {};
            ASSERT_EQ(lstat(temp.Path("t/dst/a").c_str(), &st), 0);
            EXPECT_EQ(st.st_uid, c.owner);
            EXPECT_EQ(st.st_gid, c.group);
            EXPECT_EQ(st.st_mode & 07777, c.mode);
            EXPECT_EQ(ReadFileText(temp.Path("t/dst/a")), "new");
        }
    }
    umask(umaskBefore);
}

// A user who does not own the source reads it without O_NOATIME, which may move its access
// time: the copy takes the access time that the source has once it has been read.
TEST_F(CopyFileTest, ACopyOfAnotherUsersFileTakesTheAccessTimeTheReadLeft) {
    const int64_t old = 1'500'000'000'000'000'000;
    BuildTree(temp.Path(), {File("src/a", "x").Mode(0644).AtimeNs(old), Folder("dst")});
    ASSERT_EQ(chown(temp.Path("dst").c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
    OpenDataFolderToAll();
    ChildOutcome outcome = RunAsOtherUser([&] { return Copy("src/a", "dst/a") ? 0 : 1; });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    auto accessed = [](const std::string& path) -> int64_t {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) return -1;
        return st.st_atim.tv_sec * 1'000'000'000LL + st.st_atim.tv_nsec;
    };
    EXPECT_EQ(accessed(temp.Path("dst/a")), accessed(temp.Path("src/a")));
    EXPECT_EQ(MtimeNsOf(temp.Path("dst/a")), MtimeNsOf(temp.Path("src/a")));
    EXPECT_TRUE(Records().empty());
}

// A user's own read-only file (uid 65534): its copy still takes its user attributes and its
// creation time, which are written while the copy may still write its file, before the mode.
TEST_F(CopyFileTest, AUsersCopyOfItsReadOnlyFileKeepsItsUserAttributes) {
    BuildTree(temp.Path(), {File("src/a", "x").Mode(0444), Folder("dst")});
    const std::string source = temp.Path("src/a");
    ASSERT_EQ(setxattr(source.c_str(), "user.colour", "blue", 4, 0), 0);
    ASSERT_EQ(WriteCreationTime(source, 130'000'000'000'000'000ULL), 0);
    for (const char* item : {"src", "src/a", "dst"}) {
        ASSERT_EQ(chown(temp.Path(item).c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
    }
    OpenDataFolderToAll();
    ChildOutcome outcome = RunAsOtherUser([&] { return Copy("src/a", "dst/a") ? 0 : 1; });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    const std::string copy = temp.Path("dst/a");
    EXPECT_EQ(ModeOf(copy), 0444);
    char value[16] = {};
    EXPECT_EQ(getxattr(copy.c_str(), "user.colour", value, sizeof value), 4);
    EXPECT_STREQ(value, "blue");
    EXPECT_EQ(ResolveCreationTime(copy, 0), 130'000'000'000'000'000ULL);
    EXPECT_TRUE(Records().empty());
}

TEST_F(CopyFileTest, ALinkIsRecreatedAsALinkWithItsTimes) {
    BuildTree(temp.Path(), {File("src/x", "target file"),
                            Link("src/link", "../x/y").MtimeNs(1'500'000'000'000'000'100),
                            File("dst/link", "a regular file in the way")});
    ASSERT_TRUE(Copy("src/link", "dst/link"));
    ASSERT_TRUE(Copy("src/link", "dst/new-link"));
    for (const char* name : {"dst/link", "dst/new-link"}) {
        std::string text;
        ASSERT_EQ(ReadLinkTarget(AT_FDCWD, temp.Path(name).c_str(), text), 0) << name;
        EXPECT_EQ(text, "../x/y");
        EXPECT_EQ(MtimeNsOf(temp.Path(name)), 1'500'000'000'000'000'100);
    }
    EXPECT_EQ(window->Posts(), (std::vector<WPARAM>{6, 6}));
    EXPECT_TRUE(LeftoversIn(temp.Path("dst")).empty());
}

TEST_F(CopyFileTest, APipeIsNeverOpenedForItsContent) {
    BuildTree(temp.Path(), {Folder("src"), File("dst/p", "old")});
    ASSERT_EQ(mkfifo(temp.Path("src/p").c_str(), 0644), 0);
    EXPECT_FALSE(Copy("src/p", "dst/p"));  // returns at once: nobody writes to the pipe
    EXPECT_EQ(Records(), std::vector<std::string>{
                             Record(372, "CreateFile  打开源文件失败:" + temp.Path("src/p") +
                                             " 原因:Invalid argument")});
    EXPECT_EQ(ReadFileText(temp.Path("dst/p")), "old");
}

TEST_F(CopyFileTest, FailuresBeforeTheContentWriteOneRecordEach) {
    BuildTree(temp.Path(),
              {File("src/a", "new"), Folder("dst/folder"), File("dst/folder/in", "k")});
    EXPECT_FALSE(Copy("src/missing", "dst/a"));
    EXPECT_FALSE(Copy("src/a", "dst/folder"));
    EXPECT_FALSE(Copy("src/a", "dst/nowhere/a"));
    EXPECT_EQ(Records(),
              (std::vector<std::string>{
                  Record(372, "CreateFile  打开源文件失败:" + temp.Path("src/missing") +
                                  " 原因:No such file or directory"),
                  Record(446, "CreateFile  创建目的文件失败:" + temp.Path("dst/folder") +
                                  " 原因:Is a directory"),
                  Record(446, "CreateFile  创建目的文件失败:" + temp.Path("dst/nowhere/a") +
                                  " 原因:No such file or directory"),
              }));
    EXPECT_EQ(ReadFileText(temp.Path("dst/folder/in")), "k");
    EXPECT_FALSE(PathExists(temp.Path("dst/nowhere")));
    EXPECT_FALSE(PathExists(temp.Path("dst/a")));
}

TEST_F(CopyFileTest, AnUnreadableSourceGivesRecord372) {
    BuildTree(temp.Path(), {File("src/secret", "s").Mode(0600), Folder("dst")});
    chmod(temp.Path("dst").c_str(), 0777);
    OpenDataFolderToAll();
    ChildOutcome outcome = RunAsOtherUser([&] { return Copy("src/secret", "dst/secret") ? 1 : 0; });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(Records(), std::vector<std::string>{
                             Record(372, "CreateFile  打开源文件失败:" + temp.Path("src/secret") +
                                             " 原因:Permission denied")});
    EXPECT_FALSE(PathExists(temp.Path("dst/secret")));
}

// Neither a new file in the folder nor the target itself may be written (uid 65534).
TEST_F(CopyFileTest, ATargetThatCannotBeReplacedGivesRecord418AndStaysAsItWas) {
    BuildTree(temp.Path(), {File("src/a", "new"), File("dst/a", "old").Mode(0644)});
    OpenDataFolderToAll();
    ChildOutcome outcome = RunAsOtherUser([&] { return Copy("src/a", "dst/a") ? 1 : 0; });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(Records(), std::vector<std::string>{
                             Record(418, "CreateFile  移除目标文件只读属性后 创建目的文件失败:" +
                                             temp.Path("dst/a") + " 原因:Permission denied")});
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), "old");
    EXPECT_EQ(ModeOf(temp.Path("dst")), 0755);
}

// A folder that takes no new file while the target itself may be written (uid 65534): the
// target is written in place, record 523 says so, and the folder's mode never changes, not even
// for the time of the copy. The user's own read-only target is made writable for it first.
TEST_F(CopyFileTest, AFolderThatTakesNoNewFileGetsTheTargetWrittenInPlace) {
    struct Case {
        const char* what;
        bool ownedByUser;  // the folder and the target belong to uid 65534
        mode_t targetMode;
        mode_t folderMode;
    };
    for (const Case& c :
         {Case{"the user's read-only file in the user's read-only folder", true, 0444, 0555},
          Case{"a file anybody may write in root's folder", false, 0666, 0755}}) {
        SCOPED_TRACE(c.what);
        RemoveTreeForced(temp.Path("t"));
        BuildTree(temp.Path("t"),
                  {File("src/a", Pattern(200000)), File("dst/a", "old").Mode(c.targetMode)});
        const std::string folder = temp.Path("t/dst");
        if (c.ownedByUser) {
            ASSERT_EQ(chown(folder.c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
            ASSERT_EQ(chown((folder + "/a").c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
        }
        ASSERT_EQ(chmod(folder.c_str(), c.folderMode), 0);
        OpenDataFolderToAll();
        bool folderChanged = false;
        window->onPost = [&](size_t) { folderChanged |= ModeOf(folder) != int(c.folderMode); };
        ChildOutcome outcome = RunAsOtherUser([&] {
            if (!Copy("t/src/a", "t/dst/a")) return 1;
            return folderChanged ? 2 : 0;
        });
        if (outcome.skipped) GTEST_SKIP() << outcome.reason;
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(ReadFileText(folder + "/a"), Pattern(200000));
        EXPECT_EQ(ModeOf(folder), static_cast<int>(c.folderMode));
        EXPECT_TRUE(LeftoversIn(folder).empty());
        EXPECT_EQ(Records(), std::vector<std::string>{Record(
                                 523, "CreateFile  无法在目录中创建临时文件,直接改写目标文件:" +
                                          folder + "/a 原因:Permission denied")});
    }
}

// While the data is written, the new file is only as long as what has been written: after a
// power cut it can be short, never a full-size file of zeros with the source's times.
TEST_F(CopyFileTest, ATargetIsNeverLongerThanTheDataWrittenSoFar) {
    BuildTree(temp.Path(), {File("src/a", Pattern(300000)), File("dst/a", "old")});
    std::vector<long long> sizes;
    window->onPost = [&](size_t) {
        for (const std::string& name : LeftoversIn(temp.Path("dst"))) {
            struct stat st {};
            lstat(temp.Path("dst/" + name).c_str(), &st);
            sizes.push_back(st.st_size);
        }
    };
    ASSERT_TRUE(Copy("src/a", "dst/a"));
    EXPECT_EQ(sizes, (std::vector<long long>{65536, 131072, 196608, 262144, 300000}));
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), Pattern(300000));
}

// A 1 GiB image holding 8 KiB of data takes a few KiB in the target too, under both transfers,
// and reads back the same; the messages still add up to its size.
TEST_F(CopyFileTest, ASparseFileKeepsItsHoles) {
    constexpr off_t SIZE = off_t{1} << 30;
    BuildTree(temp.Path(), {Folder("src"), Folder("dst")});
    const std::string source = temp.Path("src/image");
    const int fd = open(source.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::string block = Pattern(4096);
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), 0), 4096);
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), SIZE / 2), 4096);
    ASSERT_EQ(ftruncate(fd, SIZE), 0);
    close(fd);
    struct stat st {};
    ASSERT_EQ(stat(source.c_str(), &st), 0);
    if (st.st_blocks * 512 > 1 << 20) GTEST_SKIP() << "this file system keeps no holes";
    for (ChunkTransfer transfer : {ChunkTransfer::Kernel, ChunkTransfer::ReadWrite}) {
        SetChunkTransfer(transfer);
        ASSERT_TRUE(Copy("src/image", "dst/image"));
        ASSERT_EQ(stat(temp.Path("dst/image").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, SIZE);
        EXPECT_LE(st.st_blocks * 512, 64 * 1024);
        const int copy = open(temp.Path("dst/image").c_str(), O_RDONLY | O_CLOEXEC);
        std::string read(3 * 4096, 'x');
        EXPECT_EQ(pread(copy, read.data(), 4096, 0), 4096);
        EXPECT_EQ(pread(copy, read.data() + 4096, 4096, SIZE / 2 - 4096), 4096);
        EXPECT_EQ(pread(copy, read.data() + 8192, 4096, SIZE / 2), 4096);
        close(copy);
        EXPECT_EQ(read, block + std::string(4096, '\0') + block);
        uint64_t total = 0;
        for (WPARAM bytes : window->Posts()) total += bytes;
        EXPECT_EQ(total, static_cast<uint64_t>(SIZE));
        window = std::make_shared<DirectTarget>();
    }
}

// The limit is the child's own, lowered after this process has copied (and read its own).
TEST_F(CopyFileTest, ATargetThatCannotTakeTheSizeGivesRecord469) {
    BuildTree(temp.Path(),
              {File("src/a", Pattern(100000)), File("src/small", "s"), File("dst/a", "old")});
    ASSERT_TRUE(Copy("src/small", "dst/small"));
    const int code = RunInChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{4096, 4096};
        setrlimit(RLIMIT_FSIZE, &limit);
        return Copy("src/a", "dst/a") ? 1 : 0;
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Records(),
              std::vector<std::string>{Record(469, "SetEndOfFile  分配目的文件空间失败")});
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), "old");
    EXPECT_TRUE(LeftoversIn(temp.Path("dst")).empty());
}

// What ends a copy before its whole size is written: the source coming up short, the stop flag,
// a full file system. The copy fails with a record of its own and the old target stays.
TEST_F(CopyFileTest, ASourceThatEndsEarlyFailsAndKeepsTheOldTarget) {
    BuildTree(temp.Path(), {File("src/a", Pattern(300000)), File("dst/a", "old")});
    window->onPost = [&](size_t count) {
        if (count == 1) truncate(temp.Path("src/a").c_str(), 100000);
    };
    EXPECT_FALSE(Copy("src/a", "dst/a"));
    EXPECT_EQ(window->Posts(), (std::vector<WPARAM>{65536, 34464}));
    EXPECT_EQ(Records(), std::vector<std::string>{
                             Record(520, "ReadFile  读取源文件失败:" + temp.Path("src/a") +
                                             " 原因:No data available")});
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), "old");
    EXPECT_TRUE(LeftoversIn(temp.Path("dst")).empty());
}

TEST_F(CopyFileTest, AStoppedCopyFailsAndKeepsTheOldTarget) {
    BuildTree(temp.Path(), {File("src/a", Pattern(300000)), File("dst/a", "old")});
    std::atomic<bool> stop{false};
    window->onPost = [&](size_t count) {
        if (count == 2) stop = true;
    };
    EXPECT_FALSE(Copy("src/a", "dst/a", &stop));
    EXPECT_EQ(window->Posts().size(), 2u);
    EXPECT_EQ(Records(),
              std::vector<std::string>{Record(
                  522, "CopyFile  复制已中止:" + temp.Path("dst/a") + " 原因:Operation canceled")});
    EXPECT_EQ(ReadFileText(temp.Path("dst/a")), "old");
    EXPECT_TRUE(LeftoversIn(temp.Path("dst")).empty());
}

TEST_F(CopyFileTest, AFullFileSystemFailsTheWriteAndKeepsTheOldTarget) {
    BuildTree(temp.Path(), {File("src/a", Pattern(400000)), Folder("dst")});
    const std::string dst = temp.Path("dst");
    const int code = RunInFileSystem(FileSystem::Tmpfs("size=256k"), dst, [&] {
        WriteFileText(dst + "/a", "old");
        if (!CopyFileWithProgress(temp.Path("src/a"), dst + "/a", window)) {
            return ReadFileText(dst + "/a") == "old" && LeftoversIn(dst).empty() ? 0 : 2;
        }
        return 1;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount a small tmpfs here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(Records(),
              std::vector<std::string>{Record(521, "WriteFile  写入目的文件失败:" + dst + "/a" +
                                                       " 原因:No space left on device")});
}

// In-place writes (a folder that takes no new file, uid 65534) never go through a file with
// other hard links: the other names would change too.
TEST_F(CopyFileTest, AnInPlaceWriteNeverGoesThroughAFileWithOtherHardLinks) {
    BuildTree(temp.Path(), {File("src/a", Pattern(1000)), File("dst/a", "old").Mode(0666)});
    const std::string folder = temp.Path("dst");
    ASSERT_EQ(link((folder + "/a").c_str(), temp.Path("elsewhere").c_str()), 0);
    OpenDataFolderToAll();
    ChildOutcome outcome = RunAsOtherUser([&] { return Copy("src/a", "dst/a") ? 1 : 0; });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(ReadFileText(folder + "/a"), "old");
    EXPECT_EQ(ReadFileText(temp.Path("elsewhere")), "old");
    EXPECT_EQ(Records(), std::vector<std::string>{
                             Record(524, "CreateFile  目标文件有多个硬链接,不能直接改写:" + folder +
                                             "/a 原因:Permission denied")});
}

// An in-place write cut short (a stop between chunks, a failing write) has partly rewritten the
// target: the copy fails, record 525 says so, and the file differs from the source in size and
// modification time, so that the next analysis copies it again under any comparison.
TEST_F(CopyFileTest, AnInPlaceWriteCutShortSaysSoAndLeavesTheTargetToBeCopiedAgain) {
    BuildTree(temp.Path(), {File("src/a", Pattern(300000)).Mtime(1600000000),
                            File("dst/a", Pattern(300000, 'x')).Mode(0666).Mtime(1600000000)});
    const std::string folder = temp.Path("dst");
    OpenDataFolderToAll();
    const uint64_t before = PartlyRewrittenCopies();
    std::atomic<bool> stop{false};
    window->onPost = [&](size_t count) {
        if (count == 2) stop = true;
    };
    ChildOutcome outcome = RunAsOtherUser([&] {
        if (Copy("src/a", "dst/a", &stop)) return 1;
        return PartlyRewrittenCopies() == before + 1 ? 0 : 2;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    struct stat st {};
    ASSERT_EQ(stat((folder + "/a").c_str(), &st), 0);
    EXPECT_LT(st.st_size, 300000);
    EXPECT_NE(st.st_mtim.tv_sec, 1600000000);
    const std::vector<std::string> records = Records();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2],
              Record(525, "CopyFile  直接改写未完成,目标文件已部分改写,下次同步将重新复制:" +
                              folder + "/a 原因:Operation canceled"));
}

// A source that changes while it is copied gave a mix of its old and new content: the copy is
// made once more, and a source that changes again fails the copy, the old target staying.
TEST_F(CopyFileTest, ASourceChangedDuringTheCopyIsCopiedAgainOrFails) {
    struct Case {
        const char* what;
        int changes;  // how many attempts see the source change
        bool copied;
    };
    for (const Case& c : {Case{"changed once", 1, true}, Case{"changed every time", 2, false}}) {
        SCOPED_TRACE(c.what);
        ReleaseCopyLog();
        unlink((data.Path() + "/log/copyfile.log").c_str());
        RemoveTreeForced(temp.Path("src"));
        RemoveTreeForced(temp.Path("dst"));
        BuildTree(temp.Path(),
                  {File("src/a", Pattern(300000)).Mtime(1500000000), File("dst/a", "old")});
        const std::string source = temp.Path("src/a");
        window = std::make_shared<DirectTarget>();  // posts counted from 1
        int changed = 0;
        window->onPost = [&](size_t count) {
            // The second chunk of an attempt (posts 2 and 7 of two attempts of five chunks).
            if ((count == 2 || count == 7) && changed < c.changes) {
                ++changed;
                const int fd = open(source.c_str(), O_WRONLY);
                const std::string patch = "changed";
                pwrite(fd, patch.data(), patch.size(), 0);
                // A time of its own for each change: two writes within one tick of the
                // file system's clock would leave the same modification time.
                const timespec times[2] = {{0, UTIME_OMIT}, {1600000000 + changed, 0}};
                futimens(fd, times);
                close(fd);
            }
        };
        EXPECT_EQ(Copy("src/a", "dst/a"), c.copied);
        std::string expected = Pattern(300000);
        expected.replace(0, 7, "changed");
        EXPECT_EQ(ReadFileText(temp.Path("dst/a")), c.copied ? expected : "old");
        EXPECT_TRUE(LeftoversIn(temp.Path("dst")).empty());
        const std::vector<std::string> records = Records();
        if (c.copied) {
            EXPECT_TRUE(records.empty());
        } else {
            EXPECT_EQ(records, std::vector<std::string>{
                                   Record(527, "CopyFile  源文件在复制过程中被修改:" + source +
                                                   " 原因:Resource temporarily unavailable")});
        }
    }
}

}  // namespace
