// A sync that reports completion has its work on disk: the target is an ext4 image of its own,
// and once WM_SYNC_DONE has come, the image file behind the loop device already holds what the
// sync wrote (without a flush, ext4 keeps it in memory for half a minute or longer).
#include <gtest/gtest.h>

#include <random>

#include "engine/copy_file.h"
#include "engine/sync_executor.h"
#include "tests/engine/copy_test_support.h"
#include "tests/engine/sync_test_support.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// Content no image holds by chance.
std::string Marker() {
    std::random_device device;
    std::string marker = "twinfold flush marker ";
    for (int i = 0; i < 4; ++i) marker += std::to_string(device());
    std::string content;
    while (content.size() < 256 * 1024) content += marker + "\n";
    return content;
}

TEST(SyncFlush, WhatTheSyncWroteIsOnDiskWhenItReportsCompletion) {
    TempDataFolder data;
    TempFolder temp;
    const std::string content = Marker();
    BuildTree(temp.Path(), {File("src/new.bin", content), Folder("dst")});
    const std::string image = temp.Path("target.img");
    const std::string dst = temp.Path("dst");
    const int code =
        RunInFileSystem(FileSystem::Image("ext4", image, 32 << 20, {"-q", "-F"}), dst, [&] {
            ReleaseCopyLog();
            HeldSyncLog log;
            MessageRecorder window;
            auto list = std::make_shared<OperationList>();
            list->push_back(MakeRecord(OP_SYNC_FILE, temp.Path("src/new.bin"), dst + "/new.bin"));
            SyncExecutor executor;
            if (!executor.StartSync(list, 2, window.Target(), log.Name(), MakeFlag(1), MakeFlag(0),
                                    {}, {}, SyncTarget{dst, {}, temp.Path("src"), {}, {}})) {
                return 1;
            }
            if (!window.WaitFor(WM_SYNC_DONE)) return 2;
            if ((*list)[0].state.load() != OPSTATE_DONE) return 3;
            // The image as the loop device has written it so far.
            if (ReadFileText(image).find(content.substr(0, 4096)) == std::string::npos) return 4;
            ReleaseCopyLog();
            return 0;
        });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount an ext4 image here";
    EXPECT_EQ(code, 0);
}

}  // namespace
