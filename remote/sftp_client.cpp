// Opening a connection and its lifetime; the file operations are in sftp_ops.cpp, reading and
// writing files in sftp_transfer.cpp.
#include "remote/sftp_client.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <mutex>

#include "remote/sftp_connection_impl.h"
#include "remote/ssh_session.h"

namespace {

// Waits for the step of a channel's opening that libssh has under way, first acknowledging at
// once what has come (TCP_QUICKACK): sshd turns Nagle's algorithm off only for sessions with a
// terminal, and right after the login it sends a notice of its host keys, so that its answer to
// the channel's opening waits until this side acknowledges that notice, which the kernel delays
// by 40 ms.
void AwaitChannelStep(int socket) {
    int quick = 1;
    setsockopt(socket, IPPROTO_TCP, TCP_QUICKACK, &quick, sizeof quick);
    pollfd wait{socket, POLLIN, 0};
    poll(&wait, 1, 1000);  // the call's watchdog bounds the whole opening
}

// A session channel with the SFTP subsystem on it, initialised; null when any step fails.
sftp_session StartSftp(ssh_session session) {
    ssh_channel channel = ssh_channel_new(session);
    if (!channel) return nullptr;
    const int socket = ssh_get_fd(session);
    ssh_set_blocking(session, 0);
    int step;
    while ((step = ssh_channel_open_session(channel)) == SSH_AGAIN) AwaitChannelStep(socket);
    if (step == SSH_OK) {
        while ((step = ssh_channel_request_subsystem(channel, "sftp")) == SSH_AGAIN) {
            AwaitChannelStep(socket);
        }
    }
    ssh_set_blocking(session, 1);
    sftp_session sftp = step == SSH_OK ? sftp_new_channel(session, channel) : nullptr;
    if (!sftp) {
        ssh_channel_free(channel);
        return nullptr;
    }
    if (sftp_init(sftp) != 0) {
        sftp_free(sftp);  // and its channel
        return nullptr;
    }
    return sftp;
}

sftp_session OpenSftp(ssh_session session, const std::string& host, ConnectResult& result) {
    if (sftp_session sftp = StartSftp(session)) return sftp;
    result.failure = ConnectFailure::NO_SFTP;
    result.message = host + " offers no SFTP service (the sshd's Subsystem sftp line): " +
                     ssh_get_error(session);
    return nullptr;
}

}  // namespace

SftpConnection::SftpConnection() : impl_(std::make_unique<Impl>()) {}
SftpConnection::~SftpConnection() = default;

std::unique_ptr<SftpConnection> SftpConnection::Open(const RemoteUrl& url,
                                                     const ConnectOptions& options,
                                                     ConnectResult& result, OpeningGuard* guard) {
    result = ConnectResult{};
    ssh_session session = ConnectSession(url, options, result, guard);
    if (!session) return nullptr;

    // libssh bounds the handshake by its timeout option; the steps after it are bounded here.
    std::mutex cutMutex;
    bool cut = false;
    int socket = ssh_get_fd(session);
    CallWatchdog watchdog([&] {
        std::lock_guard lock(cutMutex);
        cut = true;
        shutdown(socket, SHUT_RDWR);
    });
    int timeout = options.timeoutSeconds > 0 ? options.timeoutSeconds : 30;
    watchdog.Arm(std::chrono::seconds(timeout));
    sftp_session sftp = nullptr;
    bool ok = CheckHostKey(session, options, result) && Authenticate(session, result) &&
              (sftp = OpenSftp(session, DescribeHost(session, url.host), result)) != nullptr;
    watchdog.Stop();
    // From here a stop reaches the connection through Interrupt (the guard lets go of it).
    if (guard && (!guard->Watch(-1) || guard->Cancelled())) {
        ok = false;
        result.failure = ConnectFailure::UNREACHABLE;
        result.message = "interrupted";
    } else if (cut) {
        ok = false;
        result.failure = ConnectFailure::UNREACHABLE;
        result.message = DescribeHost(session, url.host) + " did not answer for " +
                         std::to_string(timeout) + " s";
    }
    if (!ok) {
        if (sftp) sftp_free(sftp);
        ssh_disconnect(session);
        ssh_free(session);
        return nullptr;
    }
    // From here the link's watchdog bounds every call, and its reason ("did not answer") is the
    // one to tell: libssh's own limit, which would end a silent wait at the same moment as "the
    // connection broke", only backs it up.
    long backstop = 2L * timeout + 5;
    ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &backstop);
    std::unique_ptr<SftpConnection> connection(new SftpConnection());
    connection->impl_->link =
        std::make_unique<SftpLink>(std::make_shared<SshSessionHandle>(session), sftp, timeout);
    return connection;
}

std::unique_ptr<SftpConnection> SftpConnection::OpenChannel(int& error) {
    SftpLink& link = *impl_->link;
    LinkCall call(link, false);  // the watchdog bounds the opening; this channel's requests wait
    if ((error = call.Error())) return nullptr;
    sftp_session sftp = StartSftp(link.Session());
    if (sftp) {
        std::unique_ptr<SftpConnection> channel(new SftpConnection());
        channel->impl_->link =
            std::make_unique<SftpLink>(link.SharedSession(), sftp, link.TimeoutSeconds());
        channel->impl_->sharesSession = true;
        return channel;
    }
    // A refused channel (the server's MaxSessions) leaves the connection as it was.
    error = link.Lost() || link.SessionClosed() ? link.MarkLost("the connection broke") : EAGAIN;
    return nullptr;
}

bool SftpConnection::SharesSession() const {
    return impl_->sharesSession;
}

bool SftpConnection::Arrived() {
    return impl_->link->Arrived();
}

int SftpConnection::Socket() const {
    return Lost() ? -1 : ssh_get_fd(impl_->link->Session());
}

bool SftpConnection::CanFsync() const {
    return impl_->link->CanFsync();
}

bool SftpConnection::CanPosixRename() const {
    return impl_->link->CanPosixRename();
}

bool SftpConnection::CanSetLinkTimes() const {
    return impl_->link->CanSetLinkTimes();
}

bool SftpConnection::Lost() const {
    return impl_->link->Lost();
}

std::string SftpConnection::LostReason() const {
    return impl_->link->LostReason();
}

void SftpConnection::Interrupt() {
    impl_->link->Cut("interrupted");
}
