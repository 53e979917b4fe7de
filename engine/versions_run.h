#pragma once
// The versions of one sync: every target file that the sync deletes or replaces goes into the
// run folder <versions>/<YYYY-MM-DD_HHMMSS of the run's start>[_2, _3 ...]/<path below the
// target root>, made on the first item (a run that keeps nothing makes nothing). The workers of
// the run share one object.
//
// An item is in the target or in the run folder at every moment: a deleted item is renamed
// into the run folder (a link as a link, a folder with everything in it); a replaced file is
// hard-linked there before the copy's rename replaces its name. Where the run folder is on
// another file system (or the file system has no hard links), the item is copied there through
// the fail-safe copy, and the copy and its folder entries are on disk (syncfs) before the item
// leaves the target. An item that cannot be kept is neither deleted nor replaced.
//
//   VersionsRun versions({"/backup/.v", 10}, "/backup", time(nullptr));
//   switch (versions.Keep(dir, "a.txt", "/backup/a.txt", VersionsRun::Way::MOVE)) ...
//   versions.Prune();  // at the end of the run: the oldest run folders beyond 10 go

#include <atomic>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "engine/versions.h"

class VersionsRun {
public:
    VersionsRun(VersionsSettings settings, const std::string& targetRoot, time_t start);
    ~VersionsRun();
    VersionsRun(const VersionsRun&) = delete;
    VersionsRun& operator=(const VersionsRun&) = delete;

    enum class Way {
        MOVE,  // the item goes (a deletion)
        LINK,  // the item stays where it is for the copy that replaces it
    };
    enum class Kept {
        GONE,    // MOVE: renamed into the run folder, nothing is left to remove
        COPIED,  // in the run folder as a copy (or a hard link for LINK): the item is still there
        ABSENT,  // LINK: there is no item to keep (a new target)
        FAILED,  // not kept: Error() tells why; the item must stay
    };
    // Keeps the item `name` in the folder handle dir, the target item `path`. Thread-safe.
    Kept Keep(int dir, const char* name, const std::string& path, Way way, int& error);
    // A kept copy of an item that was not replaced after all (its copy failed) is removed again.
    void Withdraw(const std::string& path);

    // The run folder once made (empty before), and how many items went there.
    std::string RunFolder() const;
    size_t Count() const { return count_.load(); }
    // A read handle of the run folder's file system, once, for the run's flush; the caller
    // closes it.
    std::vector<int> TakeFlushHandles();
    // After a run that kept something: removes the oldest run folders (by name, only names of
    // the run folders' form) beyond the number to keep.
    void Prune();

    // The run folder name for a start time: "2024-05-01_093000".
    static std::string RunFolderName(time_t start);
    // Whether name has the form of a run folder's name (with or without a suffix).
    static bool IsRunFolderName(const std::string& name);

private:
    // 0, or the errno why the run folder could not be made.
    int MakeRunFolder();
    // A handle (O_PATH) of the folder in the run folder that holds relative path `relative`,
    // made where missing; -errno when it cannot be.
    int OpenKeptFolder(const std::string& relative);
    // The copy into a folder of another file system: content, times and mode, folders item by item.
    // Writes out the run folder's file system (syncfs): 0 or the errno.
    int SyncRunFolder();
    int CopyItem(int dir, const char* name, const std::string& path, int into, const char* as);

    VersionsSettings settings_;
    std::string root_;  // the target root, ending in '/'
    std::string name_;
    mutable std::mutex lock_;  // runFolder_, runFd_, versionsFd_, flushTaken_
    std::string runFolder_;
    int versionsFd_ = -1;
    int runFd_ = -1;
    bool flushTaken_ = false;
    std::atomic<size_t> count_{0};
};
