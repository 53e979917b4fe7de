// The file layer of a run with a remote folder, as the sync workers use it, against the test's
// own sshd.
#include "remote/remote_files.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "remote/remote_session.h"
#include "tests/support/sshd_server.h"
#include "tests/support/tree_fixture.h"

namespace {

// A server that goes silent during a copy: the copy fails after the connection's timeout, the
// layer tells the run to end with why, and nothing is under the target's name.
TEST(RemoteFilesFaults, ASilentServerEndsACopyAfterTheTimeout) {
    SshdServer sshd;
    ASSERT_TRUE(sshd.Running()) << sshd.Log();
    TempFolder temp;
    BuildTree(temp.Path(), {File("src/big", std::string(64 << 20, 'b')), Folder("dst")});
    ConnectOptions quick;
    quick.timeoutSeconds = 1;
    auto session =
        std::make_shared<RemoteSession>(*ParseRemoteFolder(sshd.Url(temp.Path())), quick);
    ConnectResult refused;
    ASSERT_TRUE(session->Check(refused)) << refused.message;
    RemoteFiles files(session);
    ASSERT_GE(sshd.PauseConnections(), 1);

    EXPECT_FALSE(
        files.CopyOneFile(temp.Path("src/big"), session->Prefix() + temp.Path("dst/big"), nullptr));
    std::string line;
    EXPECT_EQ(files.Unusable(line), ECONNRESET);
    EXPECT_NE(line.find("the server did not answer for 1 s"), std::string::npos) << line;
    sshd.ResumeConnections();
    EXPECT_FALSE(PathExists(temp.Path("dst/big")));
}

}  // namespace
