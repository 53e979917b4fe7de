#pragma once
// A folder on another machine, reached through that machine's sshd (SFTP). Two spellings are
// accepted: the URL form and the form rsync and scp use, where the part before the colon holds
// no '/':
//
//   sftp://backup@nas:2222/srv/photos   user "backup", host "nas", port 2222, path /srv/photos
//   backup@nas:/srv/photos              the same without a port (the ssh configuration's or 22)
//   nas:/srv/photos                     the user from the ssh configuration, else the login's
//   ./nas:/x, /data/a:b                 local folders (a '/' before the colon)
//
// The path must be absolute. Inside the engine a remote folder is spelled in its canonical URL
// form (RemoteUrlText), so a path below it is that text followed by '/' and the names.

#include <optional>
#include <string>

struct RemoteUrl {
    std::string user;  // empty: from the ssh configuration, else the login's name
    std::string host;  // as written (an alias of ~/.ssh/config is resolved when connecting)
    int port = 0;      // 0: from the ssh configuration, else 22
    std::string path;  // absolute, without a trailing '/' ("/" stays "/")
};

// Whether text names a remote folder in either spelling (it may still be malformed).
bool LooksRemote(const std::string& text);

// The remote folder that text names, or nothing when it is a local path or malformed; error
// (optional) says what is wrong with a malformed one ("the path after the host must be
// absolute", "the port must be a number from 1 to 65535", ...).
std::optional<RemoteUrl> ParseRemoteFolder(const std::string& text, std::string* error = nullptr);

// The canonical form: "sftp://" [user "@"] host [":" port] path.
std::string RemoteUrlText(const RemoteUrl& url);

// The host part of the canonical form ("sftp://backup@nas:2222"): the prefix shared by every
// path below the folder.
std::string RemoteHostPrefix(const RemoteUrl& url);
