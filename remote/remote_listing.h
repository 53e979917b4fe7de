#pragma once
// The listing of a remote folder as the engine's listings give it, from the attributes that
// SFTP's readdir returns (no status query per item): the same attributes as on the disk
// (folder, read-only, hidden, link), times in 100 ns ticks (whole seconds), only files, folders
// and links, the filters applied, the copies' temporary files skipped and told, other names of
// their form named and not listed.

#include <string>
#include <vector>

#include "engine/base_file.h"
#include "remote/sftp_client.h"

// The engine's record of one remote item.
FindData FindDataOf(const RemoteEntry& entry);

// Whether the item is listed at all: files, folders and links only.
bool IsListedType(uint32_t type);

// The listed items of one remote folder (readdir's entries), filtered as on the disk. folder is
// the engine's path of the folder (ending in '/'); found gets the visible items (the folders
// among them have FILE_ATTRIBUTE_DIRECTORY), status (optional) the leftovers and reserved names.
void FilterListing(const std::string& folder, std::vector<RemoteEntry>& entries,
                   const FilterList& fileFilters, const FilterList& folderFilters,
                   std::vector<FindData>& found, ListStatus* status);
