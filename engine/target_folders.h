#pragma once
// Handles to the folders of a sync target, opened without following any symbolic link below the
// target root. Every change a sync makes in the target (deletions, folder creations, copies,
// modes and times) is made relative to such a handle with the *at calls, so a folder that is
// swapped for a link while the sync runs leads nowhere: the walk down to it fails (ELOOP or
// ENOTDIR) and nothing outside the target is touched.
//
//   TargetFolders folders;
//   folders.SetRoot("/backup", &generation);
//   std::string name;
//   int dir = folders.Open("/backup/photos/2024/a.jpg", name);  // handle of .../2024, "a.jpg"
//   unlinkat(dir, name.c_str(), 0);
//
// The root itself is opened as named (a user's own link such as /backup -> /mnt/disk is
// followed); so is the folder of a path outside the root, or of any path while no root is set.
//
// The handles of the last folder's chain (root, root/photos, root/photos/2024) are kept for the
// next call, so that records in list order, which come folder by folder, open a folder once.
// A kept handle names the folder it was opened on even if that folder is later renamed;
// after a folder deletion anywhere in the run (the generation counter moves) the chain is
// opened afresh, so a folder deleted and made again is never reached through a stale handle.
// One object serves one thread.
//
// A folder below the root on which another file system, or a bind mount, is mounted is entered
// like any other (copies go there too), but it is remembered as a mount point: deletions ask
// MountPointOnChain and never reach into another mount.

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class TargetFolders {
public:
    TargetFolders() = default;
    ~TargetFolders();
    TargetFolders(const TargetFolders&) = delete;
    TargetFolders& operator=(const TargetFolders&) = delete;

    // root without a trailing '/' (or "/"); empty for none. generation (optional) is read before
    // every use of the kept chain.
    void SetRoot(std::string root, const std::atomic<uint64_t>* generation = nullptr);
    const std::string& Root() const { return root_; }
    // The run's folder deletion count as last read (0 without one): a folder reached by the same
    // path under the same count is the same folder.
    uint64_t Generation() const { return generation_ ? generation_->load() : 0; }

    // The handle (O_PATH) of the folder holding `path`, and the item's own name. The handle
    // belongs to this object and stays valid until the next call. -errno when the folder cannot
    // be reached, or when path has no name part.
    int Open(const std::string& path, std::string& name);
    // The handle of the folder `path` itself (a link is not followed, even as the last part).
    int OpenFolder(const std::string& path);

    // The first folder below the root on the chain of the last Open or OpenFolder that is a
    // mount point (another file system or a bind mount); empty when there is none, or when the
    // folder is not below the root.
    std::string MountPointOnChain() const;

    // Closes the kept chain.
    void Forget();

    // Read handles (one per file system) of the folders this object has opened since the last
    // call, for flushing what was written there; handed over to the caller, who closes them.
    std::vector<int> TakeFlushHandles();

private:
    struct Level {
        std::string path;  // without a trailing '/'
        int fd = -1;
        bool mountPoint = false;  // another mount than the level above
    };

    int Walk(const std::string& folder);
    int OpenOutsideRoot(const std::string& folder);
    void NoteFileSystem(int fd);

    std::string root_;
    const std::atomic<uint64_t>* generation_ = nullptr;
    uint64_t seenGeneration_ = 0;
    std::vector<Level> chain_;  // chain_[0] is the root (or a folder outside it)
    std::vector<dev_t> seenDevices_;
    std::vector<int> flush_;  // not yet taken
};

// Opens the folder `name` in dir (O_PATH, a link not followed) only when it is on the same mount
// as dir: the handle, or -EXDEV for a mount point (another file system or a bind mount), or
// -errno.
int OpenFolderOnSameMount(int dir, const char* name);
// Whether the two handles are on different mounts.
bool OnDifferentMounts(int a, int b);
// The same for two statx results asked for STATX_MNT_ID: their mount ids, or their devices where
// the kernel gives no mount id.
bool OnDifferentMounts(const struct statx& a, const struct statx& b);

// The folder part and the name part of a path: "/a/b/c" -> "/a/b" and "c"; "/c" -> "/" and "c".
std::string ParentOf(const std::string& path);
std::string NameOf(const std::string& path);
