/*
 * Makes the two sample folders and writes the example text into the first. The result of mkdir
 * decides whether the file is written, so a folder that already exists gets nothing new.
 */
#include "store/sample_folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

const char* const SAMPLE_FILE_TEXT =
    "这是示例任务“测试任务”的源目录 Test1。\n"
    "\n"
    "点击“分析”，程序比较 Test1 和目标目录 Test1-copy，在分析日志中列出需要同步的目录和文件；\n"
    "点击“同步”，把它们复制到 Test1-copy。再次分析时，已没有需要同步的内容。\n"
    "\n"
    "示例任务的过滤设置跳过文件 测试文件.txt、*.txt、*测试?.* 和目录 测试文件夹1、测试文件夹2、"
    "*文件夹?；在“配置”中可以修改，也可以选择自己的目录。\n";

namespace {

// The whole text into a new file; false when the file could not be made or written.
bool WriteNewFile(const std::string& path, const char* text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const size_t size = std::strlen(text);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, text + done, size - done);
        // A short write continues with the remainder; an error or a zero count leaves done below
        // size.
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    // close comes first in the condition, so the descriptor is released even after an incomplete
    // write.
    const bool written = close(fd) == 0 && done == size;
    if (!written) unlink(path.c_str());
    return written;
}

}  // namespace

void CreateSampleFolders(const std::string& sourceFolder, const std::string& targetFolder) {
    if (mkdir(sourceFolder.c_str(), 0777) == 0) {
        WriteNewFile(sourceFolder + "/" + SAMPLE_FILE_NAME, SAMPLE_FILE_TEXT);
    }
    mkdir(targetFolder.c_str(), 0777);
}
