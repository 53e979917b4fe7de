// Writes PNG pictures of what the user sees into a folder, on the offscreen platform and a
// fresh data folder: the main window at a first start, the main window with more tabs than
// fit, About, the task configuration dialog of a new task and of a timed one, the new-version
// dialog, a stand-alone log window with the coloured lines of an analysis and a sync, a task
// panel in the main window during a sync, the same panel at a rate above 1000 MB/s, and the
// screen with the task menu of 151 tasks open.
//
//   twinfold_screenshots <folder>      (scripts/screenshots builds and runs it)

#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <vector>

#include "app/about_dialog.h"
#include "app/application.h"
#include "app/main_frame.h"
#include "app/qt_message_box.h"
#include "app/update_tip.h"
#include "engine/sync_operation.h"
#include "gui/log/rich_edit_log.h"
#include "gui/tasks/child_view.h"
#include "gui/tasks/sync_item.h"
#include "gui/tasks/sync_item_form.h"
#include "gui/tasks/task_dialog.h"
#include "gui/tasks/task_messages.h"
#include "gui/tasks/task_texts.h"
#include "gui/widgets/window_message.h"
#include "platform/message_box.h"
#include "store/task_table.h"
#include "tasks/task_store.h"

namespace {

bool Save(QWidget& widget, const QDir& folder, const char* name) {
    QCoreApplication::processEvents();
    QString path = folder.filePath(name);
    if (widget.grab().save(path, "PNG")) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "twinfold_screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

// A stand-in page with its task's name, as the tabs show them.
QWidget* Page(const QString& name) {
    auto* page = new QWidget;
    page->setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(page);
    auto* label = new QLabel(name, page);
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    return page;
}

// Lines as an analysis and a sync of one task write them.
const char* const LOG_LINES[] = {
    "\n**************************************************",
    "RGB(0,0,0)[2026-12-22 09:30:00-012]  开始分析....",
    "RGB(0,255,0)路径:/media/backup/照片/2026  比较结果:文件不存在,  需要执行操作:创建文件夹,",
    "RGB(0,0,255)路径:/media/backup/照片/2026/海边.jpg  比较结果:文件不存在,  "
    "需要执行操作:同步文件,",
    "RGB(0,0,255)路径:/media/backup/照片/家.png  比较结果:修改时间不一致,文件大小不一致,  "
    "需要执行操作:同步文件,",
    "RGB(128,128,128)路径:/media/backup/照片/说明.txt  比较结果:修改时间不一致,  "
    "需要执行操作:同步时间,",
    "RGB(255,0,128)路径:/media/backup/照片/旧的.tmp  比较结果:文件不存在,  需要执行操作:删除文件,",
    "RGB(0,0,0)[2026-12-22 09:30:00-187]  分析完成,总耗时174.520000毫秒",
    "RGB(0,0,0)[2026-12-22 09:30:00-187]  共有5个目录或文件需要同步",
    "______________________________________________",
    "RGB(0,0,0)[2026-12-22 09:30:00-190]  开始启动文件同步.....",
    "RGB(0,0,255)线程:4711 路径:/media/backup/照片/2026 执行操作:创建文件夹,  成功",
    "RGB(0,0,255)线程:4712 路径:/media/backup/照片/2026/海边.jpg 执行操作:同步文件,  成功",
    "RGB(255,0,0)线程:4711  路径:/media/backup/照片/家.png  执行操作:同步文件,  失败",
    "RGB(0,0,0)[2026-12-22 09:30:01-342]  文件同步完成,总耗时1152.004000毫秒",
};

// A task panel in the main window during a sync with detail lines: the byte counts, the rate,
// the bar and the coloured lines of both logs, grabbed once the bar is past 40% and the analysis
// log shows its detail lines.
bool SavePanelDuringSync(CMainFrame& frame, const QDir& folder) {
    QTemporaryDir trees;
    const std::string source = (trees.path() + "/照片").toStdString();
    const std::string target = (trees.path() + "/移动硬盘/照片").toStdString();
    const char* const albums[] = {"2025/春节", "2025/海边", "2026/毕业典礼", "2026/旅行/西湖"};
    std::string block(512 * 1024, '\0');
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 24);
    for (int i = 0; i < 400; ++i) {
        std::string album = source + "/" + albums[i % 4];
        QDir().mkpath(QString::fromStdString(album));
        std::ofstream(album + "/IMG_" + std::to_string(1000 + i) + ".jpg", std::ios::binary)
            << block.substr(static_cast<size_t>(i) * 997 % 4096);
    }
    QDir().mkpath(QString::fromStdString(target + "/2025/春节"));
    std::ofstream(target + "/2025/春节/IMG_1000.jpg") << "an older copy";
    std::ofstream(target + "/Thumbs.db") << "left over";

    SyncTask task;
    task.TaskName = "照片备份";
    task.Folder1 = source;
    task.Folder2 = target;
    task.syncoption = CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS;
    InsertTask(task);
    auto* panel = new CSyncItem;
    panel->Create(&frame, task);
    frame.View()->AddItem(panel, QString::fromStdString(task.TaskName));
    QCoreApplication::processEvents();

    QImage shot;
    auto* bar = panel->findChild<QProgressBar*>(QString::number(IDC_PROGRESS));
    auto* analysisLog =
        panel->findChild<QWidget*>(QString::number(IDC_DIFF_LOG))->findChild<QPlainTextEdit*>();
    // Once the analysis log shows its detail lines too.
    QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
        if (shot.isNull() && value >= 40 && analysisLog->blockCount() > 100) {
            shot = frame.grab().toImage();
        }
    });
    PostWindowMessage(panel, WM_TASK_RUN, 1, 0);  // as a timer starts it, with detail lines
    bool finished = QTest::qWaitFor([&] { return panel->Busy(); }) &&
                    QTest::qWaitFor(
                        [&] {
                            return !panel->Busy() && !panel->Engine().AnalysisRunning() &&
                                   !panel->Engine().SyncRunning();
                        },
                        60000);
    QString path = folder.filePath("panel-sync.png");
    if (!finished || shot.isNull() || !shot.save(path, "PNG")) {
        std::fprintf(stderr, "twinfold_screenshots: no picture of the panel during its sync\n");
        return false;
    }
    std::printf("%s\n", qPrintable(path));

    frame.View()->RemoveItem(panel);

    // A fresh panel of the task at the rate of a fast disk: 1242.42 MB in one second.
    panel = new CSyncItem;
    panel->Create(&frame, task);
    frame.View()->AddItem(panel, QString::fromStdString(task.TaskName));
    uint64_t now = 0;
    panel->SetTickSource([&] { return now; });
    uint64_t total = 2000ull << 20;
    panel->WindowProc(WM_ANALYSIS_DONE, reinterpret_cast<WPARAM>(&total), 0);
    panel->WindowProc(WM_COPY_PROGRESS, 0, 0);
    now = 1000;
    panel->WindowProc(WM_COPY_PROGRESS, static_cast<WPARAM>(1242.42 * 1048576), 0);
    bool rate = Save(frame, folder, "panel-large-rate.png");
    frame.View()->RemoveItem(panel);
    return rate;
}

// The whole screen as the windows on it show it: the visible windows drawn where they are
// over an empty desktop, the main windows first, then menus, then tooltips.
bool SaveScreen(const QDir& folder, const char* name) {
    QCoreApplication::processEvents();
    std::vector<QWidget*> windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible()) windows.push_back(window);
    }
    auto layer = [](const QWidget* window) {
        return window->windowType() == Qt::ToolTip ? 2 : window->windowType() == Qt::Popup ? 1 : 0;
    };
    std::stable_sort(windows.begin(), windows.end(),
                     [&](QWidget* a, QWidget* b) { return layer(a) < layer(b); });
    QPixmap screen(QGuiApplication::primaryScreen()->size());
    screen.fill(QColor(60, 60, 60));
    QPainter painter(&screen);
    for (QWidget* window : windows)
        painter.drawPixmap(window->geometry().topLeft(), window->grab());
    painter.end();
    QString path = folder.filePath(name);
    if (screen.save(path, "PNG")) {
        std::printf("%s\n", qPrintable(path));
        return true;
    }
    std::fprintf(stderr, "twinfold_screenshots: cannot write %s\n", qPrintable(path));
    return false;
}

// The whole screen with the task menu open, as a user with 151 tasks, one of them with a long
// name, sees it: 150 closed tasks are stored beside the sample task, then the program starts.
bool SaveLongTaskMenu(const QDir& folder) {
    const char* longName = "二〇二六年全家福照片和旅行视频的完整备份到移动硬盘上的副本目录（每周）";
    {
        CADOControl database;
        if (!OpenTaskDatabase(database)) return false;
        for (int i = 2; i <= 151; ++i) {
            SyncTask task;
            task.TaskName = i == 60 ? longName : "任务 " + std::to_string(i);
            task.Folder1 = "/home/user/" + std::to_string(i);
            task.Folder2 = "/media/backup/" + std::to_string(i);
            if (!InsertTask(task, &database) || !SaveTask(task, 0, &database)) return false;
        }
        g_pDatabase = nullptr;
    }
    auto frame = StartTwinfold({});
    if (!frame) return false;
    QCoreApplication::processEvents();
    QMenuBar* bar = frame->menuBar();
    QMenu* menu = frame->TaskMenu();
    menu->popup(bar->mapToGlobal(bar->actionGeometry(menu->menuAction()).bottomLeft()));
    if (!QTest::qWaitForWindowExposed(menu)) return false;
    QCoreApplication::processEvents();
    bool ok = SaveScreen(folder, "task-menu-long.png");
    // Scrolled down to the long name, its tooltip shown as the mouse rests on it.
    QAction* longItem = nullptr;
    for (QAction* item : menu->actions()) {
        if (item->statusTip().contains(QString::fromUtf8(longName))) longItem = item;
    }
    if (!longItem) return false;
    menu->setActiveAction(longItem);
    const QPoint middle = menu->actionGeometry(longItem).center();
    QHelpEvent help(QEvent::ToolTip, middle, menu->mapToGlobal(middle));
    QCoreApplication::sendEvent(menu, &help);
    ok = SaveScreen(folder, "task-menu-long-scrolled.png") && ok;
    menu->close();
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: twinfold_screenshots <folder>\n");
        return 2;
    }
    QTemporaryDir data, config;
    qputenv("TWINFOLD_DATA_DIR", data.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrepareApplication(app);
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(".");

    auto frame = StartTwinfold({});
    if (!frame) return 1;
    // As a first start shows it: the sample task's panel, open, laid out in the window.
    if (!QTest::qWaitFor([&] {
            QWidget* panel = frame->View()->Current();
            return panel && panel->isVisible() && panel->width() > frame->width() / 2;
        })) {
        std::fprintf(stderr, "twinfold_screenshots: the sample task's panel did not open\n");
        return 1;
    }
    bool ok = Save(*frame, folder, "main-window.png");

    const char* names[] = {"照片备份", "文档 → 移动硬盘", "项目源代码", "音乐库",
                           "邮件归档", "下载整理",        "网站镜像",   "虚拟机镜像",
                           "家庭视频", "论文资料",        "配置文件",   "共享文件夹"};
    std::vector<QWidget*> pages;
    for (const char* name : names) {
        pages.push_back(Page(QString::fromUtf8(name)));
        frame->View()->AddItem(pages.back(), QString::fromUtf8(name));
    }
    frame->View()->SelectItem(pages[1]);
    ok = Save(*frame, folder, "main-window-tabs.png") && ok;

    CAboutDlg about(frame.get());
    about.show();
    ok = Save(about, folder, "about.png") && ok;

    CTaskDialog newTask(frame.get(), "新建同步任务", nullptr);
    newTask.show();
    ok = Save(newTask, folder, "task-dialog-new.png") && ok;
    newTask.close();

    SyncTask timed;
    timed.id = 3;
    timed.TaskName = "照片备份";
    timed.Folder1 = "/home/user/照片";
    timed.Folder2 = "/media/backup/照片";
    timed.filefilter = "*.tmp|~*";
    timed.folderfilter = ".cache|缩略图";
    timed.syncoption = CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS;
    timed.threadcount = 3;
    timed.timertype = TIMER_DAILY;
    timed.timershow = 1;
    timed.timerdate = 22.5 / 24;  // 22:30:00
    timed.versionsFolder = "/media/backup/照片/.twinfold-versions";
    timed.keepVersions = 10;
    CTaskDialog edit(frame.get(), "配置同步任务", &timed);
    edit.show();
    ok = Save(edit, folder, "task-dialog.png") && ok;
    edit.close();

    // A task whose target is on another machine, and the question its first run asks.
    SyncTask remote = timed;
    remote.TaskName = "备份到服务器";
    remote.Folder2 = "sftp://backup@nas:2222/srv/backup/照片";
    remote.versionsFolder.clear();
    CTaskDialog remoteEdit(frame.get(), "配置同步任务", &remote);
    remoteEdit.show();
    ok = Save(remoteEdit, folder, "task-dialog-remote.png") && ok;
    remoteEdit.close();
    std::string question = UNKNOWN_HOST_KEY_QUESTION;
    question.replace(question.find("%1"), 2, remote.Folder2);
    question.replace(question.find("%2"), 2, "SHA256:uNiVztksCsDhcc0u9e8BujQXVUpKZIDTMczCvj3tD2s");
    QTimer::singleShot(0, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            ok = Save(*box, folder, "host-key-question.png") && ok;
            box->close();
        }
    });
    QtMessageBox(frame.get(), question, APP_TITLE, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);

    CUpdateTip tip(frame.get(), "http://twinfold.example/twinfold/new/1.009.html");
    tip.show();
    ok = Save(tip, folder, "update-tip.png") && ok;
    tip.close();

    auto log = CRichEditLog::Create(nullptr);
    for (const char* line : LOG_LINES) log->AppendLine(line);
    const int lines = static_cast<int>(std::size(LOG_LINES)) + 1;  // the first line holds a break
    if (!QTest::qWaitFor([&] { return log->Widget() && log->Widget()->blockCount() >= lines; })) {
        std::fprintf(stderr, "twinfold_screenshots: the log window did not show its lines\n");
        return 1;
    }
    ok = Save(*log->Widget()->window(), folder, "log-window.png") && ok;

    for (QWidget* page : pages) frame->View()->RemoveItem(page);
    ok = SavePanelDuringSync(*frame, folder) && ok;
    log->Widget()->window()->hide();
    frame->EndProgram();  // gone from the screen; a second start shows the long task list
    ok = SaveLongTaskMenu(folder) && ok;
    return ok ? 0 : 1;
}
