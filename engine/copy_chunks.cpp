#include "engine/copy_chunks.h"

#include <fcntl.h>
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

// Clears O_NONBLOCK of a source whose read found no data ready: false when it was not set.
bool MakeWaiting(int fd) {
    const int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

// Reads up to `want` bytes (fewer only at the end of the source), then writes all of them.
Moved ReadThenWrite(int sourceFd, int targetFd, char* buffer, size_t want) {
    Moved moved;
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(sourceFd, buffer + got, want - got);
        if (n < 0) {
            if (errno == EINTR || (errno == EAGAIN && MakeWaiting(sourceFd))) continue;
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
        if (n < 0 && (errno == EINTR || (errno == EAGAIN && MakeWaiting(sourceFd)))) continue;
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

void Report(const MessageTargetPtr& progressWindow, uint64_t bytes) {
    if (progressWindow) progressWindow->Post(WM_COPY_PROGRESS, static_cast<WPARAM>(bytes), 0);
}

bool Stopped(const std::atomic<bool>* stopRequested, ChunkResult& result) {
    if (!stopRequested || !stopRequested->load(std::memory_order_relaxed)) return false;
    result.stopped = true;
    return true;
}

// Takes one chunk's outcome into the result; false when the loop must end.
bool Take(const Moved& moved, ChunkResult& result) {
    result.written += moved.bytes;
    if (moved.error == 0) return true;
    result.error = moved.error;
    result.readFailed = moved.readSide;
    result.writeFailed = !moved.readSide;
    return false;
}

// One chunk after another over the whole size, from the current positions.
void CopyDense(ChunkMover& mover, uint64_t size, const MessageTargetPtr& progressWindow,
               const std::atomic<bool>* stopRequested, ChunkResult& result) {
    const uint64_t chunk = size > COPY_CHUNK_SIZE ? COPY_CHUNK_SIZE : size;
    for (;;) {
        if (Stopped(stopRequested, result)) break;
        // Only the chunk after the last full one asks for nothing; it reports 0, as the read
        // at the end of the source would.
        const uint64_t request = std::min(chunk, size - result.written);
        Moved moved;
        if (request > 0) moved = mover.Move(static_cast<size_t>(request));
        Report(progressWindow, moved.bytes);
        if (!Take(moved, result)) break;
        if (chunk < COPY_CHUNK_SIZE || moved.bytes < chunk) break;
    }
    result.end = result.written;
}

// Where the source's next data begins at or after `from` (size when only a hole follows), and
// where that data ends. False when the source cannot tell (then it is copied densely).
bool NextData(int sourceFd, uint64_t from, uint64_t size, uint64_t& data, uint64_t& hole) {
    off_t at = lseek(sourceFd, static_cast<off_t>(from), SEEK_DATA);
    if (at < 0) {
        if (errno != ENXIO) return false;
        data = hole = size;
        return true;
    }
    data = std::min<uint64_t>(static_cast<uint64_t>(at), size);
    off_t end = lseek(sourceFd, at, SEEK_HOLE);
    if (end < 0) return false;
    hole = std::min<uint64_t>(static_cast<uint64_t>(end), size);
    return true;
}

// Data segments only; both descriptors are positioned at each segment's start.
void CopySparse(int sourceFd, int targetFd, ChunkMover& mover, uint64_t size,
                const MessageTargetPtr& progressWindow, const std::atomic<bool>* stopRequested,
                ChunkResult& result) {
    uint64_t at = 0;
    while (at < size) {
        if (Stopped(stopRequested, result)) return;
        uint64_t data = 0;
        uint64_t hole = 0;
        if (!NextData(sourceFd, at, size, data, hole)) {
            data = at;
            hole = size;
        }
        if (data > at) {  // a hole: nothing to write
            Report(progressWindow, data - at);
            result.written += data - at;
            at = data;
            continue;
        }
        if (lseek(sourceFd, static_cast<off_t>(at), SEEK_SET) < 0 ||
            lseek(targetFd, static_cast<off_t>(at), SEEK_SET) < 0) {
            result.error = errno;
            result.writeFailed = true;
            return;
        }
        while (at < hole) {
            if (Stopped(stopRequested, result)) return;
            const uint64_t request = std::min(COPY_CHUNK_SIZE, hole - at);
            Moved moved = mover.Move(static_cast<size_t>(request));
            Report(progressWindow, moved.bytes);
            at += moved.bytes;
            result.end = at;
            if (!Take(moved, result)) return;
            if (moved.bytes < request) return;  // the source came up short
        }
    }
}

}  // namespace

ChunkResult CopyChunks(int sourceFd, int targetFd, uint64_t size,
                       const MessageTargetPtr& progressWindow,
                       const std::atomic<bool>* stopRequested, bool keepHoles) {
    ChunkResult result;
    ChunkMover mover(sourceFd, targetFd);
    if (keepHoles) {
        CopySparse(sourceFd, targetFd, mover, size, progressWindow, stopRequested, result);
    } else {
        CopyDense(mover, size, progressWindow, stopRequested, result);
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
