#pragma once
// The scheduler: starts timed tasks by themselves, daily at a time of day or again after an
// interval. The main frame ticks it once a second over its two task maps (the open panels and
// the closed tasks); it keeps no state of its own beyond each record's lastrun, the local time
// of the task's last timed start.
//
//   daily 08:30:00         due on the first tick from 08:30:01 to 08:30:59 that sees the task
//                          idle, once: lastrun then lies less than 61 s back
//   interval 00:10:00      the first tick that sees the task only sets lastrun; due on the
//                          first idle tick more than 600 s after lastrun (so 601 s later)
//
// One tick starts at most one open task and at most one closed task, each the lowest due id:
//
//   SchedulerTick(frame.openPanels, frame.closedTasks, clock, [&](SyncTask due) {
//       return StartDueTask(due, frame.openPanels, database, apply, postRun);
//   });
//
// Everything here runs on the thread that owns the maps (the GUI thread), between its other
// messages. No Qt: Panel is any type with Busy() (true while the panel runs its task) and
// Task() (its own SyncTask, which the scheduler writes lastrun into).

#include <cstdint>
#include <map>

#include "store/ado_control.h"
#include "tasks/sync_task.h"
#include "tasks/task_store.h"

// Where the scheduler reads the time. Tests give their own, so they never wait for minutes.
class TaskClock {
public:
    virtual ~TaskClock() = default;
    // The current time in seconds since 1970-01-01 00:00 UTC.
    virtual int64_t Now() const = 0;
};

// The system's clock.
const TaskClock& SystemTaskClock();

// A date read as local time (the system deciding about daylight saving time), in seconds
// since 1970-01-01 00:00 UTC; 0 for a date before the year 1900 (so 0.0 gives 0) and for one
// that cannot be converted.
int64_t TaskDateToSeconds(double date);

// The local time of a moment (seconds since 1970) as a date, to the second.
double TaskDateFromSeconds(int64_t seconds);

// Whether the task is due at the clock's time; see the top of this file. Writes lastrun (the
// clock's local time) when it is, and when an interval task is seen for the first time.
bool IsTaskDue(SyncTask& task, const TaskClock& clock);

// One tick. Walks the open panels in ascending id, skipping busy ones, and starts the first
// whose own record is due; then, whatever the first walk did, walks the closed tasks the same
// way. start gets a copy of the due record (the closed one is gone once its panel opens).
template <class Panel, class Start>
void SchedulerTick(const std::map<int32_t, Panel*>& openPanels,
                   std::map<int32_t, SyncTask>& closedTasks, const TaskClock& clock,
                   Start&& start) {
    for (const auto& entry : openPanels) {
        Panel* panel = entry.second;
        if (!panel || panel->Busy()) continue;
        if (IsTaskDue(panel->Task(), clock)) {
            start(SyncTask(panel->Task()));
            break;
        }
    }
    for (auto& entry : closedTasks) {
        if (IsTaskDue(entry.second, clock)) {
            start(SyncTask(entry.second));  // the walk ends here: start may change the map
            break;
        }
    }
}

// Opens and starts a due task: its row is read again and handed to apply (the frame's
// WM_TASK_APPLY, which opens a closed task's panel or brings an open one to the front); then
// postRun(panel, timershow) for the open panel of that task. The record handed to apply keeps
// the due record's lastrun, so a panel opened here does not find its task due again within
// the same minute. Nothing starts when the row cannot be read or no panel is open, but the
// start is counted: lastrun has moved. Always true.
template <class Panel, class Apply, class PostRun>
bool StartDueTask(const SyncTask& due, const std::map<int32_t, Panel*>& openPanels,
                  CADOControl* database, Apply&& apply, PostRun&& postRun) {
    const int32_t id = due.id;
    const int32_t timershow = due.timershow;
    const double lastrun = due.lastrun;
    SyncTask stored;
    int active = 0;
    if (LoadTask(id, stored, active, database)) {
        stored.lastrun = lastrun;
        apply(stored);
    }
    for (const auto& entry : openPanels) {
        if (entry.second && entry.second->Task().id == id) {
            postRun(entry.second, timershow);
            break;
        }
    }
    return true;
}
