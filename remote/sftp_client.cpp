// Opening a connection and its lifetime; the file operations are in sftp_ops.cpp, reading and
// writing files in sftp_transfer.cpp.
#include "remote/sftp_client.h"

#include <sys/socket.h>

#include <mutex>

#include "remote/sftp_connection_impl.h"
#include "remote/ssh_session.h"

namespace {

sftp_session OpenSftp(ssh_session session, const std::string& host, ConnectResult& result) {
    sftp_session sftp = sftp_new(session);
    if (sftp && sftp_init(sftp) == 0) return sftp;
    result.failure = ConnectFailure::NO_SFTP;
    result.message = host + " offers no SFTP service (the sshd's Subsystem sftp line): " +
                     ssh_get_error(session);
    if (sftp) sftp_free(sftp);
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
    connection->impl_->link = std::make_unique<SftpLink>(session, sftp, timeout);
    return connection;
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
