#pragma once
// The remote folder of a panel's task: the connection made before a run (kept while the task
// names the same folder and the connection holds), the host key asked about, and the engine
// given the file layers that reach the folder.
//
//   SyncTask runTask = task;
//   if (remote.Prepare(runTask, *engine, panel, attended, diffLog.get()) != Ready::YES) return;
//   runner->Sync(runTask, ...);   // its folders spelled canonically
//
// An unknown host key is asked about (Yes adds it to ~/.ssh/known_hosts, as ssh's accept-new);
// a changed key, a refused login or an unreachable host is told in a box. An unattended run
// (a timer's) asks nothing: the analysis log's red line says why it did not start.

#include <memory>
#include <string>

class LogStream;
class QWidget;
class RemoteSession;
class SyncEngine;
struct SyncTask;

class PanelRemote {
public:
    enum class Ready { YES, NO, GONE };  // GONE: the panel went while a box was open

    // panel: the owner of the boxes' question, watched while a box is open.
    Ready Prepare(SyncTask& runTask, SyncEngine& engine, QWidget* panel, bool attended,
                  LogStream* diffLog);
    // Ends every blocked call of the run's connections at once (the panel goes while it runs).
    void Interrupt();

private:
    std::shared_ptr<RemoteSession> session_;
    std::string folder_;
};
