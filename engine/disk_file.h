#pragma once
// The file layer on local (and mounted network) disks. Every operation that needs another one
// calls it through CBaseFile, so a derived class that fails chosen paths sees those calls too.
//
// Symbolic links are items of their own and never followed below a listed folder: listed as
// files (attribute 0x400, size = length of the target text), removed as links. Pipes, sockets
// and devices are never listed.
//
// Changes (removals, folders, copies, modes and times) are made relative to handles of the
// item's folder (engine/target_folders.h). With a target root set, no link below the root is
// followed on the way to an item, and the handles of the last folder are kept for the next
// change; such an object then serves one thread (a sync worker). Without one, the item's
// folder is opened as named for each change. Listings and queries may run on several threads;
// changes run on one thread at a time.
//
// Deletions stay on the mount they start on: a folder below the target root that another file
// system (or a bind mount) is mounted on is never entered by one, nor is anything removed on
// the way through such a folder. The deletion fails, and LastFailure names the mount point.
//
// A change that fails (false) leaves why in LastFailure: the errno, and the item it concerns
// when that is not the changed path itself.

//
// What a copy or a new folder reads of its source (content, status, link text, the template's
// mode and owner) is read relative to a handle of the source item's folder
// (engine/source_folders.h). With a source root set, no link below the root is followed on the
// way to it: a source folder swapped for a link fails the item (ELOOP) and nothing outside the
// source is read. Without one, the source's folder is opened as named.

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/base_file.h"
#include "engine/copy_file.h"
#include "engine/source_folders.h"
#include "engine/target_folders.h"

class DeferredCloser;
class VersionsRun;

// Why a change failed.
struct ChangeFailure {
    int error = 0;  // errno (EXDEV for a mount point that a deletion does not cross)
    // The item the failure concerns when not the changed path: something inside a folder being
    // deleted, the folder of a new folder's template, or the mount point.
    std::string item;
    bool mountPoint = false;  // item is a mount point below the target root
};

// A folder that keeps its owner's rwx while a sync fills it, and what it takes once everything
// inside is in (CDiskFile::FinishFolders): the mode that a copy gives it (its source's, without
// set-id bits unless the owner came along) and its source's access ACL.
struct UnfinishedFolder {
    std::string path;
    std::string sourcePath;
    uint32_t mode = 0;
};

class CDiskFile : public CBaseFile {
public:
    CDiskFile() = default;
    ~CDiskFile() override = default;

    // unlink; when that fails, make the file writable and try once more.
    bool RemoveFile(const std::string& path) override;
    // Removes everything below path that the filters do not exclude (the listing through
    // ListTree, so a derived layer sees it; it does not descend into a mount point), then the
    // folder; pipes, sockets and devices that the filters do not exclude and stale copy
    // leftovers go too, though never listed. A read-only folder of the user's own in the tree
    // that refuses a removal (as another user than root) gets its owner's write access, and the
    // removal is tried once more. False when the folder could not be removed (for instance
    // because it still holds excluded items or a mount point), or when path is a link.
    // LastFailure then tells the first failure met inside (or the mount point), else why the
    // folder itself stayed.
    bool RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                          const FilterList& folderFilters) override;
    // mkdir. With a template folder, the new folder takes the template's permission bits, its
    // owner and group where the process may give them (set-id bits only together with both) and
    // its POSIX ACLs. A template without the owner's rwx gives the new folder that access while
    // the sync fills it: the folder is then listed as unfinished (TakeUnfinishedFolders), and
    // its own mode and access ACL wait for FinishFolders. A template that is not a folder itself
    // (a link to one included) makes nothing.
    bool MakeFolder(const std::string* templatePath, const std::string& path) override;
    // CopyFileInto (engine/copy_file.h) from the source's folder handle into the target's,
    // honouring the stop flag set below.
    bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                     const MessageTargetPtr& progressWindow) override;
    // rename, replacing the target; across file systems a copy followed by removing the source.
    bool MoveItem(const std::string& sourcePath, const std::string& targetPath) override;
    // Only the read-only bit has an effect: set, every write bit is removed; clear, the owner
    // write bit is added when no write bit is set. A link has no permissions of its own: false
    // when asked to make one read-only, true otherwise.
    bool SetAttributes(const std::string& path, const uint32_t& attributes) override;
    // The derived attributes of the item itself (links not followed).
    uint32_t GetAttributes(const std::string& path, uint32_t& attributes) override;
    // Null pointers leave a time as it is; so does a creation time of 0 (unknown). The creation
    // time is recorded in the extended attribute user.twinfold.crtime where the item can hold
    // one (a link or a file system without user attributes cannot; it is then left out).
    bool SetTimes(const std::string& path, const FileTime* creationTime,
                  const FileTime* lastAccessTime, const FileTime* lastWriteTime) override;
    // The item's times, links not followed; the creation time as the comparison sees it (the
    // recorded one, else the birth time, else 0). False when the item cannot be queried.
    bool GetTimes(const std::string& path, FileTime* creationTime, FileTime* lastAccessTime,
                  FileTime* lastWriteTime) override;
    bool ListFolder(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                    const FilterList& folderFilters, ListStatus* status = nullptr) override;
    bool ListTree(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status = nullptr) override;
    // Follows links like stat: PATH_FOLDER, PATH_FILE (regular file) or PATH_MISSING. A path
    // with a trailing '/' is found only when it is "/" ('?' and '*' are ordinary characters).
    int GetPathType(const std::string& path) override;
    // Creates every missing folder of an absolute path. False for a relative or empty path, a
    // path with a trailing '/' other than "/", a path of PATH_MAX bytes or more, or when the path
    // does not name a folder afterwards.
    bool MakePath(const std::string& path) override;

    // The source's permission mode onto the item, set-id bits only when the item has the
    // source's owner and group (a link has no mode: true unless asked to be read-only), and,
    // with sourcePath, the source item's POSIX ACLs (a target that keeps none is no failure).
    // A folder keeps its owner's rwx as MakeFolder gives it, unfinished until FinishFolders.
    virtual bool CarryMode(const std::string& path, const FindData& source,
                           const std::string& sourcePath = {});
    // The folders that MakeFolder and CarryMode have left with the owner's rwx since the last
    // call.
    std::vector<UnfinishedFolder> TakeUnfinishedFolders() { return std::exchange(unfinished_, {}); }
    // Gives those folders their own mode and access ACL, the deepest first (a folder without
    // its owner's search bit would hide what is below it). Once everything inside them is in:
    // a read-only folder takes no new item.
    virtual void FinishFolders(std::vector<UnfinishedFolder> folders);
    // Whether path names a folder itself (not a link to one).
    virtual bool IsFolderItem(const std::string& path);
    // Removes the stale copy leftovers directly in folder; how many were removed.
    virtual size_t RemoveLeftovers(const std::string& folder);

    // The target root below which no link is followed (empty for none); generation (optional)
    // moves whenever a folder is deleted by any worker of the run, so that kept handles go.
    void SetTargetRoot(const std::string& root, const std::atomic<uint64_t>* generation = nullptr);
    // The source root below which no link is followed when the source is read (empty for none).
    void SetSourceRoot(const std::string& root);
    // Read handles of the file systems this layer has changed, for flushing; the caller closes.
    std::vector<int> TakeFlushHandles() { return folders_.TakeFlushHandles(); }

    // With versions (engine/versions_run.h), RemoveFile and RemoveFolderTree move what they
    // delete into the run folder, and CopyOneFile keeps the target that it replaces there
    // first; an item that cannot be kept is neither removed nor replaced (LastFailure: why).
    // Null for none. A pending copy's kept target is taken with TakeKeptPath.
    void SetVersions(std::shared_ptr<VersionsRun> versions) { versions_ = std::move(versions); }
    // The target path of the last CopyOneFile whose old target was kept (empty for none): the
    // caller withdraws it (VersionsRun::Withdraw) when the pending copy is not published.
    std::string TakeKeptPath() { return std::exchange(keptPath_, {}); }

    // Where RemoveFile and RemoveFolderTree hand a handle of each file they unlink, and a
    // pending copy the handle of the file its publication replaces, held across the unlink or
    // rename, so that the file's blocks are freed on the closer's threads
    // (engine/deferred_closer.h). Null for none: the unlink or rename frees them itself.
    void SetCloser(std::shared_ptr<DeferredCloser> closer) { pending_.closer = std::move(closer); }

    // Checked by CopyOneFile between chunks; a stopped copy fails. Null for none.
    void SetStopFlag(const std::atomic<bool>* stopRequested) { stopRequested_ = stopRequested; }

    // With deferral on, a successful CopyOneFile through a temporary file leaves the copy
    // unpublished (engine/copy_file.h): the caller takes it with TakePendingCopy and publishes
    // it once its data is durable. A null result means the copy is complete as it is.
    void SetDeferPublishing(bool defer) { deferPublishing_ = defer; }
    std::unique_ptr<PendingCopy> TakePendingCopy() { return std::move(pending_.copy); }
    // Whether the target of the next CopyOneFile is one that the analysis found missing: a copy
    // with deferral on then does not look for it first (engine/copy_file.h, PendingSlot).
    void SetNextTargetNew(bool isNew) { nextTargetNew_ = isNew; }

    // How many runs of records (SyncRun::ClaimRun) a sync worker works on in turn: a layer
    // whose copies overlap (remote uploads, each on a connection of its own) is given
    // consecutive copies in different folders, so that its copies do not all wait for one
    // folder's lock on the far side. A disk's copies do not overlap: one run at a time.
    virtual size_t RunsAtOnce() const { return 1; }

    // Why no further change can be made through this layer (a remote folder's connection is
    // lost): a line that names the folder and the reason, for the run to end with; 0 while the
    // layer works (a disk is never lost as a whole). Returns the errno.
    virtual int Unusable(std::string& line) const {
        (void)line;
        return 0;
    }

    // Why the last change that failed did; set by every change that returns false.
    const ChangeFailure& LastFailure() const { return failure_; }
    // Notes the failure for LastFailure and returns false (also for a caller that refuses a
    // change before it reaches the layer).
    bool Fail(int error, std::string item = "", bool mountPoint = false);

protected:
    // For a derived layer that reaches other folders (a remote one) beside the disk: the
    // source's folder handles, the target's, and a folder to finish like MakeFolder's.
    SourceFolders& Sources() { return sources_; }
    TargetFolders& Targets() { return folders_; }
    const TargetFolders& Targets() const { return folders_; }
    void AddUnfinished(UnfinishedFolder folder) { unfinished_.push_back(std::move(folder)); }
    const std::atomic<bool>* StopFlag() const { return stopRequested_; }
    // A derived layer's own pending copies (with deferral on).
    bool DefersPublishing() const { return deferPublishing_; }
    void SetPendingCopy(std::unique_ptr<PendingCopy> copy) { pending_.copy = std::move(copy); }

private:
    // A deletion whose way from the target root leads through a mount point: fails naming it.
    bool RefusedAtMountPoint();

    bool ListInto(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status, bool recurse);

    const std::atomic<bool>* stopRequested_ = nullptr;
    bool deferPublishing_ = false;
    bool nextTargetNew_ = false;
    // The pending copies of one folder share a handle of it while no folder is deleted.
    void ShareFolder(int dir, const std::string& targetPath);
    // The last folder that MakeFolder made without a default ACL (with a target root only), and
    // whether a target is directly inside it while no folder has been deleted since: a file
    // made there inherits no ACL (PendingSlot::folderWithoutDefaultAcl).
    void NoteFolderWithoutDefaultAcl(const std::string& path);
    bool InFolderWithoutDefaultAcl(const std::string& targetPath) const;

    // Keeps the item of a deletion (MOVE) or replacement (LINK) in the versions: true when
    // the caller goes on (gone: nothing left to remove), false after Fail.
    bool KeepVersion(int dir, const char* name, const std::string& path, bool move, bool& gone);
    // unlinkat (through UnlinkInDeletedFolder when inDeletedFolder), with the file's handle held
    // across it and handed to the closer: true when unlinked, errno set otherwise.
    bool UnlinkFile(int dir, const char* name, bool inDeletedFolder);

    PendingSlot pending_;
    std::shared_ptr<VersionsRun> versions_;
    std::string keptPath_;
    std::string sharedFolderPath_;  // the folder that pending_.folder holds
    uint64_t sharedGeneration_ = 0;
    std::string folderWithoutDefaultAcl_;
    uint64_t folderWithoutDefaultAclGeneration_ = 0;
    TargetFolders folders_;
    SourceFolders sources_;
    ChangeFailure failure_;
    std::vector<UnfinishedFolder> unfinished_;
};
