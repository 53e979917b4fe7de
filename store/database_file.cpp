/*
 * Builds a database under a temporary name and publishes it with a hard link, which works because
 * both names are in the same folder. The process id in the temporary name lets a later sweep tell
 * the leftovers of ended processes from creations still under way. The destructor removes the
 * temporary name and its journal, whether or not the link was made.
 */
#include "store/database_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/system_error.h"
#include "store/sqlite_statement.h"

namespace {

constexpr const char* CREATING = ".creating-";

std::string NameOf(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void RemoveWithJournal(const std::string& path) {
    unlink(path.c_str());
    unlink((path + "-journal").c_str());
}

}  // namespace

std::string DatabaseFolder(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string CreationPath(const std::string& path) {
    return path + CREATING + std::to_string(getpid());
}

void RemoveStaleCreations(const std::string& path) {
    const std::string folder = DatabaseFolder(path);
    const std::string prefix = NameOf(path) + CREATING;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        char* end = nullptr;
        long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
        // Zero or a negative number would make kill address process groups instead of one process.
        if (pid <= 0 || *end != '\0') continue;  // a journal goes with its file
        // Signal 0 delivers nothing and only tests for existence. Other errors, such as EPERM for
        // another user's process, mean that it may still run.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
        RemoveWithJournal(folder + "/" + name);
    }
    closedir(dir);
}

void CreateDatabaseFile(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw SqlFailure{SQLITE_CANTOPEN, SystemErrorText(errno)};
    close(fd);
}

bool LinkCreatedDatabase(const std::string& temporaryPath, const std::string& path) {
    // Unlike rename, link fails with EEXIST instead of replacing an existing file.
    if (link(temporaryPath.c_str(), path.c_str()) != 0) {
        if (errno == EEXIST) return false;
        throw SqlFailure{SQLITE_CANTOPEN, SystemErrorText(errno)};
    }
    int folder = open(DatabaseFolder(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        fsync(folder);
        close(folder);
    }
    return true;
}

CreationFiles::~CreationFiles() {
    // After a successful link the data has two names, so removing this one leaves the finished
    // database in place.
    RemoveWithJournal(path_);
}
