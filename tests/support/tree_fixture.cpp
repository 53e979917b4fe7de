/*
 * Builds directory trees from literal descriptions, reads a tree back as a flat sorted listing,
 * and compares two listings as text. BuildTree writes the entries in the order given and settles
 * the modes and times of described folders in a second pass. ListTreeItems records links without
 * following them, and DiffListings joins two listings by path, sharing FormatItem with the plain
 * listing so that an item looks alike in both. Setup failures throw through Fail, while
 * ReadFileText, MtimeNsOf and ModeOf answer a missing path with an empty text or -1.
 */
#include "tests/support/tree_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

namespace {

// The message takes its reason from errno, so the call must come right after the failed system
// call.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    throw std::runtime_error("tree fixture: " + what + " '" + path + "': " + std::strerror(errno));
}

// Works before 1970 as well, where tv_nsec still counts forward: {-1, 999999900} gives -100.
int64_t ToNs(const timespec& t) {
    return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

timespec FromNs(int64_t ns) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
    t.tv_nsec = static_cast<long>(ns % 1'000'000'000);
    // Division truncates toward zero, so a time before 1970 leaves a negative remainder that
    // timespec does not allow. One second is borrowed: -100 ns first gives {0, -100}, then {-1,
    // 999999900}.
    if (t.tv_nsec < 0) {
        t.tv_nsec += 1'000'000'000;
        t.tv_sec -= 1;
    }
    return t;
}

// Creates the part before each '/', not the last component: "/tmp/t/a/x" makes "/tmp", "/tmp/t"
// and "/tmp/t/a". The search starts at index 1 so that a leading '/' does not yield an empty
// prefix. A caller that wants the last component made too appends a '/'.
void MakeFoldersUpTo(const std::string& path) {
    for (size_t at = path.find('/', 1); at != std::string::npos; at = path.find('/', at + 1)) {
        std::string prefix = path.substr(0, at);
        if (mkdir(prefix.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot create", prefix);
    }
}

// Slot 0 is the access time and slot 1 the modification time. UTIME_OMIT leaves a time that was
// not described as it is on disk.
void ApplyTimes(const std::string& path, const TreeEntry& e) {
    if (!e.hasMtime && !e.hasAtime) return;
    timespec times[2];
    times[0] = e.hasAtime ? FromNs(e.atimeNs) : timespec{0, UTIME_OMIT};
    times[1] = e.hasMtime ? FromNs(e.mtimeNs) : timespec{0, UTIME_OMIT};
    // AT_SYMLINK_NOFOLLOW stamps the link itself. Without it, describing a link's time would
    // change its target, or fail when the target does not exist.
    if (utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
        Fail("cannot set times of", path);
    }
}

void WriteEntry(const std::string& path, const TreeEntry& e) {
    MakeFoldersUpTo(path);
    switch (e.kind) {
        case EntryKind::Folder:
            // An existing folder is accepted because an earlier entry may have made it as a
            // parent: "a/x" listed before "a" has already created "a".
            if (mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) Fail("cannot create", path);
            return;  // mode and times once the contents are in
        case EntryKind::Symlink:
            if (symlink(e.content.c_str(), path.c_str()) != 0) Fail("cannot link", path);
            break;
        case EntryKind::File: {
            WriteFileText(path, e.content);
            // The mode is set after the content, so a read-only file can still be written first,
            // and chmod is not subject to the umask as the mode given to open is. A mode of 0
            // selects the default, so a file with no permission bits cannot be described.
            if (chmod(path.c_str(), e.mode ? e.mode : 0644) != 0) Fail("cannot chmod", path);
            break;
        }
    }
    ApplyTimes(path, e);
}

// FNV-1a over the file's bytes. An empty file returns the start value, cbf29ce484222325 in hex, so
// it differs from the 0 returned when the file cannot be opened. O_NOFOLLOW makes the open fail if
// the path is a link.
uint64_t HashFile(const std::string& path) {
    uint64_t hash = 14695981039346656037ULL;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return 0;
    char buffer[65536];
    for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        for (ssize_t i = 0; i < n; ++i) {
            // The cast keeps bytes from 0x80 up from being sign-extended where char is signed,
            // which would flip the upper 56 bits of the hash.
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ULL;
        }
    }
    close(fd);
    return hash;
}

// Appends the items below root/relative, a folder before its contents. The names are collected and
// the folder closed before descending, so a deep tree does not hold one open descriptor per level.
void ListInto(const std::string& root, const std::string& relative,
              std::vector<ListedItem>& items) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* dir = opendir(folder.c_str());
    // A folder that cannot be opened contributes no items; its own entry was already added by the
    // caller's level.
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* d = readdir(dir)) {
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0) continue;
        names.emplace_back(d->d_name);
    }
    closedir(dir);
    for (const std::string& name : names) {
        ListedItem item;
        item.path = relative.empty() ? name : relative + "/" + name;
        std::string full = root + "/" + item.path;
        struct stat st {};
        // An item that vanished after its name was read is left out.
        if (lstat(full.c_str(), &st) != 0) continue;
        item.mode = st.st_mode & 07777;
        item.mtimeNs = ToNs(st.st_mtim);
        if (S_ISDIR(st.st_mode)) {
            item.type = 'd';
        } else if (S_ISLNK(st.st_mode)) {
            item.type = 'l';
            item.size = static_cast<uint64_t>(st.st_size);
            // readlink does not terminate the text, so the returned length decides the final size.
            // For the target "b.txt" st_size is 5, the buffer 6 and n 5; a failed call leaves an
            // empty target.
            std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
            ssize_t n = readlink(full.c_str(), target.data(), target.size());
            target.resize(n > 0 ? static_cast<size_t>(n) : 0);
            item.linkTarget = std::move(target);
        } else if (S_ISREG(st.st_mode)) {
            item.type = 'f';
            item.size = static_cast<uint64_t>(st.st_size);
            item.contentHash = HashFile(full);
        } else {
            item.type = 'o';
        }
        // Both values are taken before the push, because moving the item away leaves its path
        // unspecified for the recursion.
        bool descend = item.type == 'd';
        std::string path = item.path;
        items.push_back(std::move(item));
        if (descend) ListInto(root, path, items);
    }
}

// The nanoseconds are padded to nine digits, so 1650000000000000123 reads "1650000000.000000123"
// and a difference of 1 ns stays visible.
std::string FormatTime(int64_t ns) {
    char text[48];
    timespec t = FromNs(ns);
    std::snprintf(text, sizeof text, "%lld.%09ld", static_cast<long long>(t.tv_sec), t.tv_nsec);
    return text;
}

std::string FormatItem(const ListedItem& item, TreeCompare fields) {
    std::string line(1, item.type);
    line += " " + item.path;
    char text[96];
    if (item.type == 'f') {
        std::snprintf(text, sizeof text, " size=%" PRIu64 " hash=%016" PRIx64, item.size,
                      item.contentHash);
        line += text;
    }
    if (item.type == 'l') line += " -> " + item.linkTarget;
    // A link's own permission bits are not something a user sets on Linux, so they stay out of the
    // listing.
    if (fields.mode && item.type != 'l') {
        std::snprintf(text, sizeof text, " mode=%04o", item.mode);
        line += text;
    }
    // Folders follow folderMtime alone. Links need both fileMtime and linkMtime, so turning
    // fileMtime off silences them too. DiffItem repeats this rule and has to change together with
    // it.
    bool timed = item.type == 'd' ? fields.folderMtime
                                  : fields.fileMtime && (item.type != 'l' || fields.linkMtime);
    if (timed) line += " mtime=" + FormatTime(item.mtimeNs);
    return line;
}

// The differences of one path present on both sides, or empty.
std::string DiffItem(const ListedItem& a, const ListedItem& b, TreeCompare fields) {
    std::string out;
    // Each difference starts with two spaces, so several can be chained on one line after the
    // path: "  size 3 != 4  content differs".
    auto add = [&](const std::string& what, const std::string& left, const std::string& right) {
        out += "  " + what + " " + left + " != " + right;
    };
    // With different types the remaining fields do not compare meaningfully, so the type is the
    // whole answer.
    if (a.type != b.type) {
        add("type", std::string(1, a.type), std::string(1, b.type));
        return out;
    }
    if (a.type == 'f') {
        if (a.size != b.size) add("size", std::to_string(a.size), std::to_string(b.size));
        if (a.contentHash != b.contentHash) out += "  content differs";
    }
    if (a.type == 'l' && a.linkTarget != b.linkTarget) {
        add("link target", "'" + a.linkTarget + "'", "'" + b.linkTarget + "'");
    }
    if (fields.mode && a.type != 'l' && a.mode != b.mode) {
        char l[16], r[16];
        std::snprintf(l, sizeof l, "%04o", a.mode);
        std::snprintf(r, sizeof r, "%04o", b.mode);
        add("mode", l, r);
    }
    bool timed = a.type == 'd' ? fields.folderMtime
                               : fields.fileMtime && (a.type != 'l' || fields.linkMtime);
    if (timed && a.mtimeNs != b.mtimeNs) {
        add("mtime", FormatTime(a.mtimeNs), FormatTime(b.mtimeNs));
    }
    return out;
}

}  // namespace

TempFolder::TempFolder() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "twinfold-tree-XXXXXX").string();
    // mkdtemp replaces the X's in place, so afterwards pattern holds the real folder name.
    if (!mkdtemp(pattern.data())) Fail("cannot create temporary folder", pattern);
    path_ = pattern;
    // mkdtemp creates the folder as 0700, which would keep other users out.
    chmod(path_.c_str(), 0755);
}

TempFolder::~TempFolder() {
    RemoveTreeForced(path_);
}

std::string TempFolder::Dir(const std::string& relative) const {
    std::string dir = relative.empty() ? path_ : Path(relative);
    // A relative path that already ends in '/' does not get a second one.
    if (dir.back() != '/') dir.push_back('/');
    return dir;
}

bool RemoveTreeForced(const std::string& path) {
    // Pre-order walk: each folder is made accessible before it is entered.
    nftw(
        path.c_str(),
        [](const char* item, const struct stat* st, int type, FTW*) {
            // Adds owner rwx to the bits already there, so 0500 becomes 0700. Deleting an entry
            // needs write and search permission on its folder, not on the entry, so files are left
            // alone.
            if (type == FTW_D || type == FTW_DNR) chmod(item, (st->st_mode & 07777) | 0700);
            return 0;
        },
        32, FTW_PHYS);
    std::error_code error;
    std::filesystem::remove_all(path, error);
    struct stat st {};
    // The answer comes from the disk and not from the error code, so a path that never existed
    // also counts as removed.
    return lstat(path.c_str(), &st) != 0;
}

// Both operands are made signed before subtracting, so a time before 1970 goes negative instead of
// wrapping. One tick past the epoch, 116444736000000001, gives ticks 1 and thus 100 ns.
TreeEntry& TreeEntry::MtimeFileTime(FileTime time) {
    int64_t ticks =
        static_cast<int64_t>(time) - static_cast<int64_t>(FILETIME_UNIX_EPOCH_SECONDS) * 10'000'000;
    return MtimeNs(ticks * 100);
}

void BuildTree(const std::string& root, std::initializer_list<TreeEntry> entries) {
    BuildTree(root, std::vector<TreeEntry>(entries));
}

void BuildTree(const std::string& root, const std::vector<TreeEntry>& entries) {
    // The added '/' makes the root itself one of the prefixes that get created.
    MakeFoldersUpTo(root + "/");
    // The pointers refer into entries, which stays unchanged for the whole call.
    std::vector<const TreeEntry*> folders;
    for (const TreeEntry& e : entries) {
        WriteEntry(root + "/" + e.path, e);
        if (e.kind == EntryKind::Folder) folders.push_back(&e);
    }
    // Deepest first, so that setting a folder's time is not undone by work inside it later.
    std::stable_sort(folders.begin(), folders.end(), [](const TreeEntry* a, const TreeEntry* b) {
        // Depth is the number of slashes: "a/b" has 1 and is handled before "a" with 0. The order
        // matters for modes as well, since a parent that loses its search bit would make the
        // folders below it unreachable.
        return std::count(a->path.begin(), a->path.end(), '/') >
               std::count(b->path.begin(), b->path.end(), '/');
    });
    for (const TreeEntry* e : folders) {
        std::string path = root + "/" + e->path;
        // Only folders named in the description get here; parents made along the way keep the mode
        // they were created with.
        if (chmod(path.c_str(), e->mode ? e->mode : 0755) != 0) Fail("cannot chmod", path);
        ApplyTimes(path, *e);
    }
}

std::vector<ListedItem> ListTreeItems(const std::string& root) {
    std::vector<ListedItem> items;
    // Trailing slashes are dropped so that joined paths have a single separator; a root of "/"
    // stays as it is.
    std::string base = root;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    ListInto(base, "", items);
    // readdir gives no useful order. Whole paths are compared by byte, so "a-b" comes between "a"
    // and "a/x", because '-' sorts before '/'.
    std::sort(items.begin(), items.end(),
              [](const ListedItem& a, const ListedItem& b) { return a.path < b.path; });
    return items;
}

std::string FormatTreeListing(const std::vector<ListedItem>& items, TreeCompare fields) {
    std::string text;
    for (const ListedItem& item : items) text += FormatItem(item, fields) + "\n";
    return text;
}

std::string DescribeTree(const std::string& root, TreeCompare fields) {
    return FormatTreeListing(ListTreeItems(root), fields);
}

std::string DiffListings(const std::vector<ListedItem>& left, const std::vector<ListedItem>& right,
                         TreeCompare fields) {
    // Holds pointers into right. Matched paths are erased below, so what is left after the loop
    // exists on the right alone.
    std::map<std::string, const ListedItem*> rightByPath;
    for (const ListedItem& item : right) rightByPath[item.path] = &item;
    std::map<std::string, std::string> lines;  // by path, so the diff reads in path order
    for (const ListedItem& item : left) {
        auto found = rightByPath.find(item.path);
        if (found == rightByPath.end()) {
            lines[item.path] = "only in left:  " + FormatItem(item, fields);
            continue;
        }
        std::string diff = DiffItem(item, *found->second, fields);
        if (!diff.empty()) lines[item.path] = "differs: " + item.path + ":" + diff;
        rightByPath.erase(found);
    }
    for (const auto& [path, item] : rightByPath) {
        lines[path] = "only in right: " + FormatItem(*item, fields);
    }
    std::string text;
    for (const auto& entry : lines) text += entry.second + "\n";
    return text;
}

std::string DiffTrees(const std::string& left, const std::string& right, TreeCompare fields) {
    return DiffListings(ListTreeItems(left), ListTreeItems(right), fields);
}

// Follows links. A file that cannot be opened reads as empty, so a test that must tell the two
// apart needs PathExists as well.
std::string ReadFileText(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[65536];
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

void WriteFileText(const std::string& path, const std::string& content) {
    // Replaces existing content but keeps an existing file's mode; 0644 applies to a new file. The
    // parent folder must exist.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) Fail("cannot write", path);
    size_t done = 0;
    // write may take fewer bytes than asked, so the loop continues from where it stopped. Empty
    // content skips the loop and leaves an empty file.
    while (done < content.size()) {
        ssize_t n = write(fd, content.data() + done, content.size() - done);
        if (n <= 0) {
            close(fd);
            Fail("cannot write", path);
        }
        done += static_cast<size_t>(n);
    }
    close(fd);
}

int64_t MtimeNsOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    return ToNs(st.st_mtim);
}

int ModeOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0;
}

// The rename has to come first because symlink refuses an existing name. If the link then fails,
// the folder stays at its ".moved" name. Pass the folder without a trailing '/', or the suffix
// would name an entry inside it.
bool SwapFolderForLink(const std::string& folder, const std::string& outside) {
    return rename(folder.c_str(), (folder + ".moved").c_str()) == 0 &&
           symlink(outside.c_str(), folder.c_str()) == 0;
}

// Linux shows each open descriptor as a link in /proc/self/fd and appends " (deleted)" once the
// file's name is gone. The folder must be given as the kernel reports it, with links resolved and
// no trailing '/'.
size_t DeletedFilesHeldBelow(const std::string& folder) {
    size_t held = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (!fds) Fail("cannot list", "/proc/self/fd");
    while (const dirent* entry = readdir(fds)) {
        char target[4096];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        const ssize_t size = readlink(link.c_str(), target, sizeof target - 1);
        // "." and ".." are not links, so readlink fails for them and they drop out here.
        if (size <= 0) continue;
        const std::string text(target, static_cast<size_t>(size));
        // Comparing with the '/' included keeps "/tmp/ab/f" from counting as below "/tmp/a". The
        // suffix is 10 characters long, and the size check keeps the subtraction from wrapping.
        if (text.compare(0, folder.size() + 1, folder + "/") == 0 && text.size() > 10 &&
            text.compare(text.size() - 10, 10, " (deleted)") == 0) {
            ++held;
        }
    }
    closedir(fds);
    return held;
}
