#pragma once
// The remote folder of a run, if it has one: the task's folders in their canonical form, the
// first connection made before anything else is done (an unknown or changed host key, a refused
// key or an unreachable host refuses the run), and the file layers that reach it.

#include <memory>
#include <string>

#include "engine/sync_file_layer.h"
#include "tasks/sync_task.h"

class CBaseFile;
class RemoteSession;

struct RemoteSetup {
    std::shared_ptr<RemoteSession> session;    // null: no remote folder (or two: refused later)
    std::shared_ptr<CBaseFile> analysisFiles;  // null: the disk
    SyncFileLayer syncFiles;                   // empty: the disk
};

// Spells the task's remote folders canonically ("nas:/srv" -> "sftp://nas/srv"), then, for a run
// with one remote folder, connects. 0, or 2 after a message on standard error.
int PrepareRemote(SyncTask& task, bool acceptNewHostKey, RemoteSetup& setup);

// The message for a connection that could not be made, with the fingerprint of a host key that
// is unknown or changed and how to go on.
std::string ConnectRefusalText(const std::string& folder, int failure, const std::string& message,
                               const std::string& fingerprint);
