// The scheduler in the main frame: a closed task that falls due is opened, checked in the task
// menu and started with its detail setting, and not started again within its minute; on the
// system's clock, an interval task of a few seconds synchronises a tree by itself.

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QTest>
#include <ctime>

#include "gui/tasks/child_view.h"
#include "gui/tasks/sync_item.h"
#include "store/task_table.h"
#include "tasks/scheduler.h"
#include "tasks/task_store.h"
#include "tests/app/app_test_support.h"
#include "tests/support/tree_fixture.h"

namespace {

class FixedClock : public TaskClock {
public:
    int64_t Now() const override { return now; }
    int64_t now = 0;
};

// Today's local time of day, in seconds since 1970.
int64_t TodayAt(int hour, int minute, int second) {
    time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

class SchedulerFrameTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        BuildTree(temp_.Path("src"),
                  {File("a.txt", "alpha").Mtime(1700000000),
                   File("docs/b.txt", "beta").Mtime(1700000100), Folder("empty")});
    }

    // A stored timed task from src to dst, closed; its id.
    int32_t StoreClosedTask(int32_t timertype, double timerdate, int32_t timershow) {
        CADOControl database;
        EXPECT_TRUE(OpenTaskDatabase(database));
        SyncTask task;
        task.TaskName = "定时任务";
        task.Folder1 = temp_.Path("src");
        task.Folder2 = temp_.Path("dst");
        task.syncoption = NEW_TASK_SYNCOPTION;
        task.timertype = timertype;
        task.timerdate = timerdate;
        task.timershow = timershow;
        EXPECT_TRUE(InsertTask(task, &database));
        EXPECT_TRUE(SaveTask(task, 0, &database));
        g_pDatabase = nullptr;
        return task.id;
    }

    TempFolder temp_;
};

TEST_F(SchedulerFrameTest, AClosedTaskThatFallsDueIsOpenedCheckedAndStartedOnce) {
    int32_t id = StoreClosedTask(TIMER_DAILY, (8 * 3600 + 30 * 60) / 86400.0, 1);
    FixedClock clock;
    clock.now = TodayAt(8, 30, 1);
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    frame->SetSchedulerClock(clock);
    EXPECT_TRUE(frame->SchedulerRunning());
    ASSERT_EQ(frame->closedTasks.count(id), 1u);
    EXPECT_FALSE(frame->TaskMenuItem(id)->isChecked());

    frame->OnSchedulerTick();
    ASSERT_EQ(frame->openPanels.count(id), 1u);
    EXPECT_EQ(frame->closedTasks.count(id), 0u);
    EXPECT_TRUE(frame->TaskMenuItem(id)->isChecked());
    CSyncItem* panel = frame->openPanels[id];
    EXPECT_EQ(frame->View()->Current(), panel);
    // The new panel keeps the start just counted, not the table's lastrun of 0.0.
    EXPECT_EQ(panel->Task().lastrun, TaskDateFromSeconds(clock.now));
    // WM_TASK_RUN is posted: the panel starts once the tick is over, with "显示信息" ticked.
    auto* details = FindControl<QCheckBox>(panel, "1011");
    ASSERT_NE(details, nullptr);
    EXPECT_FALSE(details->isChecked());
    ASSERT_TRUE(QTest::qWaitFor([&] { return details->isChecked(); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->Busy(); }, 20000));
    EXPECT_EQ(DiffTrees(temp_.Path("src"), temp_.Path("dst")), "");

    // The run ended within its minute: a later tick of that minute does not start it again.
    clock.now = TodayAt(8, 30, 30);
    frame->OnSchedulerTick();
    EXPECT_EQ(panel->Task().lastrun, TaskDateFromSeconds(TodayAt(8, 30, 1)));
}

TEST_F(SchedulerFrameTest, AnIntervalTaskOfTwoSecondsSynchronisesATreeByItself) {
    int32_t id = StoreClosedTask(TIMER_INTERVAL, 2 / 86400.0, 0);
    auto frame = Start();
    ASSERT_NE(frame, nullptr);
    // The system's clock and the frame's own timer: nothing in the test ticks.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return DiffTrees(temp_.Path("src"), temp_.Path("dst")).empty(); }, 30000));
    ASSERT_EQ(frame->openPanels.count(id), 1u);
    EXPECT_TRUE(frame->TaskMenuItem(id)->isChecked());
}

}  // namespace
