#pragma once
// The file layer of a run with one remote folder: every path below the remote folder's host
// prefix (RemoteSession::Prefix, "sftp://backup@nas:2222") is handled over SFTP, every other
// path by the disk's layer. A remote item's engine path is the host prefix followed by its
// absolute path on the server.
//
//   auto files = std::make_shared<RemoteFiles>(session);       // the analysis's layer
//   files->ListFolder("sftp://nas/srv/photos/", entries, {}, {}, &status);
//   files->ListFolder("/data/photos/", ...);                      // the disk's
//
// Remote listings come from readdir's attributes (remote/remote_listing.h), copies go through a
// temporary file and an atomic rename (remote/remote_copy.h). With deferral on (a sync worker),
// an upload is left pending on connections of the layer's own (remote/upload_lanes.h) while its
// server makes it durable; otherwise a copy is complete when CopyOneFile returns. A folder made
// without its owner's rwx keeps them until FinishFolders, as on the disk. A remote leftover (a
// cut-off copy's temporary file) is removed once it is an hour old, unless this run's copy holds it
// (RemoveLeftovers). Several threads may list at once: each call takes a connection of the
// session's pool for its duration. Once a connection of the run is lost, every remote call fails
// (ECONNRESET) and Unusable tells the run to end.
//
// Not carried to or from a remote folder: POSIX ACLs, extended attributes and creation times
// (SFTP has none); a link's own times where the server lacks lsetstat@openssh.com (then the
// listings give a remote link no times, 0, and the comparison skips them).

#include <memory>
#include <string>
#include <vector>

#include "engine/disk_file.h"

class RemoteSession;
class UploadLanes;
struct RemoteEntry;

class RemoteFiles : public CDiskFile {
public:
    explicit RemoteFiles(std::shared_ptr<RemoteSession> session);
    ~RemoteFiles() override;

    // Whether path lies in the remote folder's host (the prefix and a '/').
    bool IsRemote(const std::string& path) const;

    bool RemoveFile(const std::string& path) override;
    bool RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                          const FilterList& folderFilters) override;
    bool MakeFolder(const std::string* templatePath, const std::string& path) override;
    bool CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                     const MessageTargetPtr& progressWindow) override;
    bool MoveItem(const std::string& sourcePath, const std::string& targetPath) override;
    bool SetAttributes(const std::string& path, const uint32_t& attributes) override;
    uint32_t GetAttributes(const std::string& path, uint32_t& attributes) override;
    bool SetTimes(const std::string& path, const FileTime* creationTime,
                  const FileTime* lastAccessTime, const FileTime* lastWriteTime) override;
    bool GetTimes(const std::string& path, FileTime* creationTime, FileTime* lastAccessTime,
                  FileTime* lastWriteTime) override;
    bool ListFolder(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                    const FilterList& folderFilters, ListStatus* status = nullptr) override;
    bool ListTree(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status = nullptr) override;
    int GetPathType(const std::string& path) override;
    bool MakePath(const std::string& path) override;
    bool CarryMode(const std::string& path, const FindData& source,
                   const std::string& sourcePath = {}) override;
    void FinishFolders(std::vector<UnfinishedFolder> folders) override;
    bool IsFolderItem(const std::string& path) override;
    size_t RemoveLeftovers(const std::string& folder) override;
    // Uploads by a sync worker: one run per connection it may have.
    size_t RunsAtOnce() const override;
    int Unusable(std::string& line) const override;

private:
    // The path on the server.
    std::string RemotePart(const std::string& path) const;
    bool ListInto(const std::string& folder, EntryQueue& entries, const FilterList& fileFilters,
                  const FilterList& folderFilters, ListStatus* status, bool recurse);
    // The item's status (links not followed): 0 or the errno.
    int Lstat(const std::string& path, RemoteEntry& entry);
    // Fails the change with error (0 is success).
    bool Done(int error, std::string item = "");

    std::shared_ptr<RemoteSession> session_;
    std::unique_ptr<UploadLanes> lanes_;  // a sync worker's uploads (with deferral on)
};
