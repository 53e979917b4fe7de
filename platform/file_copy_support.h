#pragma once
// Pieces of a file copy that the file metadata helpers do not cover: the extended attributes of
// the user namespace, which a copy carries from the source to the new file.

#include <string>

// Copies every user.* extended attribute of sourceFd onto targetFd. Returns 0, or the errno of
// the first failure other than "not supported" (a file system without user attributes on either
// side has nothing to copy).
int CopyUserAttributes(int sourceFd, int targetFd);
