#include "engine/copy_chunks.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/sync_operation.h"

namespace {

std::atomic<ChunkTransfer> g_transfer{ChunkTransfer::Kernel};

// What one chunk did.
struct Moved {
    uint64_t bytes = 0;  // written to the target
    int error = 0;
    bool readSide = false;
};

// Reads up to `want` bytes (fewer only at the end of the source), then writes all of them.
Moved ReadThenWrite(int sourceFd, int targetFd, char* buffer, size_t want) {
    Moved moved;
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(sourceFd, buffer + got, want - got);
        if (n < 0) {
            if (errno == EINTR) continue;
            moved.error = errno;
            moved.readSide = true;
            return moved;
        }
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    while (moved.bytes < got) {
        ssize_t n = write(targetFd, buffer + moved.bytes, got - moved.bytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            moved.error = errno;
            return moved;
        }
        if (n == 0) {
            moved.error = ENOSPC;
            return moved;
        }
        moved.bytes += static_cast<uint64_t>(n);
    }
    return moved;
}

// Moves up to `want` bytes inside the kernel. Sets fallback when the kernel cannot (or copies
// nothing before the chunk is complete); the caller then moves the rest of the chunk, and of the
// file, through read and write, which also reports a real failure with its own errno.
uint64_t KernelCopy(int sourceFd, int targetFd, size_t want, bool& fallback) {
    uint64_t moved = 0;
    while (moved < want) {
        ssize_t n = copy_file_range(sourceFd, nullptr, targetFd, nullptr, want - moved, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            fallback = true;
            break;
        }
        moved += static_cast<uint64_t>(n);
    }
    return moved;
}

class ChunkMover {
public:
    ChunkMover(int sourceFd, int targetFd)
        : sourceFd_(sourceFd),
          targetFd_(targetFd),
          kernel_(g_transfer.load(std::memory_order_relaxed) == ChunkTransfer::Kernel) {}

    Moved Move(size_t want) {
        Moved moved;
        if (kernel_) {
            bool fallback = false;
            moved.bytes = KernelCopy(sourceFd_, targetFd_, want, fallback);
            if (!fallback) return moved;
            kernel_ = false;
        }
        if (!buffer_) buffer_ = std::make_unique<char[]>(COPY_CHUNK_SIZE);
        Moved rest = ReadThenWrite(sourceFd_, targetFd_, buffer_.get(),
                                   want - static_cast<size_t>(moved.bytes));
        rest.bytes += moved.bytes;
        return rest;
    }

private:
    int sourceFd_;
    int targetFd_;
    bool kernel_;
    std::unique_ptr<char[]> buffer_;  // only for read and write
};

}  // namespace

ChunkResult CopyChunks(int sourceFd, int targetFd, uint64_t size,
                       const MessageTargetPtr& progressWindow,
                       const std::atomic<bool>* stopRequested) {
    ChunkResult result;
    ChunkMover mover(sourceFd, targetFd);
    const uint64_t chunk = size > COPY_CHUNK_SIZE ? COPY_CHUNK_SIZE : size;
    for (;;) {
        if (stopRequested && stopRequested->load(std::memory_order_relaxed)) {
            result.stopped = true;
            break;
        }
        // Only the chunk after the last full one asks for nothing; it reports 0, as the read
        // at the end of the source would.
        const uint64_t request = std::min(chunk, size - result.written);
        Moved moved;
        if (request > 0) moved = mover.Move(static_cast<size_t>(request));
        result.written += moved.bytes;
        if (progressWindow) {
            progressWindow->Post(WM_COPY_PROGRESS, static_cast<WPARAM>(moved.bytes), 0);
        }
        if (moved.error != 0) {
            result.error = moved.error;
            result.readFailed = moved.readSide;
            result.writeFailed = !moved.readSide;
            break;
        }
        if (chunk < COPY_CHUNK_SIZE || moved.bytes < chunk) break;
    }
    if (!result.stopped && result.error == 0 && result.written < size) result.readFailed = true;
    return result;
}

void SetChunkTransfer(ChunkTransfer transfer) {
    g_transfer.store(transfer, std::memory_order_relaxed);
}

ChunkTransfer CurrentChunkTransfer() {
    return g_transfer.load(std::memory_order_relaxed);
}
