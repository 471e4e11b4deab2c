#pragma once

#include <QString>

#include <signal.h>

namespace omrel {

// Ends the event loop, as the tray's Quit does, when the process is asked to end (SIGTERM at
// logout or from a service manager, SIGINT, SIGHUP), so the program still releases its hot keys
// and deletes its socket and temporary files. Call once, on the main thread, after the
// application object exists and before the program takes anything it must give back. A signal
// that comes while no event loop runs ends the next one as soon as it starts; one that comes
// while a nested loop runs (an alert) ends that one and is remembered: see
// terminationRequested().
void quitOnTerminationSignals();

// Whether such a signal has come since quitOnTerminationSignals(). Then the main event loop is
// not to be started at all.
bool terminationRequested();

// For a command-line run, which has files to clean up but no event loop to hand a signal to:
// while it lives, SIGTERM, SIGINT and SIGHUP delete the folder with everything in it (links
// inside are deleted, never followed), then end the process as the signal would have, so that
// whoever started it still sees it killed by that signal. Made and dropped on the thread that
// writes into the folder; one at a time.
class FolderRemovedOnTermination {
public:
    explicit FolderRemovedOnTermination(const QString& folder);
    // The signals are handled as before again.
    ~FolderRemovedOnTermination();
    FolderRemovedOnTermination(const FolderRemovedOnTermination&) = delete;
    FolderRemovedOnTermination& operator=(const FolderRemovedOnTermination&) = delete;

private:
    bool installed_ = false;
    struct sigaction previous_[3] = {};
};

} // namespace omrel
