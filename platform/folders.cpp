/*
 * Finds the running program's folder and chooses the data folder from it and the environment.
 * DataFolderFor takes the first that applies: the override variable, the program's folder, then
 * the user's XDG data folder. Only a folder from the first or last choice is created, since the
 * program's own was just seen to exist.
 */
#include "platform/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#ifndef TWINFOLD_INSTALL_BINDIR
#define TWINFOLD_INSTALL_BINDIR "/usr/local/bin"
#endif
#ifndef TWINFOLD_INSTALLED_DOC_FROM_BIN
#define TWINFOLD_INSTALLED_DOC_FROM_BIN "../share/doc/twinfold"
#endif

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// mkdir -p with owner-only folders; failures are left to the caller's later open.
void MakeFolders(const std::string& path) {
    // Starts at 1 so that the leading '/' yields no empty prefix: "/a/b" makes "/a", then "/a/b".
    // Parents that exist are passed over.
    for (size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string prefix = path.substr(0, pos);
            if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

std::string StripTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string HomeFolder() {
    std::string home = EnvOrEmpty("HOME");
    // A relative HOME would make the result depend on the current folder, so the user database is
    // asked instead.
    if (!home.empty() && home[0] == '/') return home;
    const passwd* user = getpwuid(geteuid());  // a service or cron job may have no HOME
    return user && user->pw_dir ? user->pw_dir : "/";
}

bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Where programs are installed: the build's own installation folder and the system's folders.
bool IsInstallFolder(const std::string& folder) {
    static const char* const kSystemFolders[] = {
        TWINFOLD_INSTALL_BINDIR, "/usr/bin",   "/usr/sbin", "/usr/local/bin",
        "/usr/local/sbin",       "/usr/games", "/bin",      "/sbin",
    };
    for (const char* system : kSystemFolders) {
        // Compares plain text, so the caller strips trailing slashes first: "/usr/bin/" would not
        // match.
        if (folder == system) return true;
    }
    const std::string doc = TWINFOLD_INSTALLED_DOC_FROM_BIN;
    // For "/opt/x/bin" the default looks for "/opt/x/bin/../share/doc/twinfold", which is
    // "/opt/x/share/doc/twinfold".
    return IsFolder(doc[0] == '/' ? doc : folder + "/" + doc);
}

}  // namespace

std::string ProgramPath() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    // readlink adds no terminating NUL, so the length sets the end; a failure gives an empty path.
    return n > 0 ? std::string(buffer.data(), static_cast<size_t>(n)) : std::string();
}

std::string ProgramFolder() {
    std::string exe = ProgramPath();
    size_t slash = exe.rfind('/');
    // An empty ProgramPath ends here and gives the current folder.
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : exe.substr(0, slash);
}

bool KeepsDataBesideProgram(const std::string& programFolder) {
    struct stat info;
    if (stat(programFolder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return false;
    if (info.st_uid != geteuid() || !(info.st_mode & S_IWUSR)) return false;
    return !IsInstallFolder(StripTrailingSlashes(programFolder));
}

std::string DataFolder() {
    return DataFolderFor(ProgramFolder());
}

std::string DataFolderFor(const std::string& programFolder) {
    std::string folder = EnvOrEmpty("TWINFOLD_DATA_DIR");
    // A variable set to nothing counts as not set.
    if (folder.empty()) {
        if (KeepsDataBesideProgram(programFolder)) return programFolder;
        std::string xdg = EnvOrEmpty("XDG_DATA_HOME");
        // The XDG rules have relative paths ignored.
        if (xdg.empty() || xdg[0] != '/') xdg = HomeFolder() + "/.local/share";
        folder = xdg + "/twinfold";
    }
    folder = StripTrailingSlashes(folder);
    MakeFolders(folder);
    return folder;
}
