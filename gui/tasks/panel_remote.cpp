/*
 * Connects to a task's remote folder before a run and gives the engine the file layers that reach
 * it. Prepare keeps a session that still fits; otherwise it connects anew, asks about an unknown
 * host key if someone is there to answer, and reports a failure. Session and folder name are
 * stored only after the engine has taken the new layers, so a failed attempt leaves both as they
 * were.
 */
#include "gui/tasks/panel_remote.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include "engine/sync_engine.h"
#include "gui/tasks/task_texts.h"
#include "log/log_stream.h"
#include "platform/message_box.h"
#include "remote/remote_session.h"
#include "tasks/remote_task.h"

namespace {

// Both markers must occur in format: replace at npos throws std::out_of_range.
std::string Format(const char* format, const std::string& first, const std::string& second) {
    std::string text = format;
    text.replace(text.find("%1"), 2, first);
    text.replace(text.find("%2"), 2, second);
    return text;
}

bool Connect(SyncTask& runTask, bool acceptNewHostKey, RemoteSetup& setup) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool connected = ConnectRemote(runTask, acceptNewHostKey, setup);
    QApplication::restoreOverrideCursor();
    return connected;
}

}  // namespace

PanelRemote::Ready PanelRemote::Prepare(SyncTask& runTask, SyncEngine& engine, QWidget* panel,
                                        bool attended, LogStream* diffLog) {
    CanonicaliseFolders(runTask);
    const std::string folder = OneRemoteFolder(runTask);
    if (folder.empty()) {
        // The old session is dropped only once the engine has given up its layers; if it refuses,
        // the session stays and a later call tries again.
        if (session_ && engine.SetFileLayers(nullptr, {})) {
            session_.reset();
            folder_.clear();
        }
        return Ready::YES;
    }
    if (session_ && folder == folder_ && !session_->Lost()) return Ready::YES;
    QWidget* owner = panel ? panel->window() : nullptr;
    QPointer<QWidget> alive(panel);
    RemoteSetup setup;
    bool connected = Connect(runTask, false, setup);
    bool declined = false;
    if (!connected && setup.refused.failure == ConnectFailure::HOST_KEY_UNKNOWN && attended) {
        const int answer = ShowMessageBox(
            owner, Format(UNKNOWN_HOST_KEY_QUESTION, folder, setup.refused.fingerprint), APP_TITLE,
            MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
        // The box runs an event loop in which the panel can be destroyed, so members and engine
        // are off limits from here. A null panel ends here too.
        if (!alive) return Ready::GONE;
        // A refusal was the user's own choice, so it is logged below but not told in a second box.
        declined = answer != IDYES;
        if (!declined) connected = Connect(runTask, true, setup);
    }
    if (!connected) {
        std::string text;
        switch (setup.refused.failure) {
            case ConnectFailure::HOST_KEY_UNKNOWN:
                text = Format(HOST_KEY_UNKNOWN_TEXT, folder, setup.refused.fingerprint);
                break;
            case ConnectFailure::HOST_KEY_CHANGED:
                text = Format(HOST_KEY_CHANGED_TEXT, folder, setup.refused.fingerprint);
                break;
            default:
                text = Format(REMOTE_UNREACHABLE_TEXT, folder, setup.refused.message);
                break;
        }
        WriteTimedLine(diffLog, "RGB(255,0,0)", text);
        if (attended && !declined) {
            ShowMessageBox(owner, text, APP_TITLE, MB_OK | MB_ICONERROR);
            if (!alive) return Ready::GONE;
        }
        return Ready::NO;
    }
    if (!engine.SetFileLayers(setup.analysisFiles, setup.syncFiles)) return Ready::NO;
    session_ = setup.session;
    folder_ = folder;
    return Ready::YES;
}

void PanelRemote::Interrupt() {
    if (session_) session_->Interrupt();
}
