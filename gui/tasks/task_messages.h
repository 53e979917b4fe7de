#pragma once
// The window messages between task panels, their container and the main frame.

#include <cstdint>

#include "platform/message_target.h"

// wParam: address of a SyncTask; lParam: 1 = a new task, insert it first; 0 = a stored task.
constexpr uint32_t WM_TASK_APPLY = WM_USER + 100;
// wParam: the new value of the panel's openAtExit (the container sends 1 before it goes).
constexpr uint32_t WM_TASK_KEEPOPEN = WM_USER + 101;
// wParam: the task id; lParam: address of the panel's SyncTask.
constexpr uint32_t WM_TASK_CLOSED = WM_USER + 102;
// wParam: the task id; lParam: the panel.
constexpr uint32_t WM_TASK_DELETED = WM_USER + 103;
// Posted; wParam: 1 to switch detail lines on, 0 off.
constexpr uint32_t WM_TASK_RUN = WM_USER + 104;
