#pragma once
// The target side of a fail-safe copy: a temporary item in the target's folder that replaces
// the target by one rename once it is complete. Until then the old target is untouched; a
// replacement that is abandoned (a failure, a stop, the object going away) removes its
// temporary item, and one whose process dies leaves a leftover that a later sync removes
// (engine/copy_leftover.h). Everything happens relative to a handle of the target's folder
// (engine/target_folders.h), so no link is followed on the way.
//
//   TargetReplacement target(dirFd, "a.txt");
//   if (int e = target.Check()) ...            // EISDIR: the target is a folder
//   TempResult temp = target.CreateFile();    // temp.fd, or temp.error
//   ... write content, mode, times into temp.fd ...
//   if (int e = target.Commit()) ...          // rename over the target
//
// A copy whose name must wait until its data is durable keeps the object: Keep(fd) takes over
// the temporary file and a handle of the folder (shared with the other pending copies there, or
// its own), so that the worker can go on to other folders and Commit later (or drop the object,
// which discards the copy).

#include <sys/types.h>

#include <memory>
#include <string>

// A handle of a target folder that the pending copies into it share; closed with the last.
class FolderHandle {
public:
    explicit FolderHandle(int fd) : fd_(fd) {}
    ~FolderHandle();
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;
    int Fd() const { return fd_; }

private:
    int fd_;
};
using FolderHandlePtr = std::shared_ptr<const FolderHandle>;

struct TempResult {
    int fd = -1;    // the temporary file (CreateFile only)
    int error = 0;  // errno of the failure
};

class TargetReplacement {
public:
    // dirFd: a handle of the target's folder that outlives this object; name: the target's name.
    TargetReplacement(int dirFd, std::string name);
    ~TargetReplacement();  // removes an uncommitted temporary item
    TargetReplacement(const TargetReplacement&) = delete;
    TargetReplacement& operator=(const TargetReplacement&) = delete;
    TargetReplacement(TargetReplacement&& other) noexcept;
    TargetReplacement& operator=(TargetReplacement&&) = delete;

    // Looks at the existing target: 0, or EISDIR when it is a folder (a file cannot replace it).
    // A caller that knows the target to be new may leave it out: CreateFile then makes an
    // unnamed file, and Commit still replaces a target that has appeared meanwhile (or fails
    // with EISDIR on a folder).
    int Check();
    // After Check: whether a target (a file or a link) is there already.
    bool Exists() const { return exists_; }

    // A new temporary file. For a new target it is an unnamed file of the target's folder
    // (O_TMPFILE), which Commit links in under the target's name: one change of the folder
    // instead of two, and a process that dies leaves nothing behind. It is made with the
    // permission bits `mode` (under the umask), so that a copy seldom needs to change them, and
    // always with its owner's read and write, which the writes of its attributes need; no other
    // process reaches a file without a name. Otherwise (or where the file system has no unnamed
    // files) it is a named leftover, owner-only (0600) since others could open it by its name,
    // and locked for the time of the copy. A folder that refuses the new file refuses it
    // (EACCES): its mode is never changed.
    TempResult CreateFile(mode_t mode = 0600);
    // A temporary link with the given target text.
    TempResult CreateLink(const std::string& linkText);

    // Links an unnamed file in under the target's name (through a named leftover and a rename
    // when the target has appeared meanwhile), or renames the temporary item over the target. 0
    // or the errno (the temporary item is then removed when the object goes). replaced
    // (optional) receives an O_PATH handle of the item the rename replaced, held across the
    // rename, or -1 (nothing replaced, or a failure): the replaced file's blocks are freed only
    // when the caller closes it.
    int Commit(int* replaced = nullptr);

    // Takes over the temporary file's descriptor fd (closed when the object goes, which keeps
    // an unnamed file alive and a named one locked) and `folder`, a handle of the same folder
    // (null: a duplicate of the folder handle of its own), so the caller's handle may go. 0, or
    // the errno (nothing taken).
    int Keep(int fd, FolderHandlePtr folder = nullptr);

    int Dir() const { return dir_; }
    // The named temporary item's name (empty for an unnamed file).
    const std::string& TempName() const { return tempName_; }

private:
    int LinkUnnamed(bool replace);

    int dir_;
    std::string name_;
    std::string tempName_;
    int unnamedFd_ = -1;       // the unnamed temporary file (owned by the caller unless kept)
    int keptFd_ = -1;          // the temporary file, owned after Keep
    FolderHandlePtr keptDir_;  // dir_ after Keep
    bool committed_ = false;
    bool exists_ = false;
};
