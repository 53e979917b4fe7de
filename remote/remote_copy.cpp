/*
 * Moves one item between a local folder handle and a path on the server. An upload is handed whole
 * to RemoteUpload, started and finished within the one call. A download reads the item's status
 * first, builds a LocalTemp in the target's folder from the link text or the file's chunks, sets
 * its attributes, and renames it as the last step. An early return in between leaves the cleanup
 * to LocalTemp's destructor, so the error paths carry none of their own.
 */
#include "remote/remote_copy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <vector>

#include "engine/copy_leftover.h"
#include "engine/sync_operation.h"
#include "platform/file_info.h"
#include "remote/remote_session.h"
#include "remote/remote_upload.h"

namespace {

// The size of the download buffer, so also the most that is fetched between two looks at the stop
// flag.
constexpr size_t CHUNK = 256 * 1024;

// Posts the size of this one chunk, not a running total.
void Report(const CopyProgress& progress, uint64_t bytes) {
    if (progress.window) progress.window->Post(WM_COPY_PROGRESS, static_cast<WPARAM>(bytes), 0);
}

bool Stopped(const CopyProgress& progress) {
    return progress.stopRequested && progress.stopRequested->load(std::memory_order_relaxed);
}

}  // namespace

int UploadItem(RemoteSession& session, SftpConnection& connection, int sourceDir,
               const std::string& name, const std::string& target, const CopyProgress& progress) {
    RemoteUpload upload(session, connection, target, progress.window, progress.stopRequested);
    upload.Start(sourceDir, name);
    return upload.Finish();
}

namespace {

// The temporary local file or link of a running download: removed unless kept.
class LocalTemp {
public:
    explicit LocalTemp(int dir) : dir_(dir) {}
    ~LocalTemp() {
        if (fd_ >= 0) close(fd_);
        if (!kept_ && !name_.empty()) unlinkat(dir_, name_.c_str(), 0);
    }
    // A copy would close the same descriptor and unlink the same name a second time.
    LocalTemp(const LocalTemp&) = delete;
    LocalTemp& operator=(const LocalTemp&) = delete;

    int CreateFile() {
        fd_ = CreateCopyTempAt(dir_, name_);
        // A failed creation leaves a negated errno in fd_: -28 is returned as 28, and the
        // destructor's test for fd_ >= 0 skips the close.
        return fd_ < 0 ? -fd_ : 0;
    }
    int CreateLink(const std::string& text) {
        const std::string name = MakeCopyLeftoverName();
        if (symlinkat(text.c_str(), dir_, name.c_str()) != 0) return errno;
        // Stored only once the link exists, so that after a failure the destructor does not unlink
        // an item that is not ours.
        name_ = name;
        return 0;
    }
    int Fd() const { return fd_; }
    const std::string& Name() const { return name_; }
    int Publish(const std::string& target) {
        if (renameat(dir_, name_.c_str(), dir_, target.c_str()) != 0) return errno;
        kept_ = true;
        return 0;
    }

private:
    int dir_;
    int fd_ = -1;
    std::string name_;
    bool kept_ = false;
};

int WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t put = write(fd, data, size);
        // A signal before any byte was written is no failure. A short write moves on too: 100000
        // of 262144 bytes leaves 162144 for the next round.
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        data += put;
        size -= static_cast<size_t>(put);
    }
    return 0;
}

int DownloadContent(SftpConnection& connection, const std::string& source, int fd,
                    const CopyProgress& progress) {
    std::unique_ptr<SftpConnection::Reader> reader;
    if (const int error = connection.OpenRead(source, reader)) return error;
    std::vector<char> buffer(CHUNK);
    for (;;) {
        if (Stopped(progress)) return ECANCELED;
        const long got = reader->Read(buffer.data(), buffer.size());
        if (got < 0) return static_cast<int>(-got);
        if (got == 0) break;
        if (const int error = WriteAll(fd, buffer.data(), static_cast<size_t>(got))) return error;
        Report(progress, static_cast<uint64_t>(got));
    }
    // The data must be on the disk before the caller's rename, or a crash could leave the target's
    // name on an incomplete file.
    return fdatasync(fd) == 0 ? 0 : errno;
}

}  // namespace

int DownloadItem(RemoteSession&, SftpConnection& connection, const std::string& source,
                 int targetDir, const std::string& name, const CopyProgress& progress) {
    // The caller passes its folder handle on unchecked; a negative one is the negated errno of
    // opening it.
    if (targetDir < 0) return -targetDir;
    RemoteEntry entry;
    if (const int error = connection.Lstat(source, entry)) return error;
    const timespec times[2] = {{entry.atime, 0}, {entry.mtime, 0}};
    LocalTemp temp(targetDir);
    if (entry.type == S_IFLNK) {
        std::string text;
        if (const int error = connection.ReadLink(source, text)) return error;
        if (const int error = temp.CreateLink(text)) return error;
        if (utimensat(targetDir, temp.Name().c_str(), times, AT_SYMLINK_NOFOLLOW) != 0)
            return errno;
    } else if (entry.type == S_IFREG) {
        if (const int error = temp.CreateFile()) return error;
        if (const int error = DownloadContent(connection, source, temp.Fd(), progress))
            return error;
        // The order matters: a change of owner can clear the set-id bits, so the mode follows it,
        // and the times come after the writes that would have changed them.
        const bool owner = fchown(temp.Fd(), entry.uid, entry.gid) == 0;
        if (fchmod(temp.Fd(), CarriedMode(entry.mode, owner)) != 0) return errno;
        if (futimens(temp.Fd(), times) != 0) return errno;
    } else {
        return EINVAL;
    }
    // The last chance to stop: after the rename the old target is gone.
    if (Stopped(progress)) return ECANCELED;
    return temp.Publish(name);
}
