/*
 * Turns the raw entries of one remote folder into the engine's FindData records, dropping those
 * that must not be listed. FilterListing puts each entry through its tests in a fixed order and
 * passes the survivors to FindDataOf. It appends to found and status and clears neither.
 */
#include "remote/remote_listing.h"

#include <sys/stat.h>

#include "engine/copy_leftover.h"
#include "engine/name_filter.h"
#include "platform/file_info.h"

FindData FindDataOf(const RemoteEntry& entry) {
    FindData data;
    // The type bits stay out of data.mode but go to DeriveAttributes: a 0755 folder gives mode
    // 0755 and is judged as 040755.
    data.mode = entry.mode & 07777;
    data.attributes = DeriveAttributes(static_cast<mode_t>(entry.type | data.mode), entry.name);
    data.size = entry.type == S_IFDIR ? 0 : entry.size;
    data.lastWriteTime = FileTimeFromUnix(entry.mtime, 0);
    data.lastAccessTime = FileTimeFromUnix(entry.atime, 0);
    data.creationTime = 0;  // SFTP carries none
    data.owner = entry.uid;
    data.group = entry.gid;
    data.name = entry.name;
    return data;
}

bool IsListedType(uint32_t type) {
    return type == S_IFREG || type == S_IFDIR || type == S_IFLNK;
}

void FilterListing(const std::string& folder, std::vector<RemoteEntry>& entries,
                   const FilterList& fileFilters, const FilterList& folderFilters,
                   std::vector<FindData>& found, ListStatus* status) {
    for (RemoteEntry& entry : entries) {
        if (IsDotEntry(entry.name)) continue;
        if (IsCopyLeftover(entry.name)) {  // an interrupted copy's, no user item
            if (status) status->leftovers = true;
            continue;
        }
        if (!IsListedType(entry.type)) continue;
        const FilterList& filters = entry.type == S_IFDIR ? folderFilters : fileFilters;
        if (MatchAnyPattern(filters, entry.name)) continue;
        // Tested after the filters, so a name the patterns already exclude is not reported as
        // reserved.
        if (LooksLikeCopyLeftover(entry.name)) {  // the user's, never taken for a copy's
            if (status) status->reservedNames.push_back(folder + entry.name);
            continue;
        }
        found.push_back(FindDataOf(entry));
    }
}
