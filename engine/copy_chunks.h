#pragma once
// The chunk loop of a file copy: moves a file's content in 64 KiB chunks and posts one
// WM_COPY_PROGRESS per chunk with the bytes that chunk wrote.
//
//   size 0        -> one chunk, message 0
//   size 100      -> one request of 100 bytes, message 100
//   size 65 536   -> messages 65 536 and 0 (the read at the end finds nothing more)
//   size 65 537   -> messages 65 536 and 1
//
// The loop never moves more than `size` bytes, so a source that grows during the copy gives a
// target of the size it had when the copy began. A source opened with O_NONBLOCK (so that its
// open never waits on a pipe) is read as it is, since Linux reads a regular file alike with and
// without it; should a read find no data ready (EAGAIN), the source is made to wait for its data
// and read again.
//
// A sparse source keeps its holes: with keepHoles, only the source's data (SEEK_DATA to
// SEEK_HOLE) is moved, each hole is skipped in the target and reported by one message of its
// length, so that the messages still add up to the size. A target whose source ends in a hole
// is left shorter (ChunkResult::end); the caller gives it its size once the data is written.
//
//   1 GiB with 4 KiB of data at 0 and 4 KiB at 512 MiB -> messages 4096, 536866816, 4096,
//   536866816; end = 512 MiB + 4 KiB

#include <atomic>
#include <cstdint>

#include "platform/message_target.h"

inline constexpr uint64_t COPY_CHUNK_SIZE = 65536;

struct ChunkResult {
    uint64_t written = 0;     // bytes written to the target (holes skipped included)
    uint64_t end = 0;         // the offset after the last byte written
    int error = 0;            // errno of a failed read or write
    bool readFailed = false;  // the source failed or ended before `size` bytes
    bool writeFailed = false;
    bool stopped = false;  // the stop flag was seen between two chunks
};

// How a chunk is moved. Kernel: copy_file_range (no copy through user memory; block sharing on
// file systems that can), falling back to read/write for the rest of the file where the kernel
// cannot. ReadWrite: read and write through a buffer of the copy's own.
enum class ChunkTransfer { Kernel, ReadWrite };

// Copies from the current positions of both descriptors (from offset 0 of both with keepHoles).
// progressWindow may be null; stopRequested (optional) is checked before every chunk.
ChunkResult CopyChunks(int sourceFd, int targetFd, uint64_t size,
                       const MessageTargetPtr& progressWindow,
                       const std::atomic<bool>* stopRequested = nullptr, bool keepHoles = false);

// The transfer every copy of the process uses (Kernel unless changed); for measurements and for
// tests of both paths.
void SetChunkTransfer(ChunkTransfer transfer);
ChunkTransfer CurrentChunkTransfer();
