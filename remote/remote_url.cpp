#include "remote/remote_url.h"

#include <cctype>

namespace {

constexpr std::string_view kScheme = "sftp://";

bool Fail(std::string* error, const char* what) {
    if (error) *error = what;
    return false;
}

// Where the host part of an rsync-style folder ends (its ':' before the path), or npos. A
// bracketed IPv6 address keeps its colons: "[::1]:/x", "backup@[::1]:/x".
size_t HostColon(const std::string& text) {
    size_t at = text.find('@');
    size_t hostStart = at == std::string::npos ? 0 : at + 1;
    if (text.compare(hostStart, 1, "[") == 0) {
        // For "backup@[::1]:/x" the host starts at 7 and ']' is at 11, so the result is 12. The
        // first colon, at 8, would cut the address apart.
        size_t close = text.find(']', hostStart);
        if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
            return close + 1;
        }
    }
    return text.find(':');
}

// Takes "[user@]host[:port]" apart.
bool ParseAuthority(const std::string& authority, bool portAllowed, RemoteUrl& url,
                    std::string* error) {
    std::string hostPort = authority;
    // The last '@' divides, so "a@b@nas" gives the user "a@b" and the host "nas".
    size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        url.user = authority.substr(0, at);
        hostPort = authority.substr(at + 1);
        if (url.user.empty()) return Fail(error, "the user name before '@' is empty");
    }
    std::string portText;
    bool hasPort = false;
    if (hostPort.compare(0, 1, "[") == 0) {
        size_t close = hostPort.find(']');
        if (close == std::string::npos) return Fail(error, "the host's '[' is not closed");
        url.host = hostPort.substr(1, close - 1);
        std::string rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return Fail(error, "unexpected text after the host's ']'");
            hasPort = true;
            portText = rest.substr(1);
        }
    } else {
        // Without brackets the first colon starts the port, so "fe80::1" becomes host "fe80" with
        // port text ":1" and is refused below.
        size_t colon = hostPort.find(':');
        url.host = hostPort.substr(0, colon);
        if (colon != std::string::npos) {
            hasPort = true;
            portText = hostPort.substr(colon + 1);
        }
    }
    if (url.host.empty()) return Fail(error, "the host is missing");
    for (unsigned char c : url.host) {
        if (std::isspace(c) || c == '@' || c == '[' || c == ']') {
            return Fail(error, "the host name holds a character no host name has");
        }
    }
    if (hasPort) {
        if (!portAllowed) return Fail(error, "a port is written as sftp://host:port/path");
        long port = 0;
        // Five digits at most keep the sum within 99999, so it cannot overflow before the range
        // check. Empty text fails here, and "65536" fails on the range.
        bool digits = !portText.empty() && portText.size() <= 5;
        for (char c : portText) {
            digits = digits && std::isdigit(static_cast<unsigned char>(c));
            if (digits) port = port * 10 + (c - '0');
        }
        if (!digits || port < 1 || port > 65535) {
            return Fail(error, "the port must be a number from 1 to 65535");
        }
        url.port = static_cast<int>(port);
    }
    return true;
}

bool ParsePath(const std::string& path, RemoteUrl& url, std::string* error) {
    if (path.empty()) return Fail(error, "the folder's path is missing after the host");
    if (path[0] != '/') return Fail(error, "the path after the host must be absolute");
    // Trailing slashes go, but the root keeps its one: "/srv/photos//" becomes "/srv/photos" and
    // "///" becomes "/".
    url.path = path;
    while (url.path.size() > 1 && url.path.back() == '/') url.path.pop_back();
    return true;
}

}  // namespace

bool LooksRemote(const std::string& text) {
    if (text.compare(0, kScheme.size(), kScheme) == 0) return true;
    size_t colon = HostColon(text);
    // A slash before the colon marks a local path, as in "./a:b". With no slash at all, find
    // returns npos, which is larger than any colon's place, so "nas:" counts as remote and then
    // fails for its missing path.
    return colon != std::string::npos && colon > 0 && text.find('/') > colon;
}

std::optional<RemoteUrl> ParseRemoteFolder(const std::string& text, std::string* error) {
    // Clearing it first lets the caller tell two empty results apart: no message means the text is
    // not remote, a message means it is remote but malformed.
    if (error) error->clear();
    if (!LooksRemote(text)) return std::nullopt;
    RemoteUrl url;
    if (text.compare(0, kScheme.size(), kScheme) == 0) {
        std::string rest = text.substr(kScheme.size());
        size_t slash = rest.find('/');
        if (!ParseAuthority(rest.substr(0, slash), true, url, error)) return std::nullopt;
        if (!ParsePath(slash == std::string::npos ? "" : rest.substr(slash), url, error)) {
            return std::nullopt;
        }
        return url;
    }
    size_t colon = HostColon(text);
    if (!ParseAuthority(text.substr(0, colon), false, url, error) ||
        !ParsePath(text.substr(colon + 1), url, error)) {
        return std::nullopt;
    }
    return url;
}

std::string RemoteHostPrefix(const RemoteUrl& url) {
    std::string text(kScheme);
    if (!url.user.empty()) text += url.user + "@";
    // ParseAuthority took the brackets off an IPv6 host. They go back on here, or its colons would
    // be read as the start of a port.
    text += url.host.find(':') != std::string::npos ? "[" + url.host + "]" : url.host;
    // Port 0 stands for none given, as the parser accepts only 1 and up. A port that was written
    // is kept.
    if (url.port != 0) text += ":" + std::to_string(url.port);
    return text;
}

std::string RemoteUrlText(const RemoteUrl& url) {
    return RemoteHostPrefix(url) + url.path;
}
