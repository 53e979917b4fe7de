#pragma once
// Runs one analysis the way a panel does (holding the analysis log with a window of its own)
// and collects what it produced: the operation list, the log lines as the window received
// them, the two messages and the facts.

#include <string>
#include <vector>

#include "engine/folder_analyzer.h"
#include "engine/sync_engine.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_recorder.h"

// The analysis log, held for the test's lifetime like a panel holds it.
class HeldAnalysisLog : public HeldLog {
public:
    HeldAnalysisLog() : HeldLog("test_", "DIFF") {}
};

struct AnalysisOutcome {
    bool started = false;
    std::vector<SyncOperation> operations;
    std::vector<std::string> lines;
    std::vector<uint32_t> messages;
    uint64_t byteTotal = 0;
    WPARAM endCount = 0;
    AnalysisFacts facts;
};

struct AnalysisRequest {
    std::string source;
    std::string target;
    uint32_t options = 0;
    FilterList fileFilters;
    FilterList folderFilters;
    int details = 1;
};

// Runs the analysis on this thread's window until WM_ANALYSIS_END.
inline AnalysisOutcome RunAnalysisOnce(const AnalysisRequest& request, SyncEngine& engine) {
    AnalysisOutcome outcome;
    HeldAnalysisLog log;
    MessageRecorder window;
    AnalysisFacts factsAtDone;
    window.OnMessage(WM_ANALYSIS_DONE, [&](const RecordedMessage&) {
        factsAtDone = engine.Facts();
        return 0;
    });
    outcome.started = static_cast<bool>(engine.StartAnalysis(
        request.source, request.target, request.options, window.Target(), log.Name(),
        MakeFlag(request.details), request.fileFilters, request.folderFilters));
    if (!outcome.started) return outcome;
    window.WaitFor(WM_ANALYSIS_END);
    outcome.operations = engine.Operations();
    outcome.lines = log.Window().Lines();
    outcome.messages = window.Sequence();
    outcome.byteTotal = window.First(WM_ANALYSIS_DONE).byteTotal;
    outcome.endCount = window.First(WM_ANALYSIS_END).wParam;
    outcome.facts = factsAtDone;
    return outcome;
}

inline AnalysisOutcome RunAnalysisOnce(const AnalysisRequest& request) {
    SyncEngine engine;
    return RunAnalysisOnce(request, engine);
}

inline const char* OperationName(uint32_t operation) {
    switch (operation) {
        case OP_CREATE_FOLDER:
            return "create-folder";
        case OP_DELETE_FOLDER:
            return "delete-folder";
        case OP_DELETE_FILE:
            return "delete-file";
        case OP_SYNC_FILE:
            return "sync-file";
        case OP_SYNC_ATTRIBUTES:
            return "sync-attributes";
        case OP_SYNC_TIME:
            return "sync-time";
    }
    return "?";
}

inline const char* CompareName(uint32_t result) {
    switch (result) {
        case CMP_MISSING:
            return "missing";
        case CMP_ATTRIBUTES:
            return "attributes";
        case CMP_WRITE_TIME:
            return "write-time";
        case CMP_SIZE:
            return "size";
        case CMP_CREATION_TIME:
            return "creation-time";
        case CMP_ACCESS_TIME:
            return "access-time";
    }
    return "?";
}

// "sync-file missing src/a.txt -> dst/a.txt", paths relative to root (deletions have no source).
inline std::vector<std::string> Describe(const std::vector<SyncOperation>& operations,
                                         const std::string& root) {
    auto relative = [&](const std::string& path) {
        return path.compare(0, root.size() + 1, root + "/") == 0 ? path.substr(root.size() + 1)
                                                                 : path;
    };
    std::vector<std::string> lines;
    for (const SyncOperation& op : operations) {
        std::string line =
            std::string(OperationName(op.operation)) + " " + CompareName(op.compareResult) + " ";
        if (!op.sourcePath.empty()) line += relative(op.sourcePath) + " ";
        line += "-> " + relative(op.targetPath);
        lines.push_back(line);
    }
    return lines;
}
