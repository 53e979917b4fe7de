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

// "[2024-02-03 09:05:07-045]" -> "[T]", "线程:4242" -> "线程:<id>", "总耗时:0.003120秒" ->
// "总耗时:<s>秒" (the number must have six decimals).
inline bool MatchesShape(const std::string& text, size_t at, const char* shape) {
    for (size_t i = 0; shape[i]; ++i) {
        if (at + i >= text.size()) return false;
        const char c = text[at + i];
        if (shape[i] == '9' ? !(c >= '0' && c <= '9') : c != shape[i]) return false;
    }
    return true;
}

inline size_t DigitsAt(const std::string& text, size_t at) {
    size_t n = 0;
    while (at + n < text.size() && text[at + n] >= '0' && text[at + n] <= '9') ++n;
    return n;
}

inline std::string Normalise(const std::string& line) {
    static const std::string thread = "线程:";
    static const std::string total = "总耗时:";
    static const std::string seconds = "秒";
    std::string out;
    for (size_t at = 0; at < line.size();) {
        if (MatchesShape(line, at, "[9999-99-99 99:99:99-999]")) {
            out += "[T]";
            at += 25;
        } else if (line.compare(at, thread.size(), thread) == 0 &&
                   DigitsAt(line, at + thread.size()) > 0) {
            out += thread + "<id>";
            at += thread.size() + DigitsAt(line, at + thread.size());
        } else if (line.compare(at, total.size(), total) == 0) {
            const size_t number = at + total.size();
            const size_t whole = DigitsAt(line, number);
            const size_t point = number + whole;
            if (whole > 0 && point < line.size() && line[point] == '.' &&
                DigitsAt(line, point + 1) == 6 &&
                line.compare(point + 7, seconds.size(), seconds) == 0) {
                out += total + "<s>";
                at = point + 7;
            } else {
                out += total;
                at = number;
            }
        } else {
            out += line[at++];
        }
    }
    return out;
}

inline std::vector<std::string> Normalise(const std::vector<std::string>& lines) {
    std::vector<std::string> result;
    for (const std::string& line : lines) result.push_back(Normalise(line));
    return result;
}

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
