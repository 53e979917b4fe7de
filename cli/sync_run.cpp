#include "cli/sync_run.h"

#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "cli/remote_setup.h"
#include "cli/stop_signals.h"
#include "engine/copy_file.h"
#include "engine/folder_analyzer.h"
#include "engine/root_folders.h"
#include "engine/sync_engine.h"
#include "engine/sync_executor.h"
#include "log/held_log_stream.h"
#include "log/log_stream.h"
#include "platform/clock.h"
#include "platform/escape_text.h"
#include "platform/event_loop_target.h"
#include "platform/message_box.h"
#include "platform/system_error.h"
#include "remote/remote_session.h"
#include "tasks/task_log_name.h"
#include "tasks/task_runner.h"

namespace {

constexpr uint64_t kProgressIntervalMs = 250;
constexpr uint64_t kSignalIntervalMs = 5;
// After a stop signal: how long the threads that the engine's teardown left may take to end.
constexpr std::chrono::milliseconds kStopWait{10'000};
// The copy routine's diagnostic stream (copyfile.log).
constexpr const char* COPY_LOG_STREAM = "CopyFile";

// What the run has learned from the engine's messages.
struct RunState {
    bool syncStarted = false;
    bool analysisEnded = false;
    bool syncDone = false;
    uint64_t totalBytes = 0;
    uint64_t doneBytes = 0;
    uint64_t baseBytes = 0;
    uint64_t startTick = 0;
    int flushError = 0;  // what the sync wrote may not be on disk
};

// A source that is not there is the usual sign of an unplugged drive, an unmounted share or a
// typing error: nothing is planned and nothing is made. Exit status 2, or 0 for a folder.
// A remote source is asked through the run's layer (files).
int CheckSource(const std::string& source, CBaseFile* files) {
    struct stat info;
    bool exists = false;
    int error = 0;
    if (!files && IsRemotePath(source)) return 0;  // two remote folders: the engine refuses them
    if (files && IsRemotePath(source)) {
        const int type = files->GetPathType(source);
        if (type == PATH_FOLDER) return 0;
        exists = type == PATH_FILE;
        error = exists ? 0 : ENOENT;
    } else {
        exists = stat(source.c_str(), &info) == 0;
        if (exists && S_ISDIR(info.st_mode)) return 0;
        error = errno;
    }
    const std::string shown = EscapeControlCharacters(source);
    if (exists) {
        std::fprintf(stderr, "twinfold-sync: SOURCE '%s' is not a folder; nothing was done\n",
                     shown.c_str());
    } else if (error == ENOENT) {
        std::fprintf(stderr, "twinfold-sync: SOURCE '%s' does not exist; nothing was done\n",
                     shown.c_str());
    } else {
        std::fprintf(stderr,
                     "twinfold-sync: SOURCE '%s' cannot be reached (%s); nothing was done\n",
                     shown.c_str(), SystemErrorText(error).c_str());
    }
    return 2;
}

// The value a damaged setting has, as a message names it.
std::string SettingText(const char* what, int32_t value) {
    if (value == UNREADABLE_SETTING) {
        return std::string("an unreadable ") + what + " (no 32-bit whole number)";
    }
    return std::string("the ") + what + " " + std::to_string(value);
}

// A task that may not run is told why; exit status 2, or 0 when it may run. A damaged row must
// never run: a direction that is neither value could mirror the wrong way with deletions, a
// thread count out of range was never chosen by anyone, and a relative folder would be taken
// from wherever the program was started.
int TellRefusal(const SyncTask& task, RunRefusal refusal) {
    const std::string name = EscapeControlCharacters(task.TaskName);
    switch (refusal) {
        case RunRefusal::DAMAGED_DIRECTION:
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' has %s, which is neither %d (folder 1 to folder "
                         "2) nor %d (folder 2 to folder 1); correct the task\n",
                         name.c_str(), SettingText("direction", task.syncmode).c_str(), MODE_1_TO_2,
                         MODE_2_TO_1);
            return 2;
        case RunRefusal::DAMAGED_THREAD_COUNT:
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' has %s, outside 0 to %d (1 to %d workers); "
                         "correct the task\n",
                         name.c_str(), SettingText("thread count", task.threadcount).c_str(),
                         MAX_THREADCOUNT, MAX_THREADCOUNT + 1);
            return 2;
        case RunRefusal::DAMAGED_KEEP_VERSIONS:
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' keeps versions with %s, below 0; correct the "
                         "task\n",
                         name.c_str(),
                         SettingText("count of run folders", task.keepVersions).c_str());
            return 2;
        case RunRefusal::RELATIVE_FOLDER: {
            std::string folder;
            CheckTask(task, &folder);
            std::fprintf(stderr,
                         "twinfold-sync: task '%s' names the folder '%s', which is not an "
                         "absolute path; correct the task\n",
                         name.c_str(), EscapeControlCharacters(folder).c_str());
            return 2;
        }
        default:
            return 0;
    }
}

// partlyRewritten: in-place copies that the stop cut short (the others leave no trace).
void WriteStopLine(const std::string& logName, int signal, uint64_t partlyRewritten) {
    HeldLogStream log(logName, LOG_FILE | LOG_WINDOW);
    LogLine& line = log->Lock();
    line << "RGB(255,0,0)[" << LogTime << "]  收到" << StopSignalName(signal)
         << ",已中止:未完成的复制已撤销,目标文件保持原样";
    if (partlyRewritten > 0) {
        line << ",但有" << partlyRewritten << "个直接改写的文件已部分改写,下次同步将重新复制";
    }
    line << LogEnd;
    log->Unlock();
    log.Release();
    if (partlyRewritten == 0) {
        std::fprintf(stderr,
                     "twinfold-sync: stopped by %s; files being copied were left as they were\n",
                     StopSignalName(signal));
    } else {
        std::fprintf(stderr,
                     "twinfold-sync: stopped by %s; files being copied were left as they were, "
                     "except %" PRIu64
                     " rewritten in place, which are partly rewritten and will "
                     "be copied again by the next run\n",
                     StopSignalName(signal), partlyRewritten);
    }
}

// Once for the run: what a server without the durability or atomic-rename extensions leaves
// unpromised.
void WarnWhatCannotBePromised(const RemoteSession& session, const std::string& logName) {
    std::string missing;
    if (!session.CanFsync()) missing += "不支持 fsync@openssh.com,复制的文件在断电时可能不完整";
    if (!session.CanPosixRename()) {
        if (!missing.empty()) missing += ";";
        missing += "不支持 posix-rename@openssh.com,已有的文件无法原子地替换,不会被更新";
    }
    if (missing.empty()) return;
    HeldLogStream log(logName, LOG_FILE | LOG_WINDOW);
    WriteTimedLine(log.get(), "RGB(255,0,0)",
                   "远程主机" + session.Prefix() + "的 SFTP 服务器" + missing);
}

// The connection to the remote folder was lost: the line of the log (unless the sync log has
// it already) and the one on standard error.
void TellLost(const RemoteSession& session, const std::string& logName, bool writeLine) {
    if (writeLine) {
        HeldLogStream log(logName, LOG_FILE | LOG_WINDOW);
        WriteTimedLine(log.get(), "RGB(255,0,0)",
                       "与远程主机的连接已断开,分析已中止:" + session.Prefix() +
                           "  原因:" + session.LostReason());
    }
    std::fprintf(stderr,
                 "twinfold-sync: the connection to '%s' was lost (%s); the run ended, files "
                 "being copied were left as they were and the next run goes on from here\n",
                 EscapeControlCharacters(session.Prefix()).c_str(),
                 EscapeControlCharacters(session.LostReason()).c_str());
}

}  // namespace

std::string FormatProgress(uint64_t doneBytes, uint64_t totalBytes, uint64_t rateBytes,
                           uint64_t elapsedMs) {
    const int percent = ProgressPercent(doneBytes, totalBytes);
    char text[160];
    int n = std::snprintf(text, sizeof text, "%s/%s  %d%%  %s", FormatSize(doneBytes).c_str(),
                          FormatSize(totalBytes).c_str(), percent,
                          FormatRate(rateBytes, elapsedMs).c_str());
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

int RunTask(const RunRequest& request, Console& console) {
    SyncTask task = request.task;
    if (int status = TellRefusal(task, CheckTask(task))) return status;
    RemoteSetup remote;
    if (int status = PrepareRemote(task, request.acceptNewHostKey, remote)) return status;
    RemoteSession* session = remote.session.get();
    const RunOrder order = OrderOf(task);
    if (int status = CheckSource(order.source, remote.analysisFiles.get())) return status;
    ConsoleLogHost analysisHost(console, ConsoleChannel::ANALYSIS);
    ConsoleLogHost syncHost(console, ConsoleChannel::SYNC);
    ConsoleLogHost copyHost(console, ConsoleChannel::COPY_RECORDS);
    // The stream names a task's panel uses: "<name>_<id>DIFF" and "<name>_<id>SYNC".
    const std::string logBaseName = TaskLogBaseName(task);
    const std::string diffLogName = logBaseName + "DIFF";
    const std::string syncLogName = logBaseName + "SYNC";
    // Held for the whole run, as a panel holds its two streams.
    HeldLogStream diffLog(diffLogName, LOG_FILE | LOG_WINDOW, &analysisHost);
    HeldLogStream syncLog(syncLogName, LOG_FILE | LOG_WINDOW, &syncHost);
    console.HoldSyncLines();  // until the analysis log is complete

    RunState state;
    HeldLogStream copyLog;
    auto engine = std::make_unique<SyncEngine>(remote.analysisFiles, nullptr, remote.syncFiles);
    engine->SetPlanOnly(request.dryRun);  // a dry run makes nothing, not even the target root
    std::shared_ptr<EventLoopTarget> window;
    std::unique_ptr<TaskRunner> runner;
    // Nobody is there to ask: deletions against a missing or empty source wait for the option.
    const DeletionQuestion question = [&](const RunOrder&, size_t) {
        return request.allowEmptySource ? GuardAnswer::CARRY_OUT : GuardAnswer::HOLD;
    };
    window = std::make_shared<EventLoopTarget>([&](uint32_t message, WPARAM wParam, LPARAM) {
        switch (message) {
            case WM_ANALYSIS_DONE:
                state.totalBytes = *reinterpret_cast<const uint64_t*>(wParam);
                if (runner->SyncRequested()) {
                    state.startTick = TickCountMs();
                    state.baseBytes = 0;
                    // The copy routine's records reach the console too: their reasons go to
                    // standard error beside the red lines.
                    copyLog = HeldLogStream(COPY_LOG_STREAM, LOG_FILE | LOG_WINDOW, &copyHost);
                }
                runner->AnalysisDone(question);
                state.syncStarted = runner->Phase() == RunPhase::SYNCING;
                if (state.syncStarted && session) WarnWhatCannotBePromised(*session, syncLogName);
                return LRESULT{1};
            case WM_ANALYSIS_END:
                state.analysisEnded = true;
                console.ReleaseSyncLines();
                return LRESULT{1};
            case WM_COPY_PROGRESS:  // 64 bits: a sparse file's hole comes in one message
                state.doneBytes += static_cast<uint64_t>(wParam);
                if (TickCountMs() <= state.startTick) state.baseBytes = state.doneBytes;
                return LRESULT{1};
            case WM_SYNC_DONE:
                runner->SyncDone();
                state.syncDone = true;
                state.flushError = static_cast<int>(wParam);
                return LRESULT{0};
            default:
                return LRESULT{0};
        }
    });
    runner = std::make_unique<TaskRunner>(*engine, window, logBaseName,
                                          MakeFlag(request.details ? 1 : 0));
    runner->SetHeldDeletionsHint("(确需删除请使用 --allow-empty-source)");

    int status = 0;
    const uint64_t partlyRewrittenBefore = PartlyRewrittenCopies();
    const RunRefusal refusal =
        request.dryRun ? runner->Analyse(task) : runner->Sync(task, question);
    if (refusal != RunRefusal::NONE) {
        // A root that could not be made has its message (on standard error); the analysis
        // log's red line goes to standard error too, where a script looks for it.
        const StartResult& engineRefusal = runner->EngineRefusal();
        if (!engineRefusal.caption.empty()) {
            ShowMessageBox(nullptr, engineRefusal.text, engineRefusal.caption, MB_OK);
        } else if (!engineRefusal.text.empty()) {
            std::fprintf(stderr, "twinfold-sync: %s\n",
                         EscapeControlCharacters(engineRefusal.text).c_str());
        }
        status = 2;
    } else {
        int stopSignal = 0;
        bool lostInAnalysis = false;
        uint64_t lastDraw = 0;
        uint64_t lastAsked = 0;
        window->ProcessUntil([&] {
            uint64_t now = TickCountMs();
            // Asking costs a system call: a few times a slice, not once per copy's message.
            if (lastAsked == 0 || now - lastAsked >= kSignalIntervalMs) {
                lastAsked = now;
                if ((stopSignal = PendingStopSignal()) != 0) return true;
            }
            // A sync ends on its own when its connection is lost; an analysis is ended here.
            if (session && session->Lost() && !state.syncStarted) {
                lostInAnalysis = true;
                return true;
            }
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
        if (session && (stopSignal || lostInAnalysis)) session->Interrupt();  // within a second
        if (lostInAnalysis && !stopSignal) {
            window->Close();
            runner.reset();
            engine.reset();
            WaitForAnalysisThreads(kStopWait);
            console.ReleaseSyncLines();
            TellLost(*session, diffLogName, true);
            status = 1;
        } else if (stopSignal) {
            window->Close();  // nothing the engine sends waits for this loop any more
            runner.reset();
            engine.reset();  // the workers stop between chunks; their copies leave no file
            const bool analysisStopped = WaitForAnalysisThreads(kStopWait);
            const bool workersStopped = WaitForSyncWorkers(kStopWait);
            if (!analysisStopped || !workersStopped) {
                std::fprintf(stderr,
                             "twinfold-sync: a thread blocked in a file operation did not stop "
                             "within %lld s; the program ends without it\n",
                             static_cast<long long>(kStopWait.count() / 1000));
            }
            console.ReleaseSyncLines();
            WriteStopLine(state.syncStarted ? syncLogName : diffLogName, stopSignal,
                          PartlyRewrittenCopies() - partlyRewrittenBefore);
            status = 128 + stopSignal;
        } else {
            for (const SyncOperation& op : engine->Operations()) {
                if (op.state.load() == OPSTATE_FAILED) status = 1;
            }
            const AnalysisFacts facts = engine->Facts();
            // A source gone between the check above and the analysis planned nothing.
            if (facts.unreadableFolders > 0 || facts.reservedNames > 0 || facts.incomplete ||
                facts.sourceRootMissing) {
                status = 1;
            }
            if (session && session->Lost()) {
                TellLost(*session, "", false);  // the sync log has its line
                status = 1;
            } else if (state.flushError != 0) {
                std::fprintf(stderr,
                             "twinfold-sync: what was written to '%s' could not be flushed to disk "
                             "(%s); files not known to be on disk kept their old version\n",
                             EscapeControlCharacters(order.target).c_str(),
                             SystemErrorText(state.flushError).c_str());
                status = 1;
            }
        }
    }
    window->Close();
    runner.reset();
    engine.reset();
    // An analysis thread that has sent its end may still hold the run's file layer, and with it
    // the remote folder's connections: they close before the exit tears down what they use.
    WaitForAnalysisThreads(kStopWait);
    WaitForSyncWorkers(kStopWait);
    console.ReleaseSyncLines();
    console.Flush();
    copyLog.Release();
    syncLog.Release();
    diffLog.Release();
    return status;
}
