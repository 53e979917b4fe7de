/*
 * Splits a filter text into lower-cased patterns and finds the first stored setting that must stop
 * a run.
 */
#include "tasks/sync_task.h"

#include "platform/text.h"

FilterList ParseFilterList(std::string_view text) {
    FilterList patterns;
    if (!text.empty() && text.front() == '|') text.remove_prefix(1);
    while (!text.empty()) {
        size_t bar = text.find('|');
        std::string_view piece = text.substr(0, bar);
        if (!piece.empty()) patterns.push_back(FoldAscii(piece));
        // Without this stop, npos + 1 would wrap to 0, nothing would be removed and the last piece
        // would repeat forever.
        if (bar == std::string_view::npos) break;
        text.remove_prefix(bar + 1);
    }
    return patterns;
}

DamagedSetting FindDamagedSetting(const SyncTask& task) {
    if (task.syncmode != MODE_1_TO_2 && task.syncmode != MODE_2_TO_1) {
        return DamagedSetting::DIRECTION;
    }
    if (task.threadcount < 0 || task.threadcount > MAX_THREADCOUNT) {
        return DamagedSetting::THREAD_COUNT;
    }
    // A negative count is ignored while no versions folder is set.
    if (!task.versionsFolder.empty() && task.keepVersions < 0) return DamagedSetting::KEEP_VERSIONS;
    return DamagedSetting::NONE;
}
