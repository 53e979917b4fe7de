#pragma once
// The state behind one SftpConnection: the libssh session and its SFTP channel, the requests of
// this program in flight on it, the watchdog that bounds every call, and whether (and why) the
// connection is lost. Used by the connection's operations and its readers and writers, all on
// the one thread that owns the connection; only Cut may come from another thread.
//
// Further SFTP channels may be opened on the same session (each is one more sftp-server on the
// host, without a handshake of its own): every link of a session belongs to the same thread,
// and the session is closed with the last of them.

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "remote/call_watchdog.h"
#include "remote/sftp_wire.h"

// An SSH session shared by the links of its channels: disconnected and freed with the last.
class SshSessionHandle {
public:
    explicit SshSessionHandle(ssh_session session) : session_(session) {}
    ~SshSessionHandle();
    SshSessionHandle(const SshSessionHandle&) = delete;
    SshSessionHandle& operator=(const SshSessionHandle&) = delete;
    ssh_session Get() const { return session_; }

private:
    ssh_session session_;
};

class SftpLink {
public:
    SftpLink(std::shared_ptr<SshSessionHandle> session, sftp_session sftp, int timeoutSeconds);
    ~SftpLink();  // closes the channel, and the session when no other link holds it
    SftpLink(const SftpLink&) = delete;
    SftpLink& operator=(const SftpLink&) = delete;

    ssh_session Session() const { return session_->Get(); }
    const std::shared_ptr<SshSessionHandle>& SharedSession() const { return session_; }
    int TimeoutSeconds() const { return timeoutSeconds_; }
    sftp_session Sftp() const { return sftp_; }
    SftpRequestPipe& Pipe() { return *pipe_; }
    bool CanFsync() const { return canFsync_; }
    bool CanPosixRename() const { return canPosixRename_; }
    bool CanSetLinkTimes() const { return canSetLinkTimes_; }

    bool Lost() const { return lost_.load(); }
    std::string LostReason() const;
    // Ends the connection from any thread: a blocked call returns, every later one fails.
    void Cut(const std::string& reason);
    // ECONNRESET, after noting the loss (when not noted yet).
    int MarkLost(const std::string& reason);
    // Whether the answer of request `id`, sent without waiting, has come, after taking in what
    // has arrived (no waiting). True once the connection is lost: waiting for it fails at once.
    bool AnswerArrived(uint32_t id);
    // Whether bytes for this channel wait in libssh's buffer or on the socket (no waiting): a
    // sibling channel's read may have taken this one's answer off the socket. True once lost.
    bool Arrived();

    // Starts a call: 0, or ECONNRESET when the connection is lost. With drain, every request of
    // the pipe is answered first, so that a libssh call reads its own reply. The watchdog runs
    // until End.
    int Begin(bool drain = true);
    void End() { watchdog_.Disarm(); }
    // The call is alive (a packet went or came): the deadline moves on.
    void Progress();

    // Whether the SSH session has ended (its socket closed or failed).
    bool SessionClosed() const;
    // The errno for a libssh SFTP call that failed, noting a loss of the connection.
    int LibsshFailure();

private:
    std::shared_ptr<SshSessionHandle> session_;
    sftp_session sftp_;
    int timeoutSeconds_;
    bool canFsync_ = false, canPosixRename_ = false, canSetLinkTimes_ = false;
    std::atomic<bool> lost_{false};
    mutable std::mutex cutMutex_;
    int socket_ = -1;  // under cutMutex_; -1 once closed
    std::string lostReason_;
    std::unique_ptr<SftpRequestPipe> pipe_;
    CallWatchdog watchdog_;  // last: its thread may call Cut until it is stopped
};

// Begin and End of a call as a scope. Without drain, for a call that only sends and answers
// requests of the pipe (a pipelined read or write).
class LinkCall {
public:
    explicit LinkCall(SftpLink& link, bool drain = true) : link_(link), error_(link.Begin(drain)) {}
    ~LinkCall() { link_.End(); }
    LinkCall(const LinkCall&) = delete;
    LinkCall& operator=(const LinkCall&) = delete;
    int Error() const { return error_; }

private:
    SftpLink& link_;
    int error_;
};

// Sends a request of this program of type `type`, its fields after the id added by fill(packet),
// without waiting for its answer: its id, or 0 with error set.
template <typename Fill>
uint32_t SendWithoutWaiting(SftpLink& link, uint8_t type, int& error, Fill fill) {
    error = 0;
    LinkCall call(link, false);
    if ((error = call.Error())) return 0;
    const uint32_t id = link.Pipe().NextId();
    SftpPacket request(type, id);
    fill(request);
    if (!link.Pipe().Send(request, id)) {
        error = link.MarkLost("the connection broke");
        return 0;
    }
    return id;
}
