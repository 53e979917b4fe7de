#pragma once
// The shared tree fixture: a temporary folder owned by the test, a tree written into it from a
// literal description, a normalised listing of any tree, and one comparison of two trees as a
// user would see them (type, size, content, mode, modification time, link target).
//
//   TempFolder temp;
//   BuildTree(temp.Path("src"), {
//       File("a.txt", "hello").Mtime(1700000000),
//       File("docs/readme.md", "x").Mode(0444),
//       Folder("empty"),
//       Link("docs/link", "../a.txt"),
//   });
//   ... synchronise src into dst ...
//   EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
//
// Paths inside a description are relative and use '/'; missing parent folders are created.

#include <sys/types.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/find_data.h"

// A temporary folder, removed with everything in it when the object goes, read-only files and
// folders included. It is made traversable by all (0755) so that a child process that has
// dropped to another user can reach what a test prepares for it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder itself, without a trailing '/'.
    const std::string& Path() const { return path_; }
    // A path below it: Path("a/b") is "<folder>/a/b".
    std::string Path(const std::string& relative) const { return path_ + "/" + relative; }
    // The same with a trailing '/', as the engine wants folders.
    std::string Dir(const std::string& relative = "") const;

private:
    std::string path_;
};

// Removes a tree like rm -rf, first giving every folder its owner's rwx so that nothing
// read-only stops it. Symbolic links are removed, never followed. True when nothing is left.
bool RemoveTreeForced(const std::string& path);

enum class EntryKind { File, Folder, Symlink };

// One item of a literal tree description.
struct TreeEntry {
    std::string path;  // relative, '/'-separated
    EntryKind kind = EntryKind::File;
    std::string content;  // a file's content; a link's target text
    mode_t mode = 0;      // permission bits; 0: 0644 for files, 0755 for folders
    bool hasMtime = false;
    int64_t mtimeNs = 0;  // modification time in nanoseconds since 1970 (when hasMtime)
    bool hasAtime = false;
    int64_t atimeNs = 0;

    TreeEntry& Mode(mode_t m) {
        mode = m;
        return *this;
    }
    // Modification time in whole seconds since 1970.
    TreeEntry& Mtime(int64_t unixSeconds) { return MtimeNs(unixSeconds * 1'000'000'000); }
    TreeEntry& MtimeNs(int64_t ns) {
        hasMtime = true;
        mtimeNs = ns;
        return *this;
    }
    // Modification time as a FILETIME (100 ns ticks since 1601).
    TreeEntry& MtimeFileTime(FileTime time);
    TreeEntry& AtimeNs(int64_t ns) {
        hasAtime = true;
        atimeNs = ns;
        return *this;
    }
};

inline TreeEntry File(std::string path, std::string content = "") {
    TreeEntry e;
    e.path = std::move(path);
    e.kind = EntryKind::File;
    e.content = std::move(content);
    return e;
}
inline TreeEntry Folder(std::string path) {
    TreeEntry e;
    e.path = std::move(path);
    e.kind = EntryKind::Folder;
    return e;
}
inline TreeEntry Link(std::string path, std::string target) {
    TreeEntry e;
    e.path = std::move(path);
    e.kind = EntryKind::Symlink;
    e.content = std::move(target);
    return e;
}

// Writes the description below root (created when missing). Modes and times of folders are
// applied after all their contents are written, so they stay as described. Throws
// std::runtime_error naming the item when the tree cannot be made (GoogleTest reports it as a
// failure of the test).
void BuildTree(const std::string& root, std::initializer_list<TreeEntry> entries);
void BuildTree(const std::string& root, const std::vector<TreeEntry>& entries);

// One item of a normalised listing.
struct ListedItem {
    std::string path;  // relative to the listed root, '/'-separated
    char type = '?';   // 'f' file, 'd' folder, 'l' symbolic link, 'o' anything else
    uint64_t size = 0;
    uint64_t contentHash = 0;  // FNV-1a of a file's bytes (0 for other items)
    unsigned mode = 0;         // permission bits (07777)
    int64_t mtimeNs = 0;
    std::string linkTarget;

    bool operator==(const ListedItem&) const = default;
};

// Every item below root (not root itself), sorted by path byte order; links not followed.
std::vector<ListedItem> ListTreeItems(const std::string& root);

// Which properties a comparison looks at. Folder times change whenever their contents do, so
// they are left out unless asked for.
struct TreeCompare {
    bool mode = true;
    bool fileMtime = true;  // files and links
    bool folderMtime = false;
    bool linkMtime = true;  // with fileMtime: also the links'
};

// One line per item: "f a/b.txt size=5 hash=... mode=0644 mtime=...", "l x -> target".
std::string FormatTreeListing(const std::vector<ListedItem>& items, TreeCompare fields = {});
// The listing of the tree below root in that format.
std::string DescribeTree(const std::string& root, TreeCompare fields = {});

// A readable list of differences ("only in left: ...", "differs: path: size 3 != 4"), empty
// when the two listings agree on the chosen fields.
std::string DiffListings(const std::vector<ListedItem>& left, const std::vector<ListedItem>& right,
                         TreeCompare fields = {});
// The same for two trees on disk:  EXPECT_EQ(DiffTrees(src, dst), "");
std::string DiffTrees(const std::string& left, const std::string& right, TreeCompare fields = {});

// Small file helpers for tests.
std::string ReadFileText(const std::string& path);
void WriteFileText(const std::string& path, const std::string& content);
// Modification time of an item (not following links), in ns since 1970; -1 when missing.
int64_t MtimeNsOf(const std::string& path);
// Permission bits (07777) of an item, not following links; -1 when missing.
int ModeOf(const std::string& path);
bool PathExists(const std::string& path);  // lstat succeeds
// How many descriptors of this process name a file that was deleted (or replaced) below folder:
// such a file's blocks are not freed while one is open.
size_t DeletedFilesHeldBelow(const std::string& folder);
// What a hostile local user does between a listing and the work on it: moves `folder` aside to
// `folder`.moved and puts a link to `outside` in its place. False when either step fails.
bool SwapFolderForLink(const std::string& folder, const std::string& outside);
