#pragma once

namespace omrel {

// Ends the event loop, as the tray's Quit does, when the process is asked to end (SIGTERM at
// logout or from a service manager, SIGINT, SIGHUP), so the program still releases its hot keys
// and deletes its temporary files. Call once, on the main thread, after the application object
// exists.
void quitOnTerminationSignals();

} // namespace omrel
