#pragma once
// The records the engine shares with its callers: planned operations, their codes and states,
// the options word of an analysis and the folder pairs of the analysis queue.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/find_data.h"
#include "platform/message_target.h"

// Operation codes: exactly one per record.
constexpr uint32_t OP_CREATE_FOLDER = 0x01;
constexpr uint32_t OP_DELETE_FOLDER = 0x02;
constexpr uint32_t OP_DELETE_FILE = 0x04;
constexpr uint32_t OP_SYNC_FILE = 0x08;
constexpr uint32_t OP_SYNC_ATTRIBUTES = 0x10;
constexpr uint32_t OP_SYNC_TIME = 0x20;

// Comparison codes: exactly one per record says why it is needed. 0x02-0x20 also select, in
// the options word, which properties of files present on both sides are compared.
constexpr uint32_t CMP_MISSING = 0x01;
constexpr uint32_t CMP_ATTRIBUTES = 0x02;
constexpr uint32_t CMP_WRITE_TIME = 0x04;
constexpr uint32_t CMP_SIZE = 0x08;
constexpr uint32_t CMP_CREATION_TIME = 0x10;
constexpr uint32_t CMP_ACCESS_TIME = 0x20;

// Options word: delete target items that have no source counterpart.
constexpr uint32_t OPT_DELETE_SURPLUS = 0x10000;

// Attributes are compared under this mask (read-only, hidden, system, archive).
constexpr uint32_t ATTRIBUTE_COMPARE_MASK = 0x27;

// Operation states: PENDING -> TAKEN -> DONE or FAILED, never back.
constexpr uint32_t OPSTATE_PENDING = 0;
constexpr uint32_t OPSTATE_TAKEN = 1;
constexpr uint32_t OPSTATE_DONE = 2;
constexpr uint32_t OPSTATE_FAILED = 3;

// Window messages of the engine.
constexpr uint32_t WM_ANALYSIS_DONE = WM_USER + 1001;  // wParam: address of the uint64 byte total
constexpr uint32_t WM_ANALYSIS_END = WM_USER + 1004;   // wParam: operation count
constexpr uint32_t WM_SYNC_START = WM_USER + 1100;
constexpr uint32_t WM_SYNC_DONE = WM_USER + 1102;
constexpr uint32_t WM_COPY_PROGRESS = WM_USER + 1200;  // posted; wParam: bytes of one chunk

struct SyncOperation {
    std::string sourcePath;  // empty for the two delete operations
    FindData sourceEntry;    // the source item as listed; unused for deletions
    std::string targetPath;
    uint32_t compareResult = 0;
    uint32_t operation = 0;
    // Written by the worker that claimed the record; read by others after the sync.
    std::atomic<uint32_t> state{OPSTATE_PENDING};

    SyncOperation() = default;
    SyncOperation(const SyncOperation& other) { *this = other; }
    SyncOperation& operator=(const SyncOperation& other) {
        sourcePath = other.sourcePath;
        sourceEntry = other.sourceEntry;
        targetPath = other.targetPath;
        compareResult = other.compareResult;
        operation = other.operation;
        state.store(other.state.load());
        return *this;
    }
    // Moves, so that a growing list relocates its records without copying their paths.
    SyncOperation(SyncOperation&& other) noexcept { *this = std::move(other); }
    SyncOperation& operator=(SyncOperation&& other) noexcept {
        sourcePath = std::move(other.sourcePath);
        sourceEntry = std::move(other.sourceEntry);
        targetPath = std::move(other.targetPath);
        compareResult = other.compareResult;
        operation = other.operation;
        state.store(other.state.load());
        return *this;
    }
};

using OperationList = std::vector<SyncOperation>;

struct FolderPair {
    std::string sourceFolder;  // always ends in '/'
    std::string targetFolder;  // always ends in '/'
    uint32_t options = 0;
};

// Filter patterns, already lower-cased by the caller.
using FilterList = std::vector<std::string>;

// A flag owned by the caller (the details check box, the list-complete flag) that engine
// threads read at any moment. Shared, so that a thread that outlives its caller never reads
// freed memory.
using SharedFlag = std::shared_ptr<std::atomic<int>>;
inline SharedFlag MakeFlag(int value = 0) {
    return std::make_shared<std::atomic<int>>(value);
}
