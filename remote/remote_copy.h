#pragma once
// Copies between a local folder and a remote one, as safe as a copy on the disk: the new
// content goes into a temporary file of the copies' form (engine/copy_leftover.h) in the
// target's folder, is made durable (fdatasync here, fsync@openssh.com there), takes the
// source's mode and times (and owner and group where the user may give them; set-id bits only
// with both), and replaces the target by one atomic rename (posix-rename@openssh.com; where
// the server lacks it only a target that is not there yet is made, and an old one stays as it
// was: EOPNOTSUPP). A copy that fails or is stopped removes its temporary file where it still
// can (a lost connection leaves it for a later run's leftover removal) and leaves the old target
// as it was. A link is copied as a link, with its own times where the server offers
// lsetstat@openssh.com.
//
// Each copy reports its chunks to the progress window (WM_COPY_PROGRESS) and checks the stop
// flag between them (a stopped copy fails with ECANCELED).

#include <atomic>
#include <string>

#include "platform/message_target.h"

class RemoteSession;
class SftpConnection;

struct CopyProgress {
    const MessageTargetPtr& window;
    const std::atomic<bool>* stopRequested;
};

// The local item `name` of the folder handle sourceDir (read without following a link) onto
// the remote path target. 0 or the errno.
int UploadItem(RemoteSession& session, SftpConnection& connection, int sourceDir,
               const std::string& name, const std::string& target, const CopyProgress& progress);

// The remote item at source onto the local item `name` of the folder handle targetDir. 0 or the
// errno.
int DownloadItem(RemoteSession& session, SftpConnection& connection, const std::string& source,
                 int targetDir, const std::string& name, const CopyProgress& progress);
