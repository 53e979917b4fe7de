/*
 * Decides how two root folders relate: the same, nested, or apart. A remote pair is settled by
 * text alone: the host parts must match, then the path parts are compared component by component.
 * A local pair is first resolved against the file system, then compared by name, and by device and
 * inode where the names do not settle it. The functions keep no state, so an answer holds only for
 * the moment the disk was read.
 */
#include "engine/root_folders.h"

#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <string_view>

namespace {

// "/data/a" gives "/data"; "/data", "/" and a name without a slash all give "/", so a climb by
// repeated calls always ends there.
std::string ParentOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// With a null buffer realpath allocates the result by malloc, hence the free deleter. Empty means
// failure, since a real path has at least "/".
std::string RealPath(const std::string& path) {
    std::unique_ptr<char, decltype(&std::free)> real(realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// inner is outer, or lies below it, as written.
bool WithinByName(const std::string& inner, const std::string& outer) {
    // The boundary check below would fail for this root: in "/a" the character at index 1 is 'a',
    // not '/'.
    if (outer == "/") return true;
    // The boundary check keeps siblings apart: "/data/ab" starts with "/data/a", but its character
    // 7 is 'b'. An inner shorter than outer already fails the compare, so the index stays in
    // range.
    return inner.compare(0, outer.size(), outer) == 0 &&
           (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// inner is outer or lies below it: by name, or because inner or one of its existing parents is
// the very folder outer names.
bool Within(const std::string& inner, const std::string& outer) {
    if (WithinByName(inner, outer)) return true;
    struct stat folder {};
    if (stat(outer.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return false;
    // Levels that don't exist yet fail stat and are passed over until an existing parent is
    // reached. "/" is itself compared before the loop gives up.
    for (std::string at = inner;; at = ParentOf(at)) {
        struct stat st {};
        if (stat(at.c_str(), &st) == 0 && st.st_dev == folder.st_dev && st.st_ino == folder.st_ino)
            return true;
        if (at == "/") return false;
    }
}

constexpr std::string_view REMOTE_SCHEME = "sftp://";

// Where the path part of a remote path starts (its first '/' after the scheme); npos for none.
size_t RemotePathStart(const std::string& path) {
    return path.find('/', REMOTE_SCHEME.size());
}

// Both remote, on the same host part; host gets that part's length.
bool SameRemoteHost(const std::string& first, const std::string& second, size_t& host) {
    if (!IsRemotePath(first) || !IsRemotePath(second)) return false;
    host = RemotePathStart(first);
    return host != std::string::npos && host == RemotePathStart(second) &&
           first.compare(0, host, second, 0, host) == 0;
}

// The path parts of two remote folders on the same host, normalised; false for any other pair.
bool RemotePaths(const std::string& first, const std::string& second, std::string& a,
                 std::string& b) {
    size_t host = 0;
    if (!SameRemoteHost(first, second, host)) return false;
    // The cut keeps the leading '/', so the rest is trimmed like a local path.
    a = NormaliseRoot(first.substr(host));
    b = NormaliseRoot(second.substr(host));
    return true;
}

}  // namespace

bool IsRemotePath(const std::string& path) {
    return path.starts_with(REMOTE_SCHEME);
}

std::string NormaliseRoot(const std::string& folder) {
    size_t end = folder.size();
    size_t keep = 1;
    if (IsRemotePath(folder)) {
        const size_t start = RemotePathStart(folder);
        if (start == std::string::npos) return folder;
        keep = start + 1;  // the remote path's own "/"
    }
    while (end > keep && folder[end - 1] == '/') --end;
    return folder.substr(0, end);
}

std::string ResolveExistingPart(const std::string& path) {
    if (path.empty() || path.front() != '/') return path;
    std::string resolved = "/";
    size_t start = 1;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            resolved = ParentOf(resolved);  // resolved holds no link, so this is the real parent
            continue;
        }
        std::string next = (resolved == "/" ? "" : resolved) + "/" + part;
        // Resolving step by step keeps a missing tail: with /data linked to /mnt/d, "/data/new/x"
        // becomes "/mnt/d", "/mnt/d/new", then "/mnt/d/new/x".
        std::string real = RealPath(next);
        resolved = real.empty() ? next : real;  // missing (or unreadable): kept as written
    }
    return resolved;
}

bool RootsOverlap(const std::string& first, const std::string& second) {
    if (IsRemotePath(first) || IsRemotePath(second)) {
        std::string a, b;
        return RemotePaths(first, second, a, b) && (WithinByName(a, b) || WithinByName(b, a));
    }
    if (first.empty() || second.empty() || first.front() != '/' || second.front() != '/')
        return false;
    const std::string a = ResolveExistingPart(first);
    const std::string b = ResolveExistingPart(second);
    // Within looks one way only, so both orders are asked.
    return Within(a, b) || Within(b, a);
}

bool SameFolder(const std::string& first, const std::string& second) {
    if (IsRemotePath(first) || IsRemotePath(second)) {
        std::string a, b;
        return RemotePaths(first, second, a, b) && a == b;
    }
    if (first.empty() || second.empty() || first.front() != '/' || second.front() != '/')
        return false;
    const std::string a = ResolveExistingPart(first);
    const std::string b = ResolveExistingPart(second);
    // Equal names suffice even when the folder doesn't exist; the identity test below needs both
    // to exist.
    if (a == b) return true;
    struct stat one {};
    struct stat other {};
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 &&
           one.st_dev == other.st_dev && one.st_ino == other.st_ino;
}

std::string FolderBelow(const std::string& root, const std::string& folder) {
    if (IsRemotePath(root) || IsRemotePath(folder)) {
        std::string a, b;
        if (!RemotePaths(root, folder, a, b) || b.size() <= a.size() || !WithinByName(b, a))
            return "";
        // The rest of b brings its own '/', except under "/", where the normalised root already
        // ends in one.
        return NormaliseRoot(root) + b.substr(a == "/" ? 1 : a.size());
    }
    if (root.empty() || folder.empty() || root.front() != '/' || folder.front() != '/') return "";
    auto below = [&](const std::string& outer, const std::string& inner) -> std::string {
        if (inner.size() <= outer.size() || !WithinByName(inner, outer)) return "";
        const std::string relative = inner.substr(outer == "/" ? 1 : outer.size() + 1);
        return (root == "/" ? "/" : root + "/") + relative;
    };
    // The spelling as given is tried first, so links inside folder stay unresolved when it already
    // lies below root by name.
    std::string spelled = below(root, folder);
    if (!spelled.empty()) return spelled;
    return below(ResolveExistingPart(root), ResolveExistingPart(folder));
}
