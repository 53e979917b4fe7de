#pragma once
// One step of the analysis: the comparison of one source folder with its target folder.
//
// Both folders are listed once and their items of each kind (files, folders) are paired by
// name. Linux names are case-sensitive, so within one key (the name with A-Z folded to a-z)
// names equal byte for byte pair first; an item left without an exact partner pairs with one of
// the other side under the same key only when that key has exactly one such item on each side
// ("Photos" with "PHOTOS"); every other item is an item of one side only, copied or (with the
// delete option) deleted:
//
//   source  README  readme  Photos        target  readme  PHOTOS  notes  NOTES
//   pairs   readme-readme, Photos-PHOTOS; README is copied; notes and NOTES are deleted
//
// An item never pairs by its folded name when an item of the other kind holds its exact name on
// the other side (source file "x", target folder "x"): the target item is in the way. With the
// delete option its deletion is planned immediately before the operation that takes its place.
//
// Per pair the list receives, in this order: the OP_SYNC_ATTRIBUTES of the pair's folder itself
// (with attributes compared, where its mode or ACLs differ), the file operations, the file
// deletions, then per source folder either nothing (the folder is on both sides: the pair is
// queued) or its OP_CREATE_FOLDER followed by its whole subtree, and last the folder deletions.
// Each pass runs in key order, and within one key in byte order of the names ('README' before
// 'readme').
//
// A source folder that cannot be read plans no deletion in its target folder.
//
// The folders are listed by a pool of listing threads: the two folders of a pair at the same
// time, the pairs queued after it and the subtrees of its new folders ahead of their turn. The
// results are taken in the order a single thread would list them, so the list, its log lines
// and their order are the same for any number of listing threads.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/base_file.h"
#include "engine/listing_helper.h"
#include "engine/sync_engine.h"
#include "engine/sync_operation.h"
#include "engine/time_precision.h"

class LogStream;

class PairScanner {
public:
    // listing: the threads that list ahead, how they are started and the stop request that ends
    // the listing ahead.
    PairScanner(CBaseFile& files, const FilterList& fileFilters, const FilterList& folderFilters,
                OperationList& list, LogStream* log, const ListingSetup& listing = {});
    ~PairScanner();
    PairScanner(const PairScanner&) = delete;
    PairScanner& operator=(const PairScanner&) = delete;

    // A folder (ending in '/') that is not there and is read as empty and readable: a root that a
    // plan-only analysis leaves missing.
    void AssumeEmpty(const std::string& folder) { assumedEmpty_.push_back(folder); }
    // The item at path (below the target root, no trailing '/'; the versions folder) is never
    // listed, nor the source item of the same place: it is neither copied, compared, nor deleted.
    void ExcludeTargetItem(const std::string& path);
    // False when no listing thread could be started (StartError() tells why): the scanner then
    // scans nothing.
    bool Ready() const { return pool_.Started(); }
    int StartError() const { return pool_.StartError(); }

    // Modification and access times are compared at the precision that the file system of the
    // pair's target folder keeps them, probed once per file system met (exact unless asked
    // for). mayCreate: as for ProbeTimePrecision.
    void ProbeTargetTimes(bool mayCreate, bool wholeSeconds = false) {
        probe_.emplace(mayCreate, wholeSeconds);
    }

    // Processes the pair at the front of queue and removes it; the pairs of folders present on
    // both sides go to the back. The pairs after it are listed ahead. Returns the number of
    // visible items of the source folder.
    size_t ScanNext(std::deque<FolderPair>& queue);

    uint64_t ByteTotal() const { return byteTotal_; }
    size_t UnreadableFolders() const { return unreadableFolders_; }
    size_t PlannedDeletions() const { return plannedDeletions_; }
    // Items skipped because their names have the form of a copy's temporary file.
    size_t ReservedNames() const { return reservedNames_; }
    // The target folders whose listing met leftovers of interrupted copies.
    const std::vector<std::string>& LeftoverFolders() const { return leftoverFolders_; }

private:
    // The listings of one queued pair; a folder assumed empty has none.
    struct PairListing {
        bool source = false;
        bool target = false;
        ListingPool::Ticket sourceTicket;
        ListingPool::Ticket targetTicket;
    };
    static constexpr uint32_t NONE = 0xFFFFFFFF;
    // One item of a pass: a pair, or an item of one side only; indexes into the two listings.
    struct Match {
        uint32_t source = NONE;
        uint32_t target = NONE;
        bool displaces = false;  // source only: a target item of the other kind has its name
        bool replaced = false;   // target only: a source item of the other kind has its name
    };
    // The items of one kind of one side, in key order.
    struct SortedItems {
        const EntryQueue& entries;
        const std::vector<uint32_t>& order;
        size_t size() const { return order.size(); }
        std::string_view Name(size_t k) const { return entries.Name(order[k]); }
        bool Holds(std::string_view name) const;
    };
    class Pairing;

    void ListAhead(const std::deque<FolderPair>& queue);
    // Takes a listing (none for a folder assumed empty) and writes its failures into the log.
    void TakeListing(bool listed, const ListingPool::Ticket& ticket, FolderListing& listing);
    void ReportFailures(const ListStatus& status);
    void FilePass(const FolderPair& pair, const FolderListing& source, const FolderListing& target,
                  bool deleting);
    void FolderPass(const FolderPair& pair, const FolderListing& source,
                    const FolderListing& target, bool deleting, std::deque<FolderPair>& queue);
    void Compare(const FolderPair& pair, FindData& source, const FindData& target);
    void AddNewFolder(FindData& folder, const ListingPool::Ticket& tree);
    void AddDeletion(std::string_view name, uint32_t operation);
    void AddFolderAttributes(const FolderPair& pair);
    const SyncOperation& AddRecord(uint32_t compareResult, uint32_t operation, FindData& source,
                                   const std::string* targetName);
    SyncOperation& Append(uint32_t compareResult, uint32_t operation);
    void RedLine(const std::string& text);

    std::string excludedFolder_;  // ends in '/'; empty for none
    std::string excludedName_;
    const FilterList& fileFilters_;
    const FilterList& folderFilters_;
    OperationList& list_;
    LogStream* log_;
    uint64_t byteTotal_ = 0;
    size_t unreadableFolders_ = 0;
    size_t plannedDeletions_ = 0;
    size_t reservedNames_ = 0;
    std::vector<std::string> assumedEmpty_;
    std::vector<std::string> leftoverFolders_;
    std::optional<TargetTimes> probe_;
    TimePrecision targetTimes_;      // of the pair being scanned
    std::deque<PairListing> ahead_;  // of the first pairs of the queue, in queue order
    SharedFolder sourceFolder_;      // the folders of the pair being scanned
    SharedFolder targetFolder_;
    ListingPool pool_;
};
