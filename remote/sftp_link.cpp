/*
 * Keeps one SFTP channel usable under a deadline. Begin refuses a lost link, arms the watchdog
 * and, unless told otherwise, drains the pipe; the call then runs, and LibsshFailure sorts a
 * failed libssh call into a lost connection or an errno. Cut and MarkLost record the loss in the
 * same fields under one mutex, but only Cut shuts the socket down, which is what wakes a blocked
 * call.
 */
#include "remote/sftp_link.h"

#include <sys/socket.h>

#include <cerrno>
#include <utility>

#include "remote/sftp_errors.h"

SshSessionHandle::~SshSessionHandle() {
    ssh_disconnect(session_);
    ssh_free(session_);
}

SftpLink::SftpLink(std::shared_ptr<SshSessionHandle> session, sftp_session sftp, int timeoutSeconds)
    : session_(std::move(session)),
      sftp_(sftp),
      timeoutSeconds_(timeoutSeconds > 0 ? timeoutSeconds : 30),
      socket_(ssh_get_fd(session_->Get())),
      pipe_(std::make_unique<SftpRequestPipe>(sftp, [this] { Progress(); })),
      watchdog_([this] {
          Cut("the server did not answer for " + std::to_string(timeoutSeconds_) + " s");
      }) {
    canFsync_ = sftp_extension_supported(sftp, "fsync@openssh.com", "1") == 1;
    canPosixRename_ = sftp_extension_supported(sftp, "posix-rename@openssh.com", "1") == 1;
    canSetLinkTimes_ = sftp_extension_supported(sftp, "lsetstat@openssh.com", "1") == 1;
}

SftpLink::~SftpLink() {
    // Closing may still send; a silent server must not hold the caller.
    watchdog_.Arm(std::chrono::seconds(timeoutSeconds_));
    if (!Lost()) pipe_->Drain();
    sftp_free(sftp_);
    watchdog_.Stop();
    {
        // Under the mutex a Cut from another thread either finishes first or finds -1, so it
        // cannot shut down a descriptor number reused after the session is freed.
        std::lock_guard lock(cutMutex_);
        socket_ = -1;
    }
    // Comes after sftp_free, which still needs the session: the last handle to go frees it.
    session_.reset();
}

std::string SftpLink::LostReason() const {
    std::lock_guard lock(cutMutex_);
    return lostReason_;
}

void SftpLink::Cut(const std::string& reason) {
    std::lock_guard lock(cutMutex_);
    // The first reason stays: after the watchdog's cut the failing call reports "the connection
    // broke", which must not replace "the server did not answer for 30 s".
    if (lostReason_.empty()) lostReason_ = reason;
    lost_ = true;
    // The descriptor stays open (libssh owns it); shutting it down wakes a blocked poll.
    if (socket_ >= 0) shutdown(socket_, SHUT_RDWR);
}

int SftpLink::MarkLost(const std::string& reason) {
    std::lock_guard lock(cutMutex_);
    if (lostReason_.empty()) lostReason_ = reason;
    lost_ = true;
    return ECONNRESET;
}

bool SftpLink::AnswerArrived(uint32_t id) {
    if (Lost()) return true;
    if (!pipe_->ReadArrived()) {
        MarkLost("the connection broke");
        return true;
    }
    return pipe_->HasAnswer(id);
}

bool SftpLink::SessionClosed() const {
    ssh_session session = session_->Get();
    return (ssh_get_status(session) & (SSH_CLOSED | SSH_CLOSED_ERROR)) != 0 ||
           !ssh_is_connected(session);
}

bool SftpLink::Arrived() {
    if (Lost()) return true;
    return ssh_channel_poll(sftp_->channel, 0) != 0;  // bytes, or SSH_ERROR / SSH_EOF
}

int SftpLink::Begin(bool drain) {
    if (Lost()) return ECONNRESET;
    Progress();
    if (drain && !pipe_->Drain()) return MarkLost("the connection broke");
    sftp_->errnum = SSH_FX_OK;  // so that a failure without a status reply is told apart
    return 0;
}

void SftpLink::Progress() {
    watchdog_.Arm(std::chrono::seconds(timeoutSeconds_));
}

int SftpLink::LibsshFailure() {
    int status = sftp_get_error(sftp_);
    bool closed = SessionClosed() || ssh_channel_is_closed(sftp_->channel) ||
                  ssh_channel_is_eof(sftp_->channel);
    // Begin reset errnum, so SSH_FX_OK here means the call failed without a status reply, which
    // counts as a loss.
    if (Lost() || closed || status == SSH_FX_OK || status == SSH_FX_NO_CONNECTION ||
        status == SSH_FX_CONNECTION_LOST) {
        return MarkLost("the connection broke");
    }
    return ErrnoOfSftpStatus(static_cast<uint32_t>(status));
}
