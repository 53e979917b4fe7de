// The scheduler on a clock of the test's own, in a fixed time zone with daylight saving time:
// when a daily or an interval task is due, the two walks of a tick, and the opening and start
// of a due task against a real task database.

#include "tasks/scheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "platform/ole_date.h"
#include "store/task_table.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_data_folder.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Central European time: UTC+1, and UTC+2 from the last Sunday of March 02:00 to the last
// Sunday of October 03:00.
constexpr const char* TEST_ZONE = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets TZ for the object's lifetime. The C library picks up a changed variable through tzset, so
// it is called after the variable is set and again after it is restored.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
        : env_(std::make_unique<ScopedEnv>("TZ", std::string(zone))) {
        tzset();
    }
    ~ScopedTimeZone() {
        // The variable must be restored before tzset runs. Left to the member's own destruction,
        // which follows this body, tzset would read the test's zone again.
        env_.reset();
        tzset();
    }
    ScopedTimeZone(const ScopedTimeZone&) = delete;
    ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

private:
    std::unique_ptr<ScopedEnv> env_;
};

// Time stands still until a test moves now, so a test can tick twice within one second or skip a
// whole day.
class FakeClock : public TaskClock {
public:
    int64_t Now() const override { return now; }
    int64_t now = 0;
};

// A local time of the test's zone in seconds since 1970.
int64_t Local(int year, int month, int day, int hour, int minute, int second) {
    tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // -1 lets mktime decide whether daylight saving time applies: noon on 2024-07-15 becomes 10:00
    // UTC, noon on 2024-01-15 becomes 11:00 UTC. The test zone must be in force when this is
    // called.
    local.tm_isdst = -1;
    return static_cast<int64_t>(mktime(&local));
}

// An OLE date counts days and carries no time zone. The scheduler takes it as local time, so it
// pairs with Local for the same parts.
double Date(int year, int month, int day, int hour, int minute, int second) {
    return OleDateFromParts({year, month, day, hour, minute, second});
}

// A bare time of day is a fraction of a day without a date part: 08:30:00 is 30600 / 86400, ten
// minutes is 600 / 86400. The floating divisor keeps this from becoming integer division.
double TimeOfDay(int hour, int minute, int second) {
    return (hour * 3600 + minute * 60 + second) / 86400.0;
}

// The zone is a member, so it is in force before a test body computes its first local time.
class SchedulerRulesTest : public ::testing::Test {
protected:
    ScopedTimeZone zone_{TEST_ZONE};
    FakeClock clock_;
};

TEST_F(SchedulerRulesTest, DatesAreReadAsLocalTimeWithTheSystemsDaylightSavingRule) {
    struct Case {
        const char* name;
        double date;
        // 0 stands for a date that cannot be used. The first second of 1900 is the lowest one
        // accepted here: -2208988800 in UTC, less 3600 for the zone.
        int64_t seconds;
    } cases[] = {
        {"no date yet", 0.0, 0},
        {"a year before 1900", Date(1899, 12, 31, 12, 0, 0), 0},
        {"the first second of 1900", Date(1900, 1, 1, 0, 0, 0), -2208992400},
        {"winter, UTC+1", Date(2024, 1, 15, 12, 0, 0), 1705316400},
        {"summer, UTC+2", Date(2024, 7, 15, 12, 0, 0), 1721037600},
        {"not a number", std::nan(""), 0},
        {"beyond the year 9999", 3e6, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TaskDateToSeconds(c.date), c.seconds) << c.name;
        // Several dates map to 0, so that value cannot be turned back; the round trip is checked
        // for positive results.
        if (c.seconds > 0) {
            EXPECT_EQ(TaskDateFromSeconds(c.seconds), c.date) << c.name;
        }
    }
}

// The window opens one second after the set time and closes after 59 seconds. Within it more than
// 60 seconds must have passed since lastrun: at 08:30:59 a start at 08:29:59 is 60 s old and
// blocks, one at 08:29:58 is 61 s old and does not.
TEST_F(SchedulerRulesTest, ADailyTaskIsDueInThe59SecondsAfterItsTimeOnce) {
    const double at0830 = TimeOfDay(8, 30, 0);
    struct Case {
        const char* name;
        double timerdate;
        double lastrun;
        int hour, minute, second;  // the clock, on 2024-06-10
        bool due;
    } cases[] = {
        {"at the set time itself", at0830, 0.0, 8, 30, 0, false},
        {"one second later", at0830, 0.0, 8, 30, 1, true},
        {"the window's last second", at0830, 0.0, 8, 30, 59, true},
        {"a minute later", at0830, 0.0, 8, 31, 0, false},
        {"a second before", at0830, 0.0, 8, 29, 59, false},
        {"started in this window", at0830, Date(2024, 6, 10, 8, 30, 1), 8, 30, 59, false},
        {"started 60 s ago", at0830, Date(2024, 6, 10, 8, 29, 59), 8, 30, 59, false},
        {"started 61 s ago", at0830, Date(2024, 6, 10, 8, 29, 58), 8, 30, 59, true},
        {"started yesterday", at0830, Date(2024, 6, 9, 8, 30, 1), 8, 30, 1, true},
        {"lastrun ahead of the clock", at0830, Date(2024, 6, 10, 9, 0, 0), 8, 30, 5, false},
        {"a timer with a date part", Date(2023, 1, 2, 8, 30, 0), 0.0, 8, 30, 1, true},
        {"00:00:00 at midnight", 0.0, 0.0, 0, 0, 0, false},
        {"00:00:00 just after midnight", 0.0, 0.0, 0, 0, 1, true},
        {"00:00:00 at 00:00:59", 0.0, 0.0, 0, 0, 59, true},
        {"00:00:00 just before midnight", 0.0, 0.0, 23, 59, 59, false},
    };
    for (const Case& c : cases) {
        SyncTask task;
        task.timertype = TIMER_DAILY;
        task.timerdate = c.timerdate;
        task.lastrun = c.lastrun;
        clock_.now = Local(2024, 6, 10, c.hour, c.minute, c.second);
        EXPECT_EQ(IsTaskDue(task, clock_), c.due) << c.name;
        const double now = Date(2024, 6, 10, c.hour, c.minute, c.second);
        // IsTaskDue also writes: a due answer stamps lastrun with the clock, and any other answer
        // leaves it alone. That stamp is what prevents a second start in the same window.
        EXPECT_EQ(task.lastrun, c.due ? now : c.lastrun) << c.name;
    }
}

// A task without a lastrun is not due; its first check stamps the clock and the interval counts
// from there. Exactly 600 s is not enough, 601 s is. A value of 0.0 or below never fires, while a
// date part with time 00:00:00 means an interval of 0 s.
TEST_F(SchedulerRulesTest, AnIntervalTaskIsDueWhenMoreThanItsIntervalHasPassed) {
    const double tenMinutes = TimeOfDay(0, 10, 0);
    const int64_t now = Local(2024, 6, 10, 12, 0, 0);
    const double nowDate = Date(2024, 6, 10, 12, 0, 0);
    struct Case {
        const char* name;
        double timerdate;
        double lastrun;
        int64_t now;
        bool due;
        // 0 means that lastrun must stay what it was.
        double lastrunAfter;
    } cases[] = {
        {"first seen", tenMinutes, 0.0, now, false, nowDate},
        {"600 s after", tenMinutes, Date(2024, 6, 10, 11, 50, 0), now, false, 0},
        {"601 s after", tenMinutes, Date(2024, 6, 10, 11, 49, 59), now, true, nowDate},
        {"lastrun ahead of the clock", tenMinutes, Date(2024, 6, 10, 13, 0, 0), now, false, 0},
        {"00:00:00 without a date part", 0.0, Date(2024, 6, 9, 12, 0, 0), now, false, 0},
        {"first seen with 00:00:00", 0.0, 0.0, now, false, nowDate},
        {"a value before 1899-12-30", -0.5, Date(2024, 6, 9, 12, 0, 0), now, false, 0},
        {"0 s from a date part, 1 s after", Date(2024, 2, 3, 0, 0, 0),
         Date(2024, 6, 10, 11, 59, 59), now, true, nowDate},
        {"0 s from a date part, same second", Date(2024, 2, 3, 0, 0, 0), nowDate, now, false, 0},
        // 01:55 CET is 00:55 UTC and 03:05 CEST is 01:05 UTC: ten minutes, not 70.
        {"across the spring change, 600 s", tenMinutes, Date(2024, 3, 31, 1, 55, 0),
         Local(2024, 3, 31, 3, 5, 0), false, 0},
        {"across the spring change, 601 s", tenMinutes, Date(2024, 3, 31, 1, 55, 0),
         Local(2024, 3, 31, 3, 5, 1), true, Date(2024, 3, 31, 3, 5, 1)},
    };
    for (const Case& c : cases) {
        SyncTask task;
        task.timertype = TIMER_INTERVAL;
        task.timerdate = c.timerdate;
        task.lastrun = c.lastrun;
        clock_.now = c.now;
        EXPECT_EQ(IsTaskDue(task, clock_), c.due) << c.name;
        EXPECT_EQ(task.lastrun, c.lastrunAfter != 0 ? c.lastrunAfter : c.lastrun) << c.name;
    }
}

TEST_F(SchedulerRulesTest, OtherTimerTypesAreNeverDue) {
    for (int32_t type : {TIMER_NONE, 3, -1}) {
        SyncTask task;
        task.timertype = type;
        task.timerdate = TimeOfDay(8, 30, 0);
        // The clock stands inside the daily window, so the timer type is the sole reason for not
        // being due.
        clock_.now = Local(2024, 6, 10, 8, 30, 1);
        EXPECT_FALSE(IsTaskDue(task, clock_)) << type;
        EXPECT_EQ(task.lastrun, 0.0) << type;
    }
}

// A panel as the scheduler sees it: busy until a set time, and the clock times at which it
// was told to run.
struct FakePanel {
    // Returns a stored flag and does not look at the clock; Tick refreshes it from busyUntil
    // before the scheduler asks.
    bool Busy() const { return busy; }
    SyncTask& Task() { return task; }

    bool busy = false;
    SyncTask task;
    int64_t busyUntil = 0;
    std::vector<int64_t> starts;
};

// The main frame's two maps over a real task database; applying a record opens a closed
// task's panel or brings an open one to the front, as the task list does.
class SchedulerTest : public SchedulerRulesTest {
protected:
    void SetUp() override { ASSERT_TRUE(OpenTaskDatabase(database_)); }

    // A stored task, read back from the table, with a panel or filed as closed.
    int32_t AddTask(int32_t timertype, double timerdate, bool open, int32_t timershow = 0) {
        SyncTask task;
        // The counter gives every stored task of a test its own name.
        task.TaskName = "task" + std::to_string(++count_);
        task.Folder1 = "/a";
        task.Folder2 = "/b";
        task.timertype = timertype;
        task.timerdate = timerdate;
        task.timershow = timershow;
        EXPECT_TRUE(InsertTask(task, &database_));
        // The task is read back so that the panel or the closed entry holds the values as the
        // table returns them, including the id.
        SyncTask stored;
        int active = 0;
        EXPECT_TRUE(LoadTask(task.id, stored, active, &database_));
        if (open) {
            OpenPanel(stored);
        } else {
            closed_[stored.id] = stored;
        }
        return stored.id;
    }

    // panels_ owns the panel and open_ merely points to it. Being held by unique_ptr, a panel
    // keeps its address when the vector grows, and clearing open_ does not destroy it.
    void OpenPanel(const SyncTask& task) {
        panels_.push_back(std::make_unique<FakePanel>());
        panels_.back()->task = task;
        open_[task.id] = panels_.back().get();
    }

    void Tick() {
        for (auto& [id, panel] : open_) {
            // A panel is idle again in the very second busyUntil names, so a start at 08:30:01
            // with a run of 5 s leaves it free at 08:30:06.
            if (panel) panel->busy = clock_.now < panel->busyUntil;
        }
        // The due task is taken by value, so it outlives the erasing of its entry from closed_ in
        // Apply. StartDueTask gets the two hooks through which it opens and runs, and its result
        // goes back to the scheduler.
        SchedulerTick(open_, closed_, clock_, [this](SyncTask due) {
            return StartDueTask(
                due, open_, &database_, [this](const SyncTask& task) { Apply(task); },
                [this](FakePanel* panel, int32_t timershow) { Run(panel, timershow); });
        });
    }

    // Ticks once a second, from and to the times given.
    void TickEverySecond(int64_t from, int64_t to) {
        // Both ends are included, and the clock is left one second past the last tick.
        for (clock_.now = from; clock_.now <= to; ++clock_.now) Tick();
    }

    // Journals whether the task was brought to the front or opened, which lets tests check that
    // this comes before the run.
    void Apply(const SyncTask& task) {
        if (open_.count(task.id)) {
            journal_.push_back("front " + std::to_string(task.id));
            return;
        }
        journal_.push_back("open " + std::to_string(task.id));
        closed_.erase(task.id);
        OpenPanel(task);
    }

    void Run(FakePanel* panel, int32_t timershow) {
        journal_.push_back("run " + std::to_string(panel->task.id) + " show " +
                           std::to_string(timershow));
        panel->starts.push_back(clock_.now);
        panel->busyUntil = clock_.now + runSeconds_;
    }

    // Declared before database_, so the temporary folder is in place before the database object is
    // made and is removed after it is destroyed.
    TempDataFolder data_;
    CADOControl database_;
    // Ordered by id, which is why the walk over it meets lower ids first.
    std::map<int32_t, FakePanel*> open_;
    std::map<int32_t, SyncTask> closed_;
    std::vector<std::unique_ptr<FakePanel>> panels_;
    std::vector<std::string> journal_;
    int64_t runSeconds_ = 5;  // a started panel is busy for that long
    int count_ = 0;
};

// The run ends at 08:30:06, well inside the window, so a second start on the same day is held back
// by lastrun and not by a busy panel.
TEST_F(SchedulerTest, ADailyTaskStartsOnceEachDayWhileItsPanelStaysOpen) {
    int32_t id = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), true);
    TickEverySecond(Local(2024, 6, 10, 8, 29, 0), Local(2024, 6, 11, 8, 31, 0));
    EXPECT_THAT(open_[id]->starts,
                ElementsAre(Local(2024, 6, 10, 8, 30, 1), Local(2024, 6, 11, 8, 30, 1)));
}

// Idle at 08:30:40, the panel starts in that second. Idle at 08:31:05, the window is over, and the
// task waits for the next day.
TEST_F(SchedulerTest, ABusyPanelStartsWhenIdleOnlyWithinTheWindow) {
    struct Case {
        int idleHour, idleMinute, idleSecond;
        std::vector<int64_t> starts;
    } cases[] = {
        {8, 30, 40, {Local(2024, 6, 10, 8, 30, 40)}},
        {8, 31, 5, {}},
    };
    for (const Case& c : cases) {
        // Drops the previous case's panel from the walk, so its task cannot take a tick from this
        // one.
        open_.clear();
        int32_t id = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), true);
        open_[id]->busyUntil = Local(2024, 6, 10, c.idleHour, c.idleMinute, c.idleSecond);
        TickEverySecond(Local(2024, 6, 10, 8, 29, 0), Local(2024, 6, 10, 23, 59, 59));
        EXPECT_EQ(open_[id]->starts, c.starts) << c.idleMinute << ":" << c.idleSecond;
    }
}

// The first tick only stamps lastrun, so the first start falls at 601, the first second with more
// than 600 s gone, and each start begins the count anew. With a run of 700 s the panel is busy
// until 601 + 700 = 1301, when the interval has long passed, so it starts at once.
TEST_F(SchedulerTest, AnIntervalStartsAfterItsLengthFromTheFirstTickAndFromEachStart) {
    struct Case {
        int64_t runSeconds;
        std::vector<int64_t> offsets;  // of the starts, from the first tick
    } cases[] = {
        {5, {601, 1202, 1803, 2404, 3005}},
        // A run longer than the interval: the next start on the first idle tick.
        {700, {601, 1301, 2001, 2701, 3401}},
    };
    for (const Case& c : cases) {
        open_.clear();
        runSeconds_ = c.runSeconds;
        int32_t id = AddTask(TIMER_INTERVAL, TimeOfDay(0, 10, 0), true);
        const int64_t first = Local(2024, 6, 10, 10, 0, 0);
        TickEverySecond(first, first + 3600);
        std::vector<int64_t> offsets;
        for (int64_t start : open_[id]->starts) offsets.push_back(start - first);
        EXPECT_EQ(offsets, c.offsets) << c.runSeconds;
    }
}

// The first tick stamps lastrun, and the repeated tick finds 0 s elapsed, which is not more than
// 0. From first + 1 on, the 2 s runs set the pace: starts at 1, 3 and 5.
TEST_F(SchedulerTest, AnIntervalOf0sFromAStoredDatePartStartsOnEveryIdleTick) {
    runSeconds_ = 2;
    int32_t id = AddTask(TIMER_INTERVAL, Date(2024, 2, 3, 0, 0, 0), true);
    ASSERT_EQ(open_[id]->task.timerdate, Date(2024, 2, 3, 0, 0, 0));  // as the table keeps it
    const int64_t first = Local(2024, 6, 10, 10, 0, 0);
    clock_.now = first;
    Tick();
    Tick();  // the same second again
    TickEverySecond(first + 1, first + 6);
    EXPECT_THAT(open_[id]->starts, ElementsAre(first + 1, first + 3, first + 5));
}

TEST_F(SchedulerTest, AnIntervalOf00_00_00WithoutADatePartNeverFires) {
    int32_t id = AddTask(TIMER_INTERVAL, 0.0, true);
    const int64_t first = Local(2024, 6, 10, 10, 0, 0);
    TickEverySecond(first, first + 600);
    EXPECT_THAT(open_[id]->starts, IsEmpty());
}

// One tick starts at most one open task, so the second follows a second later, still within its
// window. The differing timershow values show that each run gets its own task's setting.
TEST_F(SchedulerTest, TwoDailyTasksOfOneTimeStartOnConsecutiveTicksLowerIdFirst) {
    int32_t low = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), true, 1);
    int32_t high = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), true, 0);
    TickEverySecond(Local(2024, 6, 10, 8, 30, 0), Local(2024, 6, 10, 8, 31, 0));
    EXPECT_THAT(
        journal_,
        ElementsAre("front " + std::to_string(low), "run " + std::to_string(low) + " show 1",
                    "front " + std::to_string(high), "run " + std::to_string(high) + " show 0"));
    EXPECT_THAT(open_[low]->starts, ElementsAre(Local(2024, 6, 10, 8, 30, 1)));
    EXPECT_THAT(open_[high]->starts, ElementsAre(Local(2024, 6, 10, 8, 30, 2)));
}

// The open and the closed tasks are walked separately, and each walk may start one task per tick.
// The second closed task therefore stays closed until the next tick.
TEST_F(SchedulerTest, OneTickStartsOneOpenAndOneClosedTask) {
    int32_t open = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), true);
    int32_t closed1 = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), false);
    int32_t closed2 = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), false);
    clock_.now = Local(2024, 6, 10, 8, 30, 1);
    Tick();
    EXPECT_THAT(open_[open]->starts, ElementsAre(clock_.now));
    // Stops the test here if no panel was opened; the lookup below would otherwise insert a null
    // pointer and dereference it.
    ASSERT_EQ(open_.count(closed1), 1u);
    EXPECT_THAT(open_[closed1]->starts, ElementsAre(clock_.now));
    EXPECT_EQ(open_.count(closed2), 0u);
    ++clock_.now;
    Tick();
    ASSERT_EQ(open_.count(closed2), 1u);
    EXPECT_THAT(open_[closed2]->starts, ElementsAre(clock_.now));
}

TEST_F(SchedulerTest, AClosedTaskIsOpenedStartedAndNotStartedAgainWithinItsMinute) {
    // The panel is idle from 08:30:04, so for the rest of the window lastrun alone prevents
    // another start.
    runSeconds_ = 3;  // the run ends within the minute
    int32_t id = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), false, 1);
    clock_.now = Local(2024, 6, 10, 8, 30, 1);
    Tick();
    EXPECT_THAT(journal_,
                ElementsAre("open " + std::to_string(id), "run " + std::to_string(id) + " show 1"));
    EXPECT_EQ(closed_.count(id), 0u);
    ASSERT_EQ(open_.count(id), 1u);
    // The panel keeps the start just counted, not the table's lastrun of 0.0.
    EXPECT_EQ(open_[id]->task.lastrun, Date(2024, 6, 10, 8, 30, 1));
    TickEverySecond(clock_.now + 1, Local(2024, 6, 10, 8, 32, 0));
    EXPECT_THAT(open_[id]->starts, ElementsAre(Local(2024, 6, 10, 8, 30, 1)));
}

TEST_F(SchedulerTest, ATaskWhoseRowIsGoneStartsNothingButCountsAsStarted) {
    int32_t id = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), false);
    // Removes the stored row while the copy in closed_ remains, so the scheduler still finds the
    // task due but it can no longer be started.
    ASSERT_TRUE(DeleteTask(id, &database_));
    clock_.now = Local(2024, 6, 10, 8, 30, 1);
    Tick();
    EXPECT_THAT(journal_, IsEmpty());
    ASSERT_EQ(closed_.count(id), 1u);
    // lastrun is stamped even though the start failed, so the task is not tried again on every
    // tick of the window.
    EXPECT_EQ(closed_[id].lastrun, Date(2024, 6, 10, 8, 30, 1));
}

TEST_F(SchedulerTest, AnOpenEntryWithoutAPanelIsPassedOver) {
    int32_t id = AddTask(TIMER_DAILY, TimeOfDay(8, 30, 0), false);
    // The null entry must neither be dereferenced nor end the tick: the closed task is still
    // opened and started.
    open_[id + 100] = nullptr;  // an entry whose panel could not be made
    clock_.now = Local(2024, 6, 10, 8, 30, 1);
    Tick();
    ASSERT_EQ(open_.count(id), 1u);
    EXPECT_THAT(open_[id]->starts, ElementsAre(clock_.now));
}

}  // namespace
