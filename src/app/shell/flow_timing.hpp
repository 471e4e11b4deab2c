#pragma once

class QWidget;

namespace omrel::FlowTiming {

// With OMREL_TRACE_TIMES set in the environment the program writes a line to its error output at
// each step between a request and the editor it opens ("omrel-time <step> <seconds>", the
// seconds of the system's monotonic clock), so that the steps can be timed from outside. Without
// it the steps cost a test of one flag.

bool enabled();

// Writes the step's line when timing is on.
void mark(const char* step);

// Writes "mapped" when the window is first shown on the screen and "drawn" once what that
// showing asked to be painted is on its way to the screen; the window must be a top level not
// shown yet. Nothing when timing is off.
void watchFirstFrame(QWidget& window);

} // namespace omrel::FlowTiming
