#pragma once
// CSyncItem: the panel that shows one task in the main window and runs it (dialog 130 in a
// scroll area, which shows scroll bars while the panel is smaller than the form). It owns the
// task's record, its engine and references to its two log streams, whose windows fill the
// frames 1016 (analysis) and 1018 (sync).
//
//   auto* panel = new CSyncItem;
//   panel->Create(frame, task);       // WM_TASK_APPLY to itself, then the two log streams
//   view->AddItem(panel, name);       // the container owns it from here on
//   PostWindowMessage(panel, WM_TASK_RUN, 1, 0);   // scheduler, command line: "同步"
//   delete panel;                     // saves the task, then WM_TASK_CLOSED to the frame
//
// What the user confirms is stored at once: the dialog's OK (WM_TASK_APPLY with lParam 1) and a
// click that changes the direction write the task's row (Active 1), so that an end of the
// program that destroys no panel (a crash, a kill) loses nothing confirmed. The details box is
// not stored.
//
// The runs go through the task's runner (tasks/task_runner.h), which checks the task and holds
// the phases. Run states, as the flags show them (busy / syncRequested / analysisReady, buttons
// 1005/1006):
//
//   idle, nothing analysed           0 0 0   on  / on
//   "分析" pressed: analysing         1 0 0   off / off
//   WM_ANALYSIS_DONE                  0 0 1   off / on    (the analysis log is still written)
//   WM_ANALYSIS_END                   0 0 1   on  / on    (a list waits for "同步")
//   "同步" with that list: syncing    1 1 1   off / off
//   WM_SYNC_DONE                      0 0 0   on  / on    (the next "同步" analyses again)
//
// "同步" without a waiting list (or after the task was applied again, or with the other
// direction chosen than the list was made for) analyses first (1 1 0) and starts the sync from
// WM_ANALYSIS_DONE. Deletions planned against a missing or empty source are asked about first;
// a run started by WM_TASK_RUN (nobody there to ask) never carries them out.
//
// The form's context menu has "打开版本文件夹", enabled while the task names a versions folder;
// it opens that folder (where the runs' folders of kept files are) in the file manager.
//
// The engine's threads reach the panel only through its message target and the two shared
// flags. When the panel goes, the target is closed first, so no engine thread waits for it or
// reaches it afterwards, and an engine that still runs is destroyed on a thread of its own
// (gui/tasks/engine_retire.h), so the window never waits for its workers.

#include <QPointer>
#include <QScrollArea>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/sync_engine.h"
#include "gui/tasks/panel_remote.h"
#include "gui/widgets/window_message.h"
#include "log/held_log_stream.h"
#include "tasks/sync_task.h"
#include "tasks/task_runner.h"

class CPicture;
class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class WidgetLogHost;
class WindowTarget;

class CSyncItem : public QScrollArea, public MessageWindow {
    Q_OBJECT
public:
    // engine: the engine to run (tests pass one with a file layer of their own); null for one on
    // the disk.
    explicit CSyncItem(std::unique_ptr<SyncEngine> engine = nullptr);
    ~CSyncItem() override;
    CSyncItem(const CSyncItem&) = delete;
    CSyncItem& operator=(const CSyncItem&) = delete;

    // Builds the form under parent (the main frame, whose window receives WM_TASK_CLOSED and
    // WM_TASK_DELETED), applies the task and opens the two log streams. Once only.
    bool Create(QWidget* parent, const SyncTask& task);

    // WM_TASK_APPLY (wParam: const SyncTask*; lParam 1 from the dialog, which also stores the
    // task), WM_TASK_KEEPOPEN, WM_TASK_RUN (post it: it may ask a question) and the engine's
    // messages; 0 for others.
    LRESULT WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) override;

    void ApplyTask(const SyncTask& record);
    // Back to zero figures, unless a finished analysis waits (its total stays).
    void ResetProgress();
    // False, changing nothing, when the engine refuses or the task's stored settings are damaged
    // (then after a message).
    bool RunAnalysis();
    // Synchronises the waiting list, or analyses first. False when nothing was started.
    bool RunSync();
    // Asks, deletes the task's row and sends WM_TASK_DELETED to the frame (which destroys the
    // panel); the panel then does not save itself. The button "删除" calls it from the event
    // loop.
    void DeleteTask();
    // Writes the task with Active := active (inserted when it has no id yet); tells the user
    // when that fails.
    void SaveTask(int active);

    // The task as the panel shows and runs it; the scheduler moves its lastrun.
    SyncTask& Task() { return task; }
    const SyncTask& Task() const { return task; }
    // An analysis or sync of this panel runs, as far as the panel knows; the scheduler skips
    // the panel meanwhile.
    bool Busy() const { return runner->Busy(); }

    struct RunFlags {
        int busy, syncRequested, analysisReady, taskChanged, showInfo, openAtExit;
    };
    RunFlags Flags() const;
    QSize DesignSize() const { return designSize; }  // the form's size in pixels
    QWidget* Form() const { return form; }
    const std::string& DiffLogName() const { return runner->DiffLogName(); }
    const std::string& SyncLogName() const { return runner->SyncLogName(); }
    SyncEngine& Engine() const { return *engine; }
    const TaskRunner& Runner() const { return *runner; }
    // The context menu's "打开版本文件夹".
    QAction* OpenVersionsAction() const { return openVersionsAction; }
    // The millisecond tick the rate is measured with (tests pass their own clock).
    void SetTickSource(std::function<uint64_t()> tick) { tickSource = std::move(tick); }

    // Copied bytes at the last move of a progress bar: one value for all panels.
    static uint64_t ProgressMark();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void FindControls();
    void ConnectControls();
    QWidget* MainWindow() const;
    uint32_t Tick() const;
    void EnableRunButtons(bool analyse, bool sync);
    // After a run the runner refused: tells the user when the task's stored direction or
    // thread count is damaged or a folder is not absolute (such a task never runs); the
    // engine's own refusals are lines of the analysis log.
    void TellRefusal(RunRefusal refusal);
    // The runner accepted a run: both buttons off.
    bool Started(RunRefusal refusal);
    // The task as a run gets it, its remote folder (if any) connected to first.
    PanelRemote::Ready PrepareRun(SyncTask& runTask);
    // The deletion guard's question: asked unless the run is unattended (then held).
    GuardAnswer AskAboutDeletions(const RunOrder& order, size_t deletions);
    LRESULT OnAnalysisDone(const uint64_t& byteTotal);
    LRESULT OnAnalysisEnd();
    LRESULT OnSyncDone();
    LRESULT OnCopyProgress(WPARAM chunkBytes);
    LRESULT OnTaskRun(WPARAM details);
    void OnConfigure();
    // Opens the task's versions folder in the file manager, or says why it cannot.
    void OnOpenVersions();
    void SetDirection(int32_t syncmode);
    // Writes the task's row once the user has confirmed a change of it.
    void StoreConfirmedTask();

    CPicture* picture = nullptr;
    SyncTask task;
    int32_t openAtExit = 0;
    std::unique_ptr<SyncEngine> engine;
    std::unique_ptr<TaskRunner> runner;
    PanelRemote remote;                 // the task's remote folder, connected before a run
    SharedFlag showInfo = MakeFlag(0);  // read by the analysis and the workers
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    uint64_t progressStep = 0;  // bytes per percent
    uint32_t startTick = 0;
    uint64_t baseBytes = 0;
    HeldLogStream diffLog;
    HeldLogStream syncLog;

    // The current run was started by WM_TASK_RUN: nobody is there to answer a question.
    int32_t unattended = 0;
    // The task's row was deleted: the panel does not save itself.
    int32_t taskDeleted = 0;
    // The message about a refused task is open (a timed start meanwhile opens no second one).
    int32_t tellingDamage = 0;

    QWidget* form = nullptr;
    QSize designSize;
    QPointer<QWidget> mainWindow;
    std::shared_ptr<WindowTarget> messageTarget;
    std::unique_ptr<WidgetLogHost> diffHost;
    std::unique_ptr<WidgetLogHost> syncHost;
    std::function<uint64_t()> tickSource;

    QLineEdit* folder1Edit = nullptr;
    QLineEdit* folder2Edit = nullptr;
    QRadioButton* targetFolder1Radio = nullptr;
    QRadioButton* targetFolder2Radio = nullptr;
    QPushButton* analyseButton = nullptr;
    QPushButton* syncButton = nullptr;
    QPushButton* configureButton = nullptr;
    QPushButton* deleteButton = nullptr;
    QCheckBox* showInfoBox = nullptr;
    QWidget* diffLogFrame = nullptr;
    QWidget* syncLogFrame = nullptr;
    QProgressBar* progressBar = nullptr;
    QLabel* totalText = nullptr;
    QLabel* doneText = nullptr;
    QLabel* rateText = nullptr;
    QAction* openVersionsAction = nullptr;
};
