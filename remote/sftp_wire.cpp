/*
 * Builds SFTP request packets, reads reply fields, and matches replies to requests by id on one
 * SSH channel. Queue adds a packet to a send buffer and marks its id outstanding, Flush writes the
 * buffer in one call, and ReadOne takes one reply off the channel and files it under its id until
 * Wait collects it. Wait, Drain and ReadArrived flush first, because a request still in the buffer
 * would never be answered.
 */
#include "remote/sftp_wire.h"

namespace {

// A reply larger than this is no SFTP reply of a sane server (OpenSSH sends at most 256 KiB).
constexpr uint32_t kMaxReply = 16u << 20;

// The casts come before the shifts, so a first byte of 0x80 or more does not overflow a signed
// int. Bytes 00 00 01 02 give 258.
uint32_t BigEndian32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

}  // namespace

SftpPacket::SftpPacket(uint8_t type, uint32_t id) {
    // Room for the length, which is known only once the fields are added; Bytes fills it in.
    bytes_.assign(4, '\0');
    bytes_.push_back(static_cast<char>(type));
    U32(id);
}

SftpPacket& SftpPacket::U32(uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes_.push_back(static_cast<char>((value >> shift) & 0xff));
    }
    return *this;
}

SftpPacket& SftpPacket::U64(uint64_t value) {
    U32(static_cast<uint32_t>(value >> 32));
    return U32(static_cast<uint32_t>(value));
}

SftpPacket& SftpPacket::String(const void* data, size_t size) {
    U32(static_cast<uint32_t>(size));
    bytes_.append(static_cast<const char*>(data), size);
    return *this;
}

const std::string& SftpPacket::Bytes() {
    // The length does not count its own four bytes: a packet with no fields is 9 bytes long and
    // says 5.
    uint32_t length = static_cast<uint32_t>(bytes_.size() - 4);
    for (int i = 0; i < 4; ++i) bytes_[i] = static_cast<char>((length >> (24 - 8 * i)) & 0xff);
    return bytes_;
}

bool SftpReply::U32(uint32_t& value) {
    // While at stays within body, the subtraction cannot wrap, as at + 4 could.
    if (body.size() - at < 4) return false;
    value = BigEndian32(reinterpret_cast<const unsigned char*>(body.data()) + at);
    at += 4;
    return true;
}

bool SftpReply::String(std::string& text) {
    uint32_t size = 0;
    if (!U32(size) || body.size() - at < size) return false;
    text.assign(body, at, size);
    at += size;
    return true;
}

bool SftpReply::Status(uint32_t& code) {
    return type == SSH_FXP_STATUS && U32(code);
}

SftpRequestPipe::SftpRequestPipe(sftp_session sftp, std::function<void()> progress)
    : sftp_(sftp), progress_(std::move(progress)) {}

uint32_t SftpRequestPipe::NextId() {
    return ++sftp_->id_counter;  // the counter libssh takes its own ids from
}

bool SftpRequestPipe::Send(SftpPacket& packet, uint32_t id) {
    Queue(packet, id);
    return Flush();
}

void SftpRequestPipe::Queue(SftpPacket& packet, uint32_t id) {
    queued_ += packet.Bytes();
    outstanding_.insert(id);
}

bool SftpRequestPipe::Flush() {
    if (queued_.empty()) return true;
    // The buffer is emptied before the write, so a later Flush does not repeat a failed one.
    std::string bytes = std::move(queued_);
    queued_.clear();
    if (ssh_channel_write(sftp_->channel, bytes.data(), static_cast<uint32_t>(bytes.size())) !=
        static_cast<int>(bytes.size())) {
        return false;
    }
    progress_();
    return true;
}

bool SftpRequestPipe::Wait(uint32_t id, SftpReply& reply) {
    if (!Flush()) return false;
    while (!answered_.count(id)) {
        // An id that is neither answered nor outstanding, such as one already collected, fails
        // here instead of blocking for a reply that cannot come.
        if (!outstanding_.count(id) || !ReadOne()) return false;
    }
    auto answer = answered_.find(id);
    reply = std::move(answer->second);
    answered_.erase(answer);
    return true;
}

void SftpRequestPipe::Forget(uint32_t id) {
    // An answer already here is dropped now; an unknown id is ignored, so forgotten_ holds only
    // ids whose reply is still due.
    if (answered_.erase(id) == 0 && outstanding_.count(id)) forgotten_.insert(id);
}

bool SftpRequestPipe::Drain() {
    if (!Flush()) return false;
    while (!outstanding_.empty()) {
        if (!ReadOne()) return false;
    }
    return true;
}

bool SftpRequestPipe::ReadArrived() {
    if (!Flush()) return false;
    while (!outstanding_.empty()) {
        const int ready = ssh_channel_poll(sftp_->channel, 0);
        if (ready == SSH_ERROR || ready == SSH_EOF) return false;
        if (ready == 0) return true;
        if (!ReadOne()) return false;
    }
    return true;
}

bool SftpRequestPipe::ReadExactly(void* data, size_t size) {
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        uint32_t part = static_cast<uint32_t>(std::min<size_t>(size, 1u << 20));
        int got = ssh_channel_read(sftp_->channel, at, part, 0);
        if (got <= 0) return false;  // an error, or the end of the channel
        at += got;
        size -= static_cast<size_t>(got);
    }
    return true;
}

bool SftpRequestPipe::ReadOne() {
    unsigned char header[9];  // length, type, id
    if (!ReadExactly(header, sizeof header)) return false;
    uint32_t length = BigEndian32(header);
    uint32_t id = BigEndian32(header + 5);
    // The length counts type and id, so below 5 the subtraction for the body would wrap. The upper
    // limit is checked before the body is allocated.
    if (length < 5 || length > kMaxReply || !outstanding_.count(id)) return false;
    SftpReply reply;
    reply.type = header[4];
    reply.body.resize(length - 5);
    if (!ReadExactly(reply.body.data(), reply.body.size())) return false;
    outstanding_.erase(id);
    progress_();
    if (forgotten_.erase(id) == 0) answered_[id] = std::move(reply);
    return true;
}
