// Task panels running their engine on real trees: "同步" analysing first, a waiting list
// reused or made again, the deletion guard, two panels at once, panels closed while their
// analysis or sync runs, damaged stored settings that run nothing, and a sparse file's hole.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <QEvent>
#include <atomic>

#include "gui/tasks/sync_item.h"
#include "gui/tasks/task_texts.h"
#include "store/sample_folders.h"
#include "tests/engine/gated_disk.h"
#include "tests/gui/panel_test_support.h"
#include "tests/store/store_test_support.h"

namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// The sync log's red line for two held deletions.
constexpr const char* HELD_LINE =
    "RGB\\(255,0,0\\)\\[[^]]*\\]  源目录不存在或为空,已拒绝执行2个删除操作";

// Records every change of a button's enabled state, with the panel's busy flag at that moment.
class EnabledJournal : public QObject {
public:
    EnabledJournal(CSyncItem* panel, int id) : panel_(panel), button_(Control(panel, id)) {
        button_->installEventFilter(this);
    }
    std::vector<std::pair<bool, bool>> changes;  // enabled, busy

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            changes.emplace_back(button_->isEnabled(), panel_->Busy());
        }
        return false;
    }

private:
    CSyncItem* panel_;
    QWidget* button_;
};

// Ten files of 100 KiB in two folders: 1,024,000 bytes, every chunk more than a hundredth.
std::vector<TreeEntry> TenFiles() {
    std::vector<TreeEntry> tree;
    for (int i = 0; i < 10; ++i) {
        tree.push_back(File((i % 2 ? "a/" : "b/") + std::to_string(i) + ".bin",
                            std::string(102400, static_cast<char>('a' + i))));
    }
    return tree;
}

// Files of many sizes in nested folders, different per seed.
std::vector<TreeEntry> ManyFiles(int count, int seed) {
    std::vector<TreeEntry> tree;
    for (int i = 0; i < count; ++i) {
        std::string path = "d" + std::to_string(i % 7) + "/s" + std::to_string(i % 5) + "/f" +
                           std::to_string(seed) + "_" + std::to_string(i);
        size_t size = static_cast<size_t>((i * 7919 + seed * 104729) % 200000);
        tree.push_back(File(path, std::string(size, static_cast<char>('0' + (i + seed) % 40))));
    }
    return tree;
}

class SyncItemRunTest : public PanelTest {};

}  // namespace

TEST_F(SyncItemRunTest, SyncOnAFreshPanelAnalysesThenSynchronisesWithBothButtonsOff) {
    BuildTree(Path("src"), TenFiles());
    CSyncItem* panel = host->Open(MakeTask("备份", Path("src"), Path("dst")));
    // The clock: the sync starts at 5000 ms, every chunk arrives at 6000 ms.
    std::atomic<int> ticks{0};
    panel->SetTickSource([&] { return ticks++ == 0 ? 5000 : 6000; });
    EnabledJournal analyse(panel, IDC_ANALYSE), sync(panel, IDC_SYNC);

    Click(panel, IDC_SYNC);
    EXPECT_EQ(panel->Flags().syncRequested, 1);
    EXPECT_EQ(panel->Flags().analysisReady, 0);
    ASSERT_TRUE(WaitIdle(panel));

    EXPECT_EQ(DiffTrees(Path("src"), Path("dst")), "");
    const std::vector<std::pair<bool, bool>> offThenOnAtTheEnd = {{false, true}, {true, false}};
    EXPECT_EQ(analyse.changes, offThenOnAtTheEnd);
    EXPECT_EQ(sync.changes, offThenOnAtTheEnd);
    EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), "1000KB");
    EXPECT_EQ(Text(panel, IDC_DONE_BYTES), "1000KB");
    EXPECT_EQ(Text(panel, IDC_RATE), "0.98MB/秒");  // 1,024,000 bytes in 1000 ms
    EXPECT_EQ(Control<QProgressBar>(panel, IDC_PROGRESS)->value(), 100);
    const auto flags = panel->Flags();
    EXPECT_EQ(flags.analysisReady, 0);  // the next "同步" analyses again
    EXPECT_EQ(flags.syncRequested, 0);
    EXPECT_THAT(LogFileText(panel->DiffLogName()), HasSubstr("开始分析...."));
    EXPECT_THAT(LogFileText(panel->SyncLogName()), HasSubstr("开始启动文件同步....."));
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return LogWidget(panel, IDC_SYNC_LOG)->toPlainText().contains("开始启动文件同步");
    }));
}

TEST_F(SyncItemRunTest, AnalyseThenSyncRunsTheWaitingListAndKeepsItsTotal) {
    BuildTree(Path("src"), TenFiles());
    CSyncItem* panel = host->Open(MakeTask("备份", Path("src"), Path("dst")));
    Click(panel, IDC_ANALYSE);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(panel->Flags().analysisReady, 1);
    EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), "1000KB");
    EXPECT_FALSE(PathExists(Path("dst/a/1.bin")));

    WriteFileText(Path("src/later.txt"), "made after the analysis");
    Click(panel, IDC_SYNC);
    EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), "1000KB");
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_TRUE(PathExists(Path("dst/a/1.bin")));
    EXPECT_FALSE(PathExists(Path("dst/later.txt")));  // not in the list that was run

    Click(panel, IDC_SYNC);  // that list is used up: analysed again
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(DiffTrees(Path("src"), Path("dst")), "");
}

TEST_F(SyncItemRunTest, AnAppliedTaskMakesTheNextSyncAnalyseAgainTheRadiosDoNot) {
    struct Case {
        const char* name;
        bool applied;  // else the radios are clicked there and back
        bool analysedAgain;
    };
    const Case cases[] = {{"applied", true, true}, {"radios", false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = Path(std::string(c.name) + "/src");
        const std::string dst = Path(std::string(c.name) + "/dst");
        BuildTree(src, {File("one.txt", "1")});
        CSyncItem* panel = host->Open(MakeTask(c.name, src, dst));
        Click(panel, IDC_ANALYSE);
        ASSERT_TRUE(WaitIdle(panel));
        WriteFileText(src + "/two.txt", "2");
        if (c.applied) {
            SyncTask same = panel->Task();
            SendWindowMessage(panel, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&same), 0);
        } else {
            Click(panel, IDC_TARGET_FOLDER1);
            Click(panel, IDC_TARGET_FOLDER2);
        }
        Click(panel, IDC_SYNC);
        ASSERT_TRUE(WaitIdle(panel));
        EXPECT_TRUE(PathExists(dst + "/one.txt"));
        EXPECT_EQ(PathExists(dst + "/two.txt"), c.analysedAgain);
    }
}

TEST_F(SyncItemRunTest, ADirectionChosenAfterTheAnalysisIsAnalysedBeforeItIsRun) {
    BuildTree(Path("src"), TenFiles());
    CSyncItem* panel = host->Open(MakeTask("备份", Path("src"), Path("dst")));
    Click(panel, IDC_ANALYSE);
    ASSERT_TRUE(WaitIdle(panel));
    Click(panel, IDC_TARGET_FOLDER1);  // now folder 2 -> folder 1
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(panel));
    // The waiting list copied folder 1 into folder 2; it was not run against the arrow.
    EXPECT_THAT(DescribeTree(Path("dst")), Not(HasSubstr("1.bin")));
    EXPECT_THAT(DescribeTree(Path("src")), HasSubstr("1.bin"));
}

TEST_F(SyncItemRunTest, ARefusedAnalysisDoesNotTurnALaterAnalysisIntoASync) {
    BuildTree(Path("src"), {File("x.txt", "x")});
    CSyncItem* panel = host->Open(MakeTask("套叠", Path("src"), Path("src/inner")));
    Click(panel, IDC_SYNC);  // one folder inside the other: refused with a red line
    EXPECT_EQ(panel->Runner().EngineRefusal().refusal, StartRefusal::ROOTS_OVERLAP);
    EXPECT_EQ(panel->Flags().syncRequested, 0);
    EXPECT_TRUE(Enabled(panel, IDC_ANALYSE));
    EXPECT_TRUE(Enabled(panel, IDC_SYNC));

    SyncTask fixed = panel->Task();
    fixed.Folder2 = Path("dst");
    SendWindowMessage(panel, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&fixed), 0);
    Click(panel, IDC_ANALYSE);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_FALSE(PathExists(Path("dst/x.txt")));
    EXPECT_EQ(panel->Flags().analysisReady, 1);
}

// A target that cannot be made: the panel tells it in the engine's message, and runs nothing.
TEST_F(SyncItemRunTest, ATargetThatCannotBeMadeIsToldInAMessage) {
    BuildTree(Path("src"), {File("x.txt", "x")});
    BuildTree(Path(""), {File("file")});
    CSyncItem* panel = host->Open(MakeTask("不可建", Path("src"), Path("file/dst")));
    Click(panel, IDC_SYNC);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_EQ(boxes.shown[0].caption, "生成目标路径失败");
    EXPECT_EQ(boxes.shown[0].text,
              "生成目标路径失败\n" + Path("file/dst") + "\n原因:Not a directory");
    EXPECT_FALSE(panel->Busy());
    EXPECT_TRUE(Enabled(panel, IDC_ANALYSE) && Enabled(panel, IDC_SYNC));
}

TEST_F(SyncItemRunTest, DeletionsAgainstAnEmptySourceAreAskedAboutDefaultNo) {
    struct Case {
        const char* name;
        bool sourceExists;
        bool analyseFirst;  // "分析" and then "同步" with the waiting list
        int answer;
    };
    const Case cases[] = {
        {"empty-no", true, false, IDNO},
        {"empty-yes", true, false, IDYES},
        {"waiting-list-no", true, true, IDNO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string src = Path(std::string(c.name) + "/src");
        const std::string dst = Path(std::string(c.name) + "/dst");
        if (c.sourceExists) BuildTree(src, {});
        BuildTree(dst, {File("keep1.txt", "1"), File("keep2.txt", "2")});
        CSyncItem* panel =
            host->Open(MakeTask(c.name, src, dst, CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS));
        boxes.shown.clear();
        boxes.answers = {c.answer};
        if (c.analyseFirst) {
            Click(panel, IDC_ANALYSE);
            ASSERT_TRUE(WaitIdle(panel));
            EXPECT_TRUE(boxes.shown.empty());
        }
        Click(panel, IDC_SYNC);
        ASSERT_TRUE(WaitIdle(panel));
        ASSERT_EQ(boxes.shown.size(), 1u);
        EXPECT_THAT(boxes.shown[0].text, HasSubstr("\"" + src + "\""));
        EXPECT_THAT(boxes.shown[0].text, HasSubstr("\"" + dst + "\""));
        EXPECT_THAT(boxes.shown[0].text, HasSubstr(" 2 个删除操作"));
        EXPECT_EQ(boxes.shown[0].caption, "Twinfold");
        EXPECT_EQ(boxes.shown[0].type, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        const bool kept = c.answer == IDNO;
        EXPECT_EQ(PathExists(dst + "/keep1.txt"), kept);
        EXPECT_EQ(PathExists(dst + "/keep2.txt"), kept);
        if (kept) {
            EXPECT_THAT(LogFileText(panel->SyncLogName()), ContainsRegex(HELD_LINE));
        } else {
            EXPECT_THAT(LogFileText(panel->SyncLogName()), Not(HasSubstr("已拒绝执行")));
        }
    }
}

// A missing source plans nothing, so there is nothing to ask about and nothing is deleted; the
// analysis log says why its count is 0, before the count, in red.
TEST_F(SyncItemRunTest, AMissingSourceDeletesNothingAndTheAnalysisLogSaysSo) {
    const std::string src = Path("missing/src");
    const std::string dst = Path("missing/dst");
    BuildTree(dst, {File("keep1.txt", "1"), File("keep2.txt", "2")});
    CSyncItem* panel =
        host->Open(MakeTask("缺少", src, dst, CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS));
    boxes.answers = {IDYES};
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(PathExists(dst + "/keep1.txt"));
    EXPECT_TRUE(PathExists(dst + "/keep2.txt"));
    EXPECT_THAT(
        LogFileText(panel->DiffLogName()),
        ContainsRegex("RGB\\(255,0,0\\)\\[[^]]*\\]  源目录不存在,已新建为空目录,未安排任何操作:" +
                      src + "\n.*共有0个目录或文件需要同步"));
}

// The sample task of a new database has something to show: its analysis plans the example
// file, and its sync copies it.
TEST_F(SyncItemRunTest, TheSampleTaskOfANewDatabaseCopiesItsExampleFile) {
    std::vector<SyncTask> tasks;
    ASSERT_TRUE(LoadAllTasks([&](const SyncTask& task, int) {
        tasks.push_back(task);
        return true;
    }));
    ASSERT_EQ(tasks.size(), 1u);
    CSyncItem* panel = host->Open(tasks[0]);
    Click(panel, IDC_ANALYSE);
    ASSERT_TRUE(WaitIdle(panel));
    const std::string analysis = LogFileText(panel->DiffLogName());
    EXPECT_THAT(analysis, HasSubstr("共有1个目录或文件需要同步"));
    EXPECT_THAT(analysis, Not(HasSubstr("源目录不存在")));
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_EQ(ReadFileText(SampleFolder2() + "/" + SAMPLE_FILE_NAME), SAMPLE_FILE_TEXT);
    EXPECT_EQ(DiffTrees(SampleFolder1(), SampleFolder2()), "");
}

TEST_F(SyncItemRunTest, ASyncStartedByTaskRunNeverDeletesAgainstAnEmptySource) {
    BuildTree(Path("src"), {});
    BuildTree(Path("dst"), {File("keep1.txt", "1"), File("keep2.txt", "2")});
    CSyncItem* panel = host->Open(
        MakeTask("定时", Path("src"), Path("dst"), CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS));
    boxes.answers = {IDYES};  // nobody would be there to give it
    PostWindowMessage(panel, WM_TASK_RUN, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Busy(); }));
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_TRUE(boxes.shown.empty());
    EXPECT_TRUE(PathExists(Path("dst/keep1.txt")));
    EXPECT_TRUE(PathExists(Path("dst/keep2.txt")));
    EXPECT_THAT(LogFileText(panel->SyncLogName()), ContainsRegex(HELD_LINE));
}

TEST_F(SyncItemRunTest, TwoPanelsWithFourWorkersEachSynchroniseTheirTreesAtOnce) {
    BuildTree(Path("one/src"), ManyFiles(300, 1));
    BuildTree(Path("two/src"), ManyFiles(300, 2));
    SyncTask first = MakeTask("甲", Path("one/src"), Path("one/dst"));
    SyncTask second = MakeTask("乙", Path("two/src"), Path("two/dst"));
    first.threadcount = second.threadcount = 3;  // 4 workers
    CSyncItem* a = host->Open(first);
    CSyncItem* b = host->Open(second);
    Click(a, IDC_SHOW_INFO);  // one with detail lines, one without
    Click(a, IDC_SYNC);
    Click(b, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(a, 120000));
    ASSERT_TRUE(WaitIdle(b, 120000));
    EXPECT_EQ(DiffTrees(Path("one/src"), Path("one/dst")), "");
    EXPECT_EQ(DiffTrees(Path("two/src"), Path("two/dst")), "");
    EXPECT_EQ(Text(a, IDC_DONE_BYTES), Text(a, IDC_TOTAL_BYTES));
    EXPECT_EQ(Text(b, IDC_DONE_BYTES), Text(b, IDC_TOTAL_BYTES));
}

TEST_F(SyncItemRunTest, APanelClosedDuringItsAnalysisGoesAtOnceAndHearsNothingMore) {
    BuildTree(Path("src"), {File("a/1", "1"), File("b/2", "2")});
    BuildTree(Path("dst"), {Folder("a"), Folder("b")});  // pairs to be listed
    auto disk = std::make_shared<GatedDisk>(temp.Dir("src/a"));
    CSyncItem* panel =
        host->Open(MakeTask("关闭", Path("src"), Path("dst")), std::make_unique<SyncEngine>(disk));
    Click(panel, IDC_SYNC);
    disk->WaitUntilReached();
    host->messages.clear();
    host->view->RemoveItem(panel);  // returns while the scan still waits
    ASSERT_EQ(host->Count(WM_TASK_CLOSED), 1u);
    disk->Open();
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForRetiredEngines(std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    EXPECT_FALSE(PathExists(Path("dst/b/2")));  // the sync was never started
}

TEST_F(SyncItemRunTest, APanelClosedDuringItsSyncLeavesNoHalfCopiedFile) {
    BuildTree(Path("src"), ManyFiles(400, 3));
    SyncTask task = MakeTask("关闭", Path("src"), Path("dst"));
    task.threadcount = 3;
    CSyncItem* panel = host->Open(task);
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Text(panel, IDC_DONE_BYTES) != "0"; }));
    host->view->RemoveItem(panel);
    ASSERT_TRUE(WaitForRetiredEngines(std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForSyncWorkers(std::chrono::seconds(60)));
    QCoreApplication::processEvents();
    // Whatever was copied is whole: every file in the target is its source's copy.
    std::vector<ListedItem> source = ListTreeItems(Path("src"));
    for (const ListedItem& copied : ListTreeItems(Path("dst"))) {
        if (copied.type != 'f') continue;
        auto same = std::find_if(source.begin(), source.end(),
                                 [&](const ListedItem& s) { return s.path == copied.path; });
        ASSERT_NE(same, source.end()) << copied.path;
        EXPECT_EQ(copied.size, same->size) << copied.path;
        EXPECT_EQ(copied.contentHash, same->contentHash) << copied.path;
    }
}

TEST_F(SyncItemRunTest, APanelClosedWhileItsDeletionQuestionIsOpenStartsNothing) {
    BuildTree(Path("src"), {});
    BuildTree(Path("dst"), {File("keep1.txt", "1"), File("keep2.txt", "2")});
    CSyncItem* panel = host->Open(
        MakeTask("提问", Path("src"), Path("dst"), CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS));
    int asked = 0;
    // The question is open when the panel goes (its tab closed, the program ended).
    MessageBoxHandler previous =
        SetMessageBoxHandler([&](void*, const std::string&, const std::string&, unsigned) {
            ++asked;
            host->view->RemoveItem(panel);
            return IDYES;
        });
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(QTest::qWaitFor([&] { return asked == 1 && host->view->ItemCount() == 0; }));
    ASSERT_TRUE(WaitForAnalysisThreads(std::chrono::seconds(60)));
    ASSERT_TRUE(WaitForRetiredEngines(std::chrono::seconds(60)));
    SetMessageBoxHandler(previous);
    EXPECT_TRUE(PathExists(Path("dst/keep1.txt")));
    EXPECT_TRUE(PathExists(Path("dst/keep2.txt")));
}

// A damaged stored direction or thread count (a value outside the defined ones, or one without a
// 32-bit reading), or a folder that is not an absolute path, runs the task neither way: "分析",
// "同步" and a timed start each say so, and nothing is analysed, made or deleted on either side.
TEST_F(SyncItemRunTest, ATaskWithADamagedSettingOrARelativeFolderRunsNothing) {
    BuildTree(Path("one"), {File("a.txt", "a")});
    BuildTree(Path("two"), {File("b.txt", "b")});
    const SyncTask made =
        MakeTask("损坏", Path("one"), Path("two"), CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS);
    const std::string direction = "保存的同步方向无效(";
    const std::string threads = "保存的线程数无效(";
    const std::string unreadable = std::string(DAMAGED_SETTING_UNREADABLE) + ")";
    struct Case {
        const char* column;
        const char* value;  // as SQL writes it
        std::string told;
    };
    const Case cases[] = {
        {"syncmode", "2", direction + "2)"},
        {"syncmode", "4294967297", direction + unreadable},
        {"syncmode", "2.5e9", direction + unreadable},
        {"syncmode", "'reversed'", direction + unreadable},
        {"threadcount", "10", threads + "10)"},
        {"threadcount", "4294967297", threads + unreadable},
        {"threadcount", "'many'", threads + unreadable},
        {"folder1", "'one'", "的文件夹 \"one\" 不是绝对路径"},
        {"folder2", "''", "的文件夹 \"\" 不是绝对路径"},
        {"keepversions", "-1", "保存的保留次数无效(-1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.column) + "=" + c.value);
        ASSERT_TRUE(RunDirect(
            data.Path() + "/database.mdb",
            "update tasktab set syncmode=0,threadcount=0,keepversions=10,folder1='" + Path("one") +
                "',folder2='" + Path("two") + "',versionsfolder='" +
                Path("two/.twinfold-versions") + "'; update tasktab set " + std::string(c.column) +
                "=" + c.value + " where id=" + std::to_string(made.id)));
        SyncTask stored;
        int active = 0;
        ASSERT_TRUE(LoadTask(made.id, stored, active));
        CSyncItem* panel = host->Open(stored);
        boxes.shown.clear();
        Click(panel, IDC_ANALYSE);
        Click(panel, IDC_SYNC);
        panel->WindowProc(WM_TASK_RUN, 1, 0);
        ASSERT_EQ(boxes.shown.size(), 3u);
        for (const ShownBox& box : boxes.shown) {
            EXPECT_THAT(box.text, HasSubstr("同步任务 \"损坏\" " + c.told)) << box.text;
            EXPECT_EQ(box.type, static_cast<unsigned>(MB_OK | MB_ICONERROR));
        }
        EXPECT_FALSE(panel->Busy());
        EXPECT_FALSE(panel->Engine().AnalysisRunning());
        EXPECT_TRUE(Enabled(panel, IDC_ANALYSE) && Enabled(panel, IDC_SYNC));
        ASSERT_TRUE(WaitIdle(panel));
        host->view->RemoveItem(panel);
        EXPECT_EQ(ReadFileText(Path("one/a.txt")), "a");
        EXPECT_FALSE(PathExists(Path("one/b.txt")));
        EXPECT_EQ(ReadFileText(Path("two/b.txt")), "b");
        EXPECT_FALSE(PathExists(Path("two/a.txt")));
    }
}

// A hole of a sparse file reaches the panel in one message of its length: 3 GiB, beyond 32 bits,
// counted whole (the hole is skipped in the copy, so this costs next to nothing).
TEST_F(SyncItemRunTest, ASparseFileWithAThreeGigabyteHoleIsCountedWhole) {
    constexpr off_t kHole = off_t{3} << 30;
    BuildTree(Path("src"), {});
    const int fd = open(Path("src/sparse.bin").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string data(4096, 'd');
    ASSERT_EQ(pwrite(fd, data.data(), data.size(), kHole), static_cast<ssize_t>(data.size()));
    close(fd);
    CSyncItem* panel = host->Open(MakeTask("稀疏", Path("src"), Path("dst")));
    Click(panel, IDC_SYNC);
    ASSERT_TRUE(WaitIdle(panel));
    EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), "3072MB");
    EXPECT_EQ(Text(panel, IDC_DONE_BYTES), "3072MB");
    // The hole is 99.9998% of it, and the data after it less than the hundredth that moves the bar.
    EXPECT_EQ(Control<QProgressBar>(panel, IDC_PROGRESS)->value(), 99);
    struct stat copied {};
    ASSERT_EQ(stat(Path("dst/sparse.bin").c_str(), &copied), 0);
    EXPECT_EQ(copied.st_size, kHole + 4096);
    EXPECT_LT(copied.st_blocks * 512, kHole) << "the copy keeps the hole";
}
