#pragma once
// SFTP requests built and answered by this program on libssh's SFTP channel, for what libssh
// 0.10 does not offer: several WRITE and READ requests in flight, and the posix-rename@openssh.com
// extension (its own rename refuses an existing target on OpenSSH).
//
// The channel carries libssh's requests too, and libssh reads a reply as the next packet on the
// channel. So the two never overlap: before each libssh call every request of this pipe is
// answered (Drain); the answers wait here, by request id, until their owner asks for them. The
// ids come from the SFTP session's own counter, so they never collide with libssh's.

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>

// Attribute flags of SFTP version 3.
constexpr uint32_t kAttrUidGid = 0x02, kAttrPermissions = 0x04, kAttrTimes = 0x08;

// One request: length, type, id, then the fields added.
class SftpPacket {
public:
    SftpPacket(uint8_t type, uint32_t id);
    SftpPacket& U32(uint32_t value);
    SftpPacket& U64(uint64_t value);
    SftpPacket& String(const void* data, size_t size);
    SftpPacket& String(const std::string& text) { return String(text.data(), text.size()); }
    // The whole packet, its length field filled in.
    const std::string& Bytes();

private:
    std::string bytes_;
};

// One reply: its type and the fields after the id, read in order.
struct SftpReply {
    uint8_t type = 0;
    std::string body;
    size_t at = 0;

    bool U32(uint32_t& value);
    bool String(std::string& text);
    // A STATUS reply's code, or nothing for another type.
    bool Status(uint32_t& code);
};

class SftpRequestPipe {
public:
    // progress is called on every packet sent or received (a long call is alive).
    SftpRequestPipe(sftp_session sftp, std::function<void()> progress);

    uint32_t NextId();
    // False when the connection broke.
    bool Send(SftpPacket& packet, uint32_t id);
    // The request goes out with the next Flush (or Send, Wait, Drain): requests sent together
    // travel in one SSH packet, as far as its size allows.
    void Queue(SftpPacket& packet, uint32_t id);
    bool Flush();
    bool Wait(uint32_t id, SftpReply& reply);
    // The reply is dropped when it comes.
    void Forget(uint32_t id);
    bool Drain();
    size_t Outstanding() const { return outstanding_.size(); }
    // Takes in the replies that have arrived, without waiting for more (a reply cut off by the
    // packet's end is read whole: its rest is on the way). False when the connection broke.
    bool ReadArrived();
    bool HasAnswer(uint32_t id) const { return answered_.count(id) != 0; }

private:
    bool ReadExactly(void* data, size_t size);
    bool ReadOne();

    sftp_session sftp_;
    std::function<void()> progress_;
    std::set<uint32_t> outstanding_, forgotten_;
    std::map<uint32_t, SftpReply> answered_;
    std::string queued_;
};
