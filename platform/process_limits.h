#pragma once
// The process-wide limits both programs set at start, before any thread or file exists.
//
//   int main(int argc, char** argv) {
//       PrepareProcessLimits();
//       ...
//   }
//
// File size (RLIMIT_FSIZE): a write beyond the limit raises SIGXFSZ, whose default action ends
// the process in the middle of a run. Ignored, the write fails with EFBIG instead: the copy of a
// file that does not fit fails with its reason, a log file stops growing, and the run goes on.
//
// Descriptors (RLIMIT_NOFILE): every worker holds a chain of opened folders as deep as the
// folder it works in, besides the files it copies, so 10 workers in a deep tree need far more
// than the usual soft limit of 1024. The soft limit is raised to the hard limit, which needs no
// privilege. (Both programs wait with poll, never select, so descriptors above 1024 are fine.)

#include <sys/resource.h>

#include <cstddef>
#include <cstdint>

// Ignores SIGXFSZ, raises the descriptor limit, grows the descriptor table to
// STARTING_DESCRIPTORS (ReserveDescriptorTable) while the process has no other thread, when the
// growth costs no wait, and reads the file size limit (FileSizeLimit). Failures change nothing
// else.
void PrepareProcessLimits();

// The descriptor table PrepareProcessLimits makes room for (at most the soft limit): enough for
// the workers of a sync with a few thousand copies, a few dozen KiB of kernel memory.
constexpr size_t STARTING_DESCRIPTORS = 8192;

// The soft file size limit (RLIMIT_FSIZE) in bytes, UINT64_MAX for none (or when it cannot be
// read). It is read once per process, not once per file that a copy checks against it: at
// PrepareProcessLimits, or else at the first call, and again in a child made by fork (which may
// lower its own before its first copy). A limit that the running process changes afterwards is
// not seen here; a write beyond it still fails, with EFBIG.
uint64_t FileSizeLimit();

// The soft descriptor limit raised to the hard one; false (and nothing changed) when the system
// refuses.
bool RaiseDescriptorLimit();

// Grows the process's descriptor table to hold `count` descriptors (at most the soft limit) now,
// in one step. The kernel grows the table by doubling as descriptors are opened, and in a process
// with threads each growth waits for every CPU to pass a quiescent point (tens of milliseconds on
// a busy machine) while all other opens and closes wait for it: a sync whose workers hold
// thousands of descriptors would pay that many times in the middle of its copying. A process
// without other threads grows it without that wait. The table never shrinks again; nothing stays
// open.
void ReserveDescriptorTable(size_t count);
