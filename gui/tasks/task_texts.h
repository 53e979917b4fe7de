#pragma once
// The texts of the task windows (their part of the program's string table).

// The task panel.
inline constexpr const char* DELETE_TASK_QUESTION = "你确定要删除同步任务 \"%s\" 吗?";
inline constexpr const char* DELETE_FAILED_TEXT = "删除失败!";
inline constexpr const char* SAVE_FAILED_TEXT = "保存任务配置失败!";
inline constexpr const char* CONFIGURE_TASK_CAPTION = "配置同步任务";
// The panel's context menu: the task's versions folder in the file manager.
inline constexpr const char* OPEN_VERSIONS_TEXT = "打开版本文件夹";
// The folder named (not made until a sync keeps a file), or the file manager failed: the folder.
inline constexpr const char* VERSIONS_FOLDER_MISSING_TEXT =
    "版本文件夹 \"%s\" 还不存在:还没有同步删除或替换过文件。";
inline constexpr const char* OPEN_VERSIONS_FAILED_TEXT =
    "无法在文件管理器中打开版本文件夹 \"%s\"。";
// A task whose stored direction or thread count is damaged is not run: the task's name and the
// value (a number, or DAMAGED_SETTING_UNREADABLE).
inline constexpr const char* DAMAGED_DIRECTION_TEXT =
    "同步任务 \"%s\" 保存的同步方向无效(%s),为免反向同步和误删,未执行分析或同步。\n"
    "请在面板上重新选择同步方向。";
inline constexpr const char* DAMAGED_THREAD_COUNT_TEXT =
    "同步任务 \"%s\" 保存的线程数无效(%s),未执行分析或同步。\n请在\"配置\"中重新选择线程数。";
inline constexpr const char* DAMAGED_KEEP_VERSIONS_TEXT =
    "同步任务 \"%s\" 保存的保留次数无效(%s),未执行分析或同步。\n请在\"配置\"中重新设置保留次数。";
inline constexpr const char* DAMAGED_SETTING_UNREADABLE = "不是32位整数";
// A task that names a folder that is not an absolute path is not run: the name and the folder.
inline constexpr const char* RELATIVE_FOLDER_TEXT =
    "同步任务 \"%s\" 的文件夹 \"%s\" "
    "不是绝对路径,未执行分析或同步。\n请在\"配置\"中重新选择文件夹。";
// Asked before deletions planned against a missing or empty source: the source folder, the
// number of deletions and the target folder.
inline constexpr const char* EMPTY_SOURCE_QUESTION =
    "源目录 \"%s\" 不存在或为空，同步将在目标目录 \"%s\" 中执行 %zu 个删除操作。\n"
    "这通常是因为移动硬盘未连接或网络共享未挂载。\n\n"
    "确实要执行这些删除吗？选择\"否\"将只同步其余内容，不删除任何文件。";

// A task with a folder on another machine: the folder (%1) and the server's key (%2) or the
// reason the connection failed (%2).
inline constexpr const char* UNKNOWN_HOST_KEY_QUESTION =
    "远程目录 \"%1\" 所在主机的密钥不在 ~/.ssh/known_hosts 中。\n密钥指纹:\n%2\n\n"
    "请先与主机的管理员核对这个指纹。确实要信任这个密钥并继续吗?";
inline constexpr const char* HOST_KEY_UNKNOWN_TEXT =
    "远程目录 \"%1\" 所在主机的密钥(%2)不在 ~/.ssh/known_hosts 中,未执行分析或同步。";
inline constexpr const char* HOST_KEY_CHANGED_TEXT =
    "远程目录 \"%1\" 所在主机的密钥已改变(现在是 %2),与 ~/.ssh/known_hosts 中记录的不同,"
    "未执行分析或同步。\n确知主机换了密钥时,请先用 ssh-keygen -R 删除旧的记录。";
inline constexpr const char* REMOTE_UNREACHABLE_TEXT =
    "无法连接远程目录 \"%1\",未执行分析或同步。\n原因:%2";
