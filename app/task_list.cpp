// The main frame's task list: which stored task has a panel (open) and which has none
// (closed), and the task menu's check marks in step with that. A task moves between the two
// maps only here:
//
//   start-up row, Active 1 ----WM_TASK_APPLY (0)----> open     (a panel at the end)
//   "新建任务" OK -------------WM_TASK_APPLY (1)----> open     (inserted first, then a panel)
//   closed --menu item / command line / scheduler--> open     (its row read again)
//   open --tab close button: WM_TASK_CLOSED--------> closed
//   open --"删除" answered Yes: WM_TASK_DELETED----> gone     (no item, in neither map)

#include <QAction>
#include <QMenu>

#include "app/main_frame.h"
#include "gui/tasks/child_view.h"
#include "gui/tasks/sync_item.h"
#include "gui/tasks/task_dialog.h"
#include "gui/tasks/task_messages.h"
#include "tasks/task_store.h"

namespace {

constexpr const char* NEW_TASK_CAPTION = "新建同步任务";
constexpr const char* SHOW_DETAILS_VALUE = "show";

}  // namespace

void CMainFrame::InstallTaskMessages() {
    SetMessageHandler(WM_TASK_APPLY, [this](WPARAM wParam, LPARAM lParam) {
        return OnTaskApply(*reinterpret_cast<const SyncTask*>(wParam), lParam);
    });
    SetMessageHandler(WM_TASK_CLOSED, [this](WPARAM wParam, LPARAM lParam) {
        return OnTaskClosed(static_cast<int32_t>(wParam),
                            *reinterpret_cast<const SyncTask*>(lParam));
    });
    SetMessageHandler(WM_TASK_DELETED, [this](WPARAM wParam, LPARAM lParam) {
        return OnTaskDeleted(static_cast<int32_t>(wParam), reinterpret_cast<CSyncItem*>(lParam));
    });
    connect(this, &CMainFrame::ArgumentsHandedOver, this,
            [this](const ArgumentMap& arguments) { RunCommandLineTask(arguments); });
}

void CMainFrame::OnNewTask() {
    CTaskDialog dialog(this, NEW_TASK_CAPTION, nullptr);
    dialog.exec();  // its OK sends WM_TASK_APPLY with lParam 1
}

bool CMainFrame::OpenTask(int32_t id) {
    SyncTask task;
    int active = 0;
    if (!LoadTask(id, task, active, &database_)) return false;
    SendWindowMessage(this, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&task), 0);
    return true;
}

LRESULT CMainFrame::OnTaskApply(const SyncTask& applied, LPARAM isNew) {
    SyncTask task = applied;
    if (isNew == 1) {
        // A task whose insert fails still gets its panel (without an id and a menu item); the
        // panel inserts it when it goes.
        if (InsertTask(task, &database_)) AddTaskMenuItem(task, -1);
    } else {
        if (QAction* item = TaskMenuItem(task.id)) item->setChecked(true);
        closedTasks.erase(task.id);
    }
    auto open = openPanels.find(task.id);
    if (open != openPanels.end()) {
        view_->SelectItem(open->second);  // the record in the message is not applied to it
    } else if (!OpenPanel(task) && task.id > 0) {
        // No panel could be made: the stored task stays closed rather than in neither map.
        closedTasks[task.id] = task;
        if (QAction* item = TaskMenuItem(task.id)) item->setChecked(false);
    }
    update();
    return 1;
}

bool CMainFrame::OpenPanel(const SyncTask& task) {
    auto* panel = new CSyncItem;
    if (!panel->Create(this, task)) {
        delete panel;
        return false;
    }
    view_->AddItem(panel, QString::fromUtf8(task.TaskName.c_str()));
    openPanels[task.id] = panel;
    return true;
}

LRESULT CMainFrame::OnTaskClosed(int32_t id, const SyncTask& task) {
    if (QAction* item = TaskMenuItem(id)) item->setChecked(false);
    closedTasks[id] = task;
    openPanels.erase(id);
    return 1;
}

LRESULT CMainFrame::OnTaskDeleted(int32_t id, CSyncItem* panel) {
    if (QAction* item = TaskMenuItem(id)) {
        taskMenu_->removeAction(item);
        delete item;
    }
    openPanels.erase(id);
    view_->RemoveItem(panel);  // the panel goes now and reports itself closed
    closedTasks.erase(id);     // so that no trace of the task is left
    return 1;
}

// task=NAME info=VALUE, both given: the open panel of exactly that name, the first in id order,
// synchronises once the program runs, with detail lines when VALUE is "show". Closed tasks are
// not searched. The program's own arguments come here at its start, a later start's when it
// hands them over.
void CMainFrame::RunCommandLineTask(const ArgumentMap& arguments) {
    auto value = [&arguments](const char* key) {
        auto found = arguments.find(key);
        return found == arguments.end() ? std::string() : found->second;
    };
    const std::string name = value("task");
    const std::string info = value("info");
    if (name.empty() || info.empty()) return;
    for (const auto& [id, panel] : openPanels) {
        if (panel->Task().TaskName != name) continue;
        OpenTask(id);
        PostWindowMessage(panel, WM_TASK_RUN, info == SHOW_DETAILS_VALUE ? 1 : 0, 0);
        return;
    }
}
