#pragma once
// Copies one file's content, times and mode onto a target path, reporting each 64 KiB chunk to
// the progress window with a posted WM_COPY_PROGRESS.

#include <atomic>
#include <string>

#include "platform/message_target.h"

// stopRequested (optional) is checked between chunks; a stopped copy fails.
bool CopyFileWithProgress(const std::string& sourcePath, const std::string& targetPath,
                          const MessageTargetPtr& progressWindow,
                          const std::atomic<bool>* stopRequested = nullptr);
