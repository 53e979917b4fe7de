#include "cli/sync_run.h"

#include <cinttypes>
#include <cstdio>

#include "engine/sync_engine.h"
#include "log/log_stream.h"
#include "platform/clock.h"
#include "platform/event_loop_target.h"

namespace {

constexpr uint64_t kProgressIntervalMs = 250;

// What the run has learned from the engine's messages.
struct RunState {
    bool syncRequested = false;
    bool syncStarted = false;
    bool analysisEnded = false;
    bool syncDone = false;
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    uint64_t baseBytes = 0;
    uint64_t startTick = 0;
    size_t heldDeletions = 0;
};

// Deletions planned against a source root that was missing or empty are most likely the
// result of an unplugged drive or an unmounted share; they are not carried out unasked.
bool DeletionGuardApplies(const AnalysisFacts& facts) {
    return (facts.sourceRootMissing || facts.sourceRootEmpty) && facts.plannedDeletions > 0;
}

void WriteGuardLine(const std::string& syncLogName, size_t held) {
    LogStream* log = AcquireLog(syncLogName, LOG_FILE | LOG_WINDOW, nullptr);
    LockedLine(log) << "RGB(255,0,0)[" << LogTime << "]  源目录不存在或为空,已拒绝执行"
                    << static_cast<unsigned long long>(held)
                    << "个删除操作(确需删除请使用 --allow-empty-source)" << LogEnd;
    ReleaseLog(syncLogName);
}

}  // namespace

std::string FormatSize(uint64_t n) {
    char text[32];
    if (n > 1048576) {
        std::snprintf(text, sizeof text, "%" PRIu64 "MB", n / 1048576);
    } else if (n > 1024) {
        std::snprintf(text, sizeof text, "%" PRIu64 "KB", n / 1024);
    } else {
        std::snprintf(text, sizeof text, "%" PRIu64 "B", n);
    }
    return text;
}

std::string FormatProgress(uint64_t doneBytes, uint64_t totalBytes, uint64_t rateBytes,
                           uint64_t elapsedMs) {
    int percent = totalBytes ? static_cast<int>(static_cast<double>(doneBytes) /
                                                static_cast<double>(totalBytes) * 100.0)
                             : 0;
    if (percent > 100) percent = 100;
    // The panel's rate: bytes since the first tick over milliseconds, in MiB per second.
    double rate = elapsedMs ? static_cast<double>(rateBytes) / static_cast<double>(elapsedMs) *
                                  1000.0 / 1024.0 / 1024.0
                            : 0.0;
    char text[160];
    int n =
        std::snprintf(text, sizeof text, "%s/%s  %d%%  %0.2fMB/秒", FormatSize(doneBytes).c_str(),
                      FormatSize(totalBytes).c_str(), percent, rate);
    if (rateBytes > 0 && elapsedMs > 0 && totalBytes > doneBytes) {
        uint64_t left = static_cast<uint64_t>(static_cast<double>(totalBytes - doneBytes) *
                                              static_cast<double>(elapsedMs) /
                                              static_cast<double>(rateBytes) / 1000.0);
        std::snprintf(text + n, sizeof text - static_cast<size_t>(n),
                      "  剩余 %" PRIu64 ":%02" PRIu64 ":%02" PRIu64, left / 3600, left / 60 % 60,
                      left % 60);
    }
    return text;
}

int RunFolderPair(const RunRequest& request, Console& console) {
    ConsoleLogHost host(console);
    const std::string diffLogName = request.logBaseName + "DIFF";
    const std::string syncLogName = request.logBaseName + "SYNC";
    // Held for the whole run, as a panel holds its two streams.
    AcquireLog(diffLogName, LOG_FILE | LOG_WINDOW, &host);
    AcquireLog(syncLogName, LOG_FILE | LOG_WINDOW, &host);

    SharedFlag details = MakeFlag(request.details ? 1 : 0);
    SharedFlag analysisReady = MakeFlag(0);
    RunState state;
    state.syncRequested = !request.dryRun;

    SyncEngine engine;
    std::shared_ptr<EventLoopTarget> window;
    window = std::make_shared<EventLoopTarget>([&](uint32_t message, WPARAM wParam, LPARAM) {
        switch (message) {
            case WM_ANALYSIS_DONE:
                state.totalBytes = *reinterpret_cast<const uint64_t*>(wParam);
                if (state.syncRequested) {
                    bool hold = !request.allowEmptySource && DeletionGuardApplies(engine.Facts());
                    if (hold) state.heldDeletions = engine.HoldDeletions();
                    state.startTick = TickCountMs();
                    state.baseBytes = 0;
                    state.syncStarted =
                        engine.StartSync(request.threads, window, syncLogName, analysisReady,
                                         details, request.fileFilters, request.folderFilters);
                    if (!state.syncStarted) state.syncRequested = false;
                    if (state.heldDeletions > 0) WriteGuardLine(syncLogName, state.heldDeletions);
                }
                analysisReady->store(1);
                if (state.syncStarted) engine.NotifyListComplete();
                return LRESULT{1};
            case WM_ANALYSIS_END:
                state.analysisEnded = true;
                return LRESULT{1};
            case WM_COPY_PROGRESS:
                state.doneBytes += static_cast<uint64_t>(
                    static_cast<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(wParam))));
                if (TickCountMs() <= state.startTick) state.baseBytes = state.doneBytes;
                return LRESULT{1};
            case WM_SYNC_DONE:
                state.syncDone = true;
                return LRESULT{0};
            default:
                return LRESULT{0};
        }
    });

    int status = 0;
    if (!engine.StartAnalysis(request.source, request.target, request.options, window, diffLogName,
                              details, request.fileFilters, request.folderFilters)) {
        // A message box (on standard error) or the analysis log has told why; the log's text
        // goes to standard error too, where a script looks for it.
        const std::string refusal = engine.Refusal();
        if (!refusal.empty()) std::fprintf(stderr, "twinfold-sync: %s\n", refusal.c_str());
        status = 2;
    } else {
        uint64_t lastDraw = 0;
        window->ProcessUntil([&] {
            uint64_t now = TickCountMs();
            if (request.progress && state.syncStarted && !state.syncDone &&
                now - lastDraw >= kProgressIntervalMs) {
                lastDraw = now;
                console.ShowStatus(FormatProgress(state.doneBytes, state.totalBytes,
                                                  state.doneBytes - state.baseBytes,
                                                  now - state.startTick));
            }
            return state.analysisEnded && (!state.syncStarted || state.syncDone);
        });
        console.ClearStatus();
        for (const SyncOperation& op : engine.Operations()) {
            if (op.state.load() == OPSTATE_FAILED) status = 1;
        }
        if (engine.Facts().unreadableFolders > 0) status = 1;
    }
    window->Close();
    console.Flush();
    ReleaseLog(syncLogName);
    ReleaseLog(diffLogName);
    return status;
}
