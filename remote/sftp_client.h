#pragma once
// One SSH connection to a remote folder's host with its SFTP channel (libssh), and the file
// operations the engine needs, each failing with an errno-like code so that the engine's
// failure lines read as for local folders.
//
// The user's ssh setup is honoured: ~/.ssh/config (Host, HostName, Port, User, IdentityFile,
// ProxyJump), ssh-agent and the default key files. No password is ever asked for or stored. The
// host key is checked against ~/.ssh/known_hosts; an unknown or changed key refuses the
// connection unless an unknown one is to be accepted (then it is added, as ssh's accept-new).
//
// One connection serves one thread at a time. A blocked call ends after the connection's
// timeout, or at once when another thread calls Interrupt (a stop request).

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "remote/remote_url.h"

struct ConnectOptions {
    bool acceptNewHostKey = false;  // an unknown host key is added to known_hosts
    int timeoutSeconds = 30;        // a silent server fails the call after this long
};

// Why a connection could not be made.
enum class ConnectFailure {
    NONE,
    UNREACHABLE,       // no TCP connection or SSH handshake (DNS, refused, timeout)
    HOST_KEY_UNKNOWN,  // not in known_hosts (fingerprint tells which key)
    HOST_KEY_CHANGED,  // known_hosts holds another key for the host
    AUTH_DENIED,       // no key of the agent or the key files was accepted
    NO_SFTP,           // the server offers no SFTP subsystem
};

struct ConnectResult {
    ConnectFailure failure = ConnectFailure::NONE;
    std::string message;      // a clear English line for the user (what failed, what to do)
    std::string fingerprint;  // the server's key, "SHA256:..." (for the host-key failures)
};

// One listed item: its name and the attributes readdir returned (no extra stat).
struct RemoteEntry {
    std::string name;
    uint32_t type = 0;  // S_IFREG, S_IFDIR, S_IFLNK or another S_IF* type
    uint32_t mode = 0;  // permission bits 07777
    uint64_t size = 0;
    uint32_t uid = 0, gid = 0;
    int64_t mtime = 0, atime = 0;  // seconds since 1970 (SFTP v3 carries seconds)
};

// Lets another thread end the opening of a connection (a stop): Cancel shuts its socket down,
// so that a handshake with a silent server ends at once, and Open fails.
class OpeningGuard {
public:
    void Cancel();
    bool Cancelled() const;
    // Open's side: the socket while the connection is being opened (-1: none any more). False
    // when the opening was cancelled already.
    bool Watch(int socket);

private:
    mutable std::mutex lock_;
    int socket_ = -1;
    bool cancelled_ = false;
};

class SftpConnection {
public:
    // Connects, checks the host key, authenticates and opens the SFTP channel; null with
    // result telling why.
    // With a guard (and no ProxyCommand or ProxyJump, which make their own way to the host),
    // the TCP connection is made here, so that the guard can end it at any step.
    static std::unique_ptr<SftpConnection> Open(const RemoteUrl& url, const ConnectOptions& options,
                                                ConnectResult& result,
                                                OpeningGuard* guard = nullptr);
    // One more SFTP channel on this connection's SSH session: another sftp-server on the host,
    // without a handshake of its own. It and this connection belong to the same thread, and it
    // goes first. Null with error set: EAGAIN when the server refuses a further channel
    // (sshd's MaxSessions; this connection goes on as before), ECONNRESET when the connection
    // is lost.
    std::unique_ptr<SftpConnection> OpenChannel(int& error);
    // Whether this connection is such a channel.
    bool SharesSession() const;
    ~SftpConnection();
    SftpConnection(const SftpConnection&) = delete;
    SftpConnection& operator=(const SftpConnection&) = delete;

    // Every call below returns 0 or an errno (ENOENT, EACCES, EEXIST, ENOTEMPTY, EIO, ...);
    // ECONNRESET once the connection is lost, and then for every later call.
    int ReadFolder(const std::string& path, std::vector<RemoteEntry>& entries);
    int Lstat(const std::string& path, RemoteEntry& entry);
    int Stat(const std::string& path, RemoteEntry& entry);  // links followed
    int MakeFolder(const std::string& path, uint32_t mode);
    int RemoveFolder(const std::string& path);
    int RemoveFile(const std::string& path);  // also a link
    int MakeLink(const std::string& linkText, const std::string& path);
    int ReadLink(const std::string& path, std::string& linkText);
    int SetMode(const std::string& path, uint32_t mode);
    // Seconds from 0 to 2^32 - 1 (what SFTP version 3 carries), else EOVERFLOW.
    int SetTimes(const std::string& path, int64_t atime, int64_t mtime);
    int SetOwner(const std::string& path, uint32_t uid, uint32_t gid);
    // A link's own times (lsetstat@openssh.com; SetTimes sets those of its target): EOPNOTSUPP
    // when the server lacks it.
    int SetLinkTimes(const std::string& path, int64_t atime, int64_t mtime);
    // Replaces `to` atomically (posix-rename@openssh.com); EOPNOTSUPP when the server lacks it.
    int Rename(const std::string& from, const std::string& to);
    // Rename sent without waiting for its answer (the connection may carry other requests
    // meanwhile): the request's id for Answer, or 0 with error set.
    uint32_t SendRename(const std::string& from, const std::string& to, int& error);
    // MakeFolder, SetOwner and SetMode sent likewise; a folder's answer is taken with
    // MakeFolderAnswer, the others' with Answer.
    uint32_t SendMakeFolder(const std::string& path, uint32_t mode, int& error);
    uint32_t SendSetOwner(const std::string& path, uint32_t uid, uint32_t gid, int& error);
    uint32_t SendSetMode(const std::string& path, uint32_t mode, int& error);
    // The answer of a request sent without waiting: waits for it. 0 or the errno.
    int Answer(uint32_t id);
    int MakeFolderAnswer(uint32_t id, const std::string& path);
    // Whether the answer of a request sent without waiting has come, after taking in what has
    // arrived (no waiting; true once the connection is lost).
    bool Answered(uint32_t id);
    // The plain rename of the protocol, which OpenSSH refuses over an existing `to` (EEXIST).
    int RenameNew(const std::string& from, const std::string& to);

    // Writing a file: created exclusively with mode (the server's umask applies; SetMode sets it
    // exactly), data written with several requests in flight, made durable (fsync@openssh.com
    // where offered) and closed. EEXIST when the name is taken. Readers and writers belong to
    // the connection's thread and must go before the connection; other calls may come between
    // their calls.
    class Writer;
    int Create(const std::string& path, uint32_t mode, std::unique_ptr<Writer>& writer);
    // Create in two halves, so that the caller can go on before the server has answered:
    // SendCreate sends the request (its id, or 0 with error set), CreateAnswer waits for the
    // answer (Answered tells whether it would not wait).
    uint32_t SendCreate(const std::string& path, uint32_t mode, int& error);
    int CreateAnswer(uint32_t id, const std::string& path, std::unique_ptr<Writer>& writer);
    // Reading a file with several requests in flight.
    class Reader;
    int OpenRead(const std::string& path, std::unique_ptr<Reader>& reader);

    // The connection's socket, to wait on together with others' (poll for POLLIN: an answer
    // may have come); -1 once lost.
    int Socket() const;
    // Whether something has come for this connection that it has not taken in, without waiting.
    // Channels of one session share its socket, and the read of one may take the others'
    // answers off it: those wait in the session's buffers, where polling the socket misses them.
    bool Arrived();

    // The extensions the server offers (OpenSSH's sftp-server offers none that it denies, -P).
    bool CanFsync() const;         // fsync@openssh.com
    bool CanPosixRename() const;   // posix-rename@openssh.com
    bool CanSetLinkTimes() const;  // lsetstat@openssh.com
    bool Lost() const;             // the connection broke (every call now fails)
    // Why, for the user: "the connection broke", "the server did not answer for 30 s", ...
    std::string LostReason() const;
    // Ends a blocked call at once from another thread (the connection is then lost).
    void Interrupt();

private:
    SftpConnection();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

class SftpConnection::Writer {
public:
    virtual ~Writer() = default;
    // 0 or errno. The requests may wait for the next call to go out together with its own.
    virtual int Write(const void* data, size_t size) = 0;
    virtual int Sync() = 0;   // fsync@openssh.com; EOPNOTSUPP when not offered
    virtual int Close() = 0;  // waits for every write's answer

    // What Finish gives the written file before it is made durable and closed.
    struct Ending {
        bool setOwner = false;  // uid and gid first; ownerError tells how that went
        uint32_t uid = 0, gid = 0;
        uint32_t mode = 0;              // 07777, when the owner was set
        uint32_t modeWithoutOwner = 0;  // otherwise (no set-id bits for another owner)
        int64_t atime = 0, mtime = 0;   // seconds from 0 to 2^32 - 1, else EOVERFLOW
        bool sync = false;              // fsync@openssh.com
    };
    // Owner, mode and times, fsync and close, with their requests in flight together (one round
    // trip; two where the mode depends on whether the owner could be set). 0 or the first
    // error of the writes, the mode and times, the fsync or the close, each after its answer.
    virtual int Finish(const Ending& ending, int& ownerError) = 0;
    // Finish in two halves, so that the caller can go on with other files while the server
    // makes this one durable: SendEnding sends the requests (waiting only for an owner's answer
    // that the mode depends on), TakeEnding waits for every answer and gives Finish's result.
    // EndingAnswered tells, without waiting, whether TakeEnding would not wait.
    virtual int SendEnding(const Ending& ending, int& ownerError) = 0;
    virtual int TakeEnding(int& ownerError) = 0;
    virtual bool EndingAnswered() = 0;
};

class SftpConnection::Reader {
public:
    virtual ~Reader() = default;
    // Bytes read into data (0 at the end), or -errno.
    virtual long Read(void* data, size_t size) = 0;
};
