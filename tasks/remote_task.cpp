/*
 * Prepares a task that has one remote folder: the spellings are normalised in the task itself, the
 * remote folder is picked out, and a session to it is opened and checked. Analysis and sync then
 * get file layers over that same session.
 */
#include "tasks/remote_task.h"

#include <optional>

#include "remote/remote_files.h"
#include "remote/remote_session.h"
#include "remote/remote_url.h"

namespace {

std::string Canonical(const std::string& folder) {
    std::optional<RemoteUrl> url = ParseRemoteFolder(folder);
    return url ? RemoteUrlText(*url) : folder;
}

}  // namespace

std::string OneRemoteFolder(const SyncTask& task) {
    const bool first = LooksRemote(task.Folder1);
    const bool second = LooksRemote(task.Folder2);
    if (first == second) return "";  // no remote folder, or two: the engine refuses those
    return Canonical(first ? task.Folder1 : task.Folder2);
}

void CanonicaliseFolders(SyncTask& task) {
    task.Folder1 = Canonical(task.Folder1);
    task.Folder2 = Canonical(task.Folder2);
}

bool ConnectRemote(SyncTask& task, bool acceptNewHostKey, RemoteSetup& setup) {
    CanonicaliseFolders(task);
    // Clears what an earlier call left, so a return without a session cannot carry old file
    // layers.
    setup = RemoteSetup{};
    setup.folder = OneRemoteFolder(task);
    std::optional<RemoteUrl> url = ParseRemoteFolder(setup.folder);
    if (!url) return true;  // none, or malformed: refused as not absolute
    ConnectOptions options;
    options.acceptNewHostKey = acceptNewHostKey;
    auto session = std::make_shared<RemoteSession>(*url, options);
    if (!session->Check(setup.refused)) return false;
    // After a refusal setup holds only the folder and the reason, no session.
    setup.session = session;
    setup.analysisFiles = std::make_shared<RemoteFiles>(session);
    // The captured pointer keeps the session alive, and each call makes a separate RemoteFiles
    // over it.
    setup.syncFiles = [session]() -> std::unique_ptr<CDiskFile> {
        return std::make_unique<RemoteFiles>(session);
    };
    return true;
}
