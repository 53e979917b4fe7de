/*
 * Lends SFTP connections to the threads of one run and remembers when that run is over. Take hands
 * out an idle connection or opens a new one, and the lease's destructor returns it through Give.
 * all_ holds plain pointers to idle and leased connections alike, so that Interrupt reaches them,
 * and Give removes a pointer before it destroys the connection. lock_ guards the lists but is not
 * held while Take or TakeChannel opens something. lost_ and interrupted_ are never reset, and once
 * either is set both calls return empty leases.
 */
#include "remote/remote_session.h"

#include <algorithm>
#include <cerrno>

#include "platform/system_error.h"

namespace {

// UNREACHABLE leaves the switch and shares the final EHOSTUNREACH with a value outside the enum.
int ErrorOf(ConnectFailure failure) {
    switch (failure) {
        case ConnectFailure::NONE:
            return 0;
        case ConnectFailure::HOST_KEY_UNKNOWN:
        case ConnectFailure::HOST_KEY_CHANGED:
        case ConnectFailure::AUTH_DENIED:
            return EACCES;
        case ConnectFailure::NO_SFTP:
            return EPROTONOSUPPORT;
        case ConnectFailure::UNREACHABLE:
            break;
    }
    return EHOSTUNREACH;
}

}  // namespace

RemoteSession::RemoteSession(RemoteUrl url, ConnectOptions options)
    : url_(std::move(url)),
      options_(options),
      prefix_(RemoteHostPrefix(url_)),
      folderText_(RemoteUrlText(url_)) {}

RemoteSession::~RemoteSession() = default;

bool RemoteSession::Check(ConnectResult& result) {
    std::unique_ptr<SftpConnection> connection = SftpConnection::Open(url_, options_, result);
    if (!connection) return false;
    canFsync_.store(connection->CanFsync());
    canPosixRename_.store(connection->CanPosixRename());
    canSetLinkTimes_.store(connection->CanSetLinkTimes());
    {
        // Registered here because Give only adds to idle_, not to all_. The block ends before Give
        // is called, since Give locks the same non-recursive mutex.
        std::lock_guard<std::mutex> guard(lock_);
        all_.push_back(connection.get());
    }
    Give(std::move(connection));
    return true;
}

RemoteSession::Lease::Lease(RemoteSession* session, std::unique_ptr<SftpConnection> connection)
    : session_(session), connection_(std::move(connection)) {}

// A moved-from lease keeps session_ but has a null connection_, so the second test stops it from
// giving anything back. The session must outlive its leases.
RemoteSession::Lease::~Lease() {
    if (session_ && connection_) session_->Give(std::move(connection_));
}

RemoteSession::Lease RemoteSession::Take(int& error, bool optional) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (lost_.load() || interrupted_.load()) {
            error = ECONNRESET;
            return {};
        }
        if (optional) {
            // opening_ reserves a place while the lock is released. With 79 in all_ and none
            // opening, one caller raises the sum to 80 and a second caller arriving meanwhile is
            // turned away.
            if (all_.size() + opening_ >= MAX_CONNECTIONS) return {};
            ++opening_;
        } else if (!idle_.empty()) {
            std::unique_ptr<SftpConnection> connection = std::move(idle_.back());
            idle_.pop_back();
            return Lease(this, std::move(connection));
        }
    }
    // Opened outside the lock: a handshake takes a while, and other threads go on meanwhile.
    // Interrupt ends it through the guard.
    OpeningGuard opening;
    {
        std::lock_guard<std::mutex> guard(lock_);
        guards_.push_back(&opening);
        // Interrupt may have run after the first check and before this guard was listed, and so
        // have missed it. Testing again under the lock closes that gap.
        if (interrupted_.load()) opening.Cancel();
    }
    ConnectResult result;
    std::unique_ptr<SftpConnection> connection =
        SftpConnection::Open(url_, options_, result, &opening);
    std::lock_guard<std::mutex> guard(lock_);
    // The guard lives on this stack, so it must leave guards_ before the function returns, or
    // Interrupt would call Cancel through a dangling pointer.
    guards_.erase(std::find(guards_.begin(), guards_.end(), &opening));
    if (optional) --opening_;
    // Tested before the failure below, so that an opening cut by Interrupt is not recorded as a
    // lost connection.
    if (!connection && interrupted_.load()) {
        error = ECONNRESET;
        return {};
    }
    if (!connection) {
        error = ErrorOf(result.failure);
        if (!optional) MarkLostLocked(error, result.message);
        return {};
    }
    return AdmitLocked(std::move(connection));
}

RemoteSession::Lease RemoteSession::TakeChannel(SftpConnection& parent, int& error) {
    error = 0;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (lost_.load() || interrupted_.load()) {
            error = ECONNRESET;
            return {};
        }
        if (all_.size() + opening_ >= MAX_CONNECTIONS) return {};
        ++opening_;
    }
    // Outside the lock, on parent's thread: Interrupt cuts parent, which ends the opening.
    std::unique_ptr<SftpConnection> channel = parent.OpenChannel(error);
    std::lock_guard<std::mutex> guard(lock_);
    --opening_;
    // A channel that cannot be opened leaves the run going: error stays as OpenChannel set it, and
    // nothing is marked lost.
    if (!channel) return {};
    return AdmitLocked(std::move(channel));
}

// Under lock_: a connection just made joins the run, cut at once when the run was interrupted
// while it was being made.
RemoteSession::Lease RemoteSession::AdmitLocked(std::unique_ptr<SftpConnection> connection) {
    all_.push_back(connection.get());
    // Interrupt takes the same lock, so it either ran earlier and its flag is seen here, or runs
    // later and finds the pointer in all_.
    if (interrupted_.load()) connection->Interrupt();
    return Lease(this, std::move(connection));
}

// A lost connection is closed (under the lock, so that Interrupt never meets it half-gone). A
// further channel, which belongs to its connection's thread, is closed too, outside the lock
// (closing waits for its answers): Interrupt still reaches it by cutting its connection, which
// goes after it.
void RemoteSession::Give(std::unique_ptr<SftpConnection> connection) {
    if (connection->SharesSession()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            all_.erase(std::remove(all_.begin(), all_.end(), connection.get()), all_.end());
        }
        connection.reset();
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (!connection->Lost() && !interrupted_.load()) {
        // The pointer stays in all_ while the connection is idle, so Interrupt still reaches it
        // and the connection limit still counts it.
        idle_.push_back(std::move(connection));
        return;
    }
    all_.erase(std::remove(all_.begin(), all_.end(), connection.get()), all_.end());
    connection.reset();
}

// Only an error on a lost connection ends the run. A failed call on a live one, such as a missing
// file, passes through, and so does any error after Interrupt, which is no loss.
int RemoteSession::Note(const SftpConnection& connection, int error) {
    if (error != 0 && connection.Lost() && !interrupted_.load()) {
        // The connection's own reason tells more ("the server did not answer for 30 s").
        const std::string why = connection.LostReason();
        MarkLost(error, why.empty() ? SystemErrorText(error) : why);
    }
    return error;
}

void RemoteSession::MarkLost(int error, const std::string& reason) {
    std::lock_guard<std::mutex> guard(lock_);
    MarkLostLocked(error, reason);
}

void RemoteSession::MarkLostLocked(int error, const std::string& reason) {
    if (lost_.load()) return;
    // A zero would read as no error, so it becomes ECONNRESET.
    lostError_ = error != 0 ? error : ECONNRESET;
    lostReason_ = reason;
    lost_.store(true);
}

std::string RemoteSession::LostReason() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lostReason_;
}

int RemoteSession::LostError() const {
    std::lock_guard<std::mutex> guard(lock_);
    return lostError_;
}

void RemoteSession::Interrupt() {
    std::lock_guard<std::mutex> guard(lock_);
    interrupted_.store(true);
    // Holding lock_ through both loops keeps Give from destroying a listed connection and Take
    // from dropping its guard meanwhile.
    for (SftpConnection* connection : all_) connection->Interrupt();
    for (OpeningGuard* opening : guards_) opening->Cancel();
}

void RemoteSession::HoldTemp(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    temps_.push_back(path);
}

void RemoteSession::ReleaseTemp(const std::string& path) {
    std::lock_guard<std::mutex> guard(lock_);
    // Removes one match only, so a path held twice needs two releases. An unknown path is ignored.
    auto found = std::find(temps_.begin(), temps_.end(), path);
    if (found != temps_.end()) temps_.erase(found);
}

bool RemoteSession::TempHeld(const std::string& path) const {
    std::lock_guard<std::mutex> guard(lock_);
    return std::find(temps_.begin(), temps_.end(), path) != temps_.end();
}
