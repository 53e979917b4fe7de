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

namespace {

constexpr size_t CHUNK = 256 * 1024;

void Report(const CopyProgress& progress, uint64_t bytes) {
    if (progress.window) progress.window->Post(WM_COPY_PROGRESS, static_cast<WPARAM>(bytes), 0);
}

bool Stopped(const CopyProgress& progress) {
    return progress.stopRequested && progress.stopRequested->load(std::memory_order_relaxed);
}

// The remote folder that holds path ("/a/b" -> "/a", "/b" -> "/").
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string TempBeside(const std::string& path) {
    const std::string folder = ParentOf(path);
    return (folder == "/" ? "" : folder) + "/" + MakeCopyLeftoverName();
}

// The mode a copy gives: set-id bits only when owner and group came along.
uint32_t CarriedMode(uint32_t mode, bool ownerCarried) {
    return ownerCarried ? mode & 07777 : mode & 01777;
}

// The temporary remote file of a running copy: removed unless kept (renamed over the target).
class RemoteTemp {
public:
    RemoteTemp(RemoteSession& session, SftpConnection& connection, std::string path)
        : session_(session), connection_(connection), path_(std::move(path)) {
        session_.HoldTemp(path_);
    }
    ~RemoteTemp() {
        if (!kept_ && !connection_.Lost()) connection_.RemoveFile(path_);
        session_.ReleaseTemp(path_);
    }
    RemoteTemp(const RemoteTemp&) = delete;
    RemoteTemp& operator=(const RemoteTemp&) = delete;

    const std::string& Path() const { return path_; }
    void Keep() { kept_ = true; }

private:
    RemoteSession& session_;
    SftpConnection& connection_;
    std::string path_;
    bool kept_ = false;
};

// The temporary item takes the target's name: over an old item in one atomic step
// (posix-rename), or, where the server cannot do that, only where there is no old item yet. An
// old item is never removed first, so a failure leaves it whole (EOPNOTSUPP).
int Publish(RemoteSession& session, SftpConnection& connection, const std::string& temp,
            const std::string& target) {
    if (session.CanPosixRename()) return connection.Rename(temp, target);
    RemoteEntry old;
    const int missing = connection.Lstat(target, old);
    if (missing == 0) return EOPNOTSUPP;
    if (missing != ENOENT) return missing;
    const int error = connection.RenameNew(temp, target);
    return error == EEXIST ? EOPNOTSUPP : error;  // made meanwhile: left as it is
}

// The content, then owner, mode and times on the open file, fsync (where offered) and close.
int UploadFile(RemoteSession& session, SftpConnection& connection, int fd, const struct stat& st,
               const std::string& temp, const CopyProgress& progress) {
    std::unique_ptr<SftpConnection::Writer> writer;
    if (const int error = connection.Create(temp, 0600, writer)) return error;
    std::vector<char> buffer(CHUNK);
    for (;;) {
        if (Stopped(progress)) return ECANCELED;
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return errno;
        if (got == 0) break;
        if (const int error = writer->Write(buffer.data(), static_cast<size_t>(got))) return error;
        Report(progress, static_cast<uint64_t>(got));
    }
    SftpConnection::Writer::Ending ending;
    ending.setOwner = session.MayTryOwner();
    ending.uid = st.st_uid;
    ending.gid = st.st_gid;
    ending.mode = CarriedMode(st.st_mode, true);
    ending.modeWithoutOwner = CarriedMode(st.st_mode, false);
    ending.atime = st.st_atim.tv_sec;
    ending.mtime = st.st_mtim.tv_sec;
    ending.sync = session.CanFsync();
    int ownerError = 0;
    const int error = writer->Finish(ending, ownerError);
    if (ownerError == EPERM || ownerError == EACCES) session.OwnerRefused();
    return error;
}

}  // namespace

int UploadItem(RemoteSession& session, SftpConnection& connection, int sourceDir,
               const std::string& name, const std::string& target, const CopyProgress& progress) {
    if (sourceDir < 0) return -sourceDir;
    struct stat st {};
    if (fstatat(sourceDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno;
    RemoteTemp temp(session, connection, TempBeside(target));
    if (S_ISLNK(st.st_mode)) {
        std::string text;
        if (const int error = ReadLinkTarget(sourceDir, name.c_str(), text)) return error;
        if (const int error = connection.MakeLink(text, temp.Path())) return error;
        if (session.CanSetLinkTimes()) {
            if (const int error =
                    connection.SetLinkTimes(temp.Path(), st.st_atim.tv_sec, st.st_mtim.tv_sec))
                return error;
        }
    } else if (S_ISREG(st.st_mode)) {
        int fd = openat(sourceDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
        if (fd < 0 && errno == EPERM)  // O_NOATIME on another user's file
            fd = openat(sourceDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) return errno;
        const int error = UploadFile(session, connection, fd, st, temp.Path(), progress);
        close(fd);
        if (error != 0) return error;
    } else {
        return EINVAL;  // pipes, sockets and devices are never copied
    }
    if (Stopped(progress)) return ECANCELED;
    if (const int error = Publish(session, connection, temp.Path(), target)) return error;
    temp.Keep();
    return 0;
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
    LocalTemp(const LocalTemp&) = delete;
    LocalTemp& operator=(const LocalTemp&) = delete;

    int CreateFile() {
        fd_ = CreateCopyTempAt(dir_, name_);
        return fd_ < 0 ? -fd_ : 0;
    }
    int CreateLink(const std::string& text) {
        const std::string name = MakeCopyLeftoverName();
        if (symlinkat(text.c_str(), dir_, name.c_str()) != 0) return errno;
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
    return fdatasync(fd) == 0 ? 0 : errno;
}

}  // namespace

int DownloadItem(RemoteSession&, SftpConnection& connection, const std::string& source,
                 int targetDir, const std::string& name, const CopyProgress& progress) {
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
        const bool owner = fchown(temp.Fd(), entry.uid, entry.gid) == 0;
        if (fchmod(temp.Fd(), CarriedMode(entry.mode, owner)) != 0) return errno;
        if (futimens(temp.Fd(), times) != 0) return errno;
    } else {
        return EINVAL;
    }
    if (Stopped(progress)) return ECANCELED;
    return temp.Publish(name);
}
