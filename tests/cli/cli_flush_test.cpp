// twinfold-sync onto a target whose write-back fails (an image on a tmpfs too small for what is
// written): the run fails with exit status 1 and says why on standard error.
#include <gtest/gtest.h>

#include <random>

#include "tests/cli/run_program.h"
#include "tests/support/mounted_file_system.h"

namespace {

class CliFlush : public ProgramTest {};

TEST_F(CliFlush, AFailedFlushFailsTheRunWithItsReason) {
    std::mt19937 random(11);
    std::vector<TreeEntry> tree{Folder("dst"), Folder("store")};
    for (int i = 0; i < 15; ++i) {
        std::string content(2 << 20, 'x');
        for (char& c : content) c = static_cast<char>('a' + random() % 26);
        tree.push_back(File("src/f" + std::to_string(i), content));
    }
    BuildTree(temp.Path(), tree);
    const std::string dst = temp.Path("dst");
    const std::string report = temp.Path("report");
    const FileSystem image =
        FileSystem::Image("ext4", temp.Path("store/image"), 128 << 20, {"-q", "-F"});
    const int code = RunInFileSystem(FileSystem::Tmpfs("size=12m"), temp.Path("store"), [&] {
        if (MountInChild(image, dst) != 0) return FILE_SYSTEM_UNAVAILABLE;
        const ProgramResult result = RunTwinfoldSync({temp.Path("src"), dst}, temp.Path());
        WriteFileText(report, "status " + std::to_string(result.status) + "\n" + result.err);
        if (result.status != 1) return 1;
        return result.err.find("could not be flushed to disk") != std::string::npos ? 0 : 2;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount the image here";
    EXPECT_EQ(code, 0) << ReadFileText(report);
}

}  // namespace
