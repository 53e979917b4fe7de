#pragma once
// How the sync workers reach the target and read the source: each worker makes a file layer of
// its own through the run's SyncFileLayer (a layer keeps folder handles and pending copies for
// one thread), so a layer that fails or records chosen paths, or one for another kind of
// target, sees every change the workers make.
//
//   target.files = [] { return std::make_unique<FailingDisk>("/backup/a.txt", EIO); };

#include <functional>
#include <memory>

class CDiskFile;

using SyncFileLayer = std::function<std::unique_ptr<CDiskFile>()>;

// The layer that `layer` makes, or a CDiskFile when it is empty.
std::unique_ptr<CDiskFile> MakeSyncFiles(const SyncFileLayer& layer);
