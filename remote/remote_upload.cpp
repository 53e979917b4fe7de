#include "remote/remote_upload.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "engine/copy_leftover.h"
#include "engine/sync_operation.h"
#include "platform/file_info.h"
#include "remote/remote_session.h"

namespace {

constexpr size_t CHUNK = 256 * 1024;

// The remote folder that holds path ("/a/b" -> "/a", "/b" -> "/").
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

std::string TempBeside(const std::string& path) {
    const std::string folder = ParentOf(path);
    return (folder == "/" ? "" : folder) + "/" + MakeCopyLeftoverName();
}

}  // namespace

uint32_t CarriedMode(uint32_t mode, bool ownerCarried) {
    return ownerCarried ? mode & 07777 : mode & 01777;
}

RemoteUpload::RemoteUpload(RemoteSession& session, SftpConnection& connection, std::string target,
                           MessageTargetPtr window, const std::atomic<bool>* stopRequested)
    : session_(session),
      connection_(connection),
      target_(std::move(target)),
      window_(std::move(window)),
      stopRequested_(stopRequested) {}

RemoteUpload::~RemoteUpload() {
    if (step_ != Step::Done) Cancel();
}

bool RemoteUpload::Stopped() const {
    return stopRequested_ && stopRequested_->load(std::memory_order_relaxed);
}

void RemoteUpload::Report(size_t bytes) {
    if (window_) window_->Post(WM_COPY_PROGRESS, static_cast<WPARAM>(bytes), 0);
}

void RemoteUpload::Start(int sourceDir, const std::string& name) {
    if (sourceDir < 0) return Complete(-sourceDir);
    struct stat& st = source_;
    if (fstatat(sourceDir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return Complete(errno);
    if (!S_ISLNK(st.st_mode) && !S_ISREG(st.st_mode)) {
        return Complete(EINVAL);  // pipes, sockets and devices are never copied
    }
    temp_ = TempBeside(target_);
    session_.HoldTemp(temp_);
    if (S_ISLNK(st.st_mode)) {
        std::string text;
        if (const int error = ReadLinkTarget(sourceDir, name.c_str(), text)) return Complete(error);
        if (const int error = connection_.MakeLink(text, temp_)) return Complete(error);
        if (session_.CanSetLinkTimes()) {
            if (const int error =
                    connection_.SetLinkTimes(temp_, st.st_atim.tv_sec, st.st_mtim.tv_sec))
                return Complete(error);
        }
        return SendRename();
    }
    int fd = openat(sourceDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOATIME);
    if (fd < 0 && errno == EPERM)  // O_NOATIME on another user's file
        fd = openat(sourceDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return Complete(errno);
    if (static_cast<uint64_t>(st.st_size) <= WHOLE_FILE) {
        StartWhole(fd, st);
    } else {
        StartStreamed(fd);
    }
    close(fd);
}

void RemoteUpload::StartWhole(int fd, const struct stat& st) {
    // One byte more than the size it had, so that a file that grew is read to its end.
    content_.resize(static_cast<size_t>(st.st_size) + 1);
    size_t have = 0;
    for (;;) {
        if (have == content_.size()) content_.resize(have * 2);
        const ssize_t got = read(fd, content_.data() + have, content_.size() - have);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Complete(errno);
        if (got == 0) break;
        have += static_cast<size_t>(got);
    }
    content_.resize(have);
    if (Stopped()) return Complete(ECANCELED);
    int error = 0;
    request_ = connection_.SendCreate(temp_, 0600, error);
    if (request_ == 0) return Complete(error);
    step_ = Step::Opening;
}

void RemoteUpload::StartStreamed(int fd) {
    if (const int error = connection_.Create(temp_, 0600, writer_)) return Complete(error);
    std::vector<char> buffer(CHUNK);
    for (;;) {
        if (Stopped()) return Complete(ECANCELED);
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return Complete(errno);
        if (got == 0) break;
        if (const int error = writer_->Write(buffer.data(), static_cast<size_t>(got)))
            return Complete(error);
        Report(static_cast<size_t>(got));
    }
    SendEnding();
}

void RemoteUpload::SendContent() {
    const int error = connection_.CreateAnswer(request_, temp_, writer_);
    request_ = 0;
    if (error != 0) return Complete(error);
    if (!content_.empty()) {
        if (const int failed = writer_->Write(content_.data(), content_.size()))
            return Complete(failed);
        Report(content_.size());
    }
    content_ = std::string();
    SendEnding();
}

// Owner, mode and times on the open file, fsync (where offered) and close, all sent; their
// answers are taken by Advance.
void RemoteUpload::SendEnding() {
    const struct stat& st = source_;
    SftpConnection::Writer::Ending ending;
    ending.setOwner = session_.MayTryOwner();
    ending.uid = st.st_uid;
    ending.gid = st.st_gid;
    ending.mode = CarriedMode(st.st_mode, true);
    ending.modeWithoutOwner = CarriedMode(st.st_mode, false);
    ending.atime = st.st_atim.tv_sec;
    ending.mtime = st.st_mtim.tv_sec;
    ending.sync = session_.CanFsync();
    int ownerError = 0;
    const int error = writer_->SendEnding(ending, ownerError);
    if (ownerError == EPERM || ownerError == EACCES) session_.OwnerRefused();
    if (error != 0) return Complete(error);
    step_ = Step::Sending;
}

void RemoteUpload::Advance() {
    if (step_ == Step::Opening) return SendContent();
    if (step_ != Step::Sending) return;
    int ownerError = 0;
    const int error = writer_->TakeEnding(ownerError);
    writer_.reset();
    if (ownerError == EPERM || ownerError == EACCES) session_.OwnerRefused();
    if (error != 0) return Complete(error);
    SendRename();
}

// The temporary item takes the target's name: over an old item in one atomic step
// (posix-rename), or, where the server cannot do that, only where there is no old item yet. An
// old item is never removed first, so a failure leaves it whole (EOPNOTSUPP).
void RemoteUpload::SendRename() {
    if (Stopped()) return Complete(ECANCELED);
    if (session_.CanPosixRename()) {
        int error = 0;
        request_ = connection_.SendRename(temp_, target_, error);
        if (request_ == 0) return Complete(error);
        step_ = Step::Renaming;
        return;
    }
    RemoteEntry old;
    const int missing = connection_.Lstat(target_, old);
    if (missing == 0) return Complete(EOPNOTSUPP);
    if (missing != ENOENT) return Complete(missing);
    const int error = connection_.RenameNew(temp_, target_);
    Complete(error == EEXIST ? EOPNOTSUPP : error);  // made meanwhile: left as it is
}

bool RemoteUpload::Ready() {
    if (step_ == Step::Opening && connection_.Answered(request_)) Advance();
    if (step_ == Step::Sending && writer_->EndingAnswered()) Advance();
    if (step_ == Step::Renaming && connection_.Answered(request_)) {
        Complete(connection_.Answer(request_));
    }
    return step_ == Step::Done;
}

int RemoteUpload::Finish() {
    while (Busy()) Advance();
    if (step_ == Step::Renaming) Complete(connection_.Answer(request_));
    return result_;
}

int RemoteUpload::Cancel() {
    if (step_ == Step::Renaming) return Finish();  // its answer tells what became of it
    if (step_ == Step::Opening) {
        // The handle, if any, is closed again before anything else goes out.
        connection_.CreateAnswer(request_, temp_, writer_);
    } else if (step_ == Step::Sending) {
        int ownerError = 0;
        writer_->TakeEnding(ownerError);  // nothing else may go out before these answers
    }
    if (step_ != Step::Done) Complete(ECANCELED);
    return result_;
}

void RemoteUpload::Complete(int error) {
    writer_.reset();  // closes a file that is still open
    content_ = std::string();
    result_ = session_.Note(connection_, error);
    if (!temp_.empty()) {
        if (error != 0 && !connection_.Lost()) connection_.RemoveFile(temp_);
        session_.ReleaseTemp(temp_);
    }
    request_ = 0;
    step_ = Step::Done;
}
