/*
 * Runs a callback in a forked child that first gets its own mount namespace and a file system
 * mounted over the given folder. A setup step that fails ends in the one code
 * FILE_SYSTEM_UNAVAILABLE, which reaches the parent as the child's exit status, just as the
 * callback's own result does. The two functions for use inside the callback mount directly in the
 * calling process, so called elsewhere they would change that process's mounts.
 */
#include "tests/support/mounted_file_system.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

constexpr int LOOP_ATTEMPTS = 20;

// A child killed by a signal gives 128 plus its number, so SIGKILL (9) gives 137, clear of the
// codes a body may return and of FILE_SYSTEM_UNAVAILABLE.
int WaitFor(pid_t child) {
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Formats the image with mkfs.<type>, quietly. True on success.
bool Format(const FileSystem& fs) {
    const int image = open(fs.image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (image < 0) return false;
    const bool sized = ftruncate(image, static_cast<off_t>(fs.imageBytes)) == 0;
    close(image);
    if (!sized) return false;
    const std::string tool = "mkfs." + fs.type;
    // The pointers refer to strings in tool and fs, which outlive the call. The list is built
    // before fork so that the child need not allocate: another thread could have held the heap's
    // lock at that moment.
    std::vector<char*> argv{const_cast<char*>(tool.c_str())};
    for (const std::string& argument : fs.mkfsArguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(const_cast<char*>(fs.image.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execvp(tool.c_str(), argv.data());
        // Reached only when execvp fails, for example because there is no mkfs for this type.
        // _exit skips the exit handlers and buffered output copied from the parent.
        _exit(127);
    }
    return WaitFor(child) == 0;
}

// Attaches the image to a free loop device that detaches itself once unmounted and no longer
// open. Its path, or ""; `held` is the device kept open until the mount holds it.
std::string AttachLoop(const std::string& image, int& held) {
    const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0) return "";
    std::string device;
    for (int attempt = 0; attempt < LOOP_ATTEMPTS && device.empty(); ++attempt) {
        // This only names a free device and does not reserve it, so another process can attach to
        // it first; hence the repeated attempts.
        const int number = ioctl(control, LOOP_CTL_GET_FREE);
        if (number < 0) break;
        const std::string path = "/dev/loop" + std::to_string(number);
        const int loop = open(path.c_str(), O_RDWR | O_CLOEXEC);
        const int file = open(image.c_str(), O_RDWR | O_CLOEXEC);
        if (loop >= 0 && file >= 0 && ioctl(loop, LOOP_SET_FD, file) == 0) {
            loop_info64 info{};
            info.lo_flags = LO_FLAGS_AUTOCLEAR;
            ioctl(loop, LOOP_SET_STATUS64, &info);
            device = path;
            // The descriptor stays open because, with autoclear set, closing the last one before
            // the mount would detach the image.
            held = loop;
        } else if (loop >= 0) {
            close(loop);  // another process took the device in between: ask for the next one
        }
        // The loop device keeps its own reference to the image once attached.
        if (file >= 0) close(file);
    }
    close(control);
    return device;
}

int MountHere(const FileSystem& fs, const std::string& where, bool format) {
    if (!fs.boundFolder.empty()) {
        return mount(fs.boundFolder.c_str(), where.c_str(), nullptr, MS_BIND, nullptr) == 0
                   ? 0
                   : FILE_SYSTEM_UNAVAILABLE;
    }
    // A file system without an image has no device, so its type name serves as the source.
    std::string source = fs.type;
    int loop = -1;
    if (!fs.image.empty()) {
        if (format && !Format(fs)) return FILE_SYSTEM_UNAVAILABLE;
        source = AttachLoop(fs.image, loop);
        if (source.empty()) return FILE_SYSTEM_UNAVAILABLE;
    }
    const int mounted = mount(source.c_str(), where.c_str(), fs.type.c_str(), 0,
                              fs.options.empty() ? nullptr : fs.options.c_str());
    if (loop >= 0) close(loop);  // the mount holds the device now
    return mounted == 0 ? 0 : FILE_SYSTEM_UNAVAILABLE;
}

int MountAndRun(const FileSystem& fs, const std::string& where, const std::function<int()>& body) {
    if (unshare(CLONE_NEWNS) != 0) return FILE_SYSTEM_UNAVAILABLE;
    // A new namespace can inherit shared propagation, which would carry the mounts below back to
    // the parent's. Making the whole tree private has to come before the first mount.
    if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return FILE_SYSTEM_UNAVAILABLE;
    }
    if (MountHere(fs, where, true) != 0) return FILE_SYSTEM_UNAVAILABLE;
    const int code = body();
    // A lazy unmount succeeds even if the body left files open there.
    umount2(where.c_str(), MNT_DETACH);
    return code;
}

}  // namespace

int RunInFileSystem(const FileSystem& fileSystem, const std::string& where,
                    const std::function<int()>& body) {
    const pid_t child = fork();
    if (child < 0) return FILE_SYSTEM_UNAVAILABLE;
    // _exit keeps the child from running the test process's exit handlers. Only the low 8 bits of
    // the code reach the parent.
    if (child == 0) _exit(MountAndRun(fileSystem, where, body));
    return WaitFor(child);
}

int MountInChild(const FileSystem& fileSystem, const std::string& where, bool format) {
    return MountHere(fileSystem, where, format);
}

// The plain unmount fails while anything there is open. Mounting with format off keeps the
// contents, and the image may come back on a different loop device.
int RemountImage(const FileSystem& fileSystem, const std::string& where) {
    // The loop device detaches itself once the file system has gone (LO_FLAGS_AUTOCLEAR).
    if (umount2(where.c_str(), 0) != 0) return FILE_SYSTEM_UNAVAILABLE;
    return MountHere(fileSystem, where, false);
}
