#include "remote/sftp_client.h"

#include <cerrno>

// The connection is filled in by the following commits; until then every call fails.
struct SftpConnection::Impl {};

SftpConnection::SftpConnection() : impl_(std::make_unique<Impl>()) {}
SftpConnection::~SftpConnection() = default;

std::unique_ptr<SftpConnection> SftpConnection::Open(const RemoteUrl&, const ConnectOptions&,
                                                     ConnectResult& result) {
    result.failure = ConnectFailure::UNREACHABLE;
    result.message = "remote folders are not available yet";
    return nullptr;
}

int SftpConnection::ReadFolder(const std::string&, std::vector<RemoteEntry>&) {
    return ENOSYS;
}
int SftpConnection::Lstat(const std::string&, RemoteEntry&) {
    return ENOSYS;
}
int SftpConnection::Stat(const std::string&, RemoteEntry&) {
    return ENOSYS;
}
int SftpConnection::MakeFolder(const std::string&, uint32_t) {
    return ENOSYS;
}
int SftpConnection::RemoveFolder(const std::string&) {
    return ENOSYS;
}
int SftpConnection::RemoveFile(const std::string&) {
    return ENOSYS;
}
int SftpConnection::MakeLink(const std::string&, const std::string&) {
    return ENOSYS;
}
int SftpConnection::ReadLink(const std::string&, std::string&) {
    return ENOSYS;
}
int SftpConnection::SetMode(const std::string&, uint32_t) {
    return ENOSYS;
}
int SftpConnection::SetTimes(const std::string&, int64_t, int64_t) {
    return ENOSYS;
}
int SftpConnection::SetOwner(const std::string&, uint32_t, uint32_t) {
    return ENOSYS;
}
int SftpConnection::Rename(const std::string&, const std::string&) {
    return ENOSYS;
}
int SftpConnection::Create(const std::string&, uint32_t, std::unique_ptr<Writer>&) {
    return ENOSYS;
}
int SftpConnection::OpenRead(const std::string&, std::unique_ptr<Reader>&) {
    return ENOSYS;
}
bool SftpConnection::CanFsync() const {
    return false;
}
bool SftpConnection::CanPosixRename() const {
    return false;
}
bool SftpConnection::Lost() const {
    return true;
}
void SftpConnection::Interrupt() {}
