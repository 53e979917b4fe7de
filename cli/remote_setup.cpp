#include "cli/remote_setup.h"

#include <cstdio>

#include "platform/escape_text.h"
#include "remote/remote_files.h"
#include "remote/remote_session.h"
#include "remote/remote_url.h"

namespace {

void Canonicalise(std::string& folder) {
    if (std::optional<RemoteUrl> url = ParseRemoteFolder(folder)) folder = RemoteUrlText(*url);
}

}  // namespace

std::string ConnectRefusalText(const std::string& folder, int failure, const std::string& message,
                               const std::string& fingerprint) {
    std::string text =
        "cannot reach the remote folder '" + EscapeControlCharacters(folder) + "': " + message;
    const auto why = static_cast<ConnectFailure>(failure);
    if (why == ConnectFailure::HOST_KEY_UNKNOWN) {
        text += "\nThe host's key is " + fingerprint +
                ", not in ~/.ssh/known_hosts. If that is the host's key, run again with "
                "--accept-new-host-key to add it.";
    } else if (why == ConnectFailure::HOST_KEY_CHANGED) {
        text += "\nThe host now shows the key " + fingerprint +
                ", not the one ~/.ssh/known_hosts holds for it. If the change is expected, "
                "remove the old key (ssh-keygen -R HOST) and run again with "
                "--accept-new-host-key.";
    }
    return text + "\nNothing was done.";
}

int PrepareRemote(SyncTask& task, bool acceptNewHostKey, RemoteSetup& setup) {
    Canonicalise(task.Folder1);
    Canonicalise(task.Folder2);
    const bool first = LooksRemote(task.Folder1);
    const bool second = LooksRemote(task.Folder2);
    if (first == second) return 0;  // no remote folder, or two: the engine refuses those
    const std::string& folder = first ? task.Folder1 : task.Folder2;
    std::optional<RemoteUrl> url = ParseRemoteFolder(folder);
    if (!url) return 0;  // malformed: refused as not absolute
    ConnectOptions options;
    options.acceptNewHostKey = acceptNewHostKey;
    auto session = std::make_shared<RemoteSession>(*url, options);
    ConnectResult result;
    if (!session->Check(result)) {
        std::fprintf(stderr, "twinfold-sync: %s\n",
                     ConnectRefusalText(folder, static_cast<int>(result.failure), result.message,
                                        result.fingerprint)
                         .c_str());
        return 2;
    }
    setup.session = session;
    setup.analysisFiles = std::make_shared<RemoteFiles>(session);
    setup.syncFiles = [session]() -> std::unique_ptr<CDiskFile> {
        return std::make_unique<RemoteFiles>(session);
    };
    return 0;
}
