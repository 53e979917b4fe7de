#include "app/application.h"

#include <QApplication>
#include <QIcon>
#include <QWidget>
#include <cstdio>

#include "app/command_line.h"
#include "app/lost_display.h"
#include "app/main_frame.h"
#include "app/qt_message_box.h"
#include "app/qt_translations.h"
#include "app/single_instance.h"
#include "app/termination_signals.h"
#include "app/tray_icon.h"
#include "engine/folder_analyzer.h"
#include "gui/log/log_window_hosts.h"
#include "gui/tasks/engine_retire.h"
#include "gui/widgets/dialog_template.h"
#include "gui/widgets/resources.h"
#include "platform/folders.h"
#include "platform/message_box.h"

namespace {

constexpr std::chrono::seconds RETIRED_ENGINES_WAIT{30};

// The window that waits for the user during the start (a message box), to the front; false
// when none waits.
bool RaiseModalWindow() {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return false;
    modal->setWindowState(modal->windowState() & ~Qt::WindowMinimized);
    modal->raise();
    modal->activateWindow();
    return true;
}

// A later start: the arguments go to the running copy, and the start ends.
int HandOverToRunningCopy(SingleInstance& instance, const std::vector<std::string>& arguments) {
    switch (instance.HandOver(arguments)) {
        case SingleInstance::Answer::Taken:
            return 0;
        case SingleInstance::Answer::Starting:
            std::fprintf(stderr,
                         "twinfold: another copy for this data folder is still starting; its "
                         "message, brought to the front, waits for an answer\n");
            return 1;
        case SingleInstance::Answer::None:
            break;
    }
    std::fprintf(stderr, "twinfold: another copy runs for this data folder but %s\n",
                 instance.Reason().c_str());
    return 1;
}

}  // namespace

void PrepareApplication(QApplication& app) {
    app.setApplicationName("twinfold");
    app.setApplicationVersion(TWINFOLD_VERSION);
    app.setDesktopFileName("twinfold");
    app.setFont(DialogFont());
    app.setWindowIcon(QIcon(ResourcePath("icon128.png")));
    LoadQtTranslations(app);
    InstallQtMessageBoxHandler();
}

std::unique_ptr<CMainFrame> StartTwinfold(const std::vector<std::string>& arguments) {
    std::string commandLine = JoinArguments(arguments);
    auto frame = std::make_unique<CMainFrame>();
    if (!frame->Create(commandLine)) return nullptr;
    if (StartsHidden(commandLine)) {
        // Hidden, only where the tray icon can bring it back; else as an icon of the desktop.
        if (frame->TrayIcon() && frame->TrayIcon()->TrayAvailable()) {
            frame->hide();
        } else {
            frame->showMinimized();
        }
    } else {
        frame->show();
    }
    return frame;
}

int RunTwinfold(QApplication& app, const std::vector<std::string>& arguments) {
    // One copy per data folder: a later start hands its arguments over and ends.
    SingleInstance instance(DataFolder());
    SingleInstance::Role role = instance.Claim();
    if (role == SingleInstance::Role::Later) return HandOverToRunningCopy(instance, arguments);
    if (role == SingleInstance::Role::Unguarded) {
        std::fprintf(stderr, "twinfold: running without the one-copy guard: %s\n",
                     instance.Reason().c_str());
    }
    PrepareApplication(app);
    if (role == SingleInstance::Role::First) {
        // Listening from the start on, a later start that comes while a message box of the
        // start waits (perhaps behind other windows) brings the box to the front and is told
        // at once; one that comes otherwise is taken once the start is over.
        if (!instance.Listen()) {
            std::fprintf(stderr, "twinfold: later starts cannot reach this copy: %s\n",
                         instance.Reason().c_str());
        }
        instance.SetStarting(true);
        QObject::connect(&instance, &SingleInstance::AskedWhileStarting, &app, [&instance] {
            if (RaiseModalWindow()) instance.TellStarting();
        });
    }
    StandaloneLogWindows standalone;  // a log window asked for without a host gets its own
    // The frame does not exist yet while a start-up message box waits; a signal then ends the
    // program as soon as the start is over.
    std::unique_ptr<CMainFrame> frame;
    bool terminated = false;
    TerminationSignals termination([&](int) {
        terminated = true;
        if (frame) {
            frame->EndProgram();
        } else {
            QCoreApplication::exit(0);
        }
    });
    // A lost display ends the program inside Qt's warning, as "退出" ends it: the tasks are
    // saved, the runs stopped and waited for. No window can be shown then: a message (a failed
    // save) goes to standard error with its default answer.
    LostDisplay lostDisplay([&] {
        SetMessageBoxHandler({});
        if (frame) frame->EndProgram();
        WaitForRetiredEngines(RETIRED_ENGINES_WAIT);
    });
    frame = StartTwinfold(arguments);
    if (!frame) return 1;
    if (terminated) return 0;
    QObject::connect(&instance, &SingleInstance::LaterStart, frame.get(),
                     &CMainFrame::TakeLaterStart);
    instance.SetStarting(false);
    QObject::connect(frame.get(), &CMainFrame::Ended, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    app.setQuitOnLastWindowClosed(false);  // the frame's end decides, hidden or not
    int status = app.exec();
    frame->EndProgram();
    // Panels closed while they ran hand their engines to threads that stop the workers; the
    // program ends when those are through (each worker is waited for within its bound).
    WaitForRetiredEngines(RETIRED_ENGINES_WAIT);
    // An analysis thread that has sent its end may still hold its file layer, and with it a
    // remote folder's connections: they close before the exit takes down what they use.
    WaitForAnalysisThreads(RETIRED_ENGINES_WAIT);
    return status;
}
