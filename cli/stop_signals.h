#pragma once
// SIGINT, SIGTERM and SIGHUP as requests to stop a run cleanly. They are blocked for the whole
// process before any thread starts, so no system call of a worker is ever interrupted, and the
// run's message loop asks for them between its slices:
//
//   BlockStopSignals();                      // first thing in main
//   ... loop: if (int signal = PendingStopSignal()) { stop the engine; return 128 + signal; }
//
// A signal that was ignored when the program started (a background job, nohup) stays ignored.
// Once one has arrived the signals get their default action back, so a second Ctrl-C ends a
// run that is slow to stop at once.

void BlockStopSignals();

// The stop signal that has arrived (it stays the answer from then on), or 0.
int PendingStopSignal();

// "SIGINT" for SIGINT, and so on.
const char* StopSignalName(int signal);
