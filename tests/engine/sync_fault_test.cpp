// A sync process killed with SIGKILL while it copies a large file over an existing, different
// target: the target always holds the whole old or the whole new content, and the next sync
// finishes the job and leaves no temporary file behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/copy_test_support.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

constexpr size_t MIB = 1 << 20;
constexpr size_t NEW_SIZE = 256 * MIB;
constexpr size_t OLD_SIZE = 192 * MIB;

// Each MiB block carries its index and the seed, so a block out of place or half written shows.
void WriteBlocks(const std::string& path, size_t size, char seed) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << path;
    std::vector<char> block(MIB);
    for (size_t index = 0; index * MIB < size; ++index) {
        for (size_t i = 0; i < MIB; ++i) block[i] = static_cast<char>(seed + (i + index) % 23);
        std::snprintf(block.data(), 32, "block %zu of %c", index, seed);
        ASSERT_EQ(write(fd, block.data(), MIB), static_cast<ssize_t>(MIB));
    }
    close(fd);
}

bool SameContent(const std::string& a, const std::string& b) {
    int fa = open(a.c_str(), O_RDONLY | O_CLOEXEC);
    int fb = open(b.c_str(), O_RDONLY | O_CLOEXEC);
    bool same = fa >= 0 && fb >= 0;
    std::vector<char> ba(MIB), bb(MIB);
    while (same) {
        ssize_t na = read(fa, ba.data(), MIB);
        ssize_t nb = read(fb, bb.data(), MIB);
        same = na == nb && na >= 0 && std::equal(ba.begin(), ba.begin() + na, bb.begin());
        if (na <= 0) break;
    }
    if (fa >= 0) close(fa);
    if (fb >= 0) close(fb);
    return same;
}

// The driver process with its standard output readable line by line.
class Driver {
public:
    Driver(const std::string& source, const std::string& target) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            execl(SYNC_DRIVER, SYNC_DRIVER, source.c_str(), target.c_str(), "2", nullptr);
            _exit(127);
        }
        close(out[1]);
        output_ = fdopen(out[0], "r");
    }
    ~Driver() {
        if (pid_ > 0 && !reaped_) Kill();
        if (output_) fclose(output_);
    }

    // Reads progress lines until at least `bytes` are reported copied, or the run ends.
    unsigned long long ReadUntil(unsigned long long bytes) {
        char line[128];
        while (copied_ < bytes && output_ && std::fgets(line, sizeof line, output_)) {
            std::sscanf(line, "copied %llu", &copied_);
            if (std::string(line) == "done\n") break;
        }
        return copied_;
    }
    void Kill() {
        kill(pid_, SIGKILL);
        Wait();
    }
    // Reads to the end and returns the exit status.
    int Finish() {
        ReadUntil(~0ULL);
        return Wait();
    }

private:
    int Wait() {
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0) {
        }
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    pid_t pid_ = -1;
    FILE* output_ = nullptr;
    bool reaped_ = false;
    unsigned long long copied_ = 0;
};

TEST(SyncFault, AKilledSyncLeavesTheWholeOldOrTheWholeNewTarget) {
    TempDataFolder data;
    TempFolder temp;
    BuildTree(temp.Path(), {Folder("src"), Folder("dst"), Folder("keep"), File("src/small", "s")});
    const std::string source = temp.Path("src/big");
    const std::string target = temp.Path("dst/big");
    const std::string old = temp.Path("keep/old");
    WriteBlocks(source, NEW_SIZE, 'n');
    WriteBlocks(old, OLD_SIZE, 'o');

    size_t killedWithLeftover = 0;
    for (size_t point :
         {size_t{64 << 10}, NEW_SIZE / 10, NEW_SIZE / 2, NEW_SIZE * 9 / 10, NEW_SIZE}) {
        SCOPED_TRACE(point);
        if (!SameContent(target, old)) WriteBlocks(target, OLD_SIZE, 'o');
        Driver driver(temp.Path("src"), temp.Path("dst"));
        driver.ReadUntil(point);
        driver.Kill();
        const bool wasOld = SameContent(target, old);
        EXPECT_TRUE(wasOld || SameContent(target, source));
        killedWithLeftover += !LeftoversBelow(temp.Path("dst")).empty();
    }
    EXPECT_GT(killedWithLeftover, 0u);  // the runs were killed inside their copies

    Driver last(temp.Path("src"), temp.Path("dst"));
    EXPECT_EQ(last.Finish(), 0);
    EXPECT_TRUE(SameContent(target, source));
    EXPECT_EQ(ReadFileText(temp.Path("dst/small")), "s");
    EXPECT_EQ(LeftoversBelow(temp.Path("dst")), std::vector<std::string>{});
}

// A new target is written as an unnamed file and linked in only when complete: a kill in the
// middle leaves neither a partial target nor a leftover.
TEST(SyncFault, AKilledFirstCopyLeavesNoTargetAndNoLeftover) {
    TempDataFolder data;
    TempFolder temp;
    BuildTree(temp.Path(), {Folder("src"), Folder("dst")});
    WriteBlocks(temp.Path("src/big"), NEW_SIZE, 'n');
    {
        Driver driver(temp.Path("src"), temp.Path("dst"));
        driver.ReadUntil(NEW_SIZE / 2);
        driver.Kill();
    }
    EXPECT_FALSE(PathExists(temp.Path("dst/big")));
    EXPECT_EQ(LeftoversBelow(temp.Path("dst")), std::vector<std::string>{});

    Driver last(temp.Path("src"), temp.Path("dst"));
    EXPECT_EQ(last.Finish(), 0);
    EXPECT_TRUE(SameContent(temp.Path("dst/big"), temp.Path("src/big")));
}

}  // namespace
