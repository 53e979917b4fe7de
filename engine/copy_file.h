#pragma once
// Copies one file's content, times and mode onto a target path, reporting each 64 KiB chunk to
// the progress window with a posted WM_COPY_PROGRESS (engine/copy_chunks.h).
//
// The copy is fail-safe: the new content goes into a temporary file in the target's folder
// (engine/copy_leftover.h) that replaces the target by one rename once content, mode, times and
// extended attributes are complete. A copy that fails or is stopped leaves the old target as it
// was. The temporary file grows with its data (space is reserved without extending its size),
// and a sparse source's holes stay holes. The result carries the source's permission mode, its
// access and modification times, its user.* extended attributes and its creation time
// (recorded in user.twinfold.crtime), and, where the process may give them, its owner and
// group; setuid and setgid only travel with both (platform/file_copy_support.h). Hard links to
// the old target keep the old content.
//
// A folder that takes no new file (not writable) is never made writable: an existing target
// that can be written is then written in place, sized first, and record 523 says so.
//
// A symbolic link source is recreated as a link with the same target text and times. Only
// regular files are opened for their content (never following a link, never waiting on a
// pipe). Sources are opened with O_NOATIME where permitted.
//
// Failures are explained by diagnostic records in the file-only stream "CopyFile"
// (copyfile.log in the data folder), acquired once for the process on the first copy.

#include <atomic>
#include <string>

#include "platform/message_target.h"

// stopRequested (optional) is checked between chunks; a stopped copy fails. The target's folder
// is opened as named.
bool CopyFileWithProgress(const std::string& sourcePath, const std::string& targetPath,
                          const MessageTargetPtr& progressWindow,
                          const std::atomic<bool>* stopRequested = nullptr);
// The same into the folder behind the handle targetDir (engine/target_folders.h), under
// targetName; targetPath names the target in the records. A negative targetDir is the -errno of
// a folder that could not be reached (record 446).
bool CopyFileInto(const std::string& sourcePath, int targetDir, const std::string& targetName,
                  const std::string& targetPath, const MessageTargetPtr& progressWindow,
                  const std::atomic<bool>* stopRequested = nullptr);

// After a copy on the calling thread that returned false: the errno of its failure, the reason
// its record gives (ECANCELED for a stopped copy).
int LastCopyError();

// Drops the process's reference to the "CopyFile" stream (otherwise held until the process ends);
// the next copy acquires it again, and with it a fresh log file. Only while no copy runs.
void ReleaseCopyLog();
