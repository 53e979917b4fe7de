// Writing and reading files with several requests in flight. libssh 0.10 writes synchronously
// (one round trip per call), so the WRITE and READ requests, and a written file's open,
// attributes, fsync and close, are built here on the file's handle and their replies taken in
// order (remote/sftp_wire.h).
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <limits>

#include "remote/sftp_connection_impl.h"
#include "remote/sftp_errors.h"

namespace {

// 64 KiB per request is accepted by every server (OpenSSH takes up to 256 KiB).
constexpr uint32_t kChunk = 64 * 1024;
// Writes in flight: 1 MiB, within the 2 MiB window OpenSSH's sshd opens for the channel.
constexpr size_t kWritesInFlight = 16;
// Reads in flight: 512 KiB, well within the receive window libssh keeps (about 1.2 MB), so that
// the server can always send every answer even while this side is blocked sending.
constexpr size_t kReadsInFlight = 8;

std::string HandleOf(sftp_file file) {
    return std::string(static_cast<const char*>(ssh_string_data(file->handle)),
                       ssh_string_len(file->handle));
}

// Open flags of SFTP version 3.
constexpr uint32_t kOpenWrite = 0x02, kOpenCreate = 0x08, kOpenExclusive = 0x20;

bool FitsVersion3Time(int64_t seconds) {
    return seconds >= 0 && seconds <= std::numeric_limits<uint32_t>::max();
}

// The file's own requests, built here from its handle so that they can travel together: the
// writes, the attributes, the fsync and the close of a small file take one round trip.
class SftpWriter final : public SftpConnection::Writer {
public:
    SftpWriter(SftpLink& link, std::string handle) : link_(link), handle_(std::move(handle)) {}
    ~SftpWriter() override {
        if (open_) Close();
    }

    int Write(const void* data, size_t size) override {
        if (error_) return error_;
        if (!open_) return EBADF;
        LinkCall call(link_, false);
        if (call.Error()) return error_ = call.Error();
        const char* bytes = static_cast<const char*>(data);
        SftpRequestPipe& pipe = link_.Pipe();
        while (size > 0 && !error_) {
            while (inFlight_.size() >= kWritesInFlight && !error_) Collect();
            uint32_t part = static_cast<uint32_t>(std::min<size_t>(size, kChunk));
            uint32_t id = pipe.NextId();
            SftpPacket request(SSH_FXP_WRITE, id);
            request.String(handle_).U64(offset_).String(bytes, part);
            pipe.Queue(request, id);
            inFlight_.push_back(id);
            offset_ += part;
            bytes += part;
            size -= part;
        }
        return error_;
    }

    int Sync() override {
        if (!open_) return error_ ? error_ : EBADF;
        LinkCall call(link_, false);
        if (call.Error()) return error_ = call.Error();
        if (!link_.CanFsync()) {
            CollectAll();
            return error_ ? error_ : EOPNOTSUPP;
        }
        uint32_t id = QueueFsync();
        CollectAll();
        Answer(id, error_);
        return error_;
    }

    int Close() override {
        if (!open_) return error_ ? error_ : EBADF;
        LinkCall call(link_, false);
        if (call.Error()) {
            open_ = false;
            return error_ ? error_ : call.Error();
        }
        uint32_t id = QueueClose();
        CollectAll();
        Answer(id, error_);
        return error_;
    }

    int Finish(const Ending& ending, int& ownerError) override {
        if (const int error = SendEnding(ending, ownerError)) return error;
        return TakeEnding(ownerError);
    }

    int SendEnding(const Ending& ending, int& ownerError) override {
        ownerError = 0;
        if (!open_) return error_ ? error_ : EBADF;
        LinkCall call(link_, false);
        if (call.Error()) {
            open_ = false;
            return error_ ? error_ : call.Error();
        }
        SftpRequestPipe& pipe = link_.Pipe();
        ending_ = Sent{};
        ending_.timesFit = FitsVersion3Time(ending.atime) && FitsVersion3Time(ending.mtime);
        if (ending.setOwner) {
            ending_.owner = pipe.NextId();
            SftpPacket request(SSH_FXP_FSETSTAT, ending_.owner);
            request.String(handle_).U32(kAttrUidGid).U32(ending.uid).U32(ending.gid);
            pipe.Queue(request, ending_.owner);
            // The mode waits for the owner's answer only where it depends on it.
            if (ending.mode != ending.modeWithoutOwner) {
                Answer(ending_.owner, ownerError);
                ending_.ownerError = ownerError;
                ending_.ownerAnswered = true;
            }
        }
        if (ending_.timesFit && !error_) {
            const bool ownerSet = ending.setOwner && ownerError == 0;
            ending_.attributes = pipe.NextId();
            SftpPacket request(SSH_FXP_FSETSTAT, ending_.attributes);
            request.String(handle_).U32(kAttrPermissions | kAttrTimes);
            request.U32((ownerSet ? ending.mode : ending.modeWithoutOwner) & 07777);
            request.U32(static_cast<uint32_t>(ending.atime));
            request.U32(static_cast<uint32_t>(ending.mtime));
            pipe.Queue(request, ending_.attributes);
        }
        ending_.fsync = ending.sync && link_.CanFsync() && ending_.timesFit ? QueueFsync() : 0;
        ending_.close = QueueClose();
        if (!pipe.Flush()) return error_ = link_.MarkLost("the connection broke");
        return 0;
    }

    int TakeEnding(int& ownerError) override {
        ownerError = ending_.ownerError;
        if (ending_.close == 0) return error_ ? error_ : EBADF;
        LinkCall call(link_, false);
        CollectAll();
        if (ending_.owner && !ending_.ownerAnswered) Answer(ending_.owner, ownerError);
        int error = error_;
        if (ending_.attributes) Answer(ending_.attributes, error);
        if (!ending_.timesFit && !error) error = EOVERFLOW;
        if (ending_.fsync) Answer(ending_.fsync, error);
        Answer(ending_.close, error);
        ending_.close = 0;
        return error_ = error;
    }

    bool EndingAnswered() override {
        return ending_.close == 0 || link_.AnswerArrived(ending_.close);
    }

private:
    uint32_t QueueFsync() {
        SftpRequestPipe& pipe = link_.Pipe();
        uint32_t id = pipe.NextId();
        SftpPacket request(SSH_FXP_EXTENDED, id);
        request.String("fsync@openssh.com").String(handle_);
        pipe.Queue(request, id);
        return id;
    }

    // The handle is given up whatever the answer.
    uint32_t QueueClose() {
        SftpRequestPipe& pipe = link_.Pipe();
        uint32_t id = pipe.NextId();
        SftpPacket request(SSH_FXP_CLOSE, id);
        request.String(handle_);
        pipe.Queue(request, id);
        open_ = false;
        return id;
    }

    // The status answer of request id; error keeps its first failure. A lost connection is
    // always told.
    void Answer(uint32_t id, int& error) {
        SftpReply reply;
        uint32_t status = 0;
        if (link_.Lost()) {
            link_.Pipe().Forget(id);
            error = ECONNRESET;
        } else if (!link_.Pipe().Wait(id, reply)) {
            error = link_.MarkLost("the connection broke");
        } else if (!reply.Status(status)) {
            error = link_.MarkLost("the server answered with nonsense");
        } else if (status != SSH_FX_OK && !error) {
            error = ErrnoOfSftpStatus(status);
        }
    }

    // The oldest write's answer.
    void Collect() {
        uint32_t id = inFlight_.front();
        inFlight_.pop_front();
        Answer(id, error_);
    }
    void CollectAll() {
        while (!inFlight_.empty()) Collect();
    }

    SftpLink& link_;
    std::string handle_;
    bool open_ = true;
    uint64_t offset_ = 0;
    std::deque<uint32_t> inFlight_;
    int error_ = 0;
    // The ids of the ending's requests while their answers are outstanding (close: 0 before
    // SendEnding and after TakeEnding).
    struct Sent {
        uint32_t owner = 0, attributes = 0, fsync = 0, close = 0;
        bool timesFit = true;
        bool ownerAnswered = false;
        int ownerError = 0;
    } ending_;
};

class SftpReader final : public SftpConnection::Reader {
public:
    SftpReader(SftpLink& link, sftp_file file)
        : link_(link), file_(file), handle_(HandleOf(file)) {}
    ~SftpReader() override {
        ForgetInFlight();
        LinkCall call(link_);
        sftp_close(file_);  // frees the file whatever the outcome
    }

    long Read(void* data, size_t size) override {
        if (at_ == buffer_.size() && !end_ && !error_) Fetch();
        if (at_ < buffer_.size()) {
            size_t part = std::min(size, buffer_.size() - at_);
            std::memcpy(data, buffer_.data() + at_, part);
            at_ += part;
            return static_cast<long>(part);
        }
        return error_ ? -error_ : 0;
    }

private:
    struct Request {
        uint32_t id;
        uint64_t offset;
        uint32_t length;
    };

    bool Send(uint64_t offset, uint32_t length, bool first) {
        SftpRequestPipe& pipe = link_.Pipe();
        uint32_t id = pipe.NextId();
        SftpPacket request(SSH_FXP_READ, id);
        request.String(handle_).U64(offset).U32(length);
        if (!pipe.Send(request, id)) return false;
        Request sent{id, offset, length};
        if (first) {
            inFlight_.push_front(sent);
        } else {
            inFlight_.push_back(sent);
        }
        return true;
    }

    // The next piece into buffer_, or end_ or error_ set.
    void Fetch() {
        LinkCall call(link_, false);
        if ((error_ = call.Error())) return;
        while (inFlight_.size() < kReadsInFlight) {
            if (!Send(nextOffset_, kChunk, false)) {
                error_ = link_.MarkLost("the connection broke");
                return;
            }
            nextOffset_ += kChunk;
        }
        Request request = inFlight_.front();
        inFlight_.pop_front();
        SftpReply reply;
        uint32_t status = 0;
        std::string data;
        if (!link_.Pipe().Wait(request.id, reply)) {
            error_ = link_.MarkLost("the connection broke");
        } else if (reply.type == SSH_FXP_DATA && reply.String(data) && !data.empty() &&
                   data.size() <= request.length) {
            // A short answer before the end: the rest of that piece is asked for next.
            if (data.size() < request.length &&
                !Send(request.offset + data.size(),
                      request.length - static_cast<uint32_t>(data.size()), true)) {
                error_ = link_.MarkLost("the connection broke");
            }
            buffer_ = std::move(data);
            at_ = 0;
        } else if (reply.Status(status)) {
            if (status == SSH_FX_EOF) {
                end_ = true;
            } else {
                error_ = ErrnoOfSftpStatus(status);
            }
            ForgetInFlight();
        } else {
            error_ = link_.MarkLost("the server answered a read with nonsense");
        }
    }

    void ForgetInFlight() {
        for (const Request& request : inFlight_) link_.Pipe().Forget(request.id);
        inFlight_.clear();
    }

    SftpLink& link_;
    sftp_file file_;
    std::string handle_;
    uint64_t nextOffset_ = 0;
    std::deque<Request> inFlight_;
    std::string buffer_;
    size_t at_ = 0;
    bool end_ = false;
    int error_ = 0;
};

}  // namespace

int SftpConnection::Create(const std::string& path, uint32_t mode,
                           std::unique_ptr<Writer>& writer) {
    int error = 0;
    const uint32_t id = SendCreate(path, mode, error);
    return id == 0 ? error : CreateAnswer(id, path, writer);
}

uint32_t SftpConnection::SendCreate(const std::string& path, uint32_t mode, int& error) {
    return SendWithoutWaiting(*impl_->link, SSH_FXP_OPEN, error, [&](SftpPacket& request) {
        request.String(path).U32(kOpenWrite | kOpenCreate | kOpenExclusive);
        request.U32(kAttrPermissions).U32(mode & 07777);
    });
}

int SftpConnection::CreateAnswer(uint32_t id, const std::string& path,
                                 std::unique_ptr<Writer>& writer) {
    SftpLink& link = *impl_->link;
    int error = 0;
    {
        LinkCall call(link, false);
        if (call.Error()) {
            link.Pipe().Forget(id);
            return call.Error();
        }
        SftpReply reply;
        std::string handle;
        uint32_t status = 0;
        if (!link.Pipe().Wait(id, reply)) {
            return link.MarkLost("the connection broke");
        } else if (reply.type == SSH_FXP_HANDLE && reply.String(handle)) {
            writer = std::make_unique<SftpWriter>(link, std::move(handle));
            return 0;
        } else if (!reply.Status(status) || status == SSH_FX_OK) {
            return link.MarkLost("the server answered an open with nonsense");
        }
        error = ErrnoOfSftpStatus(status);
    }
    // Version 3 says FAILURE for a name that is taken.
    RemoteEntry entry;
    if (error == EIO && Lstat(path, entry) == 0) return EEXIST;
    return error;
}

int SftpConnection::OpenRead(const std::string& path, std::unique_ptr<Reader>& reader) {
    SftpLink& link = *impl_->link;
    LinkCall call(link);
    if (call.Error()) return call.Error();
    sftp_file file = sftp_open(link.Sftp(), path.c_str(), O_RDONLY, 0);
    if (!file) return link.LibsshFailure();
    reader = std::make_unique<SftpReader>(link, file);
    return 0;
}
