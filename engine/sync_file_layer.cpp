/*
 * Makes a new file layer per call, the disk's when `layer` is empty or returns null.
 */
#include "engine/sync_file_layer.h"

#include "engine/disk_file.h"

std::unique_ptr<CDiskFile> MakeSyncFiles(const SyncFileLayer& layer) {
    if (layer) {
        if (std::unique_ptr<CDiskFile> files = layer()) return files;
    }
    return std::make_unique<CDiskFile>();
}
