/*
 * Sends each file operation either to the disk's layer or, for a path below the session's prefix,
 * to the server. A remote operation cuts off the prefix, leases a connection from the session, and
 * hands results to the session's Note, which sees the connection they came from, before they
 * become success or a recorded failure. Folders take two steps: MakeFolder and CarryMode leave the
 * owner full access and queue the wanted mode, and FinishFolders sets it once the contents are in
 * place. Deferred uploads go through lanes_, which is created at the first of them and uses the
 * same session, so it has to go before the session does.
 */
#include "remote/remote_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

#include "engine/copy_leftover.h"
#include "platform/file_info.h"
#include "platform/text.h"
#include "remote/remote_copy.h"
#include "remote/remote_listing.h"
#include "remote/remote_session.h"
#include "remote/upload_lanes.h"

namespace {

constexpr uint64_t TICKS_PER_SECOND = 10'000'000;

// Whole seconds since 1970; the division drops the fraction, so 25,000,000 ticks past that epoch
// give 2. Both parts are made signed before the subtraction, so an earlier time comes out negative
// instead of wrapping round.
int64_t UnixSeconds(FileTime time) {
    return static_cast<int64_t>(time / TICKS_PER_SECOND) -
           static_cast<int64_t>(FILETIME_UNIX_EPOCH_SECONDS);
}

// Adds a slash only where one is missing: "/srv" and "a" give "/srv/a", and the root "/" gives
// "/a" and not "//a".
std::string Joined(const std::string& folder, const std::string& name) {
    return (EndsWithSlash(folder) ? folder : folder + "/") + name;
}

// The mode that SetAttributes gives for the read-only bit (as on the disk).
uint32_t WithReadOnly(uint32_t mode, bool readOnly) {
    // Setting the bit takes write access from everyone (0644 becomes 0444). Clearing it changes
    // nothing if anyone may write already (0464 stays), and otherwise gives write access to the
    // owner alone (0444 becomes 0644).
    if (readOnly) return mode & ~0222u;
    return (mode & 0222u) ? mode : mode | S_IWUSR;
}

}  // namespace

RemoteFiles::RemoteFiles(std::shared_ptr<RemoteSession> session) : session_(std::move(session)) {}

RemoteFiles::~RemoteFiles() = default;  // the lanes' uploads before the session

bool RemoteFiles::IsRemote(const std::string& path) const {
    const std::string& prefix = session_->Prefix();
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path[prefix.size()] == '/';
}

std::string RemoteFiles::RemotePart(const std::string& path) const {
    return path.substr(session_->Prefix().size());
}

bool RemoteFiles::Done(int error, std::string item) {
    return error == 0 || Fail(error, std::move(item));
}

// Returns the error without recording a failure, so a caller can name another item in its Fail, as
// MakeFolder does for the template, or just answer no, as IsFolderItem does. When no connection is
// to be had, the reason is the error that Take filled in.
int RemoteFiles::Lstat(const std::string& path, RemoteEntry& entry) {
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return error;
    return session_->Note(*connection, connection->Lstat(RemotePart(path), entry));
}

bool RemoteFiles::RemoveFile(const std::string& path) {
    if (!IsRemote(path)) return CDiskFile::RemoveFile(path);
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    return Done(session_->Note(*connection, connection->RemoveFile(RemotePart(path))));
}

// Lists the whole tree first, then deletes it from the end and the folder itself last. Items that
// the filters keep out of the listing are not deleted, and what remains of them keeps the folders
// above from being removed.
bool RemoteFiles::RemoveFolderTree(const std::string& path, const FilterList& fileFilters,
                                   const FilterList& folderFilters) {
    if (!IsRemote(path)) return CDiskFile::RemoveFolderTree(path, fileFilters, folderFilters);
    RemoteEntry self;
    if (const int error = Lstat(path, self)) return Fail(error);
    // Lstat does not follow links, so a link to a folder is refused here and the folder it points
    // to keeps its contents.
    if (self.type != S_IFDIR) return Fail(ENOTDIR);
    EntryQueue entries;
    ListStatus status;
    ListTree(WithTrailingSlash(path), entries, fileFilters, folderFilters, &status);
    // One unreadable folder stops the removal before anything has been deleted.
    if (!status.readable) return Fail(status.error, status.failedFolder);
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    ChangeFailure first;
    // The tree's listing puts a folder before what it holds: removed from the end.
    for (auto item = entries.rbegin(); item != entries.rend(); ++item) {
        const std::string remote = RemotePart(item->path);
        const bool folder = item->data.attributes & FILE_ATTRIBUTE_DIRECTORY;
        // A cut-off copy's temporary file would keep the folder from being empty, and the removal
        // below would fail.
        if (folder) RemoveLeftovers(item->path + "/");
        const int failed = session_->Note(*connection, folder ? connection->RemoveFolder(remote)
                                                              : connection->RemoveFile(remote));
        // Only the first failure is kept. Later ones are often its result: a file that stays makes
        // the removal of each folder above it fail as well.
        if (failed != 0 && first.error == 0) first = {failed, item->path, false};
        if (connection->Lost()) break;
    }
    if (!connection->Lost()) RemoveLeftovers(WithTrailingSlash(path));
    const int last = session_->Note(*connection, connection->RemoveFolder(RemotePart(path)));
    // The folder's own removal decides. If a file vanished between the listing and its turn, its
    // removal failed, yet the tree is gone and the call succeeds.
    if (last == 0) return true;
    return first.error != 0 ? Fail(first.error, first.item) : Fail(last);
}

// A remote folder is made in up to three requests: create it, try to give it the template's owner
// and group, then set the mode. Without a template only the first is sent. A local folder goes to
// the disk's layer, with its mode carried separately when the template is remote.
bool RemoteFiles::MakeFolder(const std::string* templatePath, const std::string& path) {
    if (!IsRemote(path) && templatePath && IsRemote(*templatePath)) {
        // A local folder after a remote template: its mode as CarryMode gives it.
        RemoteEntry entry;
        if (const int error = Lstat(*templatePath, entry)) return Fail(error, *templatePath);
        if (entry.type != S_IFDIR) return Fail(ENOTDIR, *templatePath);
        if (!CDiskFile::MakeFolder(nullptr, path)) return false;
        return CarryMode(path, FindDataOf(entry), *templatePath);
    }
    if (!IsRemote(path)) return CDiskFile::MakeFolder(templatePath, path);
    uint32_t mode = 0777;
    uint32_t uid = 0, gid = 0;
    const bool withTemplate = templatePath != nullptr;
    if (withTemplate) {
        std::string name;
        const int dir = Sources().Open(*templatePath, name);
        struct stat st {};
        if (dir < 0) return Fail(-dir, *templatePath);
        if (fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Fail(errno);
        if (!S_ISDIR(st.st_mode)) return Fail(ENOTDIR, *templatePath);
        mode = st.st_mode & 07777;
        uid = st.st_uid;
        gid = st.st_gid;
    }
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    const std::string remote = RemotePart(path);
    // Each request goes once the one before has been answered: a folder that could not be made
    // leaves what is there instead untouched. A worker's uploads move on meanwhile.
    const auto await = [&](uint32_t id) {
        if (id != 0 && lanes_) lanes_->AwaitOther(*connection, id);
        return id;
    };
    const uint32_t working = mode | S_IRWXU;  // the owner fills it first
    uint32_t id = await(connection->SendMakeFolder(remote, working, error));
    if (id != 0) error = connection->MakeFolderAnswer(id, remote);
    if (const int failed = session_->Note(*connection, error)) return Fail(failed);
    if (!withTemplate) return true;  // the server's usual mode, as mkdir gives on the disk
    bool owner = false;
    if (session_->MayTryOwner()) {
        id = await(connection->SendSetOwner(remote, uid, gid, error));
        const int failed = id != 0 ? connection->Answer(id) : error;
        // A refused owner does not fail the folder. The session is told, so that MayTryOwner can
        // spare later folders the request; other errors only mean that this folder's owner was not
        // set.
        if (failed == EPERM || failed == EACCES) session_->OwnerRefused();
        owner = failed == 0;
    }
    // Without the template's owner and group the set-id bits would act for the wrong account, so
    // they are dropped: 02755 becomes 0755, while the sticky bit stays.
    const uint32_t carried = owner ? mode : mode & 01777;
    id = await(connection->SendSetMode(remote, carried | S_IRWXU, error));
    if (id != 0) error = connection->Answer(id);
    if (const int failed = session_->Note(*connection, error)) return Fail(failed);
    // With a template of 0555 the folder has 0755 for now, so that it can be filled, and 0555 is
    // queued for FinishFolders.
    if ((carried & S_IRWXU) != S_IRWXU) AddUnfinished({path, *templatePath, carried});
    return true;
}

// Exactly one side is remote past the first two checks. With deferral on, an upload is only
// started here and its PendingCopy is handed on; true then means that it is under way, not that
// the target has been replaced. The other copies run to their end on a leased connection.
bool RemoteFiles::CopyOneFile(const std::string& sourcePath, const std::string& targetPath,
                              const MessageTargetPtr& progressWindow) {
    const bool remoteSource = IsRemote(sourcePath);
    const bool remoteTarget = IsRemote(targetPath);
    if (!remoteSource && !remoteTarget)
        return CDiskFile::CopyOneFile(sourcePath, targetPath, progressWindow);
    if (remoteSource && remoteTarget) return Fail(EXDEV);  // never planned: one side is local
    int error = 0;
    std::string name;
    if (remoteTarget && DefersPublishing()) {
        // A worker's upload waits for its server on a connection of its own, published later.
        if (!lanes_) lanes_ = std::make_unique<UploadLanes>(*session_);
        const int dir = Sources().Open(sourcePath, name);
        std::unique_ptr<PendingCopy> pending;
        error =
            lanes_->Start(dir, name, RemotePart(targetPath), progressWindow, StopFlag(), pending);
        // Without a fixed root the opened source folder is not kept for the next copy. This has to
        // follow Start, which is still given dir.
        if (Sources().Root().empty()) Sources().Forget();
        SetPendingCopy(std::move(pending));
        return Done(error);
    }
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    const CopyProgress progress{progressWindow, StopFlag()};
    if (remoteTarget) {
        const int dir = Sources().Open(sourcePath, name);
        error = UploadItem(*session_, *connection, dir, name, RemotePart(targetPath), progress);
        if (Sources().Root().empty()) Sources().Forget();
    } else {
        // A failed Open gives a negative dir, which is not tested here: DownloadItem turns it into
        // the error.
        const int dir = Targets().Open(targetPath, name);
        error = DownloadItem(*session_, *connection, RemotePart(sourcePath), dir, name, progress);
        if (Targets().Root().empty()) Targets().Forget();
    }
    return Done(session_->Note(*connection, error));
}

bool RemoteFiles::MoveItem(const std::string& sourcePath, const std::string& targetPath) {
    const bool remoteSource = IsRemote(sourcePath);
    if (!remoteSource && !IsRemote(targetPath)) return CDiskFile::MoveItem(sourcePath, targetPath);
    // A move between the disk and the server cannot be a rename. It fails with EXDEV, as rename
    // does across file systems, and nothing is copied instead.
    if (!remoteSource || !IsRemote(targetPath)) return Fail(EXDEV);
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    return Done(session_->Note(*connection,
                               connection->Rename(RemotePart(sourcePath), RemotePart(targetPath))));
}

// Only the read-only bit has an effect on a remote item; the other attributes are ignored. The
// present mode is read first because the new one is worked out from it.
bool RemoteFiles::SetAttributes(const std::string& path, const uint32_t& attributes) {
    if (!IsRemote(path)) return CDiskFile::SetAttributes(path, attributes);
    const bool readOnly = attributes & FILE_ATTRIBUTE_READONLY;
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    const std::string remote = RemotePart(path);
    RemoteEntry entry;
    if (const int failed = session_->Note(*connection, connection->Lstat(remote, entry)))
        return Fail(failed);
    // A link has no mode of its own to change, and setting one would reach its target. Clearing
    // the bit therefore counts as done, and setting it is refused.
    if (entry.type == S_IFLNK) return !readOnly || Fail(EPERM);
    return Done(session_->Note(*connection,
                               connection->SetMode(remote, WithReadOnly(entry.mode, readOnly))));
}

// The result is returned and stored in attributes alike. Any error, not just a missing item, gives
// INVALID_FILE_ATTRIBUTES, and no failure is recorded.
uint32_t RemoteFiles::GetAttributes(const std::string& path, uint32_t& attributes) {
    if (!IsRemote(path)) return CDiskFile::GetAttributes(path, attributes);
    RemoteEntry entry;
    attributes = INVALID_FILE_ATTRIBUTES;
    if (Lstat(path, entry) == 0) {
        entry.name = std::string(BaseName(path));
        attributes = FindDataOf(entry).attributes;
    }
    return attributes;
}

bool RemoteFiles::SetTimes(const std::string& path, const FileTime* creationTime,
                           const FileTime* lastAccessTime, const FileTime* lastWriteTime) {
    if (!IsRemote(path))
        return CDiskFile::SetTimes(path, creationTime, lastAccessTime, lastWriteTime);
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    const std::string remote = RemotePart(path);
    RemoteEntry entry;
    if (const int failed = session_->Note(*connection, connection->Lstat(remote, entry)))
        return Fail(failed);
    // The request sets both times together, so a time the caller leaves null is sent back as the
    // server has it now. The creation time is not used for a remote item.
    const int64_t atime = lastAccessTime ? UnixSeconds(*lastAccessTime) : entry.atime;
    const int64_t mtime = lastWriteTime ? UnixSeconds(*lastWriteTime) : entry.mtime;
    if (entry.type == S_IFLNK) {
        // SETSTAT would set the times of the link's target; without lsetstat the link's times
        // are not compared (they are listed as unknown).
        if (!session_->CanSetLinkTimes()) return true;
        return Done(session_->Note(*connection, connection->SetLinkTimes(remote, atime, mtime)));
    }
    return Done(session_->Note(*connection, connection->SetTimes(remote, atime, mtime)));
}

// Returns false without recording a failure when the status cannot be read. The creation time is
// given as 0, and any of the three pointers may be null.
bool RemoteFiles::GetTimes(const std::string& path, FileTime* creationTime,
                           FileTime* lastAccessTime, FileTime* lastWriteTime) {
    if (!IsRemote(path))
        return CDiskFile::GetTimes(path, creationTime, lastAccessTime, lastWriteTime);
    RemoteEntry entry;
    if (Lstat(path, entry) != 0) return false;
    const FindData data = FindDataOf(entry);
    if (creationTime) *creationTime = 0;
    if (lastAccessTime) *lastAccessTime = data.lastAccessTime;
    if (lastWriteTime) *lastWriteTime = data.lastWriteTime;
    return true;
}

bool RemoteFiles::ListFolder(const std::string& folder, EntryQueue& entries,
                             const FilterList& fileFilters, const FilterList& folderFilters,
                             ListStatus* status) {
    if (!IsRemote(folder))
        return CDiskFile::ListFolder(folder, entries, fileFilters, folderFilters, status);
    return ListInto(folder, entries, fileFilters, folderFilters, status, false);
}

bool RemoteFiles::ListTree(const std::string& folder, EntryQueue& entries,
                           const FilterList& fileFilters, const FilterList& folderFilters,
                           ListStatus* status) {
    if (!IsRemote(folder))
        return CDiskFile::ListTree(folder, entries, fileFilters, folderFilters, status);
    return ListInto(folder, entries, fileFilters, folderFilters, status, true);
}

// Returns false only for a folder without its trailing slash. A folder that cannot be read still
// returns true and is noted in status, so a caller that must know has to pass a status and look at
// it, as RemoveFolderTree does.
bool RemoteFiles::ListInto(const std::string& folder, EntryQueue& entries,
                           const FilterList& fileFilters, const FilterList& folderFilters,
                           ListStatus* status, bool recurse) {
    if (!EndsWithSlash(folder)) return false;
    std::vector<FindData> found;
    {
        int error = 0;
        RemoteSession::Lease connection = session_->Take(error);
        std::vector<RemoteEntry> read;
        if (connection)
            error = session_->Note(*connection, connection->ReadFolder(RemotePart(folder), read));
        if (error != 0) {
            if (status) status->NoteUnreadable(folder, error);
            return true;
        }
        FilterListing(folder, read, fileFilters, folderFilters, found, status);
    }
    if (!session_->CanSetLinkTimes()) {
        // A copy cannot give a remote link the source's times: they are not known (0), so the
        // comparison does not copy the link again on every run.
        for (FindData& item : found) {
            if (item.attributes & FILE_ATTRIBUTE_REPARSE_POINT)
                item.lastWriteTime = item.lastAccessTime = 0;
        }
    }  // the connection goes back before the subfolders are read
    for (const FindData& item : found) {
        const std::string path = recurse ? folder + item.name : folder;
        entries.Add(path, item);
        if (recurse && (item.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            // The result can be ignored: the slash is added here, and an unreadable subfolder is
            // noted in status while its siblings are still listed.
            ListInto(path + "/", entries, fileFilters, folderFilters, status, true);
        }
    }
    return true;
}

// Follows links, unlike IsFolderItem: a link to a folder is PATH_FOLDER here. A lost connection or
// a refused request looks the same as a missing item, and so does something that is neither file
// nor folder, such as a pipe.
int RemoteFiles::GetPathType(const std::string& path) {
    if (!IsRemote(path)) return CDiskFile::GetPathType(path);
    const std::string remote = RemotePart(path);
    // A path with a trailing slash counts as missing without asking the server; only the root may
    // end in one.
    if (EndsWithSlash(remote) && remote != "/") return PATH_MISSING;
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return PATH_MISSING;
    RemoteEntry entry;
    if (session_->Note(*connection, connection->Stat(remote, entry)) != 0) return PATH_MISSING;
    if (entry.type == S_IFDIR) return PATH_FOLDER;
    return entry.type == S_IFREG ? PATH_FILE : PATH_MISSING;
}

bool RemoteFiles::MakePath(const std::string& path) {
    if (!IsRemote(path)) return CDiskFile::MakePath(path);
    const std::string remote = RemotePart(path);
    const std::string work = WithTrailingSlash(remote);
    std::string failedAt;
    // Stays in force when no creation failed with anything but EEXIST, which is the case when
    // something other than a folder stands in the way.
    int failed = ENOTDIR;
    // Visits each level from the top: "/srv/a" becomes "/srv/a/", whose slashes at 4 and 6 give
    // "/srv" and "/srv/a". The search starts at 1 to pass over the root.
    for (size_t at = work.find('/', 1); at != std::string::npos; at = work.find('/', at + 1)) {
        const std::string prefix = session_->Prefix() + work.substr(0, at);
        if (GetPathType(prefix) == PATH_FOLDER) continue;
        // EEXIST is no failure, as another thread may have made the folder since the check. The
        // loop goes on after other errors too, because the check of the full path below decides.
        if (!MakeFolder(nullptr, prefix) && LastFailure().error != EEXIST) {
            failed = LastFailure().error;
            failedAt = prefix;
        }
    }
    if (GetPathType(path) == PATH_FOLDER) return true;
    // Also left in errno, as the calls before may have changed it.
    errno = failed;
    return Fail(failed, failedAt);
}

bool RemoteFiles::CarryMode(const std::string& path, const FindData& source,
                            const std::string& sourcePath) {
    // A remote source has no ACLs to read.
    if (!IsRemote(path))
        return CDiskFile::CarryMode(path, source, IsRemote(sourcePath) ? "" : sourcePath);
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return Fail(error);
    const std::string remote = RemotePart(path);
    RemoteEntry entry;
    if (const int failed = session_->Note(*connection, connection->Lstat(remote, entry)))
        return Fail(failed);
    if (entry.type == S_IFLNK) {
        return !(source.attributes & FILE_ATTRIBUTE_READONLY) || Fail(EPERM);
    }
    // The owner is not changed here, only compared: set-id bits are carried when owner and group
    // match already, otherwise 04755 becomes 0755.
    const bool sameOwner = entry.uid == source.owner && entry.gid == source.group;
    uint32_t mode = sameOwner ? source.mode & 07777 : source.mode & 01777;
    if (entry.type == S_IFDIR && (mode & S_IRWXU) != S_IRWXU) {
        // Queued before the owner's bits are added, so that FinishFolders gets the wanted mode and
        // not the widened one.
        AddUnfinished({path, sourcePath, mode});
        mode |= S_IRWXU;
    }
    return Done(session_->Note(*connection, connection->SetMode(remote, mode)));
}

// Gives the queued folders their final modes, and has to run after they have been filled. Results
// go to Note but not to the caller: a folder that fails keeps its wider mode and the rest are
// still tried.
void RemoteFiles::FinishFolders(std::vector<UnfinishedFolder> folders) {
    std::vector<UnfinishedFolder> local;
    std::vector<UnfinishedFolder> remote;
    for (UnfinishedFolder& folder : folders)
        (IsRemote(folder.path) ? remote : local).push_back(std::move(folder));
    if (!local.empty()) CDiskFile::FinishFolders(std::move(local));
    if (remote.empty()) return;
    // The deepest first: a folder without its owner's search bit hides what is below it.
    std::sort(remote.begin(), remote.end(),
              [](const auto& a, const auto& b) { return a.path.size() > b.path.size(); });
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return;
    for (const UnfinishedFolder& folder : remote) {
        session_->Note(*connection, connection->SetMode(RemotePart(folder.path), folder.mode));
    }
}

// A link to a folder is not a folder item, since Lstat looks at the link itself. An error also
// answers false.
bool RemoteFiles::IsFolderItem(const std::string& path) {
    if (!IsRemote(path)) return CDiskFile::IsFolderItem(path);
    RemoteEntry entry;
    return Lstat(path, entry) == 0 && entry.type == S_IFDIR;
}

// A leftover of this run's own running copies is held by the session. Another's cannot be
// locked over SFTP as on the disk, so its age tells: a running copy's temporary file has the
// time of its last write (a write is never further apart than the connection's timeout), so one
// unchanged for an hour is a cut-off copy's. A younger one may belong to another run on the
// same folder at the same time and stays; the clocks of the two machines may differ by minutes,
// never by the hour. What this cannot tell: another run's file in the one round trip between
// giving it the source's times and its rename; that copy then fails and its target stays.
constexpr int64_t REMOTE_LEFTOVER_STALE_SECONDS = 3600;

// Looks at the folder's own entries only, not below them, and returns how many were deleted. A
// folder that cannot be read gives 0, and a file that cannot be deleted is just not counted.
size_t RemoteFiles::RemoveLeftovers(const std::string& folder) {
    if (!IsRemote(folder)) return CDiskFile::RemoveLeftovers(folder);
    int error = 0;
    RemoteSession::Lease connection = session_->Take(error);
    if (!connection) return 0;
    const std::string remote = RemotePart(folder);
    std::vector<RemoteEntry> entries;
    if (session_->Note(*connection, connection->ReadFolder(remote, entries)) != 0) return 0;
    size_t removed = 0;
    for (const RemoteEntry& entry : entries) {
        if (!IsCopyLeftover(entry.name)) continue;
        // Copies leave only files and links behind, so a folder with such a name is not touched.
        if (entry.type != S_IFREG && entry.type != S_IFLNK) continue;
        const std::string path = Joined(remote, entry.name);
        if (session_->TempHeld(path)) continue;
        // A file changed 3540 seconds ago stays and one of 3600 goes. A time ahead of this
        // machine's clock gives a negative age and stays as well.
        if (time(nullptr) - entry.mtime < REMOTE_LEFTOVER_STALE_SECONDS) continue;
        if (session_->Note(*connection, connection->RemoveFile(path)) == 0) ++removed;
    }
    return removed;
}

// Only uploads with deferral on can overlap, one per lane. Downloads, and runs without deferral,
// get 1.
size_t RemoteFiles::RunsAtOnce() const {
    return DefersPublishing() && IsRemote(Targets().Root()) ? UploadLanes::LANES : 1;
}

// Returns 0 and leaves line as it was while the session still has its connection. After a loss,
// line holds the message for the user, with the host prefix and the reason, and the result is the
// error of the loss.
int RemoteFiles::Unusable(std::string& line) const {
    if (!session_->Lost()) return 0;
    line = "与远程主机的连接已断开,同步已中止:" + session_->Prefix() +
           "  原因:" + session_->LostReason();
    return session_->LostError();
}
