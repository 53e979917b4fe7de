#pragma once
// A connection to the test's own SSH server, for the remote-folder tests.

#include <gtest/gtest.h>

#include "remote/sftp_client.h"
#include "tests/support/sshd_server.h"
#include "tests/support/tree_fixture.h"

inline std::unique_ptr<SftpConnection> Connect(const std::string& urlText, ConnectOptions options,
                                               ConnectResult& result) {
    auto url = ParseRemoteFolder(urlText);
    if (!url) {
        result.failure = ConnectFailure::UNREACHABLE;
        result.message = "not a remote folder: " + urlText;
        return nullptr;
    }
    return SftpConnection::Open(*url, options, result);
}

// A running server, a temporary tree beside it and one connection to it.
class SftpTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sshd.Running()) << sshd.Log();
        ConnectResult result;
        connection = Connect(sshd.Url(temp.Path()), {}, result);
        ASSERT_TRUE(connection) << result.message << "\n" << sshd.Log();
    }

    SshdServer sshd;
    TempFolder temp;
    std::unique_ptr<SftpConnection> connection;
};
