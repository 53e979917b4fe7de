#pragma once
// Helpers of the executor and sync tests: the sync log held with a window that keeps its lines
// (and lets a test wait for one), line normalisation (time stamps, thread ids, the total time),
// records built by hand and their states, and the lines that every sync writes.

#include <string>
#include <vector>

#include "engine/sync_operation.h"
#include "platform/file_info.h"
#include "tests/support/log_capture.h"
#include "tests/support/message_recorder.h"

// A sync log held for the test's lifetime, as a panel holds it.
class HeldSyncLog : public HeldLog {
public:
    HeldSyncLog() : HeldLog("exec_", "SYNC") {}
};

inline size_t CountLines(const std::vector<std::string>& lines, const std::string& line) {
    size_t count = 0;
    for (const std::string& l : lines) count += l == line;
    return count;
}

// A record as the analysis makes it; sourceEntry from the source item on disk when it exists.
inline SyncOperation MakeRecord(uint32_t operation, const std::string& source,
                                const std::string& target, uint32_t compare = CMP_MISSING) {
    SyncOperation op;
    op.operation = operation;
    op.compareResult = compare;
    op.sourcePath = source;
    op.targetPath = target;
    if (!source.empty()) {
        ItemKind kind;
        StatPath(source, op.sourceEntry, kind);
    }
    return op;
}

inline std::vector<uint32_t> States(const OperationList& list) {
    std::vector<uint32_t> states;
    for (const SyncOperation& op : list) states.push_back(op.state.load());
    return states;
}

// The panel's sync lines that every run writes.
inline const std::string SYNC_OPENING = "________________________________________\n";
inline const std::string SYNC_STARTING = "RGB(0,0,0)[T]  开始启动文件同步.....";
inline const std::string WORKER_START = "RGB(0,0,0)[T]  线程:<id>开始运行...";
inline const std::string WORKER_EXIT = "RGB(0,0,0)[T]  线程:<id>正常退出...";
inline const std::string SYNC_COMPLETE = "RGB(0,0,0)[T]  文件同步已全部完成,总耗时:<s>秒...";
