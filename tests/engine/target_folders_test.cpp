// The target's folder handles and the file systems they bring to the flush: the root's, and one
// more for each folder below it that another file system is mounted on.
#include "engine/target_folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "tests/support/mounted_file_system.h"
#include "tests/support/tree_fixture.h"

namespace {

// Gives 0 when fstat fails, so two failed calls look like the same device; the last check of the
// test below would catch that.
dev_t DeviceOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_dev : 0;
}

dev_t DeviceOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

TEST(TargetFolders, EachFileSystemBelowTheRootGivesOneFlushHandle) {
    TempFolder temp;
    BuildTree(temp.Path("root"), {Folder("same/deeper"), Folder("other")});
    const std::string root = temp.Path("root");
    // The lambda returns a different non-zero code for each failed step, and the final EXPECT_EQ
    // shows which one it was.
    const int code = RunInFileSystem(FileSystem::Tmpfs("size=1m"), root + "/other", [&] {
        if (mkdir((root + "/other/inside").c_str(), 0755) != 0) return 1;
        TargetFolders folders;
        folders.SetRoot(root);
        std::string name;
        // The four files lie in four folders but on two file systems, so two handles are due, not
        // four.
        for (const char* path : {"/same/deeper/a", "/other/inside/b", "/same/c", "/other/d"}) {
            if (folders.Open(root + path, name) < 0) return 2;
        }
        std::set<dev_t> devices;
        std::vector<int> handles = folders.TakeFlushHandles();
        // The handles now belong to the test, which closes each one.
        for (int fd : handles) {
            devices.insert(DeviceOf(fd));
            close(fd);
        }
        // The set below would hide a second handle for the same device, so the number is checked
        // first.
        if (handles.size() != 2) return 3;
        if (devices != std::set<dev_t>{DeviceOf(root), DeviceOf(root + "/other")}) return 4;
        return DeviceOf(root) != DeviceOf(root + "/other") ? 0 : 5;
    });
    if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount a tmpfs here";
    EXPECT_EQ(code, 0);
}
