// The SSH server fixture, checked with OpenSSH's own client (which reads only the config file it
// is given, so HOME does not steer it).
#include <gtest/gtest.h>

#include "tests/support/sshd_server.h"

namespace {

// Runs the system's ssh client against a fixture server and judges it by exit status and by the
// output files in a temporary folder. The one test moves the server through a series of states: a
// working login, a killed connection, a refused user key and a changed host key. Each step builds
// on the state before it, so their order matters. ssh passes on the remote command's status and
// uses 255 for its own failures, which is how a refusal or a broken connection is told from a
// failed command.
std::optional<int> RunSsh(const SshdServer& sshd, const std::string& command,
                          const std::string& outputFolder) {
    ChildProcess ssh;
    if (!ssh.Start("/usr/bin/ssh",
                   {"-F", sshd.Home() + "/.ssh/config", "-o", "BatchMode=yes", "-o",
                    "StrictHostKeyChecking=yes", SshdServer::kAlias, command},
                   {}, outputFolder)) {
        return std::nullopt;
    }
    // A client still running after a minute gives an empty result, which equals neither 0 nor 255
    // and so fails the caller's check.
    return ssh.Wait(std::chrono::seconds(60));
}

TEST(SshdServer, AcceptsTheTestKeyRefusesAChangedHostKeyAndKillsConnections) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Running()) << sshd.Log();
    TempFolder temp;
    EXPECT_EQ(RunSsh(sshd, "echo hello", temp.Path()), 0) << sshd.Log();
    EXPECT_EQ(ReadFileText(temp.Path("stdout.txt")), "hello\n");
    EXPECT_EQ(sshd.HostKeyFingerprint().substr(0, 7), "SHA256:");

    // A command that outlives its connection's kill would hang the client; it ends at once.
    ChildProcess longCommand;
    ASSERT_TRUE(longCommand.Start("/usr/bin/ssh",
                                  {"-F", sshd.Home() + "/.ssh/config", "-o", "BatchMode=yes",
                                   SshdServer::kAlias, "echo started; exec sleep 600"},
                                  {}, temp.Path()));
    // The kill must hit a live session, so wait for the remote command's first output. A client
    // that ends early fails the loop instead of leaving it to spin.
    while (ReadFileText(temp.Path("stdout.txt")) != "started\n") {
        ASSERT_TRUE(longCommand.Running());
        ASSERT_FALSE(longCommand.Wait(std::chrono::milliseconds(20)));
    }
    EXPECT_GE(sshd.KillConnections(), 1);
    EXPECT_EQ(longCommand.Wait(std::chrono::seconds(60)), 255);

    sshd.DenyUserKey();
    EXPECT_EQ(RunSsh(sshd, "true", temp.Path()), 255);
    // The user key must work again first, or the next 255 could come from it and not from the
    // changed host key.
    sshd.AllowUserKey();
    std::string oldKey = sshd.HostKeyFingerprint();
    ASSERT_TRUE(sshd.ReplaceHostKey()) << sshd.Log();
    EXPECT_NE(sshd.HostKeyFingerprint(), oldKey);
    EXPECT_EQ(RunSsh(sshd, "true", temp.Path()), 255);
    EXPECT_NE(ReadFileText(temp.Path("stderr.txt")).find("HOST IDENTIFICATION HAS CHANGED"),
              std::string::npos);
    // With the new key on record, strict checking accepts the same server again.
    sshd.RememberHostKey();
    EXPECT_EQ(RunSsh(sshd, "true", temp.Path()), 0) << ReadFileText(temp.Path("stderr.txt"));
}

}  // namespace
