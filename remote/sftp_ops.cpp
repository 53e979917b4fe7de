// The file operations of a connection other than reading and writing files: each a libssh call,
// except the rename, whose atomic replacement libssh 0.10 does not offer.
#include <sys/stat.h>

#include <cerrno>
#include <limits>

#include "remote/sftp_connection_impl.h"
#include "remote/sftp_errors.h"

namespace {

// Permission bits win when the server sent them, since they carry the type too: 0100644 masked
// with S_IFMT leaves 0100000, which is S_IFREG. Otherwise libssh's type field decides, and 0 means
// that the type is not known.
uint32_t TypeOf(const sftp_attributes_struct& attributes) {
    if (attributes.flags & SSH_FILEXFER_ATTR_PERMISSIONS) return attributes.permissions & S_IFMT;
    switch (attributes.type) {
        case SSH_FILEXFER_TYPE_REGULAR:
            return S_IFREG;
        case SSH_FILEXFER_TYPE_DIRECTORY:
            return S_IFDIR;
        case SSH_FILEXFER_TYPE_SYMLINK:
            return S_IFLNK;
        default:
            return 0;
    }
}

// Copies the values out, so the caller can free the attributes right afterwards. Permissions of
// 040755 are split into the type 040000 (S_IFDIR) and the mode 0755.
RemoteEntry EntryOf(const sftp_attributes_struct& attributes) {
    RemoteEntry entry;
    if (attributes.name) entry.name = attributes.name;
    entry.type = TypeOf(attributes);
    entry.mode = attributes.permissions & 07777;
    entry.size = attributes.size;
    entry.uid = attributes.uid;
    entry.gid = attributes.gid;
    entry.mtime = attributes.mtime;  // version 3: seconds, unsigned 32 bits
    entry.atime = attributes.atime;
    return entry;
}

}  // namespace

int SftpConnection::ReadFolder(const std::string& path, std::vector<RemoteEntry>& entries) {
    // Emptied before the link is checked, so a call that fails at once leaves no older listing
    // behind. After an error midway the entries read so far remain, and only a result of 0 means a
    // complete listing.
    entries.clear();
    SftpLink& link = *impl_->link;
    LinkCall call(link);
    if (call.Error()) return call.Error();
    sftp_dir folder = sftp_opendir(link.Sftp(), path.c_str());
    if (!folder) return link.LibsshFailure();
    // Each READDIR answers with many names and their attributes: no stat per entry.
    while (sftp_attributes attributes = sftp_readdir(link.Sftp(), folder)) {
        // Moves the deadline on with each entry, so that the timeout bounds the server's silence
        // and not the time a large folder takes as a whole.
        link.Progress();
        std::string name = attributes->name ? attributes->name : "";
        if (name != "." && name != "..") entries.push_back(EntryOf(*attributes));
        sftp_attributes_free(attributes);
    }
    // sftp_readdir returns null both at the end and on a failure; only the end-of-folder mark
    // tells a complete listing from a broken one.
    int error = sftp_dir_eof(folder) ? 0 : link.LibsshFailure();
    // A failed close does not spoil a listing that is already complete, unless the link was lost
    // meanwhile. An earlier error is kept.
    if (sftp_closedir(folder) != 0 && error == 0 && link.Lost()) error = ECONNRESET;
    return error;
}

int SftpConnection::Lstat(const std::string& path, RemoteEntry& entry) {
    SftpLink& link = *impl_->link;
    LinkCall call(link);
    if (call.Error()) return call.Error();
    sftp_attributes attributes = sftp_lstat(link.Sftp(), path.c_str());
    if (!attributes) return link.LibsshFailure();
    // Reached only on success: after a failure the caller's entry is as it was.
    entry = EntryOf(*attributes);
    sftp_attributes_free(attributes);
    return 0;
}

int SftpConnection::Stat(const std::string& path, RemoteEntry& entry) {
    SftpLink& link = *impl_->link;
    LinkCall call(link);
    if (call.Error()) return call.Error();
    sftp_attributes attributes = sftp_stat(link.Sftp(), path.c_str());
    if (!attributes) return link.LibsshFailure();
    entry = EntryOf(*attributes);
    sftp_attributes_free(attributes);
    return 0;
}

namespace {

// Version 3 says only FAILURE where a local call would say EEXIST or EISDIR; what is there
// tells which.
int ExistsInstead(SftpConnection& connection, const std::string& path, int error) {
    RemoteEntry entry;
    // Only the vague EIO is worth another round trip; 0 and the more exact errnos pass through
    // unchanged.
    if (error != EIO) return error;
    int lookup = connection.Lstat(path, entry);
    // An item found at path turns EIO into EEXIST, and a connection lost during the lookup is
    // reported as that. Any other lookup result, such as ENOENT, leaves the EIO standing.
    return lookup == 0 ? EEXIST : lookup == ECONNRESET ? lookup : error;
}

// Unlike ExistsInstead, this hands back the lookup's own error: if the item is gone by now, EIO
// becomes ENOENT. The lookup does not follow links, so a link to a folder is not taken for a
// folder.
int FolderInstead(SftpConnection& connection, const std::string& path, int error) {
    RemoteEntry entry;
    if (error != EIO) return error;
    int lookup = connection.Lstat(path, entry);
    if (lookup != 0) return lookup;
    return entry.type == S_IFDIR ? EISDIR : error;
}

}  // namespace

// The blocking calls of the requests that can also be sent without waiting: sent, then waited
// for.
int SftpConnection::MakeFolder(const std::string& path, uint32_t mode) {
    int error = 0;
    const uint32_t id = SendMakeFolder(path, mode, error);
    // An id of 0 means that nothing was sent, so there is no answer to wait for and error already
    // holds the reason.
    return id == 0 ? error : MakeFolderAnswer(id, path);
}

int SftpConnection::RemoveFolder(const std::string& path) {
    SftpLink& link = *impl_->link;
    int error = 0;
    {
        // This scope must close before the Lstat below opens its own: the watchdog is shared, and
        // an inner End would disarm it while the outer call was still open.
        LinkCall call(link);
        if (call.Error()) return call.Error();
        if (sftp_rmdir(link.Sftp(), path.c_str()) == 0) return 0;
        error = link.LibsshFailure();
    }
    // OpenSSH says FAILURE for a folder that is not empty, NO_SUCH_FILE for one that is a file.
    if (error != EIO && error != ENOENT) return error;
    RemoteEntry entry;
    // Lstat looks at the item itself, so a link that points to a folder gives ENOTDIR.
    if (int lookup = Lstat(path, entry)) return lookup;
    if (entry.type != S_IFDIR) return ENOTDIR;
    // The path is a folder here, so FAILURE is read as "not empty". An ENOENT is passed on
    // although the lookup has just found a folder.
    return error == EIO ? ENOTEMPTY : error;
}

int SftpConnection::RemoveFile(const std::string& path) {
    SftpLink& link = *impl_->link;
    int error = 0;
    {
        LinkCall call(link);
        if (call.Error()) return call.Error();
        if (sftp_unlink(link.Sftp(), path.c_str()) == 0) return 0;
        error = link.LibsshFailure();
    }
    // The call's scope is closed by now, so the lookup can begin a call of its own; a folder at
    // path changes EIO into EISDIR.
    return FolderInstead(*this, path, error);
}

int SftpConnection::MakeLink(const std::string& linkText, const std::string& path) {
    SftpLink& link = *impl_->link;
    int error = 0;
    {
        LinkCall call(link);
        if (call.Error()) return call.Error();
        // libssh puts the arguments in the order OpenSSH's server expects.
        if (sftp_symlink(link.Sftp(), linkText.c_str(), path.c_str()) == 0) return 0;
        error = link.LibsshFailure();
    }
    // Looks at path, where the link was to be made, and not at linkText, which may point to
    // nothing.
    return ExistsInstead(*this, path, error);
}

int SftpConnection::ReadLink(const std::string& path, std::string& linkText) {
    SftpLink& link = *impl_->link;
    LinkCall call(link);
    if (call.Error()) return call.Error();
    char* text = sftp_readlink(link.Sftp(), path.c_str());
    if (!text) return link.LibsshFailure();
    // Copied first, because the buffer belongs to libssh's allocator and is released with its own
    // function on the next line.
    linkText = text;
    ssh_string_free_char(text);
    return 0;
}

int SftpConnection::SetMode(const std::string& path, uint32_t mode) {
    int error = 0;
    // Goes through the pipe and not through a libssh call, so other requests in flight need not be
    // answered first.
    const uint32_t id = SendSetMode(path, mode, error);
    return id == 0 ? error : Answer(id);
}

int SftpConnection::SetTimes(const std::string& path, int64_t atime, int64_t mtime) {
    // Version 3 carries unsigned 32-bit seconds.
    constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
    // Checked before anything is sent, because the narrowing would wrap: 4294967295 still fits,
    // while 4294967296 would arrive as 0. An out-of-range time gives EOVERFLOW even on a lost
    // link.
    if (atime < 0 || mtime < 0 || atime > kMax || mtime > kMax) return EOVERFLOW;
    SftpLink& link = *impl_->link;
    LinkCall call(link);
    if (call.Error()) return call.Error();
    // The access time comes first and the modification time second, as in utimes; the microseconds
    // are 0 because the protocol has no room for them.
    timeval times[2] = {{static_cast<time_t>(atime), 0}, {static_cast<time_t>(mtime), 0}};
    if (sftp_utimes(link.Sftp(), path.c_str(), times) == 0) return 0;
    return link.LibsshFailure();
}

int SftpConnection::SetOwner(const std::string& path, uint32_t uid, uint32_t gid) {
    int error = 0;
    const uint32_t id = SendSetOwner(path, uid, gid, error);
    return id == 0 ? error : Answer(id);
}

int SftpConnection::SetLinkTimes(const std::string& path, int64_t atime, int64_t mtime) {
    constexpr int64_t kMax = std::numeric_limits<uint32_t>::max();
    if (atime < 0 || mtime < 0 || atime > kMax || mtime > kMax) return EOVERFLOW;
    SftpLink& link = *impl_->link;
    // A lost link is told apart from a missing extension, so that a caller does not take a broken
    // connection for a server that lacks the feature.
    if (!link.CanSetLinkTimes()) return link.Lost() ? ECONNRESET : EOPNOTSUPP;
    // Like SETSTAT, but the server does not follow a link (utimensat with AT_SYMLINK_NOFOLLOW).
    int error = 0;
    // After the extension's name and the path come the attributes: a flag word saying that only
    // times follow, then atime before mtime. The server reads the fields by position, so their
    // order must stay.
    const uint32_t id = SendWithoutWaiting(link, SSH_FXP_EXTENDED, error, [&](SftpPacket& request) {
        request.String("lsetstat@openssh.com").String(path).U32(SSH_FILEXFER_ATTR_ACMODTIME);
        request.U32(static_cast<uint32_t>(atime)).U32(static_cast<uint32_t>(mtime));
    });
    return id == 0 ? error : Answer(id);
}

// libssh 0.10 sends only the plain RENAME, which OpenSSH refuses over an existing target; the
// extension replaces it atomically (rename(2) on the server).
int SftpConnection::Rename(const std::string& from, const std::string& to) {
    int error = 0;
    const uint32_t id = SendRename(from, to, error);
    return id == 0 ? error : Answer(id);
}

uint32_t SftpConnection::SendRename(const std::string& from, const std::string& to, int& error) {
    SftpLink& link = *impl_->link;
    // Checked before sending, so without the extension no request goes out and the id 0 comes back
    // with the reason in error.
    if (!link.CanPosixRename()) {
        error = link.Lost() ? ECONNRESET : EOPNOTSUPP;
        return 0;
    }
    return SendWithoutWaiting(link, SSH_FXP_EXTENDED, error, [&](SftpPacket& request) {
        request.String("posix-rename@openssh.com").String(from).String(to);
    });
}

uint32_t SftpConnection::SendMakeFolder(const std::string& path, uint32_t mode, int& error) {
    // The flag word announces that the permissions are the only attribute sent. The mask drops the
    // type bits, so a mode of 040755 goes out as 0755.
    return SendWithoutWaiting(*impl_->link, SSH_FXP_MKDIR, error, [&](SftpPacket& request) {
        request.String(path).U32(kAttrPermissions).U32(mode & 07777);
    });
}

uint32_t SftpConnection::SendSetOwner(const std::string& path, uint32_t uid, uint32_t gid,
                                      int& error) {
    // One flag covers both ids in version 3, so uid and gid always travel together; to change one,
    // the caller must pass the present value of the other.
    return SendWithoutWaiting(*impl_->link, SSH_FXP_SETSTAT, error, [&](SftpPacket& request) {
        request.String(path).U32(kAttrUidGid).U32(uid).U32(gid);
    });
}

uint32_t SftpConnection::SendSetMode(const std::string& path, uint32_t mode, int& error) {
    return SendWithoutWaiting(*impl_->link, SSH_FXP_SETSTAT, error, [&](SftpPacket& request) {
        request.String(path).U32(kAttrPermissions).U32(mode & 07777);
    });
}

int SftpConnection::Answer(uint32_t id) {
    SftpLink& link = *impl_->link;
    // Without the drain, which would hold this call until every other request in flight was
    // answered as well.
    LinkCall call(link, false);
    if (call.Error()) {
        // The call ends here without waiting for the id, so the pipe is told to give it up.
        link.Pipe().Forget(id);
        return call.Error();
    }
    SftpReply reply;
    if (!link.Pipe().Wait(id, reply)) return link.MarkLost("the connection broke");
    uint32_t status = 0;
    // A reply that cannot be read as a status costs the whole connection, not just this request:
    // later calls fail with ECONNRESET.
    if (!reply.Status(status)) return link.MarkLost("the server answered a request with nonsense");
    return ErrnoOfSftpStatus(status);
}

int SftpConnection::MakeFolderAnswer(uint32_t id, const std::string& path) {
    // Answer has closed its call before the lookup starts. The path must be the one given to
    // SendMakeFolder, and after an EIO the Lstat drains the pipe, so this can wait for other
    // requests too.
    return ExistsInstead(*this, path, Answer(id));
}

bool SftpConnection::Answered(uint32_t id) {
    return impl_->link->AnswerArrived(id);
}

int SftpConnection::RenameNew(const std::string& from, const std::string& to) {
    SftpLink& link = *impl_->link;
    int error = 0;
    {
        LinkCall call(link);
        if (call.Error()) return call.Error();
        if (sftp_rename(link.Sftp(), from.c_str(), to.c_str()) == 0) return 0;
        error = link.LibsshFailure();
    }
    // The lookup is at the target, since an item already there is what the server refuses to
    // replace.
    return ExistsInstead(*this, to, error);
}
