#pragma once
// Carries out an operation list with several worker threads.

#include <memory>
#include <string>

#include "engine/sync_operation.h"

class SyncExecutor {
public:
    SyncExecutor();
    ~SyncExecutor();  // teardown: asks the workers to stop and waits for them, bounded
    SyncExecutor(const SyncExecutor&) = delete;
    SyncExecutor& operator=(const SyncExecutor&) = delete;

    bool StartSync(std::shared_ptr<OperationList> list, int threadCount, MessageTargetPtr window,
                   const std::string& logName, SharedFlag listCompleteFlag, SharedFlag detailsFlag,
                   const FilterList& fileFilters, const FilterList& folderFilters);
    bool Running() const;
};
