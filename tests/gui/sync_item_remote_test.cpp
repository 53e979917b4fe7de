// A task panel whose target is on another machine, reached through a real sshd of the test's
// own: the unknown host key asked about before anything is done, the mirror, and a re-analysis
// that plans nothing; a timer's run asks nothing and starts nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/gui/panel_test_support.h"
#include "tests/support/sshd_server.h"

namespace {

using ::testing::HasSubstr;

constexpr int64_t T = 1'600'000'000;  // whole seconds: what SFTP carries

SshdServer::Options HostKeyUnknown() {
    SshdServer::Options options;
    options.hostKeyKnown = false;
    return options;
}

class SyncItemRemoteTest : public PanelTest {
protected:
    SshdServer sshd{HostKeyUnknown()};  // its host key not known yet
};

}  // namespace

TEST_F(SyncItemRemoteTest, AnUnknownHostKeyIsAskedAboutAndOnlyAnAcceptedOneRuns) {
    ASSERT_TRUE(sshd.Running()) << sshd.Log();
    BuildTree(Path("src"), {File("a.txt", "alpha").Mtime(T), File("deep/b.bin", "bravo").Mtime(T),
                            Folder("empty")});
    const std::string url = sshd.Url(Path("dst"));
    CSyncItem* panel = host->Open(MakeTask("远程备份", Path("src"), url));

    boxes.answers = {IDNO};
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(panel));
    ASSERT_EQ(boxes.shown.size(), 1u);  // the question only: declined is not told again
    EXPECT_THAT(boxes.shown[0].text, HasSubstr(sshd.HostKeyFingerprint()));
    EXPECT_THAT(boxes.shown[0].text, HasSubstr(url));
    EXPECT_EQ(boxes.shown[0].type, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    EXPECT_FALSE(PathExists(Path("dst")));
    EXPECT_EQ(ReadFileText(sshd.KnownHostsPath()), "");
    EXPECT_THAT(LogFileText(panel->DiffLogName()), HasSubstr("未执行分析或同步"));

    boxes.shown.clear();
    boxes.answers = {IDYES};
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(panel));
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(DiffTrees(Path("src"), Path("dst")), "");
    EXPECT_THAT(ReadFileText(sshd.KnownHostsPath()), HasSubstr("ssh-ed25519"));

    // Known now, and the connection is kept: nothing is asked, nothing is planned.
    boxes.shown.clear();
    Click(panel, IDC_ANALYSE);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_THAT(LogFileText(panel->DiffLogName()), HasSubstr("共有0个目录或文件需要同步"));
}

TEST_F(SyncItemRemoteTest, ATimersRunAsksNothingAndStartsNothingForAnUnknownHostKey) {
    ASSERT_TRUE(sshd.Running()) << sshd.Log();
    BuildTree(Path("src"), {File("a.txt", "alpha").Mtime(T)});
    CSyncItem* panel = host->Open(MakeTask("定时远程", Path("src"), sshd.Url(Path("dst"))));
    SendWindowMessage(panel, WM_TASK_RUN, 0, 0);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_FALSE(PathExists(Path("dst")));
    EXPECT_THAT(LogFileText(panel->DiffLogName()), HasSubstr(sshd.HostKeyFingerprint()));
}
