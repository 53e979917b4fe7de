#include "app/main_frame.h"

#include <QAction>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "app/about_dialog.h"
#include "app/app_texts.h"
#include "app/autostart.h"
#include "app/banner.h"
#include "app/task_menu.h"
#include "app/tray_icon.h"
#include "app/update_check.h"
#include "app/update_tip.h"
#include "app/web_links.h"
#include "gui/tasks/child_view.h"
#include "gui/tasks/task_messages.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/resources.h"
#include "platform/message_box.h"
#include "store/task_table.h"
#include "tasks/task_store.h"

namespace {

const QPoint FRAME_POSITION(20, 20);
const QSize FRAME_SIZE(820, 600);
// The banner's row: an empty dialog of 5 x 60 dialog units in the default dialog font.
const QSize BANNER_ROW_DLU(5, 60);
constexpr int BANNER_ROW_POINT_SIZE = 8;

QString Text(const char* utf8) {
    return QString::fromUtf8(utf8);
}

}  // namespace

CMainFrame::CMainFrame() {
    setObjectName("128");
    InstallAutostartAccess();
    InstallTaskMessages();
}

CMainFrame::~CMainFrame() {
    EndProgram();  // the pages save themselves while the database is still here
    if (g_pDatabase == &database_) g_pDatabase = nullptr;
}

bool CMainFrame::Create(const std::string& commandLine) {
    setWindowIcon(QIcon(ResourcePath("icon128.png")));
    setWindowTitle(Text(FRAME_TITLE));
    setContextMenuPolicy(Qt::NoContextMenu);  // the bars are fixed, with nothing to choose
    view_ = new CChildView(this);
    setCentralWidget(view_);
    CreateMenus();
    CreateBars();
    CreateStatusBar();
    move(FRAME_POSITION);
    resize(FRAME_SIZE);

    arguments_ = ParseCommandLine(commandLine);
    bool opened = OpenTaskDatabase(database_);
    if (opened) {
        LoadTasks();
        RunCommandLineTask(arguments_);
        StartScheduler();
        CreateShellParts();
    } else {
        // Only a damaged file is to be deleted; a database in use or unwritable is told so.
        ShowMessageBox(nullptr, DatabaseOpenFailedText(database_.LastConnectionFailure()),
                       APP_TITLE, MB_OKCANCEL | MB_ICONWARNING);
    }
    return opened;
}

QAction* CMainFrame::AddCommand(QMenu* menu, int id, const char* text, const char* prompt) {
    auto* action = new QAction(Text(text), this);
    action->setObjectName(QString::number(id));
    if (prompt) action->setStatusTip(Text(prompt));
    action->setEnabled(false);  // until something serves it
    commands_[id] = action;
    if (menu) menu->addAction(action);
    return action;
}

void CMainFrame::SetCommandHandler(int id, std::function<void()> handler) {
    QAction* action = CommandAction(id);
    if (!action) return;
    action->disconnect(this);
    connect(action, &QAction::triggered, this, [handler = std::move(handler)] { handler(); });
    action->setEnabled(true);
}

QAction* CMainFrame::CommandAction(int id) const {
    auto found = commands_.find(id);
    return found == commands_.end() ? nullptr : found->second;
}

void CMainFrame::SetMessageHandler(uint32_t message, MessageHandler handler) {
    messageHandlers_[message] = std::move(handler);
}

LRESULT CMainFrame::WindowProc(uint32_t message, WPARAM wParam, LPARAM lParam) {
    auto found = messageHandlers_.find(message);
    return found == messageHandlers_.end() ? 0 : found->second(wParam, lParam);
}

void CMainFrame::CreateMenus() {
    QMenuBar* menus = menuBar();
    QMenu* file = menus->addMenu(Text("文件(&F)"));
    AddCommand(file, ID_APP_EXIT, "退出(&X)");
    SetCommandHandler(ID_APP_EXIT, [this] { close(); });

    taskMenu_ = menus->addMenu(Text("同步列表(&S)"));
    MakeScrollingMenu(taskMenu_);  // every task within reach, however many
    AddCommand(taskMenu_, ID_FILE_NEW_TASK, "新建任务", NEW_TASK_PROMPT);
    SetCommandHandler(ID_FILE_NEW_TASK, [this] { OnNewTask(); });
    taskMenu_->addSeparator();

    QMenu* view = menus->addMenu(Text("视图(&V)"));
    for (int id : {ID_VIEW_TOOLBAR, ID_VIEW_STATUS_BAR}) {
        QAction* action = AddCommand(view, id, id == ID_VIEW_TOOLBAR ? "工具栏(&T)" : "状态栏(&S)");
        action->setCheckable(true);
        action->setChecked(true);
        action->setEnabled(true);
    }

    QMenu* help = menus->addMenu(Text("帮助(&H)"));
    AddCommand(help, ID_CHECK_UPDATE, "检查是否有新的版本", CHECK_UPDATE_PROMPT);
    AddCommand(help, ID_FEEDBACK, "反馈你的问题和意见", FEEDBACK_PROMPT);
    help->addSeparator();
    AddCommand(help, ID_APP_ABOUT, "关于 Twinfold(&A)...");
    SetCommandHandler(ID_APP_ABOUT, [this] {
        CAboutDlg dialog(this);
        dialog.exec();
    });
    // F1 reaches the help command; no menu item carries it.
    QAction* helpKey = AddCommand(nullptr, ID_HELP, "帮助", HELP_PROMPT);
    helpKey->setShortcut(QKeySequence(Qt::Key_F1));
    addAction(helpKey);
}

void CMainFrame::CreateBars() {
    // Two rows, neither movable: the banner, then the toolbar.
    dialogBar_ = new QToolBar(this);
    dialogBar_->setObjectName(QString::number(AFX_IDW_DIALOGBAR));
    dialogBar_->setMovable(false);
    dialogBar_->setFloatable(false);
    DialogUnits units(DialogFont(BANNER_ROW_POINT_SIZE));
    auto* row = new QWidget(dialogBar_);
    row->setFixedSize(units.X(BANNER_ROW_DLU.width()), units.Y(BANNER_ROW_DLU.height()));
    dialogBar_->addWidget(row);
    addToolBar(Qt::TopToolBarArea, dialogBar_);
    addToolBarBreak(Qt::TopToolBarArea);

    toolBar_ = new QToolBar(this);
    toolBar_->setObjectName(QString::number(AFX_IDW_TOOLBAR));
    toolBar_->setMovable(false);
    toolBar_->setFloatable(false);
    toolBar_->setIconSize(QSize(16, 16));
    QAction* button = AddCommand(nullptr, ID_TOOLBAR_BUTTON, "");
    button->setIcon(QIcon(ResourcePath("toolbar32775.png")));
    toolBar_->addAction(button);
    addToolBar(Qt::TopToolBarArea, toolBar_);
    connect(CommandAction(ID_VIEW_TOOLBAR), &QAction::toggled, toolBar_, &QWidget::setVisible);

    // The banner covers the whole dialog bar, whatever its size.
    banner_ = new htmldlg(dialogBar_);
    banner_->setGeometry(dialogBar_->rect());
    banner_->show();
    dialogBar_->installEventFilter(this);
}

void CMainFrame::CreateStatusBar() {
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QString::number(AFX_IDW_STATUS_BAR));
    setStatusBar(bar);
    auto* message = new QLabel(Text(IDLE_PROMPT), bar);
    message->setObjectName(QString::number(ID_SEPARATOR));
    bar->addWidget(message, 1);
    // The lock-key panes keep their place; this system tells a program no lock state, so
    // they stay blank.
    const std::pair<int, const char*> indicators[] = {
        {ID_INDICATOR_CAPS, "CAP"}, {ID_INDICATOR_NUM, "NUM"}, {ID_INDICATOR_SCRL, "SCRL"}};
    for (const auto& [id, text] : indicators) {
        auto* pane = new QLabel(bar);
        pane->setObjectName(QString::number(id));
        pane->setAccessibleName(Text(text));
        pane->setMinimumWidth(pane->fontMetrics().horizontalAdvance(Text(text)) + 8);
        bar->addPermanentWidget(pane);
    }
    connect(CommandAction(ID_VIEW_STATUS_BAR), &QAction::toggled, bar, &QWidget::setVisible);
}

bool CMainFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dialogBar_ &&
        (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
        banner_->setGeometry(dialogBar_->rect());
    }
    return QMainWindow::eventFilter(watched, event);
}

void CMainFrame::focusInEvent(QFocusEvent* event) {
    QMainWindow::focusInEvent(event);
    if (view_) view_->setFocus();
}

void CMainFrame::LoadTasks() {
    LoadAllTasks(
        [this](const SyncTask& task, int active) {
            LoadTaskRow(task, active);
            return true;
        },
        &database_);
}

// A task stored as open is offered to WM_TASK_APPLY, which gives it a panel; a task that has
// none afterwards (stored as closed, or no panel could be made) is filed among the closed ones.
void CMainFrame::LoadTaskRow(const SyncTask& task, int active) {
    AddTaskMenuItem(task, active);
    if (active == 0 || openPanels.count(task.id) == 0) {
        closedTasks[task.id] = task;
        if (QAction* item = TaskMenuItem(task.id)) item->setChecked(false);
    }
}

// state 1: an item with a check mark, then the task is sent to be opened; 0: without a check
// mark; other states: with a check mark only (the caller opens the panel itself). Every item
// opens its task, whatever its id: the item knows the task, not only its command number.
void CMainFrame::AddTaskMenuItem(const SyncTask& task, int state) {
    QString name = QString::fromUtf8(task.TaskName.c_str());
    int command = TASK_MENU_BASE + task.id;
    QAction* item = taskMenu_->addAction(QString());
    SetTaskItemName(item, *taskMenu_, name);
    item->setObjectName(QString::number(command));
    item->setCheckable(true);
    item->setChecked(state != 0);
    item->setStatusTip(Text(OPEN_TASK_PROMPT).arg(name));
    connect(item, &QAction::triggered, this, [this, item, id = task.id, command] {
        item->setChecked(openPanels.count(id) != 0);  // the mark follows the maps, not clicks
        emit TaskItemChosen(command);
        OpenTask(id);
    });
    if (state == 1) {
        SyncTask record = task;
        SendWindowMessage(this, WM_TASK_APPLY, reinterpret_cast<WPARAM>(&record), 0);
    }
}

QAction* CMainFrame::TaskMenuItem(int32_t id) const {
    return taskMenu_->findChild<QAction*>(QString::number(TASK_MENU_BASE + id),
                                          Qt::FindDirectChildrenOnly);
}

void CMainFrame::CreateShellParts() {
    updateCheck_ = new CUpdateCheck(this);
    connect(updateCheck_, &CUpdateCheck::Replied, this,
            [this](const QByteArray& reply) { ShowUpdateReply(this, reply); });
    SetCommandHandler(ID_CHECK_UPDATE, [this] { updateCheck_->Start(); });
    SetCommandHandler(ID_FEEDBACK, [] { OpenFeedbackPage(); });
    SetCommandHandler(ID_HELP, [] { OpenHelpPage(); });

    AddCommand(nullptr, ID_SHOW_MAIN_WINDOW, "显示主窗口");
    SetCommandHandler(ID_SHOW_MAIN_WINDOW, [this] { ShowMainWindow(); });
    trayIcon_ = std::make_unique<CTrayIcon>();
    connect(trayIcon_.get(), &CTrayIcon::Command, this, [this](int id) {
        if (QAction* command = CommandAction(id)) command->trigger();
    });
    trayIcon_->InstallIcon(this, Text(TRAY_TIP), QIcon(ResourcePath("icon128.png")), IDR_TRAYICON);
}

void CMainFrame::ShowMainWindow() {
    // Hidden into the tray, the window kept its minimised state (CTrayIcon::MinimizeToTray):
    // cleared now, when mapping the window is wanted, it comes back as it was, not as an icon.
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    show();
    raise();
    activateWindow();
}

void CMainFrame::TakeLaterStart(const std::vector<std::string>& arguments) {
    std::string commandLine = JoinArguments(arguments);
    if (!StartsHidden(commandLine)) ShowMainWindow();
    emit ArgumentsHandedOver(ParseCommandLine(commandLine));
}

void CMainFrame::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // Without a tray there would be no way back to a hidden window: it iconifies as usual.
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || !trayIcon_ ||
        !trayIcon_->TrayAvailable()) {
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (isMinimized() && trayIcon_) trayIcon_->MinimizeToTray();
        },
        Qt::QueuedConnection);
}

void CMainFrame::closeEvent(QCloseEvent* event) {
    if (!ended_ && IsAutostartRegistered() &&
        ShowMessageBox(this, EXIT_QUESTION, APP_TITLE, MB_YESNO | MB_ICONQUESTION) != IDYES) {
        event->ignore();
        return;
    }
    EndProgram();
    event->accept();
}

void CMainFrame::EndProgram() {
    if (ended_) return;
    ended_ = true;
    StopScheduler();  // no task is opened or started while the panels go
    if (view_) view_->DestroyPages();
    trayIcon_.reset();  // the icon goes with the window
    hide();
    emit Ended();
}
