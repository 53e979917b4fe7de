#pragma once
// The link of one run to its remote folder: where it is, how to connect, and what the run has
// learned of it. Every file layer of the run (the analysis's and each sync worker's) opens its
// connections here, so that a stop interrupts all of them at once, and a connection lost by any
// of them is known to all: the run ends instead of reconnecting half-way.
//
//   auto session = std::make_shared<RemoteSession>(*ParseRemoteFolder(text), options);
//   ConnectResult refused;
//   if (!session->Check(refused)) ... refused.message (an unknown host key, no access, ...)
//   ... the run's layers (remote/remote_files.h) ...
//   session->Interrupt();  // Ctrl-C: every blocked call returns at once
//
// A connection is made, used by one thread at a time, and handed back to the session's idle
// list (RemoteSession::Lease), so that the analysis's listing threads share a small pool of
// connections, one per thread that lists at the same time, opened as they are first needed.
// A sync worker's further channels on its connection (TakeChannel) never join that list.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/sftp_client.h"

class RemoteSession {
public:
    RemoteSession(RemoteUrl url, ConnectOptions options);
    ~RemoteSession();
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    const RemoteUrl& Url() const { return url_; }
    // "sftp://backup@nas:2222": every engine path of the folder starts with it and a '/'.
    const std::string& Prefix() const { return prefix_; }
    // The folder in its canonical form ("sftp://backup@nas:2222/srv/photos").
    const std::string& FolderText() const { return folderText_; }

    // Makes the first connection (kept for the run): false with why when it cannot be made, so
    // that a run is refused before it does anything.
    bool Check(ConnectResult& result);
    // Whether the server offers what makes a copy durable and its replacement atomic (known
    // after a successful Check).
    bool CanFsync() const { return canFsync_.load(); }
    bool CanPosixRename() const { return canPosixRename_.load(); }
    // Whether a link's own times can be set (lsetstat@openssh.com). Where they cannot, the run's
    // listings give the remote links no times (RemoteFiles), so that they compare as unknown.
    bool CanSetLinkTimes() const { return canSetLinkTimes_.load(); }

    // A connection for one call sequence on one thread; it goes back to the idle list when the
    // lease ends, unless it was lost.
    class Lease {
    public:
        Lease() = default;
        Lease(RemoteSession* session, std::unique_ptr<SftpConnection> connection);
        ~Lease();
        Lease(Lease&& other) noexcept = default;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;

        explicit operator bool() const { return connection_ != nullptr; }
        SftpConnection* operator->() const { return connection_.get(); }
        SftpConnection& operator*() const { return *connection_; }

    private:
        RemoteSession* session_ = nullptr;
        std::unique_ptr<SftpConnection> connection_;
    };
    // At most this many connections and further channels at once (each is an sftp-server on
    // the host), counting only those opened for speed (optional): a server is not asked for
    // more processes than a few workers' uploads need.
    static constexpr size_t MAX_CONNECTIONS = 80;

    // An idle connection, or a new one; an empty lease with error set (ECONNRESET once the run
    // has lost a connection or was interrupted, else EHOSTUNREACH, EACCES, ...). An optional
    // one (a further connection that speeds the caller up) is new, never made beyond
    // MAX_CONNECTIONS, and one that cannot be made leaves the run as it was, where a needed one
    // that cannot be made ends it.
    Lease Take(int& error, bool optional = false);
    // A further channel of the leased connection `parent` (SftpConnection::OpenChannel), optional
    // as above and counted with the connections. It belongs to parent's thread, goes before
    // parent is given back, and is closed, not kept, when its lease ends. Empty with error set
    // (0 at the limit, EAGAIN when the server refuses it, ECONNRESET once lost).
    Lease TakeChannel(SftpConnection& parent, int& error);

    // A call of a connection failed: once the connection is lost, the run is (the first reason
    // is kept). Returns error.
    int Note(const SftpConnection& connection, int error);
    bool Lost() const { return lost_.load(); }
    // The host and the reason, for the run's one line about it; empty while nothing was lost.
    std::string LostReason() const;
    int LostError() const;

    // Ends every blocked call of every connection at once, and makes no new connection.
    void Interrupt();
    bool Interrupted() const { return interrupted_.load(); }

    // The temporary files of the run's running copies (remote paths): a leftover removal never
    // takes one of them for an interrupted copy's.
    void HoldTemp(const std::string& path);
    void ReleaseTemp(const std::string& path);
    bool TempHeld(const std::string& path) const;

    // Whether owner and group are still worth trying to set: a refusal (EPERM) stops the tries.
    bool MayTryOwner() const { return mayTryOwner_.load(); }
    void OwnerRefused() { mayTryOwner_.store(false); }

private:
    void Give(std::unique_ptr<SftpConnection> connection);
    Lease AdmitLocked(std::unique_ptr<SftpConnection> connection);
    void MarkLost(int error, const std::string& reason);
    void MarkLostLocked(int error, const std::string& reason);  // under lock_

    const RemoteUrl url_;
    const ConnectOptions options_;
    const std::string prefix_;
    const std::string folderText_;
    std::atomic<bool> canFsync_{true};
    std::atomic<bool> canPosixRename_{true};
    std::atomic<bool> canSetLinkTimes_{true};
    std::atomic<bool> lost_{false};
    std::atomic<bool> interrupted_{false};
    std::atomic<bool> mayTryOwner_{true};

    mutable std::mutex lock_;  // everything below
    std::vector<std::unique_ptr<SftpConnection>> idle_;
    std::vector<SftpConnection*> all_;   // idle and leased, for Interrupt
    size_t opening_ = 0;                 // optional connections being opened
    std::vector<OpeningGuard*> guards_;  // of every connection being opened, for Interrupt
    int lostError_ = 0;
    std::string lostReason_;
    std::vector<std::string> temps_;
};
