// The engine's deletion guard (engine/sync_engine.h).
#include <cerrno>

#include "engine/operation_codes.h"
#include "engine/sync_engine.h"

size_t SyncEngine::HoldDeletions() {
    size_t held = 0;
    for (SyncOperation& op : *list_) {
        if (!IsDeletion(op.operation)) continue;
        // Only a record no worker has claimed; a claim makes the same exchange under the
        // executor's lock, so a record is either held or executed, never both.
        uint32_t expected = OPSTATE_PENDING;
        if (op.state.compare_exchange_strong(expected, OPSTATE_FAILED)) {
            op.error = ECANCELED;  // read only after the sync, with the guard's line as its reason
            ++held;
        }
    }
    return held;
}

std::string HeldDeletionsText(size_t held) {
    return "源目录不存在或为空,已拒绝执行" + std::to_string(held) + "个删除操作";
}
