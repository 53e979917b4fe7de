// The main frame's side of the scheduler (tasks/scheduler.h): its one-second timer, and the
// start of a due task through the task list's open path.

#include <QTimerEvent>

#include "app/main_frame.h"
#include "gui/tasks/sync_item.h"
#include "gui/tasks/task_messages.h"
#include "tasks/scheduler.h"

namespace {

constexpr int SCHEDULER_PERIOD_MS = 1000;

}  // namespace

void CMainFrame::SetSchedulerClock(const TaskClock& clock) {
    schedulerClock_ = &clock;
}

void CMainFrame::StartScheduler() {
    if (schedulerTimer_ == 0) schedulerTimer_ = startTimer(SCHEDULER_PERIOD_MS);
}

void CMainFrame::StopScheduler() {
    if (schedulerTimer_ != 0) killTimer(schedulerTimer_);
    schedulerTimer_ = 0;
}

void CMainFrame::timerEvent(QTimerEvent* event) {
    if (event->timerId() == schedulerTimer_) OnSchedulerTick();
    QMainWindow::timerEvent(event);
}

void CMainFrame::OnSchedulerTick() {
    if (ended_) return;
    const TaskClock& clock = schedulerClock_ ? *schedulerClock_ : SystemTaskClock();
    SchedulerTick(openPanels, closedTasks, clock,
                  [this](const SyncTask& due) { return StartDueTask(due); });
}

// The row is read again and sent as WM_TASK_APPLY, which opens a closed task's panel or
// brings an open one to the front; WM_TASK_RUN is posted, so the panel starts after the tick.
bool CMainFrame::StartDueTask(const SyncTask& due) {
    return ::StartDueTask(
        due, openPanels, &database_,
        [this](const SyncTask& task) {
            SendWindowMessage(this, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&task), 0);
        },
        [](CSyncItem* panel, int32_t timershow) {
            PostWindowMessage(panel, WM_TASK_RUN, static_cast<WPARAM>(timershow), 0);
        });
}
