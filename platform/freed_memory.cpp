#include "platform/freed_memory.h"

#include <malloc.h>

void ReturnFreedMemory() {
    malloc_trim(0);  // every heap, not only the top of the main one
}
