// Runs one sync of a source folder into a target folder through the engine, as a panel does,
// for tests that need a sync in a process of its own (one they can kill):
//
//   engine_sync_driver SOURCE TARGET [THREADS]
//
// Writes "copied <bytes so far>" to standard output after every chunk message, then "done".
// Exit status 0 when every operation succeeded, 1 when one failed, 2 when the analysis could
// not start.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/sync_engine.h"
#include "log/log_stream.h"
#include "platform/event_loop_target.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s SOURCE TARGET [THREADS]\n", argv[0]);
        return 2;
    }
    const std::string source = argv[1];
    const std::string target = argv[2];
    const int threads = argc > 3 ? std::atoi(argv[3]) : 2;
    SharedFlag complete = MakeFlag(0);
    SharedFlag details = MakeFlag(0);
    SyncEngine engine;
    bool started = false;
    bool analysed = false;
    bool done = false;
    unsigned long long copied = 0;
    std::shared_ptr<EventLoopTarget> window;
    window = std::make_shared<EventLoopTarget>([&](uint32_t message, WPARAM wParam, LPARAM) {
        switch (message) {
            case WM_ANALYSIS_DONE:
                started = static_cast<bool>(
                    engine.StartSync(threads, window, "driver_SYNC", complete, details, {}, {}));
                complete->store(1);
                break;
            case WM_ANALYSIS_END:
                analysed = true;
                break;
            case WM_COPY_PROGRESS:
                copied += wParam;
                std::printf("copied %llu\n", copied);
                std::fflush(stdout);
                break;
            case WM_SYNC_DONE:
                done = true;
                break;
        }
        return LRESULT{0};
    });
    if (!engine.StartAnalysis(source, target, CMP_SIZE | CMP_WRITE_TIME | OPT_DELETE_SURPLUS,
                              window, "driver_DIFF", details, {}, {})) {
        return 2;
    }
    window->ProcessUntil([&] { return analysed && (!started || done); });
    std::printf("done\n");
    std::fflush(stdout);
    for (const SyncOperation& op : engine.Operations()) {
        if (op.state.load() != OPSTATE_DONE) return 1;
    }
    return 0;
}
