/*
 * Replaces the global operator new and delete with versions that keep a running total of heap
 * bytes and its highest value. Every form of new ends in Allocate and every form of delete in
 * Release, and both measure a block with malloc_usable_size, so what is added for a block is also
 * what is subtracted. The two totals are atomics, as any thread may allocate.
 */
#include "tests/support/heap_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<size_t> inUse{0};
std::atomic<size_t> peak{0};

void* Counted(void* block) {
    if (!block) return nullptr;
    // What the allocator reserved for the block, which is what the memory costs.
    const size_t size = malloc_usable_size(block);
    // fetch_add returns the total before the addition: with 100 in use and a block of 24, now is
    // 124.
    const size_t now = inUse.fetch_add(size) + size;
    size_t seen = peak.load();
    // A failed exchange reloads seen with the current peak, so the loop ends when now is stored or
    // another thread has already stored a value at least as high.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return block;
}

void* Allocate(size_t size, size_t alignment = 0) {
    // operator new must return a non-null pointer even for size 0, while malloc(0) may return
    // null, which would look like exhausted memory.
    if (size == 0) size = 1;
    void* block = nullptr;
    // malloc already aligns for max_align_t, so only stricter requests, and not the default 0,
    // need posix_memalign.
    if (alignment > alignof(std::max_align_t)) {
        if (posix_memalign(&block, alignment, size) != 0) block = nullptr;
    } else {
        block = std::malloc(size);
    }
    return Counted(block);
}

void* AllocateOrThrow(size_t size, size_t alignment = 0) {
    void* block = Allocate(size, alignment);
    if (!block) throw std::bad_alloc();
    return block;
}

void Release(void* block) noexcept {
    if (!block) return;
    // The size has to be read before the block is freed. free accepts blocks from malloc and
    // posix_memalign alike, so aligned deletes need no path of their own.
    inUse.fetch_sub(malloc_usable_size(block));
    std::free(block);
}

}  // namespace

namespace heap_counter {

size_t InUse() {
    return inUse.load();
}

size_t Peak() {
    return peak.load();
}

void ResetPeak() {
    // Starts at the current total rather than zero: with 500 in use and a later rise to 800, Peak
    // gives 800 and the growth is 300.
    peak.store(inUse.load());
}

}  // namespace heap_counter

void* operator new(size_t size) {
    return AllocateOrThrow(size);
}
void* operator new[](size_t size) {
    return AllocateOrThrow(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return Allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment) {
    return AllocateOrThrow(size, static_cast<size_t>(alignment));
}
void* operator new(size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return Allocate(size, static_cast<size_t>(alignment));
}
void operator delete(void* block) noexcept {
    Release(block);
}
void operator delete[](void* block) noexcept {
    Release(block);
}
// The size passed in is ignored, since the block may have been counted as larger than requested.
void operator delete(void* block, size_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t) noexcept {
    Release(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    Release(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    Release(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    Release(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    Release(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    Release(block);
}
