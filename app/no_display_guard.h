#pragma once
// Start-up where no display can be opened (a server, an SSH session): the toolkit's fatal
// message and abort become one line that points to twinfold-sync, and the exit status 1.
//
//   NoDisplayGuard guard;          // before the QApplication
//   QApplication app(argc, argv);  // may end the program here
//   guard.Release();               // the toolkit's messages go their usual way again

class NoDisplayGuard {
public:
    NoDisplayGuard();
    ~NoDisplayGuard();
    NoDisplayGuard(const NoDisplayGuard&) = delete;
    NoDisplayGuard& operator=(const NoDisplayGuard&) = delete;

    // Restores the previous message handler and passes it the messages held meanwhile.
    void Release();

private:
    bool released_ = false;
};
