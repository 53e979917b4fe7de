#pragma once
// The desktop program's own texts (its string table) and the command ids of its menus,
// toolbar and status bar.

#include "platform/message_box.h"  // APP_TITLE, every message box's caption

// Captions.
inline constexpr const char* FRAME_TITLE = "Twinfold(Mirrorkeep) 1.008(终结版)";
inline constexpr const char* ABOUT_CAPTION = "关于 Twinfold";

// Messages.
inline constexpr const char* EXIT_QUESTION = "你确定要退出Twinfold(Mirrorkeep)吗?";
inline constexpr const char* NO_DISPLAY_TEXT =
    "twinfold: no display can be opened, so the desktop program cannot start; run tasks "
    "without a desktop with twinfold-sync (see twinfold-sync --help)";

// Commands: the framework's and the program's own.
enum : int {
    ID_FILE_NEW_TASK = 32772,   // "新建任务" in the task menu
    ID_TOOLBAR_BUTTON = 32775,  // the toolbar's one button (no handler)
    ID_CHECK_UPDATE = 32778,
    ID_FEEDBACK = 32780,
    ID_SHOW_MAIN_WINDOW = 32783,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
    ID_HELP = 57670,
    ID_VIEW_TOOLBAR = 59392,
    ID_VIEW_STATUS_BAR = 59393,
    TASK_MENU_BASE = 10000,  // + task id: the task's item in the task menu
};

// Bar and pane ids; each is its widget's objectName.
enum : int {
    AFX_IDW_TOOLBAR = 0xE800,     // 59392
    AFX_IDW_STATUS_BAR = 0xE801,  // 59393
    AFX_IDW_REBAR = 0xE804,
    AFX_IDW_DIALOGBAR = 0xE805,
    ID_SEPARATOR = 0,  // the status bar's message pane
    ID_INDICATOR_CAPS = 59137,
    ID_INDICATOR_NUM = 59138,
    ID_INDICATOR_SCRL = 59139,
};

// Status-bar prompts.
inline constexpr const char* IDLE_PROMPT = "就绪";
inline constexpr const char* NEW_TASK_PROMPT = "新建同步任务";
inline constexpr const char* CHECK_UPDATE_PROMPT = "检查是否有新的版本";
inline constexpr const char* FEEDBACK_PROMPT = "反馈你的问题和意见";
inline constexpr const char* HELP_PROMPT = "介绍软件的功能和使用方法";
inline constexpr const char* OPEN_TASK_PROMPT = "打开任务\"%1\"";  // %1: the item's text
