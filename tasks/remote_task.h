#pragma once
// The remote folder of a task, if it has one: its folders spelled canonically, the first
// connection made before anything else is done (an unknown or changed host key, a refused key
// or an unreachable host refuses the run), and the file layers that reach it. Shared by
// twinfold-sync and the task panel, which tell a refusal each in their own way.
//
//   RemoteSetup remote;
//   if (!ConnectRemote(task, acceptNewHostKey, remote)) ... remote.refused, remote.folder
//   engine.SetFileLayers(remote.analysisFiles, remote.syncFiles);

#include <memory>
#include <string>

#include "engine/sync_file_layer.h"
#include "remote/sftp_client.h"
#include "tasks/sync_task.h"

class CBaseFile;
class RemoteSession;

struct RemoteSetup {
    std::shared_ptr<RemoteSession> session;    // null: no remote folder (or two: refused later)
    std::shared_ptr<CBaseFile> analysisFiles;  // null: the disk
    SyncFileLayer syncFiles;                   // empty: the disk
    std::string folder;                        // the remote folder, canonical
    ConnectResult refused;                     // why ConnectRemote failed
};

// Spells the task's remote folders canonically ("nas:/srv" -> "sftp://nas/srv"); local and
// malformed folders stay as they are.
void CanonicaliseFolders(SyncTask& task);

// CanonicaliseFolders, then, for a task with one remote folder, connects. False when the
// connection could not be made (refused).
bool ConnectRemote(SyncTask& task, bool acceptNewHostKey, RemoteSetup& setup);

// The folder of the task that is remote when exactly one is (canonical), else empty.
std::string OneRemoteFolder(const SyncTask& task);
