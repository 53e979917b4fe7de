#pragma once
// A file system of its own for a test whose outcome depends on one (a full disk, a flush, a
// file system's precision): the case runs in a forked child that has a private mount namespace,
// in which a fresh file system is mounted over a folder the test made. Nothing is visible
// outside the child, and everything goes when it ends.
//
//   int code = RunInFileSystem(FileSystem::Tmpfs("size=256k"), dst, [&] { ...; return 0; });
//   int code = RunInFileSystem(FileSystem::Image("ext4", temp.Path("fs.img"), 64 << 20), dst,
//                              [&] { ... read the image behind the mount ...; return 0; });
//   int code = RunInFileSystem(FileSystem::Bind(src), dst + "/inner", [&] { ...; return 0; });
//   if (code == FILE_SYSTEM_UNAVAILABLE) GTEST_SKIP() << "cannot mount a file system here";
//   EXPECT_EQ(code, 0);
//
// An image is made as a sparse file of the given size, formatted with mkfs.<type> (extra
// arguments before the image's name) and mounted through a loop device. A bind mount shows an
// existing folder a second time (the same file system, another mount). Mounting needs root
// (or a user namespace); without it the child ends with FILE_SYSTEM_UNAVAILABLE. The body's
// result is the child's exit code; keep it below 64 and keep the body free of locks that other
// threads of the test process might hold.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

constexpr int FILE_SYSTEM_UNAVAILABLE = 77;

struct FileSystem {
    std::string type;     // "tmpfs", "ext4", "vfat", ...
    std::string options;  // mount options ("size=256k")
    std::string image;    // the image file (empty for tmpfs)
    uint64_t imageBytes = 0;
    std::vector<std::string> mkfsArguments;  // e.g. {"-q", "-F"} for mkfs.ext4
    std::string boundFolder;                 // for a bind mount: the folder shown (else empty)

    static FileSystem Tmpfs(std::string options) {
        return {"tmpfs", std::move(options), "", 0, {}, ""};
    }
    static FileSystem Image(std::string type, std::string image, uint64_t bytes,
                            std::vector<std::string> mkfsArguments = {}, std::string options = "") {
        return {std::move(type), std::move(options),       std::move(image),
                bytes,           std::move(mkfsArguments), ""};
    }
    static FileSystem Bind(std::string folder) {
        return {"bind", "", "", 0, {}, std::move(folder)};
    }
};

// Mounts the file system over `where` (an existing folder) in a child and runs body there.
int RunInFileSystem(const FileSystem& fileSystem, const std::string& where,
                    const std::function<int()>& body);

// Inside a RunInFileSystem body (the child's private mount namespace): mounts a further file
// system over `where`, formatting an image first when `format` is set. 0, or
// FILE_SYSTEM_UNAVAILABLE.
int MountInChild(const FileSystem& fileSystem, const std::string& where, bool format = true);
// Inside a RunInFileSystem body: unmounts the image mounted over `where` and mounts it again as
// it is, as after a restart (the journal is replayed). Everything open there must be closed.
int RemountImage(const FileSystem& fileSystem, const std::string& where);
