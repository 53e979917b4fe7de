#pragma once
#include <cstdint>

// The kernel's id of the calling thread (gettid), as shown in log lines.
uint32_t CurrentThreadId();
