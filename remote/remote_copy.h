#pragma once
// Copies between a local folder and a remote one, as safe as a copy on the disk: an upload as
// remote/remote_upload.h tells, all its steps at once; a download into a temporary file of the
// copies' form (engine/copy_leftover.h) in the target's folder, made durable (fdatasync), with
// the source's mode and times (and owner and group where the process may give them; set-id bits
// only with both), that replaces the target by one rename. A copy that fails or is stopped
// leaves the old target as it was. A link is copied as a link.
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
