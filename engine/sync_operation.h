#pragma once
// The records the engine shares with its callers: planned operations, their codes and states,
// the options word of an analysis and the folder pairs of the analysis queue.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/operation_path.h"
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
// Posted; wParam: the bytes of one chunk, or of one hole of a sparse file, as a 64-bit count
// (never narrowed: a hole can be gigabytes long).
constexpr uint32_t WM_COPY_PROGRESS = WM_USER + 1200;
static_assert(sizeof(WPARAM) >= sizeof(uint64_t), "WM_COPY_PROGRESS carries 64-bit byte counts");

// The plain values of a record, copied and moved as a whole so that no field is forgotten.
struct SyncOperationValues {
    FindData sourceEntry;  // the source item as listed; unused for deletions
    uint32_t compareResult = 0;
    uint32_t operation = 0;
    // Why the record failed: the errno its action met (0 unless failed). Written by the worker
    // that claimed the record before its final state, so whoever sees that state may read it.
    int error = 0;
};

// A record: its values, its two paths (which may borrow the name of its own source entry) and
// its state.
struct SyncOperation : SyncOperationValues {
    // Written by the worker that claimed the record; read by others after the sync. First, so
    // that it takes the room the values leave at their end (a record is 8 bytes smaller).
    std::atomic<uint32_t> state{OPSTATE_PENDING};
    OperationPath sourcePath;  // empty for the two delete operations
    OperationPath targetPath;

    SyncOperation() = default;
    SyncOperation(const SyncOperation& other) { *this = other; }
    SyncOperation& operator=(const SyncOperation& other) {
        if (this == &other) return *this;
        SyncOperationValues::operator=(other);
        CopyPath(other, other.sourcePath, sourcePath);
        CopyPath(other, other.targetPath, targetPath);
        state.store(other.state.load());
        return *this;
    }
    SyncOperation(SyncOperation&& other) noexcept { *this = std::move(other); }
    SyncOperation& operator=(SyncOperation&& other) noexcept {
        if (this == &other) return *this;
        // The paths first: a path that borrows the other record's name reads it while moving.
        CopyPath(other, other.sourcePath, sourcePath);
        CopyPath(other, other.targetPath, targetPath);
        SyncOperationValues::operator=(std::move(other));
        state.store(other.state.load());
        return *this;
    }

private:
    // A path that took its name from the other record's source entry takes it from this one's.
    void CopyPath(const SyncOperation& other, const OperationPath& from, OperationPath& to) {
        if (from.Borrows(&other.sourceEntry.name)) {
            to.BorrowName(from.Folder(), &sourceEntry.name);
        } else {
            to = from;
        }
    }
};
// Everything but the values is copied by hand above: a new field belongs in the values.
namespace sync_operation_layout {
struct Copied : SyncOperationValues {
    std::atomic<uint32_t> state;
    OperationPath sourcePath, targetPath;
};
static_assert(sizeof(SyncOperation) == sizeof(Copied),
              "a field added to SyncOperation is not copied: add it to SyncOperationValues");
}  // namespace sync_operation_layout

// The operation list: records in blocks that never move, so a record keeps its address while
// the list grows (workers hold pointers into it) and growing never holds two copies at once.
class OperationList {
public:
    template <typename List, typename Record>
    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = SyncOperation;
        using difference_type = std::ptrdiff_t;
        using pointer = Record*;
        using reference = Record&;
        Iterator(List* list, size_t index) : list_(list), index_(index) {}
        Record& operator*() const { return (*list_)[index_]; }
        Record* operator->() const { return &(*list_)[index_]; }
        Iterator& operator++() {
            ++index_;
            return *this;
        }
        Iterator operator++(int) {
            Iterator before = *this;
            ++index_;
            return before;
        }
        bool operator==(const Iterator& other) const { return index_ == other.index_; }
        bool operator!=(const Iterator& other) const { return index_ != other.index_; }

    private:
        List* list_;
        size_t index_;
    };
    using iterator = Iterator<OperationList, SyncOperation>;
    using const_iterator = Iterator<const OperationList, const SyncOperation>;

    OperationList() = default;
    OperationList(const OperationList& other) { *this = other; }
    OperationList& operator=(const OperationList& other) {
        if (this == &other) return *this;
        clear();
        for (const SyncOperation& op : other) push_back(op);
        return *this;
    }
    OperationList(OperationList&&) noexcept = default;
    OperationList& operator=(OperationList&&) noexcept = default;

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    void clear() {
        blocks_.clear();
        size_ = 0;
    }
    SyncOperation& emplace_back() {
        if (size_ == blocks_.size() * BLOCK)
            blocks_.push_back(std::make_unique<SyncOperation[]>(BLOCK));
        return (*this)[size_++];
    }
    void push_back(const SyncOperation& op) { emplace_back() = op; }
    void push_back(SyncOperation&& op) { emplace_back() = std::move(op); }
    SyncOperation& operator[](size_t i) { return blocks_[i / BLOCK][i % BLOCK]; }
    const SyncOperation& operator[](size_t i) const { return blocks_[i / BLOCK][i % BLOCK]; }
    SyncOperation& back() { return (*this)[size_ - 1]; }

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, size_}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size_}; }

    // A copy of the records (a caller that keeps what an analysis planned).
    operator std::vector<SyncOperation>() const {  // NOLINT(google-explicit-constructor)
        return std::vector<SyncOperation>(begin(), end());
    }

private:
    static constexpr size_t BLOCK = 256;
    std::vector<std::unique_ptr<SyncOperation[]>> blocks_;
    size_t size_ = 0;
};

struct FolderPair {
    std::string sourceFolder;  // always ends in '/'
    std::string targetFolder;  // always ends in '/'
    uint32_t options = 0;
    // With attributes compared, the source folder's entry where the target folder's mode or
    // ACLs differ: its OP_SYNC_ATTRIBUTES goes before everything planned inside the pair.
    std::shared_ptr<const FindData> attributes = nullptr;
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
