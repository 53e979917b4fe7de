#pragma once
// The remote folder of a twinfold-sync run (tasks/remote_task.h), with a connection that could
// not be made told on standard error.

#include <string>

#include "tasks/remote_task.h"

// Spells the task's remote folders canonically, then, for a run with one remote folder,
// connects. 0, or 2 after a message on standard error.
int PrepareRemote(SyncTask& task, bool acceptNewHostKey, RemoteSetup& setup);

// The message for a connection that could not be made, with the fingerprint of a host key that
// is unknown or changed and how to go on.
std::string ConnectRefusalText(const std::string& folder, int failure, const std::string& message,
                               const std::string& fingerprint);
