/*
 * Makes the connection a run needs before its source is checked: PrepareRemote leaves the work to
 * ConnectRemote and, on failure, prints what ConnectRefusalText builds from the fields in setup.
 */
#include "cli/remote_setup.h"

#include <cstdio>

#include "platform/escape_text.h"
#include "remote/sftp_client.h"

std::string ConnectRefusalText(const std::string& folder, int failure, const std::string& message,
                               const std::string& fingerprint) {
    // Escaped, so that control characters in a folder name do not reach the terminal raw.
    std::string text =
        "cannot reach the remote folder '" + EscapeControlCharacters(folder) + "': " + message;
    const auto why = static_cast<ConnectFailure>(failure);
    // Only the two host key cases add a fingerprint and advice; another failure gets just its
    // message and the closing line.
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
    if (ConnectRemote(task, acceptNewHostKey, setup)) return 0;
    std::fprintf(stderr, "twinfold-sync: %s\n",
                 ConnectRefusalText(setup.folder, static_cast<int>(setup.refused.failure),
                                    setup.refused.message, setup.refused.fingerprint)
                     .c_str());
    // RunTask returns a nonzero result as its own status, so the run ends here, before a log is
    // opened.
    return 2;
}
