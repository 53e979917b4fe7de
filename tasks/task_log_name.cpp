#include "tasks/task_log_name.h"

namespace {

constexpr size_t FILE_NAME_LIMIT = 255;  // bytes of one name on Linux file systems
constexpr size_t LONGEST_SUFFIX = sizeof("diff.log") - 1;  // "sync.log" is as long

}  // namespace

std::string TaskLogBaseName(const SyncTask& task) {
    const std::string id = "_" + std::to_string(task.id);
    const size_t room = FILE_NAME_LIMIT - LONGEST_SUFFIX - id.size();
    std::string name;
    for (char c : task.TaskName) name += (c == '/' || c == '\0') ? '_' : c;
    if (name.size() > room) {
        size_t cut = room;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
        name.resize(cut);
    }
    return name + id;
}
