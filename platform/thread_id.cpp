/*
 * Narrows the kernel's thread id to a fixed-width unsigned number.
 */
#include "platform/thread_id.h"

#include <unistd.h>

uint32_t CurrentThreadId() {
    return static_cast<uint32_t>(gettid());
}
