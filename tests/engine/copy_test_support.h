#pragma once
// Helpers of the copy, executor and sync tests: a window that records what reaches it on the
// sending thread (and can act on the progress posts), the records of the copy log, a content
// pattern, and the copy leftovers found in a folder or anywhere below one.

#include <dirent.h>
#include <ftw.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "engine/copy_file.h"
#include "engine/copy_leftover.h"
#include "engine/sync_operation.h"
#include "platform/file_info.h"
#include "platform/folders.h"
#include "platform/message_target.h"
#include "tests/support/tree_fixture.h"

// A window that answers on the calling thread: sends are recorded and answered 0; each
// progress post is recorded with its byte count and then runs onPost on the posting (copying)
// thread, e.g. to change the world between two chunks or to hold a worker inside its copy.
class DirectTarget : public MessageTarget {
public:
    LRESULT Send(uint32_t message, WPARAM, LPARAM) override {
        std::lock_guard<std::mutex> guard(lock_);
        sent_.push_back(message);
        return 0;
    }
    void Post(uint32_t message, WPARAM wParam, LPARAM) override {
        if (message != WM_COPY_PROGRESS) return;
        size_t count;
        {
            std::lock_guard<std::mutex> guard(lock_);
            posts_.push_back(wParam);
            count = posts_.size();
        }
        if (onPost) onPost(count);
    }
    std::vector<uint32_t> Sent() const {
        std::lock_guard<std::mutex> guard(lock_);
        return sent_;
    }
    // The byte counts of the progress posts, in order.
    std::vector<WPARAM> Posts() const {
        std::lock_guard<std::mutex> guard(lock_);
        return posts_;
    }

    std::function<void(size_t postCount)> onPost;  // set before the copy starts

private:
    mutable std::mutex lock_;
    std::vector<uint32_t> sent_;
    std::vector<WPARAM> posts_;
};

// Bytes that differ from chunk to chunk, so a misplaced chunk shows.
inline std::string Pattern(size_t size, char seed = 'a') {
    std::string text(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        text[i] = static_cast<char>(seed + (i * 7 + i / 65536) % 26);
    }
    return text;
}

// The lines of the copy log of this process's data folder.
inline std::vector<std::string> CopyLogLines() {
    std::vector<std::string> lines;
    const std::string path = DataFolder() + "/log/copyfile.log";
    if (!PathExists(path)) return lines;
    std::string text = ReadFileText(path);
    size_t start = 0;
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Runs body in a forked child (no user change) and returns its exit code.
inline int RunInChild(const std::function<int()>& body) {
    pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The names of the leftovers directly in folder.
inline std::vector<std::string> LeftoversIn(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (IsCopyLeftover(entry->d_name)) names.push_back(entry->d_name);
        }
        closedir(dir);
    }
    return names;
}

// The paths of the leftovers anywhere below root, found without reading any file.
inline std::vector<std::string> LeftoversBelow(const std::string& root) {
    static std::vector<std::string>* found;
    std::vector<std::string> paths;
    found = &paths;
    nftw(
        root.c_str(),
        [](const char* path, const struct stat*, int, FTW*) {
            if (IsCopyLeftover(BaseName(path))) found->push_back(path);
            return 0;
        },
        32, FTW_PHYS);
    return paths;
}
