// A power cut or a failing disk never leaves a target file that looks synchronised without its
// data. The target is an image of its own (ext4, XFS); a sync that adds and replaces files with
// four workers is cut by shutting the file system down without flushing its log (as a power cut
// does) when a share of its bytes has been copied, or its write-back fails because the image's
// backing store is full. After mounting the image again every file is old, new or absent, and a
// normal run then makes the target equal to the source.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <map>
#include <random>

#include "engine/copy_file.h"
#include "engine/sync_engine.h"
#include "tests/engine/copy_test_support.h"
#include "tests/engine/sync_test_support.h"
#include "tests/engine/whole_sync.h"
#include "tests/support/mounted_file_system.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// The shutdown request of ext4 (EXT4_IOC_SHUTDOWN) and XFS (XFS_IOC_GOINGDOWN), one number for
// both, and its "do not flush the log" flag.
constexpr unsigned long SHUTDOWN_REQUEST = _IOR('X', 125, uint32_t);
constexpr uint32_t SHUTDOWN_NO_LOG_FLUSH = 2;

constexpr int WORKERS = 4;

std::string Content(std::mt19937& random, size_t size, char tag) {
    std::string content(size, tag);
    for (char& c : content) c = static_cast<char>('a' + random() % 26);
    content[0] = tag;
    return content;
}

// What each target file may be: its old content (empty for a new file) and its new one.
struct Expected {
    std::string before;
    std::string after;
};

struct Counts {
    int old = 0, fresh = 0, absent = 0, torn = 0;
    std::string Text() const {
        return "old " + std::to_string(old) + ", new " + std::to_string(fresh) + ", absent " +
               std::to_string(absent) + ", torn " + std::to_string(torn);
    }
};

// 600 new files and 400 replaced ones of 1 KiB to 100 KiB in two folders, enough for several
// flush rounds while the workers copy; the target holds the old versions, of other sizes.
std::map<std::string, Expected> BuildSource(const std::string& src) {
    std::mt19937 random(20261225);
    std::map<std::string, Expected> files;
    for (int i = 0; i < 1000; ++i) {
        const bool replaced = i % 5 < 2;
        const std::string name =
            std::string(replaced ? "replaced/" : "added/") + "f" + std::to_string(i);
        Expected& expected = files[name];
        expected.after = Content(random, 1024 + random() % (100 * 1024), 'N');
        if (replaced) expected.before = Content(random, 500 + random() % (50 * 1024), 'O');
    }
    std::vector<TreeEntry> tree;
    for (const auto& [name, expected] : files) tree.push_back(File(name, expected.after));
    BuildTree(src, tree);
    return files;
}

void WriteOldVersions(const std::string& dst, const std::map<std::string, Expected>& files) {
    std::vector<TreeEntry> tree{Folder("added"), Folder("replaced")};
    for (const auto& [name, expected] : files) {
        if (!expected.before.empty()) tree.push_back(File(name, expected.before));
    }
    BuildTree(dst, tree);
}

Counts Classify(const std::string& dst, const std::map<std::string, Expected>& files) {
    Counts counts;
    for (const auto& [name, expected] : files) {
        struct stat st {};
        if (lstat((dst + "/" + name).c_str(), &st) != 0) {
            ++(expected.before.empty() ? counts.absent : counts.torn);  // a replaced file lost
            continue;
        }
        const std::string content = ReadFileText(dst + "/" + name);
        if (content == expected.after) {
            ++counts.fresh;
        } else if (!expected.before.empty() && content == expected.before) {
            ++counts.old;
        } else {
            ++counts.torn;
        }
    }
    return counts;
}

// One analysis and sync of src into dst with detail lines; `onProgress` sees the copied bytes
// so far, on the test's thread, and `onLine` the number of sync log lines so far, on the thread
// that wrote the last one.
void SyncWatching(const std::string& src, const std::string& dst,
                  const std::function<void(uint64_t)>& onProgress,
                  const std::function<void(size_t)>& onLine, WPARAM* syncDone) {
    SyncEngine engine;
    HeldSyncLog syncLog;
    syncLog.Window().onLine = onLine;
    MessageRecorder window;
    SharedFlag complete = MakeFlag(0);
    SharedFlag details = MakeFlag(1);
    uint64_t copied = 0;
    window.OnMessage(WM_ANALYSIS_DONE, [&](const RecordedMessage&) {
        engine.StartSync(WORKERS, window.Target(), syncLog.Name(), complete, details, {}, {});
        complete->store(1);
        return 0;
    });
    window.OnMessage(WM_COPY_PROGRESS, [&](const RecordedMessage& message) {
        copied += message.wParam;
        onProgress(copied);
        return 0;
    });
    window.OnMessage(WM_SYNC_DONE, [&](const RecordedMessage& message) {
        *syncDone = message.wParam;
        return 0;
    });
    if (!engine.StartAnalysis(src, dst, CMP_SIZE | CMP_WRITE_TIME, window.Target(), "cut_DIFF",
                              details, {}, {})) {
        return;
    }
    window.WaitFor(WM_ANALYSIS_END);
    window.WaitFor(WM_SYNC_DONE);
}

// When the file system is shut down: once a share of the bytes has been copied (the copies of
// the first files may still wait for their flush), or once about `published` files have taken
// their names (a success line each, after the opening line and the workers' start lines).
struct Cut {
    const char* name;
    FileSystem (*make)(const std::string& image);
    double share;
    size_t published;
};

std::string CutName(const Cut& cut) {
    return std::string(cut.name) + (cut.published ? "_after_" : "_at_") +
           std::to_string(cut.published ? cut.published : static_cast<size_t>(cut.share * 100)) +
           (cut.published ? "_published" : "_percent");
}

FileSystem Ext4(const std::string& image) {
    return FileSystem::Image("ext4", image, 256 << 20, {"-q", "-F"});
}
FileSystem Xfs(const std::string& image) {
    return FileSystem::Image("xfs", image, 320 << 20, {"-q", "-f"});
}

class PowerCut : public testing::TestWithParam<Cut> {
protected:
    void SetUp() override { ReleaseCopyLog(); }
    void TearDown() override { ReleaseCopyLog(); }

    TempDataFolder data;
    TempFolder temp;
};

TEST_P(PowerCut, EveryFileIsOldNewOrAbsentAndTheNextRunRepairsTheTarget) {
    const Cut& cut = GetParam();
    const std::string src = temp.Path("src");
    const std::string mount = temp.Path("mnt");
    const std::string dst = mount + "/target";  // beside the file system's own lost+found
    const std::map<std::string, Expected> files = BuildSource(src);
    BuildTree(mount, {});
    uint64_t total = 0;
    for (const auto& [name, expected] : files) total += expected.after.size();
    const FileSystem fileSystem = cut.make(temp.Path("image"));
    const std::string report = temp.Path("report");
    const int code = RunInFileSystem(fileSystem, mount, [&] {
        WriteOldVersions(dst, files);
        const int root = open(mount.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (root < 0 || syncfs(root) != 0) return 10;
        const auto cutAt = static_cast<uint64_t>(static_cast<double>(total) * cut.share);
        std::atomic<bool> shut{false};
        auto shutDown = [&] {
            uint32_t flags = SHUTDOWN_NO_LOG_FLUSH;
            if (!shut.exchange(true)) ioctl(root, SHUTDOWN_REQUEST, &flags);
        };
        WPARAM flushError = 0;
        SyncWatching(
            src, dst,
            [&](uint64_t copied) {
                if (!cut.published && copied >= cutAt) shutDown();
            },
            [&](size_t lines) {
                if (cut.published && lines >= 2 + WORKERS + cut.published) shutDown();
            },
            &flushError);
        close(root);
        if (!shut) return 11;
        if (RemountImage(fileSystem, mount) != 0) return 13;
        const Counts counts = Classify(dst, files);
        WriteFileText(report, counts.Text());
        if (counts.torn != 0) return 1;
        // A run that reported success had everything on disk (the cut came after its end);
        // one cut short must not report success.
        if (flushError == 0 && counts.fresh != static_cast<int>(files.size())) return 12;
        const SyncOutcome repair = SyncOnce(src, dst, CMP_SIZE | CMP_WRITE_TIME, WORKERS);
        if (!repair.synced || FailedCount(repair) != 0) return 2;
        const std::string diff = DiffTrees(src, dst, TreeCompare{false, true, false});
        if (!diff.empty()) std::fprintf(stderr, "%s\n", diff.c_str());
        return diff.empty() ? 0 : 3;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount the image here";
    std::printf("%s: %s\n", CutName(cut).c_str(), ReadFileText(report).c_str());
    EXPECT_EQ(code, 0)
        << "1: torn files (" << ReadFileText(report)
        << "), 2: the next run failed, 3: the trees differ after it, 11: no cut, 12: "
           "the cut run reported success without its files on disk";
}

INSTANTIATE_TEST_SUITE_P(Images, PowerCut,
                         testing::Values(Cut{"ext4", Ext4, 0.05, 0}, Cut{"ext4", Ext4, 0.5, 0},
                                         Cut{"ext4", Ext4, 1.0, 0}, Cut{"ext4", Ext4, 0, 100},
                                         Cut{"ext4", Ext4, 0, 500}, Cut{"xfs", Xfs, 0.05, 0},
                                         Cut{"xfs", Xfs, 0.5, 0}, Cut{"xfs", Xfs, 1.0, 0},
                                         Cut{"xfs", Xfs, 0, 100}, Cut{"xfs", Xfs, 0, 500}),
                         [](const auto& info) { return CutName(info.param); });

// The image lives on a tmpfs too small for what the sync writes: the data goes into the page
// cache, and its write-back to the image fails. The run fails, says why, and publishes nothing
// whose data did not reach the disk.
TEST(FailedFlush, TheRunFailsAndNoFileWithoutItsDataTakesItsName) {
    TempDataFolder data;
    TempFolder temp;
    ReleaseCopyLog();
    const std::string src = temp.Path("src");
    const std::string dst = temp.Path("dst");
    const std::string store = temp.Path("store");
    std::mt19937 random(7);
    std::map<std::string, Expected> files;
    std::vector<TreeEntry> tree;
    for (int i = 0; i < 15; ++i) {
        const std::string name = "f" + std::to_string(i);
        files[name].after = Content(random, 2 << 20, 'N');
        tree.push_back(File(name, files[name].after));
    }
    BuildTree(src, tree);
    BuildTree(temp.Path(), {Folder("dst"), Folder("store")});
    const std::string report = temp.Path("report");
    const FileSystem image = FileSystem::Image("ext4", store + "/image", 128 << 20, {"-q", "-F"});
    const int code = RunInFileSystem(FileSystem::Tmpfs("size=12m"), store, [&] {
        if (MountInChild(image, dst) != 0) return FILE_SYSTEM_UNAVAILABLE;
        const SyncOutcome outcome = SyncOnce(src, dst, CMP_SIZE | CMP_WRITE_TIME, WORKERS);
        if (!outcome.synced) return 10;
        if (RemountImage(image, dst) != 0) return 13;  // what the disk holds
        // Whatever took its name is whole (its data had reached the disk when it was named).
        const Counts counts = Classify(dst, files);
        WriteFileText(report,
                      counts.Text() + ", failed records " + std::to_string(FailedCount(outcome)));
        if (counts.torn != 0) return 1;
        if (FailedCount(outcome) == 0) return 2;
        bool told = false;
        for (const std::string& line : outcome.syncLines) {
            told = told || line.find("同步的内容未能全部写入磁盘") != std::string::npos;
        }
        return told ? 0 : 3;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount the image here";
    std::printf("failed write-back: %s\n", ReadFileText(report).c_str());
    EXPECT_EQ(code, 0) << "1: torn files, 2: every record succeeded, 3: no red flush line ("
                       << ReadFileText(report) << ")";
}

}  // namespace
