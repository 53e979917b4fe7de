// twinfold-sync with a remote folder on either side, against an SSH server of the test's own on
// 127.0.0.1 (the remote tree lies on this machine's disk, so it is checked there directly).
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "tests/cli/run_program.h"
#include "tests/support/sshd_server.h"

namespace {

class CliRemote : public ProgramTest {
protected:
    void SetUp() override { ASSERT_TRUE(sshd.Running()) << sshd.Log(); }
    SshdServer sshd;
};

constexpr int64_t T = 1'600'000'000;  // whole seconds: what SFTP carries

// Both directions: a first sync, a re-sync that plans nothing, then deletions and type swaps
// (file <-> folder) and a filter, and once more nothing to do.
TEST_F(CliRemote, MirrorsBothWaysAndAReSyncPlansNothing) {
    for (bool toRemote : {true, false}) {
        SCOPED_TRACE(toRemote ? "local to remote" : "remote to local");
        const std::string src = temp.Path(toRemote ? "l2r/src" : "r2l/src");
        const std::string dst = temp.Path(toRemote ? "l2r/dst" : "r2l/dst");
        BuildTree(src, {File("a.txt", "alpha").Mtime(T),
                        File("deep/er/b.bin", std::string(300000, 'b')).Mode(0600).Mtime(T + 1),
                        File("ro.txt", "r").Mode(0444).Mtime(T), Folder("empty"),
                        File("swap/inner", "i").Mtime(T), File("gone.txt", "g").Mtime(T),
                        File("skip.tmp", "s").Mtime(T)});
        const std::string source = toRemote ? src : sshd.Url(src);
        const std::string target = toRemote ? sshd.Url(dst) : dst;
        ProgramResult first =
            Run({"-d", "-j", "4", "-q", "--file-filter", "*.tmp", source, target});
        ASSERT_EQ(first.status, 0) << first.out << first.err;
        RemoveTreeForced(src + "/skip.tmp");
        EXPECT_EQ(DiffTrees(src, dst), "");
        ProgramResult again = Run({"-n", "-d", "--file-filter", "*.tmp", source, target});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_TRUE(Contains(again.out, "共有0个目录或文件需要同步")) << again.out;

        RemoveTreeForced(src + "/gone.txt");
        RemoveTreeForced(src + "/swap");
        RemoveTreeForced(src + "/a.txt");
        BuildTree(src, {File("swap", "now a file").Mtime(T), Folder("a.txt")});
        ProgramResult changed = Run({"-d", "-q", source, target});
        ASSERT_EQ(changed.status, 0) << changed.out << changed.err;
        EXPECT_EQ(DiffTrees(src, dst), "");
        ProgramResult last = Run({"-n", "-d", source, target});
        EXPECT_TRUE(Contains(last.out, "共有0个目录或文件需要同步")) << last.out;
    }
}

// An unknown host key refuses the run before anything is made, showing the key and how to
// accept it; accepted, the run goes on and the key is known from then on.
TEST_F(CliRemote, AnUnknownHostKeyIsRefusedUntilAccepted) {
    sshd.ForgetHostKey();
    BuildTree(temp.Path("src"), {File("a.txt", "a").Mtime(T)});
    const std::string target = sshd.Url(temp.Path("dst"));
    ProgramResult refused = Run({"-q", temp.Path("src"), target});
    EXPECT_EQ(refused.status, 2);
    EXPECT_TRUE(Contains(refused.err, sshd.HostKeyFingerprint())) << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--accept-new-host-key")) << refused.err;
    EXPECT_FALSE(PathExists(temp.Path("dst")));

    ProgramResult accepted = Run({"-q", "--accept-new-host-key", temp.Path("src"), target});
    ASSERT_EQ(accepted.status, 0) << accepted.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
    EXPECT_EQ(Run({"-q", temp.Path("src"), target}).status, 0) << "known from then on";
}

// The same remote folder, or one inside the other, is refused like local roots; so is a pair
// of two remote folders.
TEST_F(CliRemote, OverlappingAndDoubleRemoteFoldersAreRefused) {
    BuildTree(temp.Path("src"), {File("a.txt", "a")});
    ProgramResult overlap =
        Run({"-q", sshd.Url(temp.Path("src")), sshd.Url(temp.Path("src") + "/in")});
    EXPECT_EQ(overlap.status, 2);
    EXPECT_TRUE(Contains(overlap.err, "源目录与目标目录相同或互相包含")) << overlap.err;
    ProgramResult both = Run({"-q", sshd.Url(temp.Path("src")), sshd.Url(temp.Path("dst"))});
    EXPECT_EQ(both.status, 2);
    EXPECT_TRUE(Contains(both.err, "不能都是远程目录")) << both.err;
    EXPECT_FALSE(PathExists(temp.Path("src/in")));
    EXPECT_FALSE(PathExists(temp.Path("dst")));
}

// A connection killed mid-run ends it with exit 1 and one clear line; every file under its
// final name is complete, and the next run finishes the mirror.
TEST_F(CliRemote, AConnectionKilledMidRunEndsItAndTheNextRunContinues) {
    std::vector<TreeEntry> items;
    for (int i = 0; i < 3000; ++i) {
        items.push_back(File("d/f" + std::to_string(10000 + i), std::string(4096, 'x')).Mtime(T));
    }
    BuildTree(temp.Path("src"), items);
    const std::string target = sshd.Url(temp.Path("dst"));
    RunningProgram run({"-q", "-j", "1", temp.Path("src"), target}, temp.Path());
    const std::string firstFile = temp.Path("dst/d/f10000");
    while (!PathExists(firstFile)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(sshd.KillConnections(), 1);
    ProgramResult ended = run.Finish();
    EXPECT_EQ(ended.status, 1) << ended.err;
    EXPECT_TRUE(Contains(ended.err, "was lost")) << ended.err;
    for (const ListedItem& item : ListTreeItems(temp.Path("dst"))) {
        if (item.path.find(".twinfold-tmp-") != std::string::npos) continue;  // a leftover
        if (item.type == 'f') {
            EXPECT_EQ(item.size, 4096u) << item.path;
        }
    }
    ProgramResult next = Run({"-q", "-d", temp.Path("src"), target});
    ASSERT_EQ(next.status, 0) << next.err;
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
}

}  // namespace
