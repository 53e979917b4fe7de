#pragma once
// One copy of a local item onto a remote path, in steps, so that a sync worker can keep several
// in flight on connections of its own (remote/upload_lanes.h) while each server makes its file
// durable:
//
//   RemoteUpload upload(session, connection, "/srv/t/a.txt", window, stopFlag);
//   upload.Start(sourceDir, "a.txt");  // a small file's content is read, its open sent
//   ... other uploads on other connections, upload.Ready() between them ...
//   int error = upload.Finish();       // data, owner, mode, times, fsync, close; the rename
//
// Each step sends what it can and goes on once the answers it needs are in: the open's handle,
// then every answer of the file's writes, attributes, fsync and close, then the rename's. A
// file larger than WHOLE_FILE is written as it is read, on its handle, in Start.
//
// The new content goes into a temporary file of the copies' form (engine/copy_leftover.h) in the
// target's folder, is made durable (fsync@openssh.com), takes the source's mode and times (and
// owner and group where the user may give them; set-id bits only with both), and replaces the
// target by one atomic rename (posix-rename@openssh.com), sent only once every answer before it,
// the fsync's included, said OK. Where the server lacks posix-rename only a target that is not
// there yet is made, and an old one stays as it was (EOPNOTSUPP). A link is made as a link, with
// its own times where the server offers lsetstat@openssh.com.
//
// An upload that fails or is stopped removes its temporary file where it still can (a lost
// connection leaves it for a later run's leftover removal) and leaves the old target as it was.
// The data is reported in chunks to the progress window (WM_COPY_PROGRESS), and the stop flag is
// checked between them and before the rename (a stopped upload fails with ECANCELED).

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <string>

#include "platform/message_target.h"
#include "remote/sftp_client.h"

class RemoteSession;

// The mode a copy gives: set-id bits only when owner and group came along.
uint32_t CarriedMode(uint32_t mode, bool ownerCarried);

class RemoteUpload {
public:
    // Files up to this size are read whole before their open is answered.
    static constexpr size_t WHOLE_FILE = 256 * 1024;

    RemoteUpload(RemoteSession& session, SftpConnection& connection, std::string target,
                 MessageTargetPtr window, const std::atomic<bool>* stopRequested);
    ~RemoteUpload();  // Cancel, unless done
    RemoteUpload(const RemoteUpload&) = delete;
    RemoteUpload& operator=(const RemoteUpload&) = delete;

    // Sends the local item `name` of the folder handle sourceDir (read without following a
    // link; a negative handle is the -errno of a folder that could not be opened). A failure may
    // be done at once.
    void Start(int sourceDir, const std::string& name);
    bool Done() const { return step_ == Step::Done; }
    // Whether the connection waits for the server on this file (its open, or making it
    // durable): a request sent on it now would wait behind that.
    bool Busy() const { return step_ == Step::Opening || step_ == Step::Sending; }
    // Takes the answers of the present step (waiting for them) and sends the next step.
    void Advance();
    // Takes in what has arrived and moves on as far as that allows, without waiting: whether
    // the upload is done.
    bool Ready();
    // Waits for every answer: 0, or the errno of the upload.
    int Finish();
    // Sends no rename that has not gone out yet: ECANCELED, or the outcome of a rename that has.
    int Cancel();

private:
    enum class Step { Idle, Opening, Sending, Renaming, Done };

    // A small file: its content read, its open sent.
    void StartWhole(int fd, const struct stat& st);
    // A large file: opened, written as it is read, its ending sent.
    void StartStreamed(int fd);
    // The open's answer: the content and the ending go out.
    void SendContent();
    void SendEnding();
    void SendRename();
    // Done with error: the temporary item is removed unless it took the target's name.
    void Complete(int error);
    bool Stopped() const;
    void Report(size_t bytes);

    RemoteSession& session_;
    SftpConnection& connection_;
    const std::string target_;
    const MessageTargetPtr window_;
    const std::atomic<bool>* stopRequested_;
    std::string temp_;  // the temporary item, held by the session while the upload runs
    struct stat source_ {};
    std::string content_;  // a small file's, until it is sent
    std::unique_ptr<SftpConnection::Writer> writer_;
    uint32_t request_ = 0;  // the open's or the rename's id while it is on its way
    Step step_ = Step::Idle;
    int result_ = 0;
};
