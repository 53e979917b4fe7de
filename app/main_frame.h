#pragma once
// The main frame: the program's one top-level window. Its creation builds the menus, the
// banner row, the toolbar, the status bar and the client view (the panel container), places
// the window, opens the task database (creating and upgrading it where needed) and loads the
// stored tasks into the task menu and the task maps. Closing it asks first when autostart is
// registered; ending the program tells every panel to stay open, so it reopens next time.
//
//   CMainFrame frame;
//   if (!frame.Create("task=Backup info=show")) return 1;  // the database message was shown
//   frame.show();
//   ... // the frame's Ended signal: the program ends

#include <QMainWindow>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "gui/widgets/window_message.h"
#include "store/ado_control.h"
#include "tasks/sync_task.h"

class CChildView;
class CSyncItem;  // a task panel
class CTrayIcon;
class CUpdateCheck;
class htmldlg;
class QAction;
class QMenu;
class QToolBar;
class TaskClock;

class CMainFrame : public QMainWindow, public MessageWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // The start-up sequence. False when the task database cannot be opened: its message has
    // been shown, no task was loaded, nothing was created or changed, and the program ends.
    bool Create(const std::string& commandLine);

    // The frame's window messages (WM_TASK_APPLY ...); 0 for a message it does not handle.
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    // Serves a command (menu item, toolbar button, key) and enables it; a command that nothing
    // serves is shown disabled.
    void SetCommandHandler(int id, std::function<void()> handler);
    QAction* CommandAction(int id) const;
    // Serves a window message of the frame (one handler per message).
    using MessageHandler = std::function<LRESULT(WPARAM wParam, LPARAM lParam)>;
    void SetMessageHandler(uint32_t message, MessageHandler handler);

    // Leaving the program, without the question: every page is told to stay open and
    // destroyed (panels save themselves then), the window goes, and Ended is emitted. Runs once;
    // the close path, the termination signals, a lost display and the destructor all end here.
    void EndProgram();

    // Shows the window again, raised and active, where it was (command 32783, from the
    // notification-area icon).
    void ShowMainWindow();
    // A later start of the program handed over its arguments (the program runs once per data
    // folder): the window comes up unless they hold "-minimize", and ArgumentsHandedOver gives
    // their map to the command-line run, as the program's own arguments at its start.
    void TakeLaterStart(const std::vector<std::string>& arguments);

    // The notification-area icon (null until the tasks are loaded, and after the end) and the
    // update check (command 32778).
    CTrayIcon* TrayIcon() const { return trayIcon_.get(); }
    CUpdateCheck* UpdateCheck() const { return updateCheck_; }

    CChildView* View() const { return view_; }
    QMenu* TaskMenu() const { return taskMenu_; }
    htmldlg* Banner() const { return banner_; }
    QToolBar* DialogBar() const { return dialogBar_; }
    // The command line's key=value map; "task" and "info" name a task to start at once.
    const ArgumentMap& Arguments() const { return arguments_; }

    // The task list: tasks with a panel in the view, and stored tasks without one. A stored
    // task is in exactly one of them.
    std::map<int32_t, CSyncItem*> openPanels;
    std::map<int32_t, SyncTask> closedTasks;

    // The task menu's item of a task, or null.
    QAction* TaskMenuItem(int32_t id) const;

    // Opens a stored task as its menu item does: its row is read again and sent to
    // WM_TASK_APPLY, which shows its panel (an open task's panel comes to the front). False
    // when the row cannot be read; nothing happens then.
    bool OpenTask(int32_t id);

    // The scheduler's tick (timer 1000: once a second from the end of a successful Create to
    // the end of the program): starts the timed tasks that are due (tasks/scheduler.h).
    void OnSchedulerTick();
    // Where the scheduler reads the time: the system's clock unless a test gives its own, which
    // must outlive the frame.
    void SetSchedulerClock(const TaskClock& clock);
    bool SchedulerRunning() const { return schedulerTimer_ != 0; }

signals:
    // The program ends now.
    void Ended();
    // A task's item in the task menu was chosen (command TASK_MENU_BASE + task id).
    void TaskItemChosen(int command);
    // The key=value map of a later start's arguments ("task", "info").
    void ArgumentsHandedOver(const ArgumentMap& arguments);

protected:
    void closeEvent(QCloseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;  // minimising goes into the tray
    void timerEvent(QTimerEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateMenus();
    void CreateBars();
    void CreateStatusBar();
    QAction* AddCommand(QMenu* menu, int id, const char* text, const char* prompt = nullptr);
    void LoadTasks();
    void LoadTaskRow(const SyncTask& task, int active);
    void AddTaskMenuItem(const SyncTask& task, int state);
    // The task list (task_list.cpp).
    void InstallTaskMessages();
    void OnNewTask();
    LRESULT OnTaskApply(const SyncTask& task, LPARAM isNew);
    LRESULT OnTaskClosed(int32_t id, const SyncTask& task);
    LRESULT OnTaskDeleted(int32_t id, CSyncItem* panel);
    bool OpenPanel(const SyncTask& task);
    void RunCommandLineTask(const ArgumentMap& arguments);
    void CreateShellParts();  // the tray icon, the update check and the web pages
    // The scheduler (frame_scheduler.cpp).
    void StartScheduler();
    void StopScheduler();
    bool StartDueTask(const SyncTask& due);

    std::unique_ptr<CTrayIcon> trayIcon_;
    CUpdateCheck* updateCheck_ = nullptr;

    CADOControl database_;
    htmldlg* banner_ = nullptr;
    QToolBar* toolBar_ = nullptr;
    QToolBar* dialogBar_ = nullptr;  // the banner's row
    CChildView* view_ = nullptr;
    QMenu* taskMenu_ = nullptr;
    std::map<int, QAction*> commands_;
    std::map<uint32_t, MessageHandler> messageHandlers_;
    ArgumentMap arguments_;
    bool ended_ = false;
    const TaskClock* schedulerClock_ = nullptr;  // null: the system's
    int schedulerTimer_ = 0;
};
