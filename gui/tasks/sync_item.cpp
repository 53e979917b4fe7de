#include "gui/tasks/sync_item.h"

#include <sys/stat.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QResizeEvent>
#include <QUrl>
#include <cstdarg>
#include <cstdio>
#include <vector>

#include "engine/sync_engine.h"
#include "gui/log/log_window_hosts.h"
#include "gui/tasks/engine_retire.h"
#include "gui/tasks/sync_item_form.h"
#include "gui/tasks/task_dialog.h"
#include "gui/tasks/task_messages.h"
#include "gui/tasks/task_texts.h"
#include "gui/tasks/view_ex.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/window_target.h"
#include "log/held_log_stream.h"
#include "log/log_stream.h"
#include "platform/clock.h"
#include "platform/message_box.h"
#include "tasks/task_log_name.h"
#include "tasks/task_store.h"
#include "tasks/transfer_figures.h"

namespace {

// Copied bytes at the last move of a progress bar, for every panel of the program. GUI thread.
uint64_t progressMark = 0;

constexpr QRgb ARROW_TRANSPARENT = qRgb(255, 255, 255);
constexpr int ARROW_ALPHA = 255;
constexpr unsigned ARROW_MIRRORED = 1;
constexpr const char* RED = "RGB(255,0,0)";

__attribute__((format(printf, 1, 2))) std::string Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> text(static_cast<size_t>(length > 0 ? length : 0) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    return text.data();
}

QString Utf8(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

template <typename T>
T* Control(QWidget* form, int id) {
    return form->findChild<T*>(QString::number(id), Qt::FindDirectChildrenOnly);
}

}  // namespace

CSyncItem::CSyncItem(std::unique_ptr<SyncEngine> givenEngine)
    : engine(givenEngine ? std::move(givenEngine) : std::make_unique<SyncEngine>()) {}

// The window goes: first nothing of the engine reaches the panel any more, then the task is
// saved and reported closed, then the logs are released and the engine is destroyed.
CSyncItem::~CSyncItem() {
    if (messageTarget) messageTarget->Close();
    if (form) {
        if (!taskDeleted) SaveTask(openAtExit);
        if (QWidget* main = MainWindow()) {
            SendWindowMessage(main, WM_TASK_CLOSED, static_cast<WPARAM>(task.id),
                              reinterpret_cast<LPARAM>(&task));
        }
    }
    diffLog.Release();
    syncLog.Release();
    runner.reset();
    if (engine && (engine->AnalysisRunning() || engine->SyncRunning())) {
        remote.Interrupt();  // a call waiting on a remote folder's server ends at once
        RetireEngine(std::move(engine));
    }
    engine.reset();
}

bool CSyncItem::Create(QWidget* parent, const SyncTask& record) {
    if (form) return false;
    setParent(parent);
    mainWindow = parent ? parent->window() : nullptr;
    setObjectName(QString::number(IDD_SYNC_ITEM));
    setWindowTitle(Utf8(record.TaskName));
    setFrameStyle(QFrame::Box | QFrame::Plain);  // a thin border, no client edge
    setLineWidth(1);

    DialogUnits units(DialogFont(SYNC_ITEM_POINT_SIZE));
    form = new QWidget;
    form->setAutoFillBackground(true);
    CreateControls(form, units, SyncItemControls());
    designSize = QSize(units.X(SYNC_ITEM_SIZE_DLU.width()), units.Y(SYNC_ITEM_SIZE_DLU.height()));
    form->setMinimumSize(designSize);
    setWidget(form);
    setWidgetResizable(true);  // the form fills the panel, scroll bars when it does not fit
    FindControls();
    ConnectControls();
    picture->Load(IDB_DIRECTION_ARROW, ARROW_TRANSPARENT, ARROW_ALPHA, 0);

    messageTarget = std::make_shared<WindowTarget>(
        [this](uint32_t message, WPARAM wParam, LPARAM lParam) {
            return WindowProc(message, wParam, lParam);
        },
        this);
    // The stream names are fixed here: renaming the task later does not rename its streams.
    runner =
        std::make_unique<TaskRunner>(*engine, messageTarget, TaskLogBaseName(record), showInfo);
    SendWindowMessage(this, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&record), 0);
    openAtExit = 0;

    diffHost = std::make_unique<WidgetLogHost>(diffLogFrame);
    syncHost = std::make_unique<WidgetLogHost>(syncLogFrame);
    diffLog = HeldLogStream(runner->DiffLogName(), LOG_FILE | LOG_WINDOW, diffHost.get());
    syncLog = HeldLogStream(runner->SyncLogName(), LOG_FILE | LOG_WINDOW, syncHost.get());
    return true;
}

void CSyncItem::FindControls() {
    picture = Control<CPicture>(form, IDC_DIRECTION);
    folder1Edit = Control<QLineEdit>(form, IDC_FOLDER1);
    folder2Edit = Control<QLineEdit>(form, IDC_FOLDER2);
    targetFolder1Radio = Control<QRadioButton>(form, IDC_TARGET_FOLDER1);
    targetFolder2Radio = Control<QRadioButton>(form, IDC_TARGET_FOLDER2);
    analyseButton = Control<QPushButton>(form, IDC_ANALYSE);
    syncButton = Control<QPushButton>(form, IDC_SYNC);
    configureButton = Control<QPushButton>(form, IDC_CONFIGURE);
    deleteButton = Control<QPushButton>(form, IDC_DELETE);
    showInfoBox = Control<QCheckBox>(form, IDC_SHOW_INFO);
    diffLogFrame = Control<QWidget>(form, IDC_DIFF_LOG);
    syncLogFrame = Control<QWidget>(form, IDC_SYNC_LOG);
    progressBar = Control<QProgressBar>(form, IDC_PROGRESS);
    totalText = Control<QLabel>(form, IDC_TOTAL_BYTES);
    doneText = Control<QLabel>(form, IDC_DONE_BYTES);
    rateText = Control<QLabel>(form, IDC_RATE);
    openVersionsAction = new QAction(QString::fromUtf8(OPEN_VERSIONS_TEXT), form);
    openVersionsAction->setObjectName(QString::number(IDC_OPEN_VERSIONS));
    form->addAction(openVersionsAction);
    form->setContextMenuPolicy(Qt::ActionsContextMenu);
}

void CSyncItem::ConnectControls() {
    connect(analyseButton, &QPushButton::clicked, this, [this] {
        unattended = 0;
        ResetProgress();
        RunAnalysis();
    });
    connect(syncButton, &QPushButton::clicked, this, [this] {
        unattended = 0;
        ResetProgress();
        RunSync();
    });
    connect(targetFolder1Radio, &QRadioButton::clicked, this,
            [this] { SetDirection(MODE_2_TO_1); });
    connect(targetFolder2Radio, &QRadioButton::clicked, this,
            [this] { SetDirection(MODE_1_TO_2); });
    connect(showInfoBox, &QCheckBox::clicked, this,
            [this] { showInfo->store(showInfoBox->isChecked() ? 1 : 0); });
    connect(configureButton, &QPushButton::clicked, this, [this] { OnConfigure(); });
    connect(openVersionsAction, &QAction::triggered, this, [this] { OnOpenVersions(); });
    // From the event loop: the deletion destroys the panel, and with it the button, which must
    // not be in the middle of its own click then.
    connect(deleteButton, &QPushButton::clicked, this, [this] {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [panel = QPointer<CSyncItem>(this)] {
                if (panel) panel->DeleteTask();
            },
            Qt::QueuedConnection);
    });
}

QWidget* CSyncItem::MainWindow() const {
    return mainWindow && mainWindow != this ? mainWindow.data() : nullptr;
}

uint32_t CSyncItem::Tick() const {
    return static_cast<uint32_t>(tickSource ? tickSource() : TickCountMs());
}

uint64_t CSyncItem::ProgressMark() {
    return progressMark;
}

CSyncItem::RunFlags CSyncItem::Flags() const {
    return {runner->Busy() ? 1 : 0,
            runner->SyncRequested() ? 1 : 0,
            runner->ListComplete()->load(),
            runner->TaskChangedSinceAnalysis() ? 1 : 0,
            showInfo->load(),
            openAtExit};
}

LRESULT CSyncItem::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TASK_APPLY:
            ApplyTask(*reinterpret_cast<const SyncTask*>(wParam));
            if (lParam == 1) StoreConfirmedTask();  // the dialog's OK
            return 1;
        case WM_TASK_KEEPOPEN:
            openAtExit = static_cast<int32_t>(wParam);
            return 1;
        case WM_TASK_RUN:
            return OnTaskRun(wParam);
        case WM_ANALYSIS_DONE:
            return OnAnalysisDone(*reinterpret_cast<const uint64_t*>(wParam));
        case WM_ANALYSIS_END:
            return OnAnalysisEnd();
        case WM_SYNC_DONE:
            return OnSyncDone();
        case WM_COPY_PROGRESS:
            return OnCopyProgress(wParam);
        default:  // WM_SYNC_START among them: nothing to do
            return 0;
    }
}

void CSyncItem::ApplyTask(const SyncTask& record) {
    task = record;
    folder1Edit->setText(QFile::decodeName(task.Folder1.c_str()));
    folder1Edit->setCursorPosition(0);
    folder2Edit->setText(QFile::decodeName(task.Folder2.c_str()));
    folder2Edit->setCursorPosition(0);
    (task.syncmode != 0 ? targetFolder1Radio : targetFolder2Radio)->setChecked(true);
    openVersionsAction->setEnabled(!task.versionsFolder.empty());
    picture->SetState(task.syncmode != 0 ? ARROW_MIRRORED : 0);
    if (auto* view = qobject_cast<CViewEx*>(parentWidget())) {
        view->RenameItem(this, Utf8(task.TaskName));
    }
    runner->TaskChanged();
}

// The direction and the arrow; the analysis is not marked out of date (a run compares the
// direction it was analysed for).
void CSyncItem::SetDirection(int32_t syncmode) {
    const bool changed = task.syncmode != syncmode;
    task.syncmode = syncmode;
    picture->SetState(syncmode != 0 ? ARROW_MIRRORED : 0);
    if (changed) StoreConfirmedTask();
}

// Stored as open, as the program's end would store it: the panel is open. A task without a row
// is left to the insert when the panel goes, since every insert now would add another row.
void CSyncItem::StoreConfirmedTask() {
    if (task.id > 0) SaveTask(1);
}

void CSyncItem::EnableRunButtons(bool analyse, bool sync) {
    analyseButton->setEnabled(analyse);
    syncButton->setEnabled(sync);
}

void CSyncItem::ResetProgress() {
    if (runner->ListComplete()->load() != 0) return;  // the figures of the waiting analysis stay
    startTick = 0;
    baseBytes = 0;
    totalBytes = 0;
    doneBytes = 0;
    progressStep = 0;
    doneText->setText("0");
    rateText->setText(QString());
    totalText->setText("0");
    progressBar->setRange(0, 100);
    progressBar->setValue(0);
}

void CSyncItem::TellRefusal(RunRefusal refusal) {
    if (refusal == RunRefusal::NONE || refusal == RunRefusal::BUSY || tellingDamage != 0) return;
    std::string text;
    std::string caption = APP_TITLE;
    unsigned type = MB_OK | MB_ICONERROR;
    if (refusal == RunRefusal::ENGINE) {
        // A root that could not be made is told in a box; the other refusals by the log.
        const StartResult& engineRefusal = runner->EngineRefusal();
        if (engineRefusal.caption.empty()) return;
        text = engineRefusal.text;
        caption = engineRefusal.caption;
        type = MB_OK;
    } else if (refusal == RunRefusal::RELATIVE_FOLDER) {
        std::string folder;
        CheckTask(task, &folder);
        text = Printf(RELATIVE_FOLDER_TEXT, task.TaskName.c_str(), folder.c_str());
    } else {
        const bool direction = refusal == RunRefusal::DAMAGED_DIRECTION;
        const bool keep = refusal == RunRefusal::DAMAGED_KEEP_VERSIONS;
        const int32_t value = direction ? task.syncmode
                              : keep    ? task.keepVersions
                                        : task.threadcount;
        const std::string valueText =
            value == UNREADABLE_SETTING ? DAMAGED_SETTING_UNREADABLE : std::to_string(value);
        const char* format = direction ? DAMAGED_DIRECTION_TEXT
                             : keep    ? DAMAGED_KEEP_VERSIONS_TEXT
                                       : DAMAGED_THREAD_COUNT_TEXT;
        text = Printf(format, task.TaskName.c_str(), valueText.c_str());
    }
    QPointer<CSyncItem> alive(this);
    tellingDamage = 1;
    // Owned by the main window: the panel may go while the message is open.
    ShowMessageBox(MainWindow(), text, caption, type);
    if (alive) tellingDamage = 0;
}

bool CSyncItem::Started(RunRefusal refusal) {
    if (refusal != RunRefusal::NONE) {
        TellRefusal(refusal);
        return false;
    }
    if (runner->Busy()) EnableRunButtons(false, false);
    return true;
}

// The task as the run gets it, with its remote folder (if any) connected to: GONE when the
// panel went while a box was open.
PanelRemote::Ready CSyncItem::PrepareRun(SyncTask& runTask) {
    runTask = task;
    if (runner->Busy()) return PanelRemote::Ready::YES;  // the runner refuses it
    return remote.Prepare(runTask, *engine, this, unattended == 0, diffLog.get());
}

bool CSyncItem::RunAnalysis() {
    SyncTask runTask;
    if (PrepareRun(runTask) != PanelRemote::Ready::YES) return false;
    return Started(runner->Analyse(runTask));
}

bool CSyncItem::RunSync() {
    SyncTask runTask;
    if (PrepareRun(runTask) != PanelRemote::Ready::YES) return false;
    QPointer<CSyncItem> alive(this);
    const RunRefusal refusal =
        runner->Sync(runTask, [this](const RunOrder& order, size_t deletions) {
            return AskAboutDeletions(order, deletions);
        });
    if (!alive) return false;  // gone while it asked
    if (runner->Phase() == RunPhase::SYNCING) {
        // The waiting list is being synchronised: the rate is measured from here (no copy's
        // progress has been handled yet, they are posted).
        startTick = Tick();
        baseBytes = 0;
    }
    return Started(refusal);
}

GuardAnswer CSyncItem::AskAboutDeletions(const RunOrder& order, size_t deletions) {
    if (unattended != 0) return GuardAnswer::HOLD;
    const std::string text =
        Printf(EMPTY_SOURCE_QUESTION, order.source.c_str(), order.target.c_str(), deletions);
    QPointer<CSyncItem> alive(this);
    // Owned by the main window: the panel may go while the question is open.
    const int answer =
        ShowMessageBox(MainWindow(), text, APP_TITLE, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (!alive) return GuardAnswer::GONE;
    return answer == IDYES ? GuardAnswer::CARRY_OUT : GuardAnswer::HOLD;
}

LRESULT CSyncItem::OnTaskRun(WPARAM details) {
    showInfo->store(details != 0 ? 1 : 0);
    showInfoBox->setChecked(details != 0);
    unattended = 1;
    ResetProgress();
    RunSync();
    return 1;
}

LRESULT CSyncItem::OnAnalysisDone(const uint64_t& byteTotal) {
    totalBytes = byteTotal;
    progressStep = totalBytes / 100;
    totalText->setText(Utf8(FormatSize(totalBytes)));
    if (!runner->SyncRequested()) {
        runner->AnalysisDone(nullptr);
        syncButton->setEnabled(true);  // "分析" waits for WM_ANALYSIS_END
        return 1;
    }
    startTick = Tick();
    baseBytes = 0;
    const bool stillHere = runner->AnalysisDone([this](const RunOrder& order, size_t deletions) {
        return AskAboutDeletions(order, deletions);
    });
    if (!stillHere) return 0;  // the panel is gone
    if (runner->Phase() == RunPhase::SYNCING) EnableRunButtons(false, false);
    return 1;
}

LRESULT CSyncItem::OnAnalysisEnd() {
    if (!runner->SyncRequested()) analyseButton->setEnabled(true);
    return 1;
}

LRESULT CSyncItem::OnSyncDone() {
    runner->SyncDone();
    EnableRunButtons(true, true);
    return 0;
}

// wParam is a 64-bit count: a hole of a sparse file is reported in one message, gigabytes long.
LRESULT CSyncItem::OnCopyProgress(WPARAM chunkBytes) {
    doneBytes += static_cast<uint64_t>(chunkBytes);
    const uint32_t now = Tick();
    if (now > startTick) {
        rateText->setText(Utf8(FormatRate(doneBytes - baseBytes, now - startTick)));
    } else {
        baseBytes = doneBytes;  // the clock has not moved yet: measure from here
    }
    doneText->setText(Utf8(FormatSize(doneBytes)));
    if (doneBytes - progressMark >= progressStep) {
        progressMark = doneBytes;
        progressBar->setValue(ProgressPercent(doneBytes, totalBytes));
    }
    return 1;
}

// The dialog sends the changed task back as WM_TASK_APPLY. It is a child of the panel, which
// may go while the dialog is open (the program ends): it then goes with the panel.
void CSyncItem::OnConfigure() {
    QPointer<CTaskDialog> dialog = new CTaskDialog(this, CONFIGURE_TASK_CAPTION, &task);
    dialog->exec();
    delete dialog.data();
}

void CSyncItem::OnOpenVersions() {
    const std::string& folder = task.versionsFolder;
    if (folder.empty()) return;
    struct stat info;
    const char* failure = nullptr;
    if (stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        failure = VERSIONS_FOLDER_MISSING_TEXT;
    } else if (!QDesktopServices::openUrl(QUrl::fromLocalFile(QFile::decodeName(folder.c_str())))) {
        failure = OPEN_VERSIONS_FAILED_TEXT;
    }
    if (failure) {
        ShowMessageBox(MainWindow(), Printf(failure, folder.c_str()), APP_TITLE,
                       MB_OK | MB_ICONINFORMATION);
    }
}

void CSyncItem::DeleteTask() {
    QPointer<CSyncItem> alive(this);
    int answer = ShowMessageBox(MainWindow(), Printf(DELETE_TASK_QUESTION, task.TaskName.c_str()),
                                APP_TITLE, MB_YESNO | MB_ICONQUESTION);
    if (!alive || answer != IDYES) return;
    if (!::DeleteTask(task.id)) {
        ShowMessageBox(MainWindow(), DELETE_FAILED_TEXT, APP_TITLE, MB_OK | MB_ICONERROR);
        return;
    }
    // A deleted task is not saved again: for a task without a row that would bring it back.
    taskDeleted = 1;
    // The frame removes and destroys the panel; nothing of it is touched afterwards.
    if (QWidget* main = MainWindow()) {
        SendWindowMessage(main, WM_TASK_DELETED, static_cast<WPARAM>(task.id),
                          reinterpret_cast<LPARAM>(this));
    }
}

void CSyncItem::SaveTask(int active) {
    if (!::SaveTask(task, active)) {
        ShowMessageBox(MainWindow(), SAVE_FAILED_TEXT, APP_TITLE, MB_OK | MB_ICONERROR);
    }
}

// The logs and the progress bar follow the panel's size once it is at least the form's; a
// smaller panel scrolls the form instead. Positions are compared on the screen.
void CSyncItem::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (!form) return;
    const QRect panel(mapToGlobal(QPoint(0, 0)), size());
    if (panel.width() < designSize.width() || panel.height() < designSize.height()) return;
    diffLogFrame->resize(panel.width() - 20, diffLogFrame->height());
    const int syncLogTop = syncLogFrame->mapToGlobal(QPoint(0, 0)).y();
    syncLogFrame->resize(panel.width() - 20, panel.top() + panel.height() - syncLogTop);
    const int barLeft = progressBar->mapToGlobal(QPoint(0, 0)).x();
    progressBar->resize(panel.width() - (barLeft - panel.left()) - 10, progressBar->height());
}
