#pragma once
// Helpers of the copy tests: a window that records the progress posts on the copying thread
// (and can act on them, to change the world between two chunks), the records of the copy log,
// and a content pattern.

#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/copy_file.h"
#include "engine/sync_operation.h"
#include "platform/folders.h"
#include "platform/message_target.h"
#include "tests/support/tree_fixture.h"

class PostRecorder : public MessageTarget {
public:
    LRESULT Send(uint32_t, WPARAM, LPARAM) override { return 0; }
    void Post(uint32_t message, WPARAM wParam, LPARAM) override {
        if (message != WM_COPY_PROGRESS) return;
        posts.push_back(wParam);
        if (onPost) onPost(posts.size());
    }

    std::vector<WPARAM> posts;
    std::function<void(size_t postCount)> onPost;  // runs on the copying thread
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
