/*
 * Makes the names and temporary files a copy writes into, and clears away those that no running
 * copy holds any more. A name is a fixed prefix, random letters and check characters computed from
 * both, so a cleaner can recognise a leftover from its name alone. CreateCopyTempAt returns its
 * file locked with flock, and the cleaners take the same lock as the sign that the owner is gone.
 * The three folder cleaners all go through ClearFolderFd, which hands each entry with a matching
 * name to RemoveIfStaleLeftover and counts the removals.
 */
#include "engine/copy_leftover.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/thread_id.h"

namespace {

constexpr char RANDOM_LETTERS[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// The terminating NUL is not a letter, hence the - 1: 62 letters remain.
constexpr uint64_t LETTER_COUNT = sizeof RANDOM_LETTERS - 1;
// Four characters in base 62 give 14,776,336 checks, so a foreign name of the right shape passes
// by chance about once in 14.8 million.
constexpr size_t CHECK_LENGTH = 4;
constexpr size_t RANDOM_LENGTH = COPY_LEFTOVER_RANDOM_LENGTH - CHECK_LENGTH;
constexpr int LINK_STALE_SECONDS = 60;
constexpr int NAME_ATTEMPTS = 100;

// Must accept exactly the characters of RANDOM_LETTERS, or names made here would no longer be
// recognised.
bool IsNameLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The check characters of a random part: FNV-1a over the prefix and the random part, mixed so
// that every bit counts (names that differ in one letter get unrelated checks), in base 62.
std::string CheckFor(std::string_view random) {
    uint64_t hash = 14695981039346656037ULL;
    for (std::string_view part : {COPY_LEFTOVER_PREFIX, random}) {
        for (char c : part) {
            hash ^= static_cast<unsigned char>(c);
            hash *= 1099511628211ULL;
        }
    }
    hash ^= hash >> 30;
    hash *= 0xbf58476d1ce4e5b9ULL;
    hash ^= hash >> 27;
    hash *= 0x94d049bb133111ebULL;
    hash ^= hash >> 31;
    std::string check;
    for (size_t i = 0; i < CHECK_LENGTH; ++i) {
        // Lowest digit first: a hash of 125 would give 125 % 62 = 1, 'b', then 125 / 62 = 2, 'c'.
        // Any change to this calculation leaves earlier leftovers unrecognised.
        check.push_back(RANDOM_LETTERS[hash % LETTER_COUNT]);
        hash /= LETTER_COUNT;
    }
    return check;
}

// One engine per thread needs no lock. Time and thread id are mixed into the seed so that threads
// still differ if random_device repeats itself.
std::mt19937_64& RandomEngine() {
    thread_local std::mt19937_64 engine([] {
        std::random_device device;
        const auto now = std::chrono::steady_clock::now().time_since_epoch().count();
        return (static_cast<uint64_t>(device()) << 32) ^ static_cast<uint64_t>(now) ^
               (static_cast<uint64_t>(CurrentThreadId()) << 16);
    }());
    return engine;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/') return folder + name;
    return folder + "/" + name;
}

bool SameItem(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A leftover file whose lock can be taken belongs to no running copy. It is opened only once it
// is known to be a regular file (opening a device can have effects of its own), and unlinked
// while the lock is held, so a copy cannot start using it in between, and only while its name
// still leads to the file that was locked.
bool RemoveIfStaleFile(int dirFd, const char* name, const struct stat& listed) {
    // O_NOFOLLOW and O_NONBLOCK cover a link or pipe that took the name since it was listed: the
    // open fails or returns at once, and the checks below reject it.
    const int fd = openat(dirFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    bool removed = false;
    struct stat opened {};
    if (fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && SameItem(opened, listed) &&
        flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat now {};
        if (fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && SameItem(now, opened)) {
            removed = unlinkat(dirFd, name, 0) == 0;
        }
    }
    close(fd);
    return removed;
}

// A link has no content handle to lock, so age decides: 59 seconds after its last status change it
// stays, at 60 it goes. A change time in the future also keeps it.
bool RemoveIfStaleLink(int dirFd, const char* name, const struct stat& listed) {
    const time_t now = time(nullptr);
    if (now - listed.st_ctim.tv_sec < LINK_STALE_SECONDS) return false;
    return unlinkat(dirFd, name, 0) == 0;
}

// Clears one folder (a read handle, which this call closes); collects its subfolders when asked.
size_t ClearFolderFd(int dirFd, const std::string& folder, std::vector<std::string>* subfolders) {
    if (dirFd < 0) return 0;
    // From here the stream owns dirFd, and closedir closes it; only when fdopendir fails must it
    // be closed by hand.
    DIR* dir = fdopendir(dirFd);
    if (!dir) {
        close(dirFd);
        return 0;
    }
    size_t removed = 0;
    while (const dirent* entry = readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (IsCopyLeftover(name)) {
            removed += RemoveIfStaleLeftover(dirFd, entry->d_name, entry->d_type);
            continue;
        }
        if (!subfolders || name == "." || name == "..") continue;
        bool isFolder = entry->d_type == DT_DIR;
        // Some file systems report no entry type. Links are not followed here, so a link to a
        // folder is not descended into.
        if (entry->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder =
                fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isFolder) subfolders->push_back(JoinPath(folder, entry->d_name));
    }
    closedir(dir);
    return removed;
}

size_t ClearFolder(const std::string& folder, std::vector<std::string>* subfolders) {
    return ClearFolderFd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), folder,
                         subfolders);
}

}  // namespace

bool RemoveIfStaleLeftover(int dirFd, const char* name, unsigned char type) {
    if (!IsCopyLeftover(name)) return false;
    // The listed type only spares a stat for folders, devices and the like; the stat below
    // decides.
    if (type != DT_REG && type != DT_LNK && type != DT_UNKNOWN) return false;
    struct stat st {};
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (S_ISREG(st.st_mode)) return RemoveIfStaleFile(dirFd, name, st);
    if (S_ISLNK(st.st_mode)) return RemoveIfStaleLink(dirFd, name, st);
    return false;
}

bool LooksLikeCopyLeftover(std::string_view name) {
    if (name.size() != COPY_LEFTOVER_PREFIX.size() + COPY_LEFTOVER_RANDOM_LENGTH) return false;
    if (name.substr(0, COPY_LEFTOVER_PREFIX.size()) != COPY_LEFTOVER_PREFIX) return false;
    for (char c : name.substr(COPY_LEFTOVER_PREFIX.size())) {
        if (!IsNameLetter(c)) return false;
    }
    return true;
}

bool IsCopyLeftover(std::string_view name) {
    if (!LooksLikeCopyLeftover(name)) return false;
    const std::string_view random = name.substr(COPY_LEFTOVER_PREFIX.size(), RANDOM_LENGTH);
    return name.substr(COPY_LEFTOVER_PREFIX.size() + RANDOM_LENGTH) == CheckFor(random);
}

std::string MakeCopyLeftoverName() {
    std::string name(COPY_LEFTOVER_PREFIX);
    std::uniform_int_distribution<uint64_t> pick(0, LETTER_COUNT - 1);
    for (size_t i = 0; i < RANDOM_LENGTH; ++i) {
        name.push_back(RANDOM_LETTERS[pick(RandomEngine())]);
    }
    name += CheckFor(std::string_view(name).substr(COPY_LEFTOVER_PREFIX.size()));
    return name;
}

int CreateCopyTemp(const std::string& folder, std::string& tempPath) {
    // O_PATH needs no read permission on the folder. The handle may be closed afterwards, as the
    // new file's descriptor does not depend on it.
    const int dirFd = open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) return -errno;
    std::string name;
    const int fd = CreateCopyTempAt(dirFd, name);
    close(dirFd);
    if (fd >= 0) tempPath = JoinPath(folder, name);
    return fd;
}

// Returns the descriptor with its lock held, or a negative errno with tempName unchanged. Closing
// the last descriptor of that open file drops the lock, and the file then counts as stale.
int CreateCopyTempAt(int dirFd, std::string& tempName) {
    for (int attempt = 0; attempt < NAME_ATTEMPTS; ++attempt) {
        std::string name = MakeCopyLeftoverName();
        int fd =
            openat(dirFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -errno;
        }
        // A cleaner may have taken the file for stale before the lock was ours; it has then
        // unlinked it, and the copy takes another name.
        struct stat st {};
        if (flock(fd, LOCK_EX) != 0 || fstat(fd, &st) != 0 || st.st_nlink == 0) {
            close(fd);
            continue;
        }
        tempName = std::move(name);
        return fd;
    }
    return -EEXIST;
}

size_t RemoveStaleLeftovers(const std::string& folder) {
    return ClearFolder(folder, nullptr);
}

size_t RemoveStaleLeftoversAt(int dirFd) {
    // Opens the folder anew because ClearFolderFd closes what it is given, while dirFd stays the
    // caller's, and because an O_PATH handle cannot be listed.
    const int readable = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return ClearFolderFd(readable, "", nullptr);
}

size_t RemoveStaleLeftoversBelow(const std::string& folder) {
    size_t removed = 0;
    std::vector<std::string> pending{folder};
    while (!pending.empty()) {
        // Moved out before the pop, since ClearFolder pushes subfolders onto the same vector and
        // would invalidate a reference into it.
        std::string current = std::move(pending.back());
        pending.pop_back();
        removed += ClearFolder(current, &pending);
    }
    return removed;
}
