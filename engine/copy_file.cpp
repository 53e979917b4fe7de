// Placeholder until the copy routine lands: every copy fails.
#include "engine/copy_file.h"

bool CopyFileWithProgress(const std::string&, const std::string&, const MessageTargetPtr&,
                          const std::atomic<bool>*) {
    return false;
}
