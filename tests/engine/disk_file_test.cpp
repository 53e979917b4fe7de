// The disk file layer on real temporary trees.
#include "engine/disk_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <set>

#include "platform/file_info.h"
#include "tests/support/as_other_user.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// Fixture of the disk file tests: each test gets its own temporary data folder and tree, and calls
// the layer under test through disk. temp.Path(name) gives a path without a trailing '/',
// temp.Dir(name) the same path with one, and several tests turn on that difference.
class DiskFileTest : public testing::Test {
protected:
    TempDataFolder data;
    TempFolder temp;
    CDiskFile disk;
};

// Order and duplicates are lost on purpose: the listing order of a single folder is not tested,
// and the same name found in two folders counts once.
std::set<std::string> Names(const EntryQueue& entries) {
    std::set<std::string> names;
    for (const FileEntry& e : entries) names.insert(e.data.name);
    return names;
}

// Meant for ListTree, whose entries carry their full path. base must be the listed root with its
// '/', so that root "t/" and entry "t/a/b" give "a/b".
std::vector<std::string> RelativePaths(const EntryQueue& entries, const std::string& base) {
    std::vector<std::string> paths;
    for (const FileEntry& e : entries) paths.push_back(e.path.substr(base.size()));
    return paths;
}

// Binding a Unix socket is what creates its node in the file system. An ASSERT in here ends only
// this helper, not the test that called it.
void MakeSocket(const std::string& path) {
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // copy writes no terminator and stops one byte short of the array; the zeroed struct supplies
    // the final NUL. A longer path would be cut.
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The node stays on disk after the close, which is what the tests need.
    close(fd);
}

}  // namespace

TEST_F(DiskFileTest, ListFolderWantsATrailingSlash) {
    BuildTree(temp.Path(), {File("a")});
    EntryQueue entries;
    // The folder exists and holds a file, so the false can only come from the missing '/' at the
    // end of temp.Path().
    EXPECT_FALSE(disk.ListFolder(temp.Path(), entries, {}, {}));
    EXPECT_TRUE(entries.empty());
}

TEST_F(DiskFileTest, ListFolderAppliesFiltersToNamesAndSkipsDotEntries) {
    BuildTree(temp.Path(), {File("A.TMP"), File("keep.txt"), File("temp"), Folder("Temp"),
                            File("Temp/inner.txt"), Folder("docs"), File(".hidden")});
    EntryQueue entries;
    ListStatus status;
    // "*.tmp" drops A.TMP, so case is ignored. "temp" is a folder filter: it drops the folder Temp
    // but leaves the file temp. Temp/inner.txt is absent in any case, since ListFolder does not
    // descend.
    ASSERT_TRUE(disk.ListFolder(temp.Dir(), entries, {"*.tmp"}, {"temp"}, &status));
    EXPECT_TRUE(status.readable);
    EXPECT_EQ(Names(entries), (std::set<std::string>{".hidden", "docs", "keep.txt", "temp"}));
    // ListFolder puts the listed folder in path and the item's name in data.name, unlike ListTree,
    // where path names the item itself.
    for (const FileEntry& e : entries) EXPECT_EQ(e.path, temp.Dir());
    auto hidden = std::find_if(entries.begin(), entries.end(),
                               [](const FileEntry& e) { return e.data.name == ".hidden"; });
    // The leading dot alone makes the file hidden, and the exact comparison also shows that no
    // NORMAL bit is set beside it.
    EXPECT_EQ(hidden->data.attributes, FILE_ATTRIBUTE_HIDDEN);
}

TEST_F(DiskFileTest, ListTreePutsEachFolderBeforeItsContentsAndSkipsFilteredFolders) {
    BuildTree(temp.Path(), {File("a/b/c/deep.txt"), File("a/top.txt"), File("skip/x/y.txt"),
                            File("a/b/Skip/z.txt")});
    EntryQueue entries;
    // The folder filter works at any depth and ignores case, so both skip and a/b/Skip go with
    // their contents. That leaves a, a/b, a/b/c, a/b/c/deep.txt and a/top.txt, the five expected
    // below.
    ASSERT_TRUE(disk.ListTree(temp.Dir(), entries, {}, {"skip"}));
    std::vector<std::string> paths = RelativePaths(entries, temp.Dir());
    // Gives the position in the listing. A path that was not listed gives paths.size(), which
    // fails a comparison where it should come first. The ASSERT on the count comes before the
    // positions are used as indexes.
    auto at = [&](const std::string& p) {
        return std::find(paths.begin(), paths.end(), p) - paths.begin();
    };
    ASSERT_EQ(paths.size(), 5u) << testing::PrintToString(paths);
    EXPECT_LT(at("a"), at("a/b"));
    EXPECT_LT(at("a"), at("a/top.txt"));
    EXPECT_LT(at("a/b"), at("a/b/c"));
    EXPECT_LT(at("a/b/c"), at("a/b/c/deep.txt"));
    EXPECT_EQ(entries[at("a/b/c")].data.attributes, FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(DiskFileTest, LinksAreListedAsFilesAndNeverFollowedSpecialFilesNever) {
    // The loop link names its own folder, so a listing that followed links would go round in it,
    // and to_outside would bring in secret.txt.
    BuildTree(temp.Path(), {File("outside/secret.txt", "s"), Folder("tree"),
                            Link("tree/to_outside", "../outside"), Link("tree/loop", "."),
                            Link("tree/dangling", "nowhere"), File("tree/plain", "p")});
    ASSERT_EQ(mkfifo(temp.Path("tree/pipe").c_str(), 0644), 0);
    MakeSocket(temp.Path("tree/sock"));
    EntryQueue entries;
    ASSERT_TRUE(disk.ListTree(temp.Dir("tree"), entries, {}, {}));
    EXPECT_EQ(Names(entries), (std::set<std::string>{"dangling", "loop", "plain", "to_outside"}));
    for (const FileEntry& e : entries) {
        if (e.data.name == "plain") continue;
        EXPECT_EQ(e.data.attributes, FILE_ATTRIBUTE_REPARSE_POINT) << e.data.name;
        std::string target;
        ReadLinkTarget(AT_FDCWD, e.path.c_str(), target);
        // The size of a link is the length of its target text: "../outside" gives 10, "." gives 1,
        // and the dangling "nowhere" still gives 7.
        EXPECT_EQ(e.data.size, target.size()) << e.data.name;
    }
}

TEST_F(DiskFileTest, ARootThatIsALinkToAFolderIsFollowed) {
    BuildTree(temp.Path(), {File("real/a.txt"), Link("root", "real")});
    EntryQueue entries;
    // Only the root that the caller names is followed; a link met inside a listing stays an entry
    // of its own, as the test above shows.
    ASSERT_TRUE(disk.ListFolder(temp.Dir("root"), entries, {}, {}));
    EXPECT_EQ(Names(entries), (std::set<std::string>{"a.txt"}));
    EXPECT_EQ(disk.GetPathType(temp.Path("root")), PATH_FOLDER);
}

TEST_F(DiskFileTest, AMissingFolderIsReportedApartFromAnEmptyOne) {
    BuildTree(temp.Path(), {Folder("empty")});
    EntryQueue entries;
    ListStatus empty;
    ASSERT_TRUE(disk.ListFolder(temp.Dir("empty"), entries, {}, {}, &empty));
    EXPECT_TRUE(empty.readable);
    ListStatus missing;
    // ListFolder returns true here as well, so a caller that must not take a missing folder for an
    // empty one has to look at the status. Deleting surplus items by such a listing would
    // otherwise go wrong.
    ASSERT_TRUE(disk.ListFolder(temp.Dir("missing"), entries, {}, {}, &missing));
    EXPECT_TRUE(entries.empty());
    EXPECT_FALSE(missing.readable);
    EXPECT_EQ(missing.error, ENOENT);
    EXPECT_EQ(missing.failedFolder, temp.Dir("missing"));
}

TEST_F(DiskFileTest, AFolderWithoutPermissionIsReportedUnreadable) {
    BuildTree(temp.Path(), {File("locked/a.txt"), Folder("locked").Mode(0700), File("open/b")});
    const std::string locked = temp.Dir("locked");
    const std::string tree = temp.Dir();
    // The checks run as another user because root may read a folder whatever its mode. Only a
    // number comes back from there, so each step returns its own code and 0 means that all of them
    // held.
    ChildOutcome outcome = RunAsOtherUser([&] {
        CDiskFile other;
        EntryQueue entries;
        ListStatus status;
        other.ListFolder(locked, entries, {}, {}, &status);
        if (status.readable || status.error != EACCES || !entries.empty()) return 1;
        // The tree holds three entries that can be seen: locked, open and open/b. One unreadable
        // folder must not end the listing of its neighbours.
        EntryQueue all;
        ListStatus treeStatus;
        other.ListTree(tree, all, {}, {}, &treeStatus);
        // Both folders are listed; only the locked one's contents are missing, and reported.
        if (all.size() != 3 || treeStatus.failures.size() != 1) return 2;
        if (treeStatus.failures[0].folder != locked) return 3;
        return 0;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
}

TEST_F(DiskFileTest, RemoveFileRemovesAReadOnlyFileAndALinkButNotItsTarget) {
    BuildTree(temp.Path(),
              {File("ro.txt", "x").Mode(0444), File("target", "t"), Link("link", "target")});
    // On Linux, removing a name needs write permission on the folder, not on the file, so mode
    // 0444 is no obstacle.
    EXPECT_TRUE(disk.RemoveFile(temp.Path("ro.txt")));
    EXPECT_FALSE(PathExists(temp.Path("ro.txt")));
    EXPECT_TRUE(disk.RemoveFile(temp.Path("link")));
    EXPECT_FALSE(PathExists(temp.Path("link")));
    EXPECT_TRUE(PathExists(temp.Path("target")));
    EXPECT_FALSE(disk.RemoveFile(temp.Path("missing")));
}

TEST_F(DiskFileTest, RemoveFolderTreeKeepsExcludedItemsAndThenFails) {
    BuildTree(temp.Path(), {File("t/keep.tmp", "k"), File("t/a.txt"),
                            File("t/sub/b.txt").Mode(0444), File("t/cache/c.txt")});
    // The excluded keep.tmp keeps t alive, hence the false. Everything else still goes, the
    // read-only b.txt and the emptied folders sub and cache included, so the description below has
    // a single line.
    EXPECT_FALSE(disk.RemoveFolderTree(temp.Path("t"), {"*.tmp"}, {}));
    EXPECT_EQ(DescribeTree(temp.Path("t"), {.mode = false, .fileMtime = false}),
              "f keep.tmp size=1 hash=af63e64c8601fd8a\n");

    // The link u/l points at t, which still holds keep.tmp from the first half; following it would
    // show as the loss of that file.
    BuildTree(temp.Path(), {File("u/x/y/z.txt").Mode(0400), Link("u/l", "../t")});
    EXPECT_TRUE(disk.RemoveFolderTree(temp.Path("u"), {}, {}));
    EXPECT_FALSE(PathExists(temp.Path("u")));
    EXPECT_TRUE(PathExists(temp.Path("t/keep.tmp")));  // the link went, not what it named
}

// A file layer that swaps a folder for a link to a folder outside the tree once the listing of
// a folder deletion has named what is in it: between the listing and the removals, as a local
// user who may write into the target could.
class SwappingLayer : public CDiskFile {
public:
    SwappingLayer(std::string folder, std::string outside)
        : folder_(std::move(folder)), outside_(std::move(outside)) {}
    // The real listing runs first and its result is passed on unchanged, so the deletion works
    // from names that were true a moment ago. This relies on RemoveFolderTree listing through this
    // virtual method.
    bool ListTree(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status) override {
        const bool listed =
            CDiskFile::ListTree(folder, entries, fileFilters, folderFilters, status);
        // Without the swap the test would pass while proving nothing, so a failed swap counts as a
        // test failure.
        if (!SwapFolderForLink(folder_, outside_)) ADD_FAILURE() << "cannot swap " << folder_;
        return listed;
    }

private:
    std::string folder_;
    std::string outside_;
};

TEST_F(DiskFileTest, RemoveFolderTreeNeverFollowsAFolderSwappedForALinkAfterTheListing) {
    // The same three items are built under outside and under t/sub. Each name listed in t/sub
    // therefore also exists behind the link, and a removal that went through the link would find
    // something to delete there.
    const std::vector<TreeEntry> same{File("a.txt", "a"), File("deep/b.txt", "b"), Folder("e")};
    std::vector<TreeEntry> tree;
    for (const TreeEntry& e : same) {
        for (const char* root : {"outside/", "t/sub/"}) {
            TreeEntry copy = e;
            copy.path = root + e.path;
            tree.push_back(copy);
        }
    }
    tree.push_back(File("t/top.txt", "t"));
    BuildTree(temp.Path(), tree);
    const std::string before = DescribeTree(temp.Path("outside"));
    SwappingLayer layer(temp.Path("t/sub"), temp.Path("outside"));
    // The deletion must report failure, leave outside as it was and still remove what it can
    // elsewhere, here t/top.txt.
    EXPECT_FALSE(layer.RemoveFolderTree(temp.Path("t"), {}, {}));
    EXPECT_EQ(DescribeTree(temp.Path("outside")), before);
    EXPECT_FALSE(PathExists(temp.Path("t/top.txt")));
}

// Never listed and never copied, they must still not keep a surplus folder alive; excluded
// ones stay, as excluded files do.
TEST_F(DiskFileTest, RemoveFolderTreeRemovesPipesSocketsAndDevices) {
    BuildTree(temp.Path(), {File("t/a.txt"), Folder("t/sub"), Folder("u")});
    ASSERT_EQ(mkfifo(temp.Path("t/pipe").c_str(), 0644), 0);
    MakeSocket(temp.Path("t/sub/sock"));
    // Making a device node may need rights the test lacks, so the result is kept instead of
    // asserted, and the pipe and the socket are tested either way.
    const bool device = mknod(temp.Path("t/sub/null").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0;
    ASSERT_EQ(mkfifo(temp.Path("u/keep.tmp").c_str(), 0644), 0);
    EXPECT_TRUE(disk.RemoveFolderTree(temp.Path("t"), {}, {}));
    EXPECT_FALSE(PathExists(temp.Path("t")));
    EXPECT_FALSE(disk.RemoveFolderTree(temp.Path("u"), {"*.tmp"}, {}));
    EXPECT_TRUE(PathExists(temp.Path("u/keep.tmp")));
    // Skipping only at the end lets the expectations above run first and count.
    if (!device) GTEST_SKIP() << "no device node could be made here; pipes and sockets passed";
}

TEST_F(DiskFileTest, RemoveFolderTreeNeverWorksThroughALink) {
    BuildTree(temp.Path(), {File("real/a.txt"), Link("link", "real")});
    // Unlike a listing, a deletion does not follow a root that is a link: it fails, and the folder
    // behind the link keeps its contents.
    EXPECT_FALSE(disk.RemoveFolderTree(temp.Path("link"), {}, {}));
    EXPECT_TRUE(PathExists(temp.Path("real/a.txt")));
}

TEST_F(DiskFileTest, AttributesFollowTheWriteBitsAndTheName) {
    BuildTree(temp.Path(), {File("f").Mode(0664), File(".h").Mode(0444), Link("l", "f")});
    uint32_t attributes = 0;
    // The result comes back twice, as the return value and through the second argument; for a
    // missing path both are INVALID_FILE_ATTRIBUTES, as checked below.
    EXPECT_EQ(disk.GetAttributes(temp.Path("f"), attributes), FILE_ATTRIBUTE_NORMAL);
    // Read-only (0x01) from the mode without write bits, plus hidden (0x02) from the leading dot.
    EXPECT_EQ(disk.GetAttributes(temp.Path(".h"), attributes), 0x03u);
    EXPECT_EQ(disk.GetAttributes(temp.Path("l"), attributes), FILE_ATTRIBUTE_REPARSE_POINT);
    EXPECT_EQ(disk.GetAttributes(temp.Path("missing"), attributes), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(attributes, INVALID_FILE_ATTRIBUTES);

    // The mode goes from 0664 to 0444 and then to 0644: clearing drops the group's write bit for
    // good, since nothing remembers it, and NORMAL gives back only the owner's.
    EXPECT_TRUE(disk.SetAttributes(temp.Path("f"), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(temp.Path("f")), 0444);  // every write bit goes
    EXPECT_TRUE(disk.SetAttributes(temp.Path("f"), FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(ModeOf(temp.Path("f")), 0644);  // the owner's comes back
    // Here the group may write and the owner may not. HIDDEN without READONLY asks for a writable
    // file, and one write bit of any class is enough for that.
    ASSERT_EQ(chmod(temp.Path("f").c_str(), 0464), 0);
    EXPECT_TRUE(disk.SetAttributes(temp.Path("f"), FILE_ATTRIBUTE_HIDDEN));
    EXPECT_EQ(ModeOf(temp.Path("f")), 0464);  // a write bit is set already: unchanged
    EXPECT_FALSE(disk.SetAttributes(temp.Path("l"), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(ModeOf(temp.Path("f")), 0464);  // never through the link
    EXPECT_FALSE(disk.SetAttributes(temp.Path("missing"), 0));
}

TEST_F(DiskFileTest, SetTimesOnAReadOnlyFileLeavesItReadOnly) {
    BuildTree(temp.Path(), {File("ro", "x").Mode(0444)});
    const std::string path = temp.Path("ro");
    ChildOutcome outcome;
    // The file must belong to the user who will set its times, because its mode 0444 is to be
    // handled with an owner's rights and not with root's.
    ASSERT_EQ(chown(path.c_str(), OTHER_USER_ID, OTHER_USER_ID), 0);
    // The three times differ in their seconds and in their nanoseconds, so swapped fields or a
    // lost fraction would show when they are read back.
    const FileTime created = FileTimeFromUnix(1'000'000'000, 100);
    const FileTime accessed = FileTimeFromUnix(1'100'000'000, 200);
    const FileTime written = FileTimeFromUnix(1'200'000'000, 300);
    // As the owner (not root): recording the creation time needs the write permission.
    outcome = RunAsOtherUser([&] {
        CDiskFile other;
        return other.SetTimes(path, &created, &accessed, &written) ? 0 : 1;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(ModeOf(path), 0444);
    FileTime c = 0, a = 0, w = 0;
    ASSERT_TRUE(disk.GetTimes(path, &c, &a, &w));
    EXPECT_EQ(c, created);
    EXPECT_EQ(a, accessed);
    EXPECT_EQ(w, written);
}

TEST_F(DiskFileTest, SetTimesLeavesNullAndUnknownTimesAlone) {
    BuildTree(temp.Path(), {File("f").MtimeNs(1'234'000'000'500), File("g"), Link("l", "g")});
    const FileTime accessed = FileTimeFromUnix(1'500'000'000, 0);
    const FileTime unknown = 0;
    // A time of 0 counts as unknown and is left alone just like a null pointer, so only the access
    // time is set here.
    ASSERT_TRUE(disk.SetTimes(temp.Path("f"), &unknown, &accessed, nullptr));
    EXPECT_EQ(MtimeNsOf(temp.Path("f")), 1'234'000'000'500);
    char buffer[8];
    // A negative result means that the attribute is absent: the unknown creation time was not
    // recorded as a zero.
    EXPECT_LT(getxattr(temp.Path("f").c_str(), CREATION_TIME_XATTR, buffer, 8), 0);
    // A link takes its times but holds no creation time; that is no failure.
    const FileTime written = FileTimeFromUnix(1'400'000'000, 0);
    EXPECT_TRUE(disk.SetTimes(temp.Path("l"), &accessed, &accessed, &written));
    // The time lands on the link itself; the check on g shows that its target was not touched.
    EXPECT_EQ(MtimeNsOf(temp.Path("l")), 1'400'000'000'000'000'000);
    EXPECT_NE(MtimeNsOf(temp.Path("g")), 1'400'000'000'000'000'000);
    EXPECT_FALSE(disk.SetTimes(temp.Path("missing"), nullptr, &accessed, &written));
}

TEST_F(DiskFileTest, GetTimesReadsTheItemItself) {
    BuildTree(temp.Path(),
              {File("f").MtimeNs(1'600'000'000'000'000'100), Link("l", "f").Mtime(1'000'000'000)});
    FileTime w = 0;
    ASSERT_TRUE(disk.GetTimes(temp.Path("f"), nullptr, nullptr, &w));
    // 1'600'000'000'000'000'100 ns is 1'600'000'000 s and 100 ns, so the fraction survives the
    // reading. Null pointers leave out the times that are not wanted.
    EXPECT_EQ(w, FileTimeFromUnix(1'600'000'000, 100));
    ASSERT_TRUE(disk.GetTimes(temp.Path("l"), nullptr, nullptr, &w));
    EXPECT_EQ(w, FileTimeFromUnix(1'000'000'000, 0));
    EXPECT_FALSE(disk.GetTimes(temp.Path("missing"), nullptr, nullptr, &w));
}

TEST_F(DiskFileTest, GetPathTypeFollowsStat) {
    BuildTree(temp.Path(),
              {File("f"), Folder("d"), Link("ld", "d"), Link("lf", "f"), Folder("wild*?")});
    ASSERT_EQ(mkfifo(temp.Path("p").c_str(), 0644), 0);
    EXPECT_EQ(disk.GetPathType(temp.Path("f")), PATH_FILE);
    EXPECT_EQ(disk.GetPathType(temp.Path("d")), PATH_FOLDER);
    EXPECT_EQ(disk.GetPathType(temp.Path("ld")), PATH_FOLDER);
    EXPECT_EQ(disk.GetPathType(temp.Path("lf")), PATH_FILE);
    // A pipe exists but is neither a file nor a folder, and so counts as missing.
    EXPECT_EQ(disk.GetPathType(temp.Path("p")), PATH_MISSING);
    EXPECT_EQ(disk.GetPathType("/"), PATH_FOLDER);
    EXPECT_EQ(disk.GetPathType(temp.Dir("d")), PATH_MISSING);  // trailing '/'
    EXPECT_EQ(disk.GetPathType(temp.Path("missing")), PATH_MISSING);
    // The path is taken literally: as a pattern, "d*" would have matched the folder d.
    EXPECT_EQ(disk.GetPathType(temp.Path("d*")), PATH_MISSING);
    EXPECT_EQ(disk.GetPathType(temp.Path("wild*?")), PATH_FOLDER);  // legal characters here
    EXPECT_EQ(disk.GetPathType(""), PATH_MISSING);
}

TEST_F(DiskFileTest, MakePathCreatesEveryMissingFolder) {
    EXPECT_TRUE(disk.MakePath(temp.Path("a/b/c")));
    EXPECT_EQ(disk.GetPathType(temp.Path("a/b/c")), PATH_FOLDER);
    // A trailing '/': the folders are made, but the path as given names no folder.
    EXPECT_FALSE(disk.MakePath(temp.Path("x/y/")));
    EXPECT_EQ(disk.GetPathType(temp.Path("x/y")), PATH_FOLDER);
    EXPECT_TRUE(disk.MakePath("/"));
    EXPECT_TRUE(disk.MakePath(temp.Path("a")));  // exists already
}

TEST_F(DiskFileTest, MakePathRefusesWhatItCannotMake) {
    BuildTree(temp.Path(), {File("file")});
    EXPECT_FALSE(disk.MakePath(""));
    EXPECT_FALSE(disk.MakePath("relative/path"));
    EXPECT_FALSE(disk.MakePath(temp.Path("file/sub")));
    // An existing file at the end of the path is no success, although the name is there: MakePath
    // promises a folder.
    EXPECT_FALSE(disk.MakePath(temp.Path("file")));
    // Each step adds 9 bytes until the path has at least PATH_MAX of them. PATH_MAX counts the
    // final NUL, so even a path of exactly that length is too long.
    std::string longPath = temp.Path();
    while (longPath.size() < PATH_MAX) longPath += "/abcdefgh";
    EXPECT_FALSE(disk.MakePath(longPath));
    // This check has to come before the next MakePath, which makes a folder of this very name.
    EXPECT_FALSE(PathExists(temp.Path("abcdefgh")));  // refused before anything was made
    std::string deep = temp.Path();                   // far beyond 518 bytes, well within PATH_MAX
    while (deep.size() < 1500) deep += "/abcdefgh";
    EXPECT_TRUE(disk.MakePath(deep));
    EXPECT_TRUE(disk.MakePath(temp.Path("with*star/and?mark")));
}

TEST_F(DiskFileTest, MakeFolderTakesTheTemplatesModeKeepingTheOwnersAccess) {
    BuildTree(temp.Path(), {Folder("plain").Mode(0750), Folder("ro").Mode(0555)});
    const std::string plain = temp.Path("plain");
    const std::string ro = temp.Path("ro");
    EXPECT_TRUE(disk.MakeFolder(&plain, temp.Path("n1")));
    EXPECT_EQ(ModeOf(temp.Path("n1")), 0750);
    EXPECT_TRUE(disk.MakeFolder(&ro, temp.Path("n2")));
    // The template's 0555 plus the owner's rwx (0700) gives 0755, so that the new folder can be
    // filled.
    EXPECT_EQ(ModeOf(temp.Path("n2")), 0755);
    EXPECT_TRUE(disk.MakeFolder(nullptr, temp.Path("n3")));
    EXPECT_FALSE(disk.MakeFolder(nullptr, temp.Path("n3")));  // exists
    const std::string missing = temp.Path("missing");
    // A template that is named but missing is an error, whereas a null template is allowed.
    EXPECT_FALSE(disk.MakeFolder(&missing, temp.Path("n4")));
    // Once filled, the folder that kept the owner's rwx takes its template's own mode.
    std::vector<UnfinishedFolder> unfinished = disk.TakeUnfinishedFolders();
    // Only n2 waits: n1 already has its template's mode, and n3 had no template.
    ASSERT_EQ(unfinished.size(), 1u);
    EXPECT_EQ(unfinished[0].path, temp.Path("n2"));
    disk.FinishFolders(std::move(unfinished));
    EXPECT_EQ(ModeOf(temp.Path("n2")), 0555);
    EXPECT_EQ(ModeOf(temp.Path("n1")), 0750);
    // Taking the list empties it, so the caller that took the folders is the one who has to finish
    // them.
    EXPECT_TRUE(disk.TakeUnfinishedFolders().empty());
}

TEST_F(DiskFileTest, MoveItemReplacesTheTarget) {
    BuildTree(temp.Path(), {File("a", "new"), File("b", "old"), File("ro", "r").Mode(0444)});
    EXPECT_TRUE(disk.MoveItem(temp.Path("a"), temp.Path("b")));
    EXPECT_EQ(ReadFileText(temp.Path("b")), "new");
    EXPECT_FALSE(PathExists(temp.Path("a")));
    // A move changes the name and not the file, so a read-only file can be moved and keeps its
    // mode.
    EXPECT_TRUE(disk.MoveItem(temp.Path("ro"), temp.Path("ro2")));
    EXPECT_EQ(ModeOf(temp.Path("ro2")), 0444);
    EXPECT_FALSE(disk.MoveItem(temp.Path("missing"), temp.Path("c")));
}

namespace {

// A layer that keeps what the listing of a folder deletion named.
class ListingRecorder : public CDiskFile {
public:
    // Names are added after each listing and never cleared, so the record covers all the deletions
    // made through one layer.
    bool ListTree(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status) override {
        const bool listed =
            CDiskFile::ListTree(folder, entries, fileFilters, folderFilters, status);
        for (const FileEntry& e : entries) listed_.push_back(e.path);
        return listed;
    }
    const std::vector<std::string>& Listed() const { return listed_; }

private:
    std::vector<std::string> listed_;
};

}  // namespace

// A folder of the target with another folder bind-mounted on it (the same file system, another
// mount): no deletion reaches into it, whether it goes through the mount point, is the mount
// point or holds it. Each failure names the mount point; what is around it goes.
TEST_F(DiskFileTest, DeletionsNeverCrossAMountPointBelowTheTarget) {
    BuildTree(temp.Path(),
              {File("outside/keep.txt", "k"), File("outside/sub/deep.txt", "d"), Folder("t/d/m"),
               File("t/d/gone.txt"), File("t/d/sub/x.txt"), File("t/other.txt")});
    const std::string root = temp.Path("t");
    const std::string mount = root + "/d/m";
    const std::string before = DescribeTree(temp.Path("outside"));
    const int code = RunInFileSystem(FileSystem::Bind(temp.Path("outside")), mount, [&] {
        // Shows that the mount is really in place; otherwise the cases below would only delete
        // from an empty folder. The body reports by number, and the message at the end explains
        // the codes.
        if (DescribeTree(mount) != before) return 60;
        // A source tree keeps being listed through its mount points.
        EntryQueue all;
        disk.ListTree(root + "/", all, {}, {});
        // The nine are d, d/m, d/m/keep.txt, d/m/sub, d/m/sub/deep.txt, d/gone.txt, d/sub,
        // d/sub/x.txt and other.txt, three of them behind the mount point.
        if (all.size() != 9) return 61;
        ListingRecorder layer;
        // Tells the layer below which folder mount points count, so it has to come before the
        // deletions.
        layer.SetTargetRoot(root);
        struct Case {
            bool folder;
            const char* path;
        };
        // Two cases go through the mount point, one is the mount point and the last holds it. "/d"
        // comes last because it alone removes gone.txt and sub, which are checked after the loop.
        const Case cases[] = {
            {false, "/d/m/keep.txt"}, {true, "/d/m/sub"}, {true, "/d/m"}, {true, "/d"}};
        int failed = 0;
        for (size_t i = 0; i < std::size(cases); ++i) {
            const std::string path = root + cases[i].path;
            const bool removed =
                cases[i].folder ? layer.RemoveFolderTree(path, {}, {}) : layer.RemoveFile(path);
            const ChangeFailure& why = layer.LastFailure();
            // The item must be the mount point even when a deeper path was asked for: "/d/m/sub"
            // has to fail with EXDEV and name t/d/m.
            if (removed || why.error != EXDEV || !why.mountPoint || why.item != mount) {
                std::fprintf(stderr, "%s: removed %d, error %d, item '%s'\n", cases[i].path,
                             removed, why.error, why.item.c_str());
                // All the cases run and print their result, but the code keeps the first one that
                // failed, counted from 1.
                failed = failed ? failed : static_cast<int>(i) + 1;
            }
        }
        if (failed) return failed;
        for (const std::string& path : layer.Listed()) {
            // The '/' in the comparison lets the mount point itself be listed as an entry of d
            // while anything below it counts as entered.
            if (path.compare(0, mount.size() + 1, mount + "/") == 0) return 10;  // listed inside
        }
        if (DescribeTree(mount) != before) return 11;
        if (PathExists(root + "/d/gone.txt") || PathExists(root + "/d/sub")) return 12;
        return PathExists(root + "/other.txt") ? 0 : 13;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot bind-mount here";
    EXPECT_EQ(code, 0) << "1-4: a case removed or failed without naming the mount point; 10: the "
                          "listing entered it; 11: it changed; 12, 13: the wrong items went";
    EXPECT_EQ(DescribeTree(temp.Path("outside")), before);
}

// A failed change tells why: the errno, and for a folder deletion the item inside that kept it
// (one that could not be removed, or a folder that could not be read).
TEST_F(DiskFileTest, AFailedChangeTellsWhyAndWhere) {
    // kept (0755) can be read but not changed by the other user, locked (0700) cannot even be
    // read, and the open mode 0777 of t and u leaves those two inner folders as the only obstacle.
    BuildTree(temp.Path(),
              {File("t/kept/f.txt"), Folder("t/kept").Mode(0755), File("t/a.txt"),
               Folder("t").Mode(0777), File("fixed/b.txt"), Folder("fixed"), File("u/locked/f.txt"),
               Folder("u/locked").Mode(0700), Folder("u").Mode(0777)});
    const std::string tree = temp.Path("t");
    const std::string fixed = temp.Path("fixed");
    const std::string unreadable = temp.Path("u");
    ChildOutcome outcome = RunAsOtherUser([&] {
        CDiskFile other;
        if (other.RemoveFolderTree(tree, {}, {})) return 1;
        // The reason is read straight after each failed change, because it tells of the latest
        // one.
        const ChangeFailure& why = other.LastFailure();
        if (why.error != EACCES || why.item != tree + "/kept/f.txt" || why.mountPoint) return 2;
        if (PathExists(tree + "/a.txt")) return 3;  // the rest went
        if (other.RemoveFile(fixed + "/b.txt")) return 4;
        // For a single file the item stays empty: the caller already knows the path that failed.
        if (other.LastFailure().error != EACCES || !other.LastFailure().item.empty()) return 5;
        if (other.MakeFolder(nullptr, fixed + "/new")) return 6;
        if (other.LastFailure().error != EACCES) return 7;
        if (other.RemoveFolderTree(unreadable, {}, {})) return 8;
        if (other.LastFailure().error != EACCES) return 9;
        // When a folder cannot be read, the folder itself is the item, since nothing is known of
        // what it holds.
        return other.LastFailure().item == unreadable + "/locked" ? 0 : 10;
    });
    if (outcome.skipped) GTEST_SKIP() << outcome.reason;
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_TRUE(PathExists(tree + "/kept/f.txt"));
}
