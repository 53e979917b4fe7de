// A connection that breaks, a server that goes silent, and a stop request from another thread.
#include <future>
#include <thread>

#include "tests/remote/sftp_test_support.h"

namespace {

using SftpFaults = SftpTest;

TEST_F(SftpFaults, AKilledConnectionFailsEveryCallWithConnectionReset) {
    std::unique_ptr<SftpConnection::Writer> writer;
    ASSERT_EQ(connection->Create(temp.Path("partial"), 0644, writer), 0);
    std::string piece(1 << 20, 'x');
    ASSERT_EQ(writer->Write(piece.data(), piece.size()), 0);
    // At least one connection must have been killed, or the errors expected below would have no
    // cause.
    ASSERT_GE(sshd.KillConnections(), 1);

    int error = 0;
    // A write may still succeed before the break is noticed, so up to 64 pieces of 1 MiB are sent
    // until one fails.
    for (int i = 0; i < 64 && error == 0; ++i) error = writer->Write(piece.data(), piece.size());
    EXPECT_EQ(error, ECONNRESET);
    EXPECT_EQ(writer->Close(), ECONNRESET);
    EXPECT_TRUE(connection->Lost());
    // The loss is lasting: later calls of other kinds on this connection give the same error.
    RemoteEntry entry;
    EXPECT_EQ(connection->Lstat(temp.Path(), entry), ECONNRESET);
    std::vector<RemoteEntry> entries;
    EXPECT_EQ(connection->ReadFolder(temp.Path(), entries), ECONNRESET);
    EXPECT_EQ(connection->MakeFolder(temp.Path("x"), 0755), ECONNRESET);
    EXPECT_FALSE(connection->LostReason().empty());

    // The server still serves new connections.
    ConnectResult result;
    auto again = Connect(sshd.Url(temp.Path()), {}, result);
    ASSERT_TRUE(again) << result.message;
    EXPECT_EQ(again->Lstat(temp.Path(), entry), 0);
}

TEST_F(SftpFaults, InterruptEndsACallBlockedOnASilentServer) {
    ASSERT_GE(sshd.PauseConnections(), 1);
    std::promise<void> calling;
    // The async policy matters: a deferred task would not start before get(), and the wait for
    // calling below would never end.
    std::future<int> outcome = std::async(std::launch::async, [&] {
        calling.set_value();
        RemoteEntry entry;
        return connection->Lstat(temp.Path(), entry);
    });
    calling.get_future().wait();
    // The promise is set just before Lstat, so the interrupt may arrive shortly before the call or
    // during it; both must end in ECONNRESET.
    connection->Interrupt();  // the default timeout (30 s) is not what ends it
    EXPECT_EQ(outcome.get(), ECONNRESET);
    EXPECT_TRUE(connection->Lost());
    EXPECT_EQ(connection->LostReason(), "interrupted");
    sshd.ResumeConnections();
}

TEST_F(SftpFaults, ASilentServerIsBoundedByTheTimeout) {
    ConnectOptions quick;
    quick.timeoutSeconds = 1;
    ConnectResult result;
    // The connection is made before the pause, because the handshake needs a server that answers.
    // It is a second one, as the fixture's was opened without this timeout.
    auto impatient = Connect(sshd.Url(temp.Path()), quick, result);
    ASSERT_TRUE(impatient) << result.message;
    ASSERT_GE(sshd.PauseConnections(), 1);
    RemoteEntry entry;
    EXPECT_EQ(impatient->Lstat(temp.Path(), entry), ECONNRESET);
    EXPECT_EQ(impatient->LostReason(), "the server did not answer for 1 s");
    sshd.ResumeConnections();
}

}  // namespace
