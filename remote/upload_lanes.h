#pragma once
// The connections of one sync worker that carry its uploads (remote/remote_upload.h). OpenSSH's
// sftp-server answers one request after the other, so a connection whose server is opening a
// file or making one durable (fsync) can carry nothing else meanwhile: each connection here
// carries at most one such upload, and the worker goes on with the next file on another, up to
// LANES of them, moving each on as its answers come. The round trips of the files overlap, and
// the server makes several files durable at once.
//
//   UploadLanes lanes(session);
//   std::unique_ptr<PendingCopy> pending;
//   int error = lanes.Start(dir, "a.txt", "/srv/t/a.txt", window, stop, pending);
//   ... pending (null: done at once) is published once its server's answers are in ...
//
// The first connection is opened as the first upload needs it (a failure fails that upload).
// The others are further SFTP channels on it, each opened when every lane waits: a channel
// costs the server one more sftp-server and a round trip, where a connection costs a handshake,
// a login and a new sshd. A server that refuses further channels (sshd's MaxSessions) gets
// further connections instead, opened one after the other by a thread of the lanes' own, so
// that the worker goes on meanwhile. A server that refuses one more connection (its limit of
// connections that log in at once), or the session's own limit
// (RemoteSession::MAX_CONNECTIONS), leaves the worker with those it has.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/copy_file.h"
#include "platform/message_target.h"
#include "remote/remote_session.h"

class RemoteUpload;

class UploadLanes {
public:
    // sshd lets a connection carry 10 channels unless its MaxSessions says otherwise.
    static constexpr size_t LANES = 10;

    explicit UploadLanes(RemoteSession& session);
    ~UploadLanes();  // uploads still under way are cancelled
    UploadLanes(const UploadLanes&) = delete;
    UploadLanes& operator=(const UploadLanes&) = delete;

    // Starts the upload of the local item `name` of the folder handle sourceDir onto the remote
    // path target, on a connection that is free for it. 0 with `pending` set to the copy that
    // waits for its server's answers, or with `pending` null for one that is complete; else the
    // errno of the failure.
    int Start(int sourceDir, const std::string& name, const std::string& target,
              const MessageTargetPtr& window, const std::atomic<bool>* stopRequested,
              std::unique_ptr<PendingCopy>& pending);

    // Waits until the answer of request `id` on `other` (a connection of the run that is not a
    // lane, carrying one of the worker's other calls) has come, or none has come on any connection
    // for a while (the caller then waits for its own, watched by its connection's timeout).
    // Meanwhile the uploads move on as their answers come, so that a worker's folder creations hold
    // up none of its uploads.
    void AwaitOther(SftpConnection& other, uint32_t id);

private:
    struct Lane {
        RemoteSession::Lease connection;
        std::shared_ptr<RemoteUpload> busy;  // the upload it waits on, if any
        uint64_t since = 0;                  // when that upload was started
    };
    // A connection on which nothing waits, or null with error set.
    Lane* FreeLane(int& error);
    // Moves every upload on with what has arrived; a lane whose upload waits for no answer is
    // free.
    void MoveOn();
    // Waits a while for an answer on any connection that waits for one (and on the socket
    // `other`, unless -1): false when none came. Right after MoveOn.
    bool AwaitAnswer(int other = -1);
    // One more lane, when the worker has fewer than LANES: a channel on the first connection,
    // or null (none could be opened now; further connections may be on their way).
    Lane* AddLane();
    // The opener's connections join the lanes.
    void Adopt();
    void OpenFurther(size_t count);

    RemoteSession& session_;
    std::vector<Lane> lanes_;  // the first connection's channels after it
    uint64_t started_ = 0;
    bool channelsRefused_ = false;  // no further channel is tried

    std::mutex lock_;  // the two below
    std::vector<RemoteSession::Lease> opened_;
    bool stopOpening_ = false;
    std::thread opener_;  // last: it uses the members above until joined
};
