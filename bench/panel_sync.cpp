// Task panel benchmark driver: one synchronisation of SOURCE into TARGET from a task panel on
// screen, started as the scheduler starts it (WM_TASK_RUN, with or without detail lines), while
// a 5 ms timer on the GUI thread records the longest gap between two of its ticks. Prints
//   seconds <wall time until the sync and the analysis log are done> stall_ms <longest gap - 5>
//   panel_sync_bench SOURCE TARGET DETAILS(0|1) THREADS
// The task database and the logs go to the data folder (TWINFOLD_DATA_DIR).

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "gui/tasks/sync_item.h"
#include "gui/tasks/task_messages.h"
#include "gui/widgets/dialog_template.h"
#include "store/ado_control.h"
#include "store/task_table.h"
#include "tasks/task_store.h"

namespace {

constexpr int kTickMs = 5;

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: panel_sync_bench SOURCE TARGET DETAILS(0|1) THREADS\n");
        return 2;
    }
    app.setFont(DialogFont());
    CADOControl database;
    if (!OpenTaskDatabase(database)) return 1;
    SyncTask task;
    task.TaskName = "bench";
    task.Folder1 = argv[1];
    task.Folder2 = argv[2];
    task.syncoption = CMP_SIZE | CMP_WRITE_TIME;
    task.threadcount = std::clamp(std::atoi(argv[4]), 1, 10) - 1;
    const WPARAM details = std::atoi(argv[3]) != 0 ? 1 : 0;
    InsertTask(task);

    QWidget window;  // the main window's place of the panel, on screen
    window.setWindowTitle("panel benchmark");
    window.resize(820, 600);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* panel = new CSyncItem;
    panel->Create(&window, task);
    layout->addWidget(panel);
    window.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    QEventLoop loop;
    QElapsedTimer clock, sinceTick;
    qint64 longestGap = 0, seconds = 0;
    bool started = false;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.start();
        started = started || panel->Busy();
        if (started && !panel->Busy() && !panel->Engine().AnalysisRunning() &&
            !panel->Engine().SyncRunning()) {
            seconds = clock.nsecsElapsed();
            loop.quit();
        }
    });
    clock.start();
    sinceTick.start();
    tick.start(kTickMs);
    PostWindowMessage(panel, WM_TASK_RUN, details, 0);
    loop.exec();
    tick.stop();
    std::printf("seconds %.3f stall_ms %lld\n", static_cast<double>(seconds) / 1e9,
                static_cast<long long>(std::max<qint64>(0, longestGap - kTickMs)));
    delete panel;  // saves the task while the database is open
    g_pDatabase = nullptr;
    return 0;
}
