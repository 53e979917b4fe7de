#pragma once
// SFTP status codes as errno values, so that failures read as for local folders.

#include <cstdint>

// SSH_FX_NO_SUCH_FILE -> ENOENT, PERMISSION_DENIED -> EACCES, OP_UNSUPPORTED -> EOPNOTSUPP, ...;
// FAILURE (the catch-all of version 3) -> EIO, which a caller may refine by looking.
int ErrnoOfSftpStatus(uint32_t status);
