#include "platform/folders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace {

std::string EnvOrEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// mkdir -p with owner-only folders; failures are left to the caller's later open.
void MakeFolders(const std::string& path) {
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

}  // namespace

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) return ".";
    std::string exe(buffer.data(), static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return slash == 0 ? "/" : exe.substr(0, slash);
}

std::string DataFolder() {
    std::string folder = EnvOrEmpty("TWINFOLD_DATA_DIR");
    if (folder.empty()) {
        std::string program = ProgramFolder();
        if (access(program.c_str(), W_OK) == 0) return program;
        std::string xdg = EnvOrEmpty("XDG_DATA_HOME");
        if (xdg.empty() || xdg[0] != '/') xdg = EnvOrEmpty("HOME") + "/.local/share";
        folder = xdg + "/twinfold";
    }
    folder = StripTrailingSlashes(folder);
    MakeFolders(folder);
    return folder;
}
