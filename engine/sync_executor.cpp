// Placeholder until the multi-threaded executor lands: refuses every sync.
#include "engine/sync_executor.h"

SyncExecutor::SyncExecutor() = default;
SyncExecutor::~SyncExecutor() = default;

bool SyncExecutor::StartSync(std::shared_ptr<OperationList>, int, MessageTargetPtr,
                             const std::string&, SharedFlag, SharedFlag, const FilterList&,
                             const FilterList&) {
    return false;
}

bool SyncExecutor::Running() const {
    return false;
}
