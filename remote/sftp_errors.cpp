/*
 * Folds the status codes of an SFTP reply into errno values with one stateless switch; several
 * codes share an errno, so a caller cannot get the exact status back from the result.
 */
#include "remote/sftp_errors.h"

#include <libssh/sftp.h>

#include <cerrno>

int ErrnoOfSftpStatus(uint32_t status) {
    switch (status) {
        case SSH_FX_OK:
            return 0;
        case SSH_FX_NO_SUCH_FILE:
        case SSH_FX_NO_SUCH_PATH:
            return ENOENT;
        case SSH_FX_PERMISSION_DENIED:
            return EACCES;
        case SSH_FX_OP_UNSUPPORTED:
            return EOPNOTSUPP;
        case SSH_FX_FILE_ALREADY_EXISTS:
            return EEXIST;
        case SSH_FX_WRITE_PROTECT:
            return EROFS;
        // Both become the errno that stands for a lost connection; marking the link lost is left
        // to the caller.
        case SSH_FX_NO_CONNECTION:
        case SSH_FX_CONNECTION_LOST:
            return ECONNRESET;
        case SSH_FX_INVALID_HANDLE:
            return EBADF;
        case SSH_FX_NO_MEDIA:
            return ENOMEDIUM;
        default:  // FAILURE, BAD_MESSAGE, EOF where data was due
            return EIO;
    }
}
