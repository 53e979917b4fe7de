#pragma once
// Copies one file's content, times and mode onto a target path, reporting each 64 KiB chunk to
// the progress window with a posted WM_COPY_PROGRESS (engine/copy_chunks.h).
//
// The copy is fail-safe: the new content goes into a temporary file in the target's folder
// (engine/copy_leftover.h) that replaces the target by one rename once content, mode, times and
// extended attributes are complete and its data is on disk. A copy that fails or is stopped
// leaves the old target as it was. A source that changes while it is copied (size,
// modification or change time) is copied once more; if it changes again the copy fails.
//
// The target takes its name only once its data is durable, so that a power cut leaves it old,
// new or absent, never a file of the source's size and time without its data. Alone, a copy
// makes its data durable itself (fdatasync). A sync's workers instead ask for a PendingCopy:
// the finished temporary file waits until a flush of the whole file system has written it
// (engine/file_system_flusher.h), and is then published, many per flush. The temporary file grows
// with its data (space is reserved without extending its size), and a sparse source's holes stay
// holes. The result carries the source's permission mode and POSIX access ACL, its access and
// modification times, its user.* extended attributes and its creation time (recorded in
// user.twinfold.crtime), and, where the process may give them, its owner and group; setuid and
// setgid only travel with both (platform/file_copy_support.h). Hard links to the old target keep
// the old content.
//
// A folder that takes no new file (not writable) is never made writable: an existing target
// that can be written, and has no other hard link, is then written in place, and record 523
// says so. An in-place copy that fails or is stopped has partly rewritten the target: record
// 525 says so, and the file is left differing from the source in size and times, so that the
// next analysis copies it again.
//
// A symbolic link source is recreated as a link with the same target text and times. Only
// regular files are opened for their content (never following a link, never waiting on a
// pipe). Sources are opened with O_NOATIME where permitted.
//
// Failures are explained by diagnostic records in the file-only stream "CopyFile"
// (copyfile.log in the data folder), acquired once for the process on the first copy.

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/copy_target.h"
#include "platform/message_target.h"

class DeferredCloser;
class PendingCopy;

// Where a copy that waits for its publication goes (CopyFileInto with `pending`): the handle of
// the target's folder that the pending copies there share (null: the copy keeps one of its own),
// and the copy once it waits. targetNew tells that the analysis saw no target: the copy then
// does not look for one before it makes its unnamed temporary file, and its publication still
// replaces a target that has appeared meanwhile (a folder fails it, the old folder staying).
// closer (optional): where a publication on the disk hands the handle of the file it replaced,
// so that its blocks are freed there (engine/deferred_closer.h). folderWithoutDefaultAcl tells
// that the target's folder has no default ACL (the run made it without one): the new file made
// there has inherited no ACL, and its ACL is not looked at before the source's is carried.
struct PendingSlot {
    FolderHandlePtr folder;
    std::unique_ptr<PendingCopy> copy;
    bool targetNew = false;
    std::shared_ptr<DeferredCloser> closer;
    bool folderWithoutDefaultAcl = false;
};

// A finished copy whose new content waits before it replaces the target: on the disk until a
// flush has made its data durable, on a remote folder until the server has answered its fsync.
// Dropping it discards the copy (the old target stays).
class PendingCopy {
public:
    PendingCopy() = default;
    virtual ~PendingCopy() = default;
    PendingCopy(const PendingCopy&) = delete;
    PendingCopy& operator=(const PendingCopy&) = delete;

    // Whether the run's flush rounds make its data durable (false: the copy sees to it itself).
    virtual bool NeedsFlush() const { return true; }
    // Whether Publish would not wait (a copy on the disk waits only for its flush round).
    virtual bool Ready() { return true; }
    // Gives the file the target's name. 0, or the errno.
    virtual int Publish() = 0;
    // The data may not be on disk (error: why): the copy is discarded, the old target stays.
    virtual void Discard(int error) = 0;
    // The run stops: whatever has not been published yet is not. ECANCELED, or the outcome of a
    // publication that is under way already.
    virtual int Cancel() { return ECANCELED; }
};

// A copy on the disk: its temporary file waits for the flush round after it. With a closer, the
// file its publication replaces is closed for the last time there rather than by the rename.
class PendingDiskCopy final : public PendingCopy {
public:
    PendingDiskCopy(TargetReplacement target, std::string targetPath,
                    std::shared_ptr<DeferredCloser> closer = nullptr);
    ~PendingDiskCopy() override;

    // Errors are recorded in the copy log.
    int Publish() override;
    // A copy-log record says the old target stays.
    void Discard(int error) override;

private:
    TargetReplacement target_;
    std::string targetPath_;
    std::shared_ptr<DeferredCloser> closer_;
};

// stopRequested (optional) is checked between chunks; a stopped copy fails. The target's folder
// is opened as named.
bool CopyFileWithProgress(const std::string& sourcePath, const std::string& targetPath,
                          const MessageTargetPtr& progressWindow,
                          const std::atomic<bool>* stopRequested = nullptr);
// The same into the folder behind the handle targetDir (engine/target_folders.h), under
// targetName; targetPath names the target in the records. A negative targetDir is the -errno of
// a folder that could not be reached (record 446). With `pending`, a copy through a temporary
// file is not published: true with pending->copy set, and the caller publishes it once its data
// is durable (links and in-place copies are done at once and leave it empty). The source's
// folder is opened as named.
bool CopyFileInto(const std::string& sourcePath, int targetDir, const std::string& targetName,
                  const std::string& targetPath, const MessageTargetPtr& progressWindow,
                  const std::atomic<bool>* stopRequested = nullptr, PendingSlot* pending = nullptr);

// A source item as a copy reads it: the handle of its folder (engine/source_folders.h) and its
// name there, read without following a link, and its path for the records. A negative dir is
// the -errno of a folder that could not be reached (record 372: nothing is read).
struct CopySource {
    int dir;
    const std::string& name;
    const std::string& path;
};
// The same from a source reached through its folder's handle.
bool CopyFileInto(const CopySource& source, int targetDir, const std::string& targetName,
                  const std::string& targetPath, const MessageTargetPtr& progressWindow,
                  const std::atomic<bool>* stopRequested = nullptr, PendingSlot* pending = nullptr);

// How many in-place copies of this process were cut short, leaving a partly rewritten target.
uint64_t PartlyRewrittenCopies();

// After a copy on the calling thread that returned false: the errno of its failure, the reason
// its record gives (ECANCELED for a stopped copy).
int LastCopyError();

// Drops the process's reference to the "CopyFile" stream (otherwise held until the process ends);
// the next copy acquires it again, and with it a fresh log file. Only while no copy runs.
void ReleaseCopyLog();
