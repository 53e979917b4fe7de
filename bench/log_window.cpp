// Log window benchmark: four writer threads write display lines into a stream with a visible
// log window, and into a file-only stream, in interleaved runs, while the GUI thread runs its
// event loop with a 5 ms timer that records the longest gap between two of its ticks.
// Prints, per run, lines per second and the GUI thread's longest stall (gap minus 5 ms); then
// the medians and the ratios window / file-only.
//   log_window_bench [LINES_PER_WRITER] [RUNS]

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "gui/log/log_window_hosts.h"
#include "log/log_stream.h"

namespace {

constexpr int kWriters = 4;
constexpr int kTickMs = 5;

struct RunResult {
    double linesPerSecond = 0;
    double stallMs = 0;
    double guiBusy = 0;  // the GUI thread's processor time over the writing time
};

double ThreadCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Writes linesPerWriter lines from each of four threads into the stream, with the GUI thread
// running its event loop meanwhile; returns the lines per second and the longest stall.
RunResult Run(const std::string& name, int outputs, LogWindowHost* host, int linesPerWriter) {
    AcquireLog(name, outputs, host);
    QEventLoop loop;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.elapsed());
        sinceTick.start();
    });
    std::atomic<int> running{kWriters};
    std::atomic<qint64> writingNs{0};  // until the last writer is through
    QElapsedTimer clock;
    clock.start();
    const double guiCpuStart = ThreadCpuSeconds();
    sinceTick.start();
    tick.start(kTickMs);
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            LogStream* log = AcquireLog(name, outputs, nullptr);
            for (int i = 0; i < linesPerWriter; ++i) {
                LockedLine(log) << (i % 10 == 0 ? "RGB(255,0,0)[" : "RGB(0,0,255)[") << LogTime
                                << "]  复制文件: /home/user/文档/项目/子目录/file_" << w << "_" << i
                                << ".dat  (65536 字节)" << LogEnd;
            }
            ReleaseLog(name);
            if (--running == 0) {
                writingNs = clock.nsecsElapsed();
                QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
            }
        });
    }
    loop.exec();
    const double guiCpu = ThreadCpuSeconds() - guiCpuStart;
    for (auto& t : writers) t.join();
    double seconds = static_cast<double>(writingNs.load()) / 1e9;
    // The window shows its last batch (and the timer keeps measuring) before the stream goes.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 100) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    tick.stop();
    ReleaseLog(name);
    return {kWriters * linesPerWriter / seconds,
            static_cast<double>(std::max<qint64>(0, longestGap - kTickMs)), guiCpu / seconds};
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    int linesPerWriter = argc > 1 ? std::atoi(argv[1]) : 100000;
    int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    QWidget frame;  // a panel's log frame, on screen
    frame.setWindowTitle("log window benchmark");
    frame.resize(800, 400);
    frame.show();
    WidgetLogHost host(&frame);
    QCoreApplication::processEvents();

    std::vector<double> fileRate, windowRate, ratio, fileStall, windowStall, guiBusy;
    for (int r = 0; r < runs; ++r) {  // interleaved, so that drift hits both alike
        RunResult file = Run("bench_file_" + std::to_string(r), LOG_FILE, nullptr, linesPerWriter);
        RunResult window =
            Run("bench_window_" + std::to_string(r), LOG_FILE | LOG_WINDOW, &host, linesPerWriter);
        std::printf(
            "run %d: file-only %.0f lines/s (stall %.1f ms), window %.0f lines/s (stall %.1f ms, "
            "GUI thread busy %.0f%%)\n",
            r + 1, file.linesPerSecond, file.stallMs, window.linesPerSecond, window.stallMs,
            100 * window.guiBusy);
        ratio.push_back(window.linesPerSecond / file.linesPerSecond);
        guiBusy.push_back(window.guiBusy);
        fileRate.push_back(file.linesPerSecond);
        windowRate.push_back(window.linesPerSecond);
        fileStall.push_back(file.stallMs);
        windowStall.push_back(window.stallMs);
    }
    std::printf("platform %s, %d writers x %d lines, %d runs\n",
                qPrintable(QGuiApplication::platformName()), kWriters, linesPerWriter, runs);
    std::printf("median lines/s: file-only %.0f, window %.0f\n", Median(fileRate),
                Median(windowRate));
    // Each window run is compared with the file-only run just before it, so that the drift of a
    // shared machine hits both sides of a ratio alike.
    std::printf(
        "ratio window / file-only lines per second: %.3f median of runs, %.3f of the "
        "medians (goal >= 0.900)\n",
        Median(ratio), Median(windowRate) / Median(fileRate));
    std::printf(
        "GUI thread's longest stall with the window: %.1f ms (median of runs), %.1f ms "
        "(worst run) (goal <= 50 ms); file-only runs: %.1f ms worst\n",
        Median(windowStall), *std::max_element(windowStall.begin(), windowStall.end()),
        *std::max_element(fileStall.begin(), fileStall.end()));
    std::printf("GUI thread busy during the window runs: %.0f%% (median)\n", 100 * Median(guiBusy));
    return 0;
}
