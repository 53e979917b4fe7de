#pragma once
// Handles to the folders of a sync source, opened without following any symbolic link below the
// source root. What a sync reads of its source (a file's content and status, a link's text, a
// new folder's template) is read relative to such a handle with the *at calls, so a source
// folder that is swapped for a link while the sync runs leads nowhere: opening it fails (ELOOP)
// and nothing outside the source is read.
//
//   SourceFolders folders;
//   folders.SetRoot("/data");
//   std::string name;
//   int dir = folders.Open("/data/photos/2024/a.jpg", name);  // handle of .../2024, "a.jpg"
//   int fd = openat(dir, name.c_str(), O_RDONLY | O_NOFOLLOW);
//
// The root itself is opened as named (a user's own link such as /data -> /mnt/disk is
// followed) and kept; so is the folder of a path outside the root, or of any path while no root
// is set. A folder below the root is opened with one openat2 (RESOLVE_NO_SYMLINKS and
// RESOLVE_BENEATH) relative to the root's handle, or, where the kernel has no openat2, one
// folder at a time with O_NOFOLLOW.
//
// The handle of the last folder is kept for the next call, so that records in list order, which
// come folder by folder, open a folder once. A kept handle names the folder it was opened on
// even if that folder is later renamed or swapped for a link: what is read through it is still
// what that folder holds. One object serves one thread.

#include <string>

class SourceFolders {
public:
    SourceFolders() = default;
    ~SourceFolders();
    SourceFolders(const SourceFolders&) = delete;
    SourceFolders& operator=(const SourceFolders&) = delete;

    // root without a trailing '/' (trailing ones are dropped; "/" stays); empty for none.
    void SetRoot(std::string root);
    const std::string& Root() const { return root_; }

    // The handle (O_PATH) of the folder holding `path`, and the item's own name. The handle
    // belongs to this object and stays valid until the next call. -errno when the folder cannot
    // be reached (ELOOP: a link on the way below the root), or when path has no name part.
    int Open(const std::string& path, std::string& name);

    // Closes the kept folder handle (the root's handle stays until SetRoot).
    void Forget();

private:
    int RootHandle();
    int OpenFolder(const std::string& folder);

    std::string root_;
    int rootFd_ = -1;
    std::string folderPath_;  // of folderFd_
    int folderFd_ = -1;
};
