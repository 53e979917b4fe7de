#pragma once
// One step of the analysis: the comparison of one source folder with its target folder.
//
// Both folders are listed once; their items are matched by key (the name with A-Z folded to
// a-z, in byte order). Per pair the list receives, in this order: the file operations in key
// order, the file deletions, then per source folder in key order either nothing (the folder is
// on both sides: the pair is queued) or its OP_CREATE_FOLDER followed by its whole subtree, and
// last the folder deletions.
//
// Two items of one side with the same key: one is used, the other is left out with a red log
// line. The one used is the one whose exact name the other side has; else the smallest name in
// byte order ('A.txt' before 'a.txt'), so that repeated analyses choose alike.
//
// A source folder that cannot be read plans no deletion in its target folder.
//
// The two folders of a pair are listed at the same time (the target on a helper thread).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/base_file.h"
#include "engine/listing_helper.h"
#include "engine/sync_engine.h"
#include "engine/sync_operation.h"

class LogStream;

class PairScanner {
public:
    PairScanner(CBaseFile& files, const FilterList& fileFilters, const FilterList& folderFilters,
                OperationList& list, LogStream* log);
    ~PairScanner();
    PairScanner(const PairScanner&) = delete;
    PairScanner& operator=(const PairScanner&) = delete;

    // Processes one pair; the pairs of folders present on both sides go to the back of queue.
    // Returns the number of visible items of the source folder.
    size_t Scan(const FolderPair& pair, std::deque<FolderPair>& queue);

    uint64_t ByteTotal() const { return byteTotal_; }
    size_t UnreadableFolders() const { return unreadableFolders_; }
    size_t PlannedDeletions() const { return plannedDeletions_; }

private:
    struct Side {
        std::vector<FindData> files;
        std::vector<FindData> folders;
        bool readable = true;
    };

    Side MakeSide(EntryQueue& entries, const ListStatus& status);
    void ReportFailures(const ListStatus& status);
    void FilePass(const FolderPair& pair, Side& source, Side& target);
    void FolderPass(const FolderPair& pair, Side& source, Side& target,
                    std::deque<FolderPair>& queue);
    void Compare(const FolderPair& pair, FindData& source, const FindData& target);
    void AddNewFolder(const FolderPair& pair, FindData& folder);
    void AddDeletion(const std::string& targetPath, uint32_t operation);
    SyncOperation& Append(uint32_t compareResult, uint32_t operation);
    void RedLine(const std::string& text);

    CBaseFile& files_;
    const FilterList& fileFilters_;
    const FilterList& folderFilters_;
    OperationList& list_;
    LogStream* log_;
    uint64_t byteTotal_ = 0;
    size_t unreadableFolders_ = 0;
    size_t plannedDeletions_ = 0;
    ListingHelper helper_;  // lists each target folder while the source folder is listed
};
