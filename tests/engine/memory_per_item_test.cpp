// Memory per listed item and per planned record: a huge folder is listed whole before it can be
// paired and planned whole before it is copied, so what each of its items costs decides how
// large a folder fits. Measured as the heap bytes handed out (tests/support/heap_counter.h) while
// a listing is held, while an analysis runs and while a sync run is set up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/entry_queue.h"
#include "engine/sync_engine.h"
#include "engine/sync_run.h"
#include "tests/engine/analysis_harness.h"
#include "tests/support/heap_counter.h"
#include "tests/support/temp_data_folder.h"
#include "tests/support/tree_fixture.h"

namespace {

// Names as a camera or a log rotation makes them: 11 bytes each.
std::string ItemName(size_t i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%06zu.dat", i);
    return name;
}
constexpr size_t NAME_BYTES = 11;

// count files of 0 to 64 bytes in folder.
void MakeFiles(const std::string& folder, size_t count) {
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    const std::string content(64, 'x');
    for (size_t i = 0; i < count; ++i) {
        const std::string path = folder + "/" + ItemName(i);
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0) << path;
        ASSERT_EQ(write(fd, content.data(), i % 65), static_cast<ssize_t>(i % 65));
        close(fd);
    }
}

// The heap bytes per item that an analysis of source into target took at its peak, over what
// was in use when it began; the plan's record count in records.
double AnalysisPeakPerItem(const std::string& source, const std::string& target, uint32_t options,
                           size_t items, size_t& records) {
    SyncEngine engine;
    HeldAnalysisLog log;
    MessageRecorder window;
    size_t peak = 0;
    window.OnMessage(WM_ANALYSIS_END, [&](const RecordedMessage& message) {
        peak = heap_counter::Peak();
        records = static_cast<size_t>(message.wParam);
        return 0;
    });
    heap_counter::ResetPeak();
    const size_t before = heap_counter::InUse();
    // No detail lines: the log would hold one per record.
    const bool started = static_cast<bool>(engine.StartAnalysis(
        source, target, options, window.Target(), log.Name(), MakeFlag(0), {}, {}));
    EXPECT_TRUE(started);
    if (!started) return 0;
    EXPECT_TRUE(window.WaitFor(WM_ANALYSIS_END));
    return static_cast<double>(peak - before) / static_cast<double>(items);
}

class AnalysisMemoryTest : public testing::Test {
protected:
    static constexpr size_t COUNT = 30000;

    TempDataFolder data;
    TempFolder temp;
};

}  // namespace

// A folder's item costs its name and a few bytes for its values: the size and times as numbers
// of the bytes they need, attributes, mode, owner and group as one of the few its folder holds.
TEST(EntryQueueMemory, AFolderItemTakesLittleMoreThanItsName) {
    constexpr size_t COUNT = 50000;
    const size_t before = heap_counter::InUse();
    EntryQueue queue;
    for (size_t i = 0; i < COUNT; ++i) {
        FindData data;
        data.name = ItemName(i);
        data.attributes = FILE_ATTRIBUTE_NORMAL;
        data.mode = 0644;
        data.owner = data.group = 1000;
        data.lastWriteTime = 133'500'000'000'000'000ULL + i * 37;  // made one after another
        data.creationTime = data.lastWriteTime - 5;
        data.lastAccessTime = data.lastWriteTime + 11;
        data.size = i % 65;
        queue.Add("/data/photos/", data);
    }
    const double perItem =
        static_cast<double>(heap_counter::InUse() - before) / static_cast<double>(COUNT);
    EXPECT_LE(perItem, NAME_BYTES + 16.0);
    EXPECT_EQ(queue.Data(COUNT - 1).lastAccessTime,
              133'500'000'000'000'000ULL + (COUNT - 1) * 37 + 11);
}

// A reader that gives back what it has read holds one block at most.
TEST(EntryQueueMemory, ReleasedItemsAreGivenBack) {
    constexpr size_t COUNT = 50000;
    EntryQueue queue;
    const size_t before = heap_counter::InUse();
    for (size_t i = 0; i < COUNT; ++i) {
        FindData data;
        data.name = ItemName(i);
        queue.Add("/data/", data);
    }
    const size_t full = heap_counter::InUse() - before;
    for (size_t i = 0; i < COUNT; ++i) {
        ASSERT_EQ(queue.Name(i), ItemName(i));
        queue.ReleaseBefore(i);
    }
    EXPECT_LE(heap_counter::InUse() - before, full / 8);
    EXPECT_EQ(queue.size(), COUNT);
    EXPECT_EQ(queue.Data(COUNT - 1).name, ItemName(COUNT - 1));
}

// Both listings of a folder are held while they are paired, and nothing else per item.
TEST_F(AnalysisMemoryTest, TheNoChangeAnalysisOfAHugeFolderHoldsBothListingsCompactly) {
    MakeFiles(temp.Path("src"), 0);
    MakeFiles(temp.Path("src/big"), COUNT);
    MakeFiles(temp.Path("dst"), 0);
    MakeFiles(temp.Path("dst/big"), COUNT);
    size_t records = 0;
    const double perItem = AnalysisPeakPerItem(temp.Path("src"), temp.Path("dst"),
                                               CMP_SIZE | OPT_DELETE_SURPLUS, COUNT, records);
    EXPECT_EQ(records, 0u);
    // Both sides: each item's name, its values and its place in the sorted order.
    EXPECT_LE(perItem, 2 * (NAME_BYTES + 24.0));
}

// The plan of a new huge folder holds its records; its listing is given back as they are made.
TEST_F(AnalysisMemoryTest, TheFirstCopyOfAHugeFolderHoldsLittleMoreThanItsRecords) {
    MakeFiles(temp.Path("src"), 0);
    MakeFiles(temp.Path("src/big"), COUNT);
    MakeFiles(temp.Path("dst"), 0);
    size_t records = 0;
    const double perItem = AnalysisPeakPerItem(temp.Path("src"), temp.Path("dst"),
                                               CMP_SIZE | OPT_DELETE_SURPLUS, COUNT, records);
    EXPECT_EQ(records, COUNT + 1);
    EXPECT_LE(perItem, sizeof(SyncOperation) + 12.0);
}

// Beside the list, a sync run keeps per record only what the record waits for.
TEST(SyncRunMemory, ARunKeepsTwelveBytesPerRecordBesideTheList) {
    constexpr size_t COUNT = 50000;
    SyncSettings settings;
    settings.list = std::make_shared<OperationList>();
    const SharedFolder folder("/t/big/");
    for (size_t i = 0; i < COUNT; ++i) {
        SyncOperation& op = settings.list->emplace_back();
        op.operation = OP_SYNC_TIME;
        op.targetPath = OperationPath(folder, ItemName(i));
    }
    const size_t before = heap_counter::InUse();
    const SyncRun run(std::move(settings));
    const double perRecord =
        static_cast<double>(heap_counter::InUse() - before) / static_cast<double>(COUNT);
    EXPECT_LE(perRecord, 12.5);
    EXPECT_EQ(run.DependencyOf(static_cast<long>(COUNT) - 1), -1);
}
