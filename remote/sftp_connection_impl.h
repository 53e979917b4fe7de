#pragma once
// What an SftpConnection holds, shared by the files that implement it.

#include <memory>

#include "remote/sftp_client.h"
#include "remote/sftp_link.h"

struct SftpConnection::Impl {
    std::unique_ptr<SftpLink> link;
    bool sharesSession = false;  // a further channel of another connection's session
};
