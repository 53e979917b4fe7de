#include "remote/upload_lanes.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>

#include "remote/remote_upload.h"

namespace {

// How long the lanes wait for any answer before the oldest upload waits for its own.
constexpr int ANSWER_WAIT_MS = 100;

// An upload that waits for its server: published once the answers are in.
class PendingUpload final : public PendingCopy {
public:
    explicit PendingUpload(std::shared_ptr<RemoteUpload> upload) : upload_(std::move(upload)) {}

    bool NeedsFlush() const override { return false; }  // fsync on the server
    bool Ready() override { return upload_->Ready(); }
    int Publish() override { return upload_->Finish(); }
    void Discard(int) override { upload_->Cancel(); }
    int Cancel() override { return upload_->Cancel(); }

private:
    std::shared_ptr<RemoteUpload> upload_;
};

}  // namespace

UploadLanes::UploadLanes(RemoteSession& session) : session_(session) {}

UploadLanes::~UploadLanes() {
    if (opener_.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopOpening_ = true;
        }
        opener_.join();  // after the connection it is opening, if any
    }
    // Before the connections go back: an upload whose copy is gone is cancelled here.
    for (Lane& lane : lanes_) lane.busy.reset();
    // The last first: a connection's further channels go before it is given back.
    while (!lanes_.empty()) lanes_.pop_back();
}

void UploadLanes::OpenFurther(size_t count) {
    for (size_t opened = 0; opened < count; ++opened) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            if (stopOpening_) return;
        }
        int error = 0;
        RemoteSession::Lease connection = session_.Take(error, true);
        if (!connection) return;
        std::lock_guard<std::mutex> guard(lock_);
        opened_.push_back(std::move(connection));
    }
}

void UploadLanes::Adopt() {
    std::lock_guard<std::mutex> guard(lock_);
    for (RemoteSession::Lease& connection : opened_) {
        lanes_.push_back(Lane{std::move(connection), nullptr, 0});
    }
    opened_.clear();
}

void UploadLanes::MoveOn() {
    for (Lane& lane : lanes_) {
        if (!lane.busy) continue;
        lane.busy->Ready();
        if (!lane.busy->Busy()) lane.busy.reset();
    }
}

bool UploadLanes::AwaitAnswer(int other) {
    // The channels of a connection share its socket, and the callers' MoveOn, reading one, may
    // have taken another's answer off it after that one was looked at: what waits in the
    // session's buffers needs no wait.
    for (Lane& lane : lanes_) {
        if (lane.busy && lane.connection->Arrived()) return true;
    }
    std::vector<pollfd> sockets;
    sockets.reserve(lanes_.size() + 1);
    if (other >= 0) sockets.push_back(pollfd{other, POLLIN, 0});
    // Only connections that wait for an answer: a free one may hold what the SSH layer alone
    // reads (the server's window adjustments), and would wake the wait at once, again and again.
    for (const Lane& lane : lanes_) {
        if (!lane.busy) continue;
        const int socket = lane.connection->Socket();
        if (socket < 0) return false;
        const bool listed = std::any_of(sockets.begin(), sockets.end(),
                                        [socket](const pollfd& p) { return p.fd == socket; });
        if (!listed) sockets.push_back(pollfd{socket, POLLIN, 0});
    }
    return poll(sockets.data(), sockets.size(), ANSWER_WAIT_MS) > 0;
}

UploadLanes::Lane* UploadLanes::AddLane() {
    if (lanes_.size() >= LANES || opener_.joinable()) return nullptr;
    if (!channelsRefused_) {
        int error = 0;
        RemoteSession::Lease channel = session_.TakeChannel(*lanes_.front().connection, error);
        if (channel) {
            lanes_.push_back(Lane{std::move(channel), nullptr, 0});
            return &lanes_.back();
        }
        channelsRefused_ = true;
        if (error != EAGAIN) return nullptr;  // at the run's limit, or lost
    }
    // A server that allows no further channel: further connections, opened beside the worker.
    opener_ = std::thread([this, count = LANES - lanes_.size()] { OpenFurther(count); });
    return nullptr;
}

void UploadLanes::AwaitOther(SftpConnection& other, uint32_t id) {
    for (;;) {
        Adopt();
        MoveOn();
        if (other.Answered(id)) return;
        const int socket = other.Socket();
        if (socket < 0 || !AwaitAnswer(socket)) return;
    }
}

UploadLanes::Lane* UploadLanes::FreeLane(int& error) {
    if (lanes_.empty()) {
        RemoteSession::Lease connection = session_.Take(error);
        if (!connection) return nullptr;
        lanes_.push_back(Lane{std::move(connection), nullptr, 0});
        return &lanes_.back();
    }
    for (;;) {
        Adopt();
        MoveOn();
        Lane* oldest = nullptr;
        for (Lane& lane : lanes_) {
            if (!lane.busy) return &lane;
            if (!oldest || lane.since < oldest->since) oldest = &lane;
        }
        if (Lane* added = AddLane()) return added;
        // Every connection waits: the first answer to come moves its upload on. Where none
        // comes for a while, the oldest upload waits for its own, watched by its connection's
        // timeout.
        if (!AwaitAnswer()) oldest->busy->Advance();
    }
}

int UploadLanes::Start(int sourceDir, const std::string& name, const std::string& target,
                       const MessageTargetPtr& window, const std::atomic<bool>* stopRequested,
                       std::unique_ptr<PendingCopy>& pending) {
    pending.reset();
    int error = 0;
    Lane* lane = FreeLane(error);
    if (!lane) return error;
    auto upload =
        std::make_shared<RemoteUpload>(session_, *lane->connection, target, window, stopRequested);
    upload->Start(sourceDir, name);
    if (upload->Done()) return upload->Finish();
    if (upload->Busy()) {
        lane->busy = upload;
        lane->since = ++started_;
    }
    pending = std::make_unique<PendingUpload>(std::move(upload));
    return 0;
}
