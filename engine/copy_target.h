#pragma once
// The target side of a fail-safe copy: a temporary item in the target's folder that replaces
// the target by one rename once it is complete. Until then the old target is untouched; a
// replacement that is abandoned (a failure, a stop, the object going away) removes its
// temporary item, and one whose process dies leaves a leftover that a later sync removes
// (engine/copy_leftover.h).
//
//   TargetReplacement target(targetPath);
//   if (int e = target.Check()) ...            // EISDIR: the target is a folder
//   TempResult temp = target.CreateFile();    // temp.fd, or temp.error (temp.retried: access)
//   ... write content, mode, times into temp.fd ...
//   if (int e = target.Commit()) ...          // rename over the target

#include <sys/types.h>

#include <string>

struct TempResult {
    int fd = -1;           // the temporary file (CreateFile only)
    int error = 0;         // errno of the last attempt
    bool retried = false;  // the first attempt was refused access and a second was made
};

class TargetReplacement {
public:
    explicit TargetReplacement(std::string targetPath);
    ~TargetReplacement();  // removes an uncommitted temporary item; restores the folder's mode
    TargetReplacement(const TargetReplacement&) = delete;
    TargetReplacement& operator=(const TargetReplacement&) = delete;

    // Looks at the existing target: 0, or EISDIR when it is a folder (a file cannot replace it).
    int Check();

    // A new temporary file, owner-only. For a new target it is an unnamed file of the target's
    // folder (O_TMPFILE), which Commit links in under the target's name: one change of the
    // folder instead of two, and a process that dies leaves nothing behind. Otherwise (or where
    // the file system has no unnamed files) it is a named leftover, locked for the time of the
    // copy. Access refused (the
    // folder is not writable) is met as a read-only target is: the folder is made writable for
    // its owner for the time of the copy, and the creation is tried once more.
    TempResult CreateFile();
    // A temporary link with the given target text, with the same retry.
    TempResult CreateLink(const std::string& linkText);

    // Gives the temporary item the owner and group of the target it replaces, where permitted,
    // so that a replaced file keeps the owner it had (as writing into it would have kept it).
    void KeepOwner(int fd);
    void KeepLinkOwner();

    // Links an unnamed file in under the target's name (through a named leftover and a rename
    // when the target has appeared meanwhile), or renames the temporary item over the target. 0 or
    // the errno (the temporary item is then removed when the object goes).
    int Commit();

    const std::string& TempPath() const { return tempPath_; }
    const std::string& Folder() const { return folder_; }

private:
    template <typename Create>
    TempResult CreateWithRetry(Create create);
    int LinkUnnamed(const std::string& name, bool replace);
    void MakeFolderWritable();

    std::string targetPath_;
    std::string folder_;
    std::string tempPath_;
    int unnamedFd_ = -1;  // the unnamed temporary file (owned by the caller, who closes it)
    bool committed_ = false;
    bool haveOwner_ = false;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool folderModeChanged_ = false;
    mode_t folderMode_ = 0;
};
