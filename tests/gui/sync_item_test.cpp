// The task panel without running its engine: the form and its controls, the layout rules, the
// direction, the figures of the engine's messages, the one progress mark of all panels, and the
// task's deletion and saving (at once for what the user confirms, and when the panel goes).

#include "gui/tasks/sync_item.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTimeEdit>
#include <QUrl>
#include <tuple>
#include <utility>

#include "gui/tasks/task_dialog.h"
#include "gui/tasks/task_texts.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/picture.h"
#include "platform/ole_date.h"
#include "tests/gui/panel_test_support.h"

namespace {

using ::testing::HasSubstr;

// Stands in for the file manager: keeps the file URLs the program asks to open.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Filled by Open during a test. Whoever reads it after several triggers has to clear it in
    // between, since nothing here empties it.
    std::vector<QUrl> opened;
public slots:
    // QDesktopServices finds this handler by its name at run time, so it has to stay a slot taking
    // one QUrl, and its name has to match the string given to setUrlHandler.
    void Open(const QUrl& url) { opened.push_back(url); }
};

class SyncItemTest : public PanelTest {
protected:
    CSyncItem* OpenPanel(const std::string& name = "备份") {
        return host->Open(MakeTask(name, Path("a"), Path("b")));
    }
    // The task's row and its Active value as a second connection to the database file reads
    // them.
    static std::pair<SyncTask, int> StoredRow(int id) {
        // A fresh connection for each call, so a change that the program holds only in memory, or
        // has not committed, does not count as stored.
        CADOControl reader;
        SyncTask stored;
        // Neither 0 nor 1, so a load that fails cannot pass for a stored Active value.
        int active = -1;
        EXPECT_TRUE(reader.TestDatabase(TaskConnectionString(TaskDatabasePath())));
        EXPECT_TRUE(LoadTask(id, stored, active, &reader)) << id;
        return {stored, active};
    }
};

// What the engine's messages do, without an engine: an analysis with that byte total has
// finished, and chunks of that many bytes were copied.
LRESULT AnalysisDone(CSyncItem* panel, uint64_t total) {
    // The message carries the address of this function's own parameter. That holds only because
    // WindowProc is called directly and returns first; a posted message would find the pointer
    // dangling.
    return panel->WindowProc(WM_ANALYSIS_DONE, reinterpret_cast<WPARAM>(&total), 0);
}
LRESULT Chunk(CSyncItem* panel, uint64_t bytes) {
    // Here the byte count itself travels in WPARAM, not a pointer to it, so chunks above 2^32
    // arrive whole only where WPARAM has 64 bits.
    return panel->WindowProc(WM_COPY_PROGRESS, bytes, 0);
}
int Bar(CSyncItem* panel) {
    return Control<QProgressBar>(panel, IDC_PROGRESS)->value();
}

// Makes the program-wide progress mark 0: a panel with nothing planned moves its bar on every
// chunk, to its own count, here 0.
void ResetProgressMark(CSyncItem* panel) {
    // The order matters: the total of 0 must be in place before the chunk, because only a panel
    // with nothing planned moves the mark for a chunk of 0 bytes. It leaves the panel with a total
    // of 0, so callers send their real total afterwards.
    AnalysisDone(panel, 0);
    Chunk(panel, 0);
    // The mark is static and outlives panels and tests, so its start value is checked, not
    // assumed. A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_EQ(CSyncItem::ProgressMark(), 0u);
}

}  // namespace

TEST_F(SyncItemTest, TheFormHasItsControlsAtTheirDialogUnitPositions) {
    CSyncItem* panel = OpenPanel();
    // The expected pixels are computed from the dialog font at run time, so the positions below
    // are given in dialog units and do not depend on the metrics of one machine's font.
    DialogUnits units(DialogFont(SYNC_ITEM_POINT_SIZE));
    EXPECT_EQ(panel->DesignSize(), QSize(units.X(529), units.Y(212)));
    EXPECT_EQ(panel->objectName(), "130");
    struct Case {
        int id;
        const char* text;
        QRect dlu;
    };
    const Case cases[] = {
        {IDC_CONFIGURE, "配置", {445, 5, 35, 14}},       {IDC_DELETE, "删除", {487, 5, 35, 14}},
        {IDC_ANALYSE, "分析", {7, 106, 45, 15}},         {IDC_SYNC, "同步", {54, 106, 45, 15}},
        {IDC_SHOW_INFO, "显示信息", {103, 108, 43, 10}},
    };
    for (const Case& c : cases) {
        auto* button = Control<QAbstractButton>(panel, c.id);
        ASSERT_NE(button, nullptr) << c.id;
        EXPECT_EQ(button->text().toStdString(), c.text);
        EXPECT_EQ(button->geometry(), units.ToPixels(c.dlu)) << c.id;
        EXPECT_TRUE(button->isEnabled()) << c.id;
    }
    EXPECT_EQ(Text(panel, IDC_DONE_BYTES), "0");
    EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), "0");
    EXPECT_EQ(Text(panel, IDC_RATE), "");
    EXPECT_EQ(Control(panel, IDC_RATE)->geometry(), units.ToPixels({150, 110, 55, 8}));
    EXPECT_EQ(Control(panel, IDC_FOLDER1)->geometry(), units.ToPixels({38, 6, 139, 12}));
    auto* bar = Control<QProgressBar>(panel, IDC_PROGRESS);
    EXPECT_EQ(bar->minimum(), 0);
    EXPECT_EQ(bar->maximum(), 100);
    EXPECT_EQ(bar->value(), 0);
    // The arrow takes its bitmap's size; the radio buttons stay clickable over their group box.
    EXPECT_EQ(Control(panel, IDC_DIRECTION)->size(), QSize(58, 20));
    auto* radio = Control<QRadioButton>(panel, IDC_TARGET_FOLDER1);
    // childAt gives the topmost child at that point. If the group box were stacked above the radio
    // button, it would be returned instead and would take the clicks.
    EXPECT_EQ(panel->Form()->childAt(radio->geometry().center()), radio);
    // The two log windows fill their frames.
    for (int frame : {IDC_DIFF_LOG, IDC_SYNC_LOG}) {
        auto* log = LogWidget(panel, frame);
        ASSERT_NE(log, nullptr) << frame;
        EXPECT_EQ(log->parentWidget(), Control(panel, frame));
    }
}

TEST_F(SyncItemTest, ApplyingATaskShowsItsFoldersDirectionAndNameOnTheTab) {
    CSyncItem* panel = OpenPanel();
    SyncTask edited = panel->Task();
    edited.TaskName = "照片";
    edited.Folder1 = "/媒体/照片";
    edited.Folder2 = "/备份/照片";
    edited.syncmode = MODE_2_TO_1;
    // Sent directly, so the local task outlives the call. The result 1 is the panel's answer that
    // it took the task.
    EXPECT_EQ(panel->WindowProc(WM_TASK_APPLY, reinterpret_cast<WPARAM>(&edited), 0), 1);
    EXPECT_EQ(Control<QLineEdit>(panel, IDC_FOLDER1)->text().toStdString(), "/媒体/照片");
    EXPECT_EQ(Control<QLineEdit>(panel, IDC_FOLDER2)->text().toStdString(), "/备份/照片");
    EXPECT_TRUE(Control<QRadioButton>(panel, IDC_TARGET_FOLDER1)->isChecked());
    EXPECT_EQ(Control<CPicture>(panel, IDC_DIRECTION)->State(), 1u);
    EXPECT_EQ(host->view->ItemName(panel).toStdString(), "照片");
    EXPECT_EQ(panel->Flags().taskChanged, 1);
    // The streams keep the names they were opened with.
    EXPECT_EQ(panel->DiffLogName(), "备份_" + std::to_string(panel->Task().id) + "DIFF");
}

TEST_F(SyncItemTest, ConfigureOpensTheTaskDialogWhoseOkAppliesTheChangedTask) {
    CSyncItem* panel = OpenPanel("备份");
    const std::string diffLogName = panel->DiffLogName();
    // The click runs the dialog, and the second function works on it while it is open. When
    // WhileModal is over, OK has been pressed and the panel's task can be checked.
    WhileModal([&] { Click(panel, IDC_CONFIGURE); },
               [&](QWidget* modal) {
                   ASSERT_NE(qobject_cast<CTaskDialog*>(modal), nullptr);
                   EXPECT_EQ(modal->windowTitle().toStdString(), "配置同步任务");
                   auto* name = FindControl<QLineEdit>(modal, "1016");
                   ASSERT_NE(name, nullptr);
                   EXPECT_EQ(name->text().toStdString(), "备份");
                   name->setText("改名");
                   // Controls are found by object name, which is their numeric id as text; "1" is
                   // the OK button, the same one that IDOK names in the test of all fields.
                   QTest::mouseClick(FindControl<QPushButton>(modal, "1"), Qt::LeftButton);
               });
    EXPECT_EQ(panel->Task().TaskName, "改名");
    EXPECT_EQ(panel->Task().Folder1, Path("a"));
    EXPECT_EQ(host->view->ItemName(panel).toStdString(), "改名");
    EXPECT_EQ(panel->Flags().taskChanged, 1);
    // The name is compared with the one taken before the dialog: renaming the task must not rename
    // a stream that is already open.
    EXPECT_EQ(panel->DiffLogName(), diffLogName);
}

TEST_F(SyncItemTest, LogStreamsAreNamedAfterTheTaskAndItsIdAndWriteTheirFiles) {
    SyncTask task;
    task.id = 1;
    task.TaskName = "测试任务";
    CSyncItem* panel = host->Open(task);
    EXPECT_EQ(panel->DiffLogName(), "测试任务_1DIFF");
    EXPECT_EQ(panel->SyncLogName(), "测试任务_1SYNC");
    // The files end in lower-case diff and sync while the stream names end in upper case, so on a
    // case-sensitive file system the path cannot be had by adding ".log" to the stream name.
    EXPECT_TRUE(PathExists(DataFolder() + "/log/测试任务_1diff.log"));
    EXPECT_TRUE(PathExists(DataFolder() + "/log/测试任务_1sync.log"));
}

TEST_F(SyncItemTest, TheDirectionRadiosChangeTheModeAndTheArrow) {
    CSyncItem* panel = OpenPanel();
    auto* arrow = Control<CPicture>(panel, IDC_DIRECTION);
    EXPECT_TRUE(Control<QRadioButton>(panel, IDC_TARGET_FOLDER2)->isChecked());
    EXPECT_EQ(arrow->State(), 0u);
    // The radio names the target: folder 1 as target means copying from 2 to 1, picture state 1.
    // Folder 2 as target is mode 1 to 2, state 0, which is also how the panel starts.
    Click(panel, IDC_TARGET_FOLDER1);
    EXPECT_EQ(panel->Task().syncmode, MODE_2_TO_1);
    EXPECT_EQ(arrow->State(), 1u);
    EXPECT_FALSE(Control<QRadioButton>(panel, IDC_TARGET_FOLDER2)->isChecked());
    Click(panel, IDC_TARGET_FOLDER2);
    EXPECT_EQ(panel->Task().syncmode, MODE_1_TO_2);
    EXPECT_EQ(arrow->State(), 0u);
}

TEST_F(SyncItemTest, ADirectionClickedIsStoredAtOnceAsAnOpenTask) {
    CSyncItem* panel = OpenPanel();
    const int id = panel->Task().id;
    // Folder 1 comes first because a new panel already points at folder 2; in this order each of
    // the two clicks changes the mode and so has something to store.
    for (auto [radio, mode] :
         {std::pair{IDC_TARGET_FOLDER1, MODE_2_TO_1}, std::pair{IDC_TARGET_FOLDER2, MODE_1_TO_2}}) {
        Click(panel, radio);
        auto [stored, active] = StoredRow(id);
        EXPECT_EQ(stored.syncmode, mode) << radio;
        // Active is 1 while the panel is open. The same task gets 0 when its panel is removed
        // without having been told to stay open.
        EXPECT_EQ(active, 1) << radio;
    }
    // A failed save would have shown a message box.
    EXPECT_TRUE(boxes.shown.empty());
}

TEST_F(SyncItemTest, TheDialogsOkStoresEveryFieldAtOnce) {
    CSyncItem* panel = OpenPanel("备份");
    const int id = panel->Task().id;
    WhileModal(
        [&] { Click(panel, IDC_CONFIGURE); },
        [&](QWidget* modal) {
            auto text = [&](int control, const std::string& value) {
                FindControl<QLineEdit>(modal, std::to_string(control).c_str())
                    ->setText(QString::fromStdString(value));
            };
            auto click = [&](int control) {
                QTest::mouseClick(
                    FindControl<QAbstractButton>(modal, std::to_string(control).c_str()),
                    Qt::LeftButton);
            };
            text(IDC_TASK_NAME, "照片");
            text(IDC_TASK_FOLDER_1, Path("c"));
            text(IDC_TASK_FOLDER_2, Path("d"));
            text(IDC_TASK_FOLDER_FILTER, "缓存");
            text(IDC_TASK_FILE_FILTER, "*.tmp|*.bak");
            // The order counts: both folders are typed and the direction 2 to 1 is chosen before
            // the versions box is ticked, because the folder proposed for the versions depends on
            // them.
            for (int control : {IDC_TASK_MODE_2_TO_1, IDC_TASK_CMP_SIZE, IDC_TASK_CMP_ATTRIBUTES,
                                IDC_TASK_DELETE_SURPLUS, IDC_TASK_TIMER_INTERVAL,
                                IDC_TASK_TIMER_SHOW, IDC_TASK_KEEP_VERSIONS}) {
                click(control);
            }
            FindControl<QSpinBox>(modal, "1034")->setValue(7);
            FindControl<QComboBox>(modal, "1015")->setCurrentIndex(4);
            FindControl<QTimeEdit>(modal, "1025")->setTime(QTime(9, 5, 7));
            click(IDOK);
        });
    const SyncTask& shown = panel->Task();
    // Stops here if the dialog did not apply its fields, since each comparison with the stored row
    // would then fail for the same reason.
    ASSERT_EQ(shown.TaskName, "照片");
    auto [stored, active] = StoredRow(id);
    EXPECT_EQ(active, 1);
    EXPECT_EQ(stored.TaskName, "照片");
    EXPECT_EQ(stored.Folder1, Path("c"));
    EXPECT_EQ(stored.Folder2, Path("d"));
    EXPECT_EQ(stored.folderfilter, "缓存");
    EXPECT_EQ(stored.filefilter, "*.tmp|*.bak");
    EXPECT_EQ(stored.syncmode, MODE_2_TO_1);
    // The clicks toggle what the task began with: the size box was clicked and its option is now
    // absent, while the write time was not touched and is still set.
    EXPECT_EQ(stored.syncoption, CMP_WRITE_TIME | CMP_ATTRIBUTES | OPT_DELETE_SURPLUS);
    // Entry 4 of the thread box is expected back as the number 4, so inserting an entry before it
    // would change what is stored.
    EXPECT_EQ(stored.threadcount, 4);
    EXPECT_EQ(stored.timertype, TIMER_INTERVAL);
    EXPECT_EQ(stored.timershow, 1);
    EXPECT_EQ(stored.timerdate, shown.timerdate);
    // Ticked with the direction 2 -> 1: the versions folder proposed in folder 1, the target.
    EXPECT_EQ(stored.versionsFolder, Path("c") + "/.twinfold-versions");
    EXPECT_EQ(stored.keepVersions, 7);
    OleDateParts parts;
    // An OLE date keeps the time of day as a fraction of a day: 9:05:07 is 32707 of 86400 seconds,
    // about 0.3786. It is taken apart into whole numbers here because such a fraction is awkward
    // to compare with a literal.
    ASSERT_TRUE(OleDateToParts(stored.timerdate, parts));
    EXPECT_EQ(std::tuple(parts.hour, parts.minute, parts.second), std::tuple(9, 5, 7));
}

TEST_F(SyncItemTest, TheShowInfoBoxAndTaskRunSetTheDetailsFlag) {
    CSyncItem* panel = OpenPanel();
    auto* box = Control<QCheckBox>(panel, IDC_SHOW_INFO);
    Click(panel, IDC_SHOW_INFO);
    EXPECT_EQ(panel->Flags().showInfo, 1);
    Click(panel, IDC_SHOW_INFO);
    EXPECT_EQ(panel->Flags().showInfo, 0);
    // The first parameter of WM_TASK_RUN carries the details flag: 1 ticks the box, 0 clears it.
    PostWindowMessage(panel, WM_TASK_RUN, 1, 0);
    EXPECT_EQ(panel->Flags().showInfo, 0);  // posted: not yet
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->Flags().showInfo == 1; }));
    EXPECT_TRUE(box->isChecked());
    // The message also starts a run, so the panel has to come to rest before the next one is
    // posted, and again before the test ends.
    ASSERT_TRUE(WaitIdle(panel));
    PostWindowMessage(panel, WM_TASK_RUN, 0, 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !box->isChecked(); }));
    EXPECT_EQ(panel->Flags().showInfo, 0);
    ASSERT_TRUE(WaitIdle(panel));
}

TEST_F(SyncItemTest, ByteCountsFollowFormatSize) {
    CSyncItem* panel = OpenPanel();
    // A unit is left only above 1024 of it, not at 1024: 1024 bytes stay "1024B", and 1025 become
    // "1KB" with the rest cut off. MB is the largest unit, so 5 GiB read "5120MB".
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0B"},           {1024, "1024B"},  {1025, "1KB"},
        {1048576, "1024KB"}, {1048577, "1MB"}, {5ull << 30, "5120MB"},
    };
    for (const auto& [total, shown] : cases) {
        EXPECT_EQ(AnalysisDone(panel, total), 1);
        EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), shown) << total;
    }
    panel->ResetProgress();  // a finished analysis waits: its figures stay
    EXPECT_EQ(Text(panel, IDC_TOTAL_BYTES), "5120MB");
    // The done count starts at 0 after the analysis, so this one chunk of 1025 bytes is the whole
    // figure.
    Chunk(panel, 1025);
    EXPECT_EQ(Text(panel, IDC_DONE_BYTES), "1KB");
}

TEST_F(SyncItemTest, TheProgressBarMovesByHundredthsAndStaysAtZeroWithoutATotal) {
    CSyncItem* panel = OpenPanel();
    ResetProgressMark(panel);
    EXPECT_EQ(Bar(panel), 0);
    Chunk(panel, 4096);
    EXPECT_EQ(Bar(panel), 0);  // nothing planned: the position is 0

    CSyncItem* other = OpenPanel("其他");
    // Needed again: the chunk above left the shared mark at 4096. This panel's count of 9 would
    // lie below it, and the unsigned difference would move the bar at once.
    ResetProgressMark(other);
    AnalysisDone(other, 1000);  // 10 bytes per percent
    Chunk(other, 9);
    EXPECT_EQ(Bar(other), 0);  // less than a hundredth since the mark
    // The count is now 10, and 10 - 0 reaches the step of 1000 / 100 = 10 bytes, so the bar goes
    // to 1 and the mark to 10.
    Chunk(other, 1);
    EXPECT_EQ(Bar(other), 1);
    EXPECT_EQ(CSyncItem::ProgressMark(), 10u);
    Chunk(other, 1500);
    EXPECT_EQ(Bar(other), 100);                     // more than planned: a full bar
    EXPECT_EQ(Text(other, IDC_DONE_BYTES), "1KB");  // 1510 bytes
}

// One message can carry gigabytes (a sparse file's hole): the counts, the bar's step and its
// position stay right for chunks and totals beyond 2^31 and 2^32 bytes.
TEST_F(SyncItemTest, FiguresBeyondThirtyTwoBitsStayRight) {
    constexpr uint64_t GiB = uint64_t{1} << 30;
    struct Case {
        uint64_t total;
        std::vector<uint64_t> chunks;
        const char* done;
        int bar;
    };
    // The bar is count * 100 / total, rounded down: 5 of 6 GiB give 83. In the third case the last
    // 4096 bytes are far below a step of about 31 MiB, so the bar stays at 99 although all is
    // copied. In the last, 5 GiB are below the step of 10.24 GiB, then 25 GiB give 2; cut to 32
    // bits, 25 GiB would be 1 GiB and the bar would not move.
    const Case cases[] = {
        {4 * GiB, {3 * GiB}, "3072MB", 75},               // a chunk above 2^31
        {6 * GiB, {5 * GiB}, "5120MB", 83},               // above 2^32
        {3 * GiB + 4096, {3 * GiB, 4096}, "3072MB", 99},  // a hole, then less than a hundredth
        {4 * GiB, {3 * GiB, 3 * GiB}, "6144MB", 100},     // more than planned
        {1024 * GiB, {5 * GiB}, "5120MB", 0},             // less than a hundredth of 1 TiB
        {1024 * GiB, {5 * GiB, 20 * GiB}, "25600MB", 2},  // a step above 2^32 bytes
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        CSyncItem* panel = OpenPanel("大文件" + std::to_string(++n));
        // The panels of earlier cases left their counts in the shared mark, so each case starts it
        // from 0 again, and only then sends its total.
        ResetProgressMark(panel);
        AnalysisDone(panel, c.total);
        for (uint64_t chunk : c.chunks) Chunk(panel, chunk);
        EXPECT_EQ(Text(panel, IDC_DONE_BYTES), c.done);
        EXPECT_EQ(Bar(panel), c.bar);
    }
}

TEST_F(SyncItemTest, TwoPanelsCompareTheirCountsWithTheOneProgramWideMark) {
    CSyncItem* first = OpenPanel("一");
    CSyncItem* second = OpenPanel("二");
    ResetProgressMark(first);
    AnalysisDone(first, 100);    // 1 byte per percent
    AnalysisDone(second, 1000);  // 10 bytes per percent
    // The step is 1 byte, so the bar moves to 50 and the mark becomes 50 for both panels.
    Chunk(first, 50);
    EXPECT_EQ(Bar(first), 50);
    Chunk(second, 55);  // 5 bytes past the mark that the first panel set: not moved
    EXPECT_EQ(Bar(second), 0);
    // The second panel's count is 60, which is 10 past the mark of 50 and so a full step: 60 of
    // 1000 is 6 percent, and the mark becomes 60.
    Chunk(second, 5);
    EXPECT_EQ(Bar(second), 6);
    Chunk(first, 5);  // 55 is below the mark 60: the unsigned difference is large
    EXPECT_EQ(Bar(first), 55);
    // The mark follows the panel that moved last, so it can go down, here from 60 to 55.
    EXPECT_EQ(CSyncItem::ProgressMark(), 55u);
}

TEST_F(SyncItemTest, TheRateIsTheAverageSinceTheStartOnceTheClockHasMoved) {
    CSyncItem* panel = OpenPanel();
    uint64_t now = 0;
    // The panel reads its time, in milliseconds, from this local variable, so the test sets the
    // clock by assignment and never has to sleep.
    panel->SetTickSource([&] { return now; });
    AnalysisDone(panel, 8 << 20);
    Chunk(panel, 1 << 20);  // the clock is still at the start: measured from here on
    EXPECT_EQ(Text(panel, IDC_RATE), "");
    now = 500;
    Chunk(panel, 1 << 20);
    // Bytes copied while the clock stood at the start are left out of the rate: 1 MB in 0.5 s
    // gives 2.00, where counting both chunks would give 4.00.
    EXPECT_EQ(Text(panel, IDC_RATE), "2.00MB/秒");
    now = 1500;
    Chunk(panel, 1 << 20);
    // An average since the start, not the speed of the last chunk: 2 MB in 1.5 s are 1.33, where
    // the last chunk alone ran at 1.00. The byte count below still includes the first chunk.
    EXPECT_EQ(Text(panel, IDC_RATE), "1.33MB/秒");
    EXPECT_EQ(Text(panel, IDC_DONE_BYTES), "3MB");
}

TEST_F(SyncItemTest, TheRateLabelHoldsTheRatesOfFastDisks) {
    // 1000 MB/s and more: a fast disk, or the holes of a sparse file, which copy at once.
    struct Case {
        double megabytes;  // in one second
        const char* shown;
    };
    const Case cases[] = {
        {1242.42, "1242.42MB/秒"},
        {99999.99, "99999.99MB/秒"},
    };
    for (const Case& c : cases) {
        CSyncItem* panel = OpenPanel();
        uint64_t now = 0;
        panel->SetTickSource([&] { return now; });
        AnalysisDone(panel, 1ull << 50);
        // An empty chunk at time 0 sets the starting point, so the whole next chunk falls into the
        // one second measured.
        Chunk(panel, 0);
        now = 1000;
        // The cast drops the fraction of a byte: 1242.42 MB are 1302771793.92 bytes. The added 1
        // keeps the count from falling just below the rate that is expected.
        Chunk(panel, static_cast<uint64_t>(c.megabytes * 1048576 + 1));
        auto* rate = Control<QLabel>(panel, IDC_RATE);
        // The width check below means something only for the full text, so a wrong text ends the
        // test here.
        ASSERT_EQ(rate->text().toStdString(), c.shown);
        EXPECT_LE(rate->fontMetrics().horizontalAdvance(rate->text()), rate->contentsRect().width())
            << c.shown;
        // Beside the byte counts, not over them.
        EXPECT_LT(rate->geometry().right(), Control(panel, IDC_DONE_BYTES)->geometry().left());
        EXPECT_GT(rate->geometry().left(), Control(panel, IDC_SHOW_INFO)->geometry().right());
    }
}

TEST_F(SyncItemTest, ALargePanelStretchesTheLogsAndTheBarASmallOneScrolls) {
    CSyncItem* panel = OpenPanel();
    const QSize design = panel->DesignSize();
    auto* diff = Control(panel, IDC_DIFF_LOG);
    auto* sync = Control(panel, IDC_SYNC_LOG);
    auto* bar = Control(panel, IDC_PROGRESS);
    host->view->resize(design.width() + 202, design.height() + 124);
    // The new size reaches the panel through the event loop, so the test waits for it and then
    // lets pending events run before it reads any geometry.
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->width() >= design.width() + 200; }));
    QCoreApplication::processEvents();
    const int width = panel->width();
    EXPECT_EQ(diff->width(), width - 20);
    EXPECT_EQ(sync->width(), width - 20);
    // The widgets compared have different parents, so their own coordinates do not match; global
    // ones do.
    auto bottom = [](QWidget* w) { return w->mapToGlobal(QPoint(0, w->height())).y(); };
    auto right = [](QWidget* w) { return w->mapToGlobal(QPoint(w->width(), 0)).x(); };
    EXPECT_EQ(bottom(sync), bottom(panel));
    EXPECT_EQ(right(bar), right(panel) - 10);
    EXPECT_EQ(LogWidget(panel, IDC_SYNC_LOG)->size(), sync->size());
    EXPECT_FALSE(panel->horizontalScrollBar()->isVisible());

    // Smaller than the form: scroll bars, and nothing is rearranged.
    const QSize stretched = sync->size();
    host->view->resize(design.width() / 2, design.height() / 2);
    ASSERT_TRUE(QTest::qWaitFor([&] { return panel->horizontalScrollBar()->isVisible(); }));
    EXPECT_TRUE(panel->verticalScrollBar()->isVisible());
    EXPECT_EQ(sync->size(), stretched);
    EXPECT_GE(panel->Form()->width(), design.width());
}

TEST_F(SyncItemTest, DeleteAsksAndNoKeepsEverything) {
    CSyncItem* panel = OpenPanel("备份");
    const int id = panel->Task().id;
    // The answer has to be queued before the click, since the box is answered without a user.
    boxes.answers = {IDNO};
    Click(panel, IDC_DELETE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.shown.empty(); }));
    EXPECT_EQ(boxes.shown[0].text, "你确定要删除同步任务 \"备份\" 吗?");
    EXPECT_EQ(boxes.shown[0].caption, "Twinfold");
    EXPECT_EQ(boxes.shown[0].type, MB_YESNO | MB_ICONQUESTION);
    // Gives a deletion that was only queued the chance to run, so the checks below do not pass
    // merely because they come too early.
    QCoreApplication::processEvents();
    EXPECT_EQ(host->view->ItemCount(), 1);
    EXPECT_EQ(host->Count(WM_TASK_DELETED), 0u);
    SyncTask stored;
    int active = 0;
    EXPECT_TRUE(LoadTask(id, stored, active));
}

TEST_F(SyncItemTest, DeleteYesRemovesTheRowAndThePanelWhichDoesNotSaveItself) {
    CSyncItem* panel = OpenPanel("备份");
    const int id = panel->Task().id;
    // A QPointer becomes null when its object is destroyed. Waiting for that puts the checks below
    // after the panel's own clean-up, where a row inserted again would show.
    QPointer<CSyncItem> watched(panel);
    boxes.answers = {IDYES};
    Click(panel, IDC_DELETE);
    ASSERT_TRUE(QTest::qWaitFor([&] { return watched.isNull(); }));
    ASSERT_EQ(host->messages.size(), 2u);
    // The order is part of what the host relies on here: the deletion is reported first, while the
    // panel is still going, and the closing second.
    EXPECT_EQ(host->messages[0].message, WM_TASK_DELETED);
    EXPECT_EQ(host->messages[0].id, id);
    EXPECT_EQ(host->messages[1].message, WM_TASK_CLOSED);
    EXPECT_EQ(host->view->ItemCount(), 0);
    SyncTask stored;
    int active = 0;
    EXPECT_FALSE(LoadTask(id, stored, active));
    EXPECT_EQ(boxes.shown.size(), 1u);  // no failure message either
}

TEST_F(SyncItemTest, ADeletedTaskWithoutARowIsNotInsertedWhenItsPanelGoes) {
    SyncTask task;  // id 0: its insert failed
    task.TaskName = "无行任务";
    CSyncItem* panel = host->Open(task);
    // Without a row there is nothing to delete, but the panel still has to note the deletion: a
    // task with id 0 is otherwise inserted when its panel goes.
    boxes.answers = {IDYES};
    panel->DeleteTask();
    int rows = 0;
    LoadAllTasks([&](const SyncTask& row, int) {
        rows += row.TaskName == "无行任务";
        return true;
    });
    EXPECT_EQ(rows, 0);
}

TEST_F(SyncItemTest, DeleteAndSaveFailuresAreTold) {
    CSyncItem* panel = OpenPanel();
    // Without a database both the deletion and the later save fail, which brings up their two
    // messages. The pointer is put back at the end because it is shared by the whole program.
    g_pDatabase = nullptr;
    boxes.answers = {IDYES};
    panel->DeleteTask();
    ASSERT_EQ(boxes.shown.size(), 2u);
    // Box 0 is the question whether to delete; the failure follows it as box 1.
    EXPECT_EQ(boxes.shown[1].text, "删除失败!");
    EXPECT_EQ(boxes.shown[1].type, MB_OK | MB_ICONERROR);
    EXPECT_EQ(host->view->ItemCount(), 1);
    // A deletion that failed must leave the panel as it was, still there and still saving its task
    // when it goes, so this removal has to produce a third box.
    host->view->RemoveItem(panel);
    ASSERT_EQ(boxes.shown.size(), 3u);
    EXPECT_EQ(boxes.shown[2].text, "保存任务配置失败!");
    EXPECT_EQ(boxes.shown[2].type, MB_OK | MB_ICONERROR);
    g_pDatabase = &database;
}

TEST_F(SyncItemTest, APanelSavesItsTaskWhenItGoesWithActiveAsItWasToldAndReportsItClosed) {
    struct Case {
        bool keepOpen;
        int active;
    };
    for (const Case& c : {Case{false, 0}, Case{true, 1}}) {
        CSyncItem* panel = OpenPanel();
        const int id = panel->Task().id;
        // Task() gives access to the panel's own task, so this assignment goes past the radio
        // buttons, whose clicks would store the mode at once.
        panel->Task().syncmode = MODE_2_TO_1;  // a change not stored before the panel goes
        if (c.keepOpen) panel->WindowProc(WM_TASK_KEEPOPEN, 1, 0);
        // Drops what the host received before, so the one message expected below comes from the
        // removal.
        host->messages.clear();
        host->view->RemoveItem(panel);
        ASSERT_EQ(host->messages.size(), 1u);
        EXPECT_EQ(host->messages[0].message, WM_TASK_CLOSED);
        EXPECT_EQ(host->messages[0].id, id);
        EXPECT_EQ(host->closedNames.back(), "备份");
        SyncTask stored;
        int active = -1;
        ASSERT_TRUE(LoadTask(id, stored, active));
        EXPECT_EQ(active, c.active);
        EXPECT_EQ(stored.syncmode, MODE_2_TO_1);
    }
}

TEST_F(SyncItemTest, ATaskWithoutIdIsInsertedWhenItsPanelGoes) {
    SyncTask task;
    // The quotes in the name check that it reaches the row unchanged; a single quote would end a
    // string literal in SQL text put together without escaping.
    task.TaskName = "新任务 'quoted'";
    task.Folder1 = Path("a");
    task.Folder2 = Path("b");
    task.syncoption = NEW_TASK_SYNCOPTION;
    CSyncItem* panel = host->Open(task);
    Click(panel, IDC_TARGET_FOLDER1);  // stored only when the panel goes: one row, not two
    host->view->DestroyPages();        // as the program ends: kept open
    std::vector<std::pair<SyncTask, int>> rows;
    LoadAllTasks([&](const SyncTask& row, int active) {
        // The id is given by the database and not known here, so the row is found by its name. All
        // matches are collected, because a second insert would show only as a second row.
        if (row.TaskName == task.TaskName) rows.emplace_back(row, active);
        return true;
    });
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_GT(rows[0].first.id, 0);
    EXPECT_EQ(rows[0].first.Folder1, task.Folder1);
    EXPECT_EQ(rows[0].first.syncmode, MODE_2_TO_1);
    // Removing a single panel stores 0 unless it was told to stay open; destroying all pages at
    // the end of the program stores 1, so the task counts as open.
    EXPECT_EQ(rows[0].second, 1);
    EXPECT_TRUE(boxes.shown.empty());
}

// The context menu's "打开版本文件夹": off while the task keeps no versions; the folder itself in
// the file manager once it exists; before that, a word on why there is nothing to show.
TEST_F(SyncItemTest, OpenVersionsFolderOpensTheTasksVersionsFolderInTheFileManager) {
    UrlRecorder fileManager;
    // The handler is set for the whole program and points to a local object, so it has to be unset
    // before this test returns.
    QDesktopServices::setUrlHandler("file", &fileManager, "Open");
    // Makes the versions folder of the second case exist, with one version in it; the folder of
    // the third case is never created.
    BuildTree(Path("b/.twinfold-versions/2024-01-02_030405"), {File("x.txt", "old")});
    struct Case {
        const char* name;
        std::string folder;
        bool enabled;
        bool opened;
    };
    const Case cases[] = {
        {"no versions", "", false, false},
        {"an existing folder", Path("b/.twinfold-versions"), true, true},
        {"named, not made yet", Path("b/new versions"), true, false},
    };
    CSyncItem* panel = OpenPanel();
    QAction* action = panel->OpenVersionsAction();
    ASSERT_NE(action, nullptr);
    EXPECT_EQ(action->text().toStdString(), "打开版本文件夹");
    EXPECT_EQ(action->objectName().toStdString(), std::to_string(IDC_OPEN_VERSIONS));
    // Both checks belong together: with ActionsContextMenu Qt builds the menu from the widget's
    // own actions, so an action not added to the form would not appear.
    EXPECT_TRUE(panel->Form()->actions().contains(action));
    EXPECT_EQ(panel->Form()->contextMenuPolicy(), Qt::ActionsContextMenu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fileManager.opened.clear();
        boxes.shown.clear();
        // A copy of the panel's task with only the folder changed, sent as the dialog's result
        // would be, so that the action's state has to follow an applied task.
        SyncTask task = panel->Task();
        task.versionsFolder = c.folder;
        panel->WindowProc(WM_TASK_APPLY, reinterpret_cast<WPARAM>(&task), 0);
        EXPECT_EQ(action->isEnabled(), c.enabled);
        // Triggering a disabled QAction does nothing, so there is nothing further to check for
        // this case.
        if (!c.enabled) continue;
        action->trigger();
        if (c.opened) {
            EXPECT_TRUE(boxes.shown.empty());
            ASSERT_EQ(fileManager.opened.size(), 1u);
            EXPECT_EQ(fileManager.opened[0], QUrl::fromLocalFile(QString::fromStdString(c.folder)));
        } else {
            EXPECT_TRUE(fileManager.opened.empty());
            ASSERT_EQ(boxes.shown.size(), 1u);
            // The message has to name the folder and say that it does not exist yet; only these
            // two parts are fixed, the rest of the wording is free.
            EXPECT_THAT(boxes.shown[0].text, HasSubstr(c.folder));
            EXPECT_THAT(boxes.shown[0].text, HasSubstr("还不存在"));
        }
    }
    QDesktopServices::unsetUrlHandler("file");
}

#include "sync_item_test.moc"
