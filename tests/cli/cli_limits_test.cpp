// twinfold-sync under the resource limits a shell or a service manager starts it with.

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/run_program.h"
#include "tests/support/tree_fixture.h"

namespace {

class CliLimits : public ProgramTest {};

// As after `ulimit -f 64`: a write beyond the limit fails instead of ending the program. The
// copies that fit are made, the one that does not fails, and each log file keeps whole lines up
// to the limit, the last of them saying why it stops.
TEST_F(CliLimits, AFileSizeLimitFailsWhatDoesNotFitAndTheRunGoesOn) {
    constexpr rlim_t kLimit = 64 << 10;
    constexpr int kFiles = 1500;
    std::vector<TreeEntry> tree;
    for (int i = 0; i < kFiles; ++i) {
        tree.push_back(File("f" + std::to_string(i) + ".txt", "file " + std::to_string(i)));
    }
    tree.push_back(File("big.bin", std::string(kLimit + 1, 'b')));
    BuildTree(temp.Path("src"), tree);

    ProgramResult r =
        Run({"-v", "-q", "src", "dst"}, {.limits = {SoftLimit(RLIMIT_FSIZE, kLimit)}});
    ASSERT_FALSE(r.killed) << "ended by signal " << r.status - 128;
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(Contains(r.err, "分配目的文件空间失败")) << r.err;
    EXPECT_FALSE(PathExists(temp.Path("dst/big.bin")));
    int wrong = 0;
    for (int i = 0; i < kFiles; ++i) {
        const std::string name = "f" + std::to_string(i) + ".txt";
        wrong += ReadFileText(temp.Path("dst/" + name)) != "file " + std::to_string(i);
    }
    EXPECT_EQ(wrong, 0) << "of " << kFiles << " small files";

    for (const char* log : {"twinfold-sync_0diff.log", "twinfold-sync_0sync.log"}) {
        SCOPED_TRACE(log);
        const std::string text = ReadFileText(data.Path() + "/log/" + log);
        EXPECT_LE(text.size(), kLimit);
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n') << "the file ends with a whole line";
        const std::vector<std::string> lines = Lines(text);
        ASSERT_GT(lines.size(), 100u);
        EXPECT_TRUE(Contains(lines.back(), "日志文件无法继续写入")) << lines.back();
        EXPECT_TRUE(Contains(lines.back(), "File too large")) << lines.back();
        // Every line before the note is a whole record of the run (or a separator's blank).
        for (size_t i = 1; i + 1 < lines.size(); ++i) {
            EXPECT_TRUE(lines[i].empty() || lines[i].rfind("RGB(", 0) == 0 ||
                        lines[i].rfind("___", 0) == 0 || lines[i].rfind("***", 0) == 0)
                << i << ": " << lines[i];
            if (Contains(lines[i], "路径:")) {
                EXPECT_TRUE(Contains(lines[i], "同步文件,")) << i << ": " << lines[i];
            }
        }
    }
}

// Every worker holds the chain of opened folders it works in, besides the files it copies: ten
// workers 120 levels deep need more than the usual soft limit of 1024 descriptors, and the
// runner raises it to the hard limit.
TEST_F(CliLimits, TenWorkersInADeepTreeAreNotStarvedOfDescriptors) {
    constexpr rlim_t kSoft = 1024;
    rlimit current{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &current), 0);
    if (current.rlim_max < 4 * kSoft) {
        GTEST_SKIP() << "the hard descriptor limit " << current.rlim_max << " leaves no room";
    }
    std::vector<TreeEntry> tree;
    std::string folder;
    for (int level = 0; level < 120; ++level) {
        for (int i = 0; i < 20; ++i) {
            tree.push_back(
                File(folder + "f" + std::to_string(i), "level " + std::to_string(level)));
        }
        folder += "d" + std::to_string(level) + "/";
    }
    BuildTree(temp.Path("src"), tree);

    ProgramResult r =
        Run({"-q", "-j", "10", "src", "dst"}, {.limits = {SoftLimit(RLIMIT_NOFILE, kSoft)}});
    EXPECT_EQ(r.status, 0) << r.err.substr(0, 2000);
    EXPECT_FALSE(Contains(r.out, "失败")) << r.out.substr(0, 2000);
    EXPECT_EQ(DiffTrees(temp.Path("src"), temp.Path("dst")), "");
}

}  // namespace
