/*
 * Connects to a test sshd and checks what the caller learns from success and from the ways a
 * connection is refused. Connect returns the connection or null and fills a ConnectResult with the
 * failure kind, the message and, for host keys, the fingerprint. The host key tests also read the
 * known hosts file, since whether it changes is part of the expected behaviour.
 */
#include <gtest/gtest.h>

#include "tests/remote/sftp_test_support.h"

namespace {

TEST(SftpConnect, ThroughTheConfigAliasOrHostAndPortSpelledOut) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Running()) << sshd.Log();
    TempFolder temp;
    for (const std::string& url : {sshd.Url(temp.Path()), sshd.DirectUrl(temp.Path())}) {
        SCOPED_TRACE(url);
        ConnectResult result;
        auto connection = Connect(url, {}, result);
        ASSERT_TRUE(connection) << result.message;
        EXPECT_EQ(result.failure, ConnectFailure::NONE);
        EXPECT_TRUE(connection->CanFsync());
        EXPECT_TRUE(connection->CanPosixRename());
        EXPECT_FALSE(connection->Lost());
        // Asking for a real folder shows that the session serves requests after the login. The
        // type is compared with S_IFDIR alone, so it carries no permission bits.
        RemoteEntry entry;
        EXPECT_EQ(connection->Lstat(temp.Path(), entry), 0);
        EXPECT_EQ(entry.type, S_IFDIR);
    }
}

TEST(SftpConnect, AnUnknownHostKeyIsRefusedWithItsFingerprintUntilAccepted) {
    SshdServer::Options unknown;
    unknown.hostKeyKnown = false;
    SshdServer sshd(unknown);
    ASSERT_TRUE(sshd.Running()) << sshd.Log();
    std::string fingerprint = sshd.HostKeyFingerprint();
    // This also rules out an empty fingerprint, which the search in the message below would find
    // in any text.
    ASSERT_EQ(fingerprint.substr(0, 7), "SHA256:");

    ConnectResult result;
    EXPECT_FALSE(Connect(sshd.Url("/"), {}, result));
    EXPECT_EQ(result.failure, ConnectFailure::HOST_KEY_UNKNOWN);
    EXPECT_EQ(result.fingerprint, fingerprint);
    EXPECT_NE(result.message.find(fingerprint), std::string::npos) << result.message;
    EXPECT_NE(result.message.find("--accept-new-host-key"), std::string::npos) << result.message;
    // A refusal must not record the key, or the next attempt would pass without anyone accepting
    // it.
    EXPECT_EQ(ReadFileText(sshd.KnownHostsPath()), "");

    ConnectOptions accept;
    accept.acceptNewHostKey = true;
    EXPECT_TRUE(Connect(sshd.Url("/"), accept, result)) << result.message;
    // Known hosts entries put the host in brackets when the port is not the default one.
    EXPECT_NE(
        ReadFileText(sshd.KnownHostsPath()).find("[127.0.0.1]:" + std::to_string(sshd.Port())),
        std::string::npos);
    // Known now: no acceptance needed.
    EXPECT_TRUE(Connect(sshd.Url("/"), {}, result)) << result.message;
}

TEST(SftpConnect, AChangedHostKeyIsRefusedEvenWhenNewKeysAreAccepted) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.ReplaceHostKey()) << sshd.Log();
    ConnectOptions accept;
    accept.acceptNewHostKey = true;
    std::string knownHosts = ReadFileText(sshd.KnownHostsPath());
    // Accepting new keys covers unknown hosts, not a host whose recorded key differs. Both rounds
    // must leave the file as it was, so the second meets the same conflict as the first.
    for (const ConnectOptions& options : {ConnectOptions{}, accept}) {
        ConnectResult result;
        EXPECT_FALSE(Connect(sshd.Url("/"), options, result));
        EXPECT_EQ(result.failure, ConnectFailure::HOST_KEY_CHANGED);
        EXPECT_EQ(result.fingerprint, sshd.HostKeyFingerprint());
        EXPECT_NE(result.message.find(sshd.HostKeyFingerprint()), std::string::npos);
        // The quotes keep a shell from reading the brackets as a pattern when the user pastes the
        // command.
        EXPECT_NE(result.message.find("ssh-keygen -R '[127.0.0.1]:" + std::to_string(sshd.Port())),
                  std::string::npos)
            << result.message;
        EXPECT_EQ(ReadFileText(sshd.KnownHostsPath()), knownHosts);
    }
}

TEST(SftpConnect, RefusedKeyAndAbsentServerSayWhy) {
    SshdServer sshd;
    // The denial needs a running server, so it is tested before Stop.
    sshd.DenyUserKey();
    ConnectResult result;
    EXPECT_FALSE(Connect(sshd.Url("/"), {}, result));
    EXPECT_EQ(result.failure, ConnectFailure::AUTH_DENIED);
    EXPECT_NE(result.message.find("authorized_keys"), std::string::npos) << result.message;

    sshd.Stop();
    EXPECT_FALSE(Connect(sshd.Url("/"), {}, result));
    EXPECT_EQ(result.failure, ConnectFailure::UNREACHABLE);
    EXPECT_NE(result.message.find("127.0.0.1 port " + std::to_string(sshd.Port())),
              std::string::npos)
        << result.message;
}

}  // namespace
