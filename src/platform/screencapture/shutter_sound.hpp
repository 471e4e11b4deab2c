#pragma once

namespace omrel::screencapture {

// Plays the desktop's "camera-shutter" sound in a process of its own, so that neither the file
// nor our exit waits for it. `keepOut` is a descriptor that process must not hold (the X
// connection, which would otherwise outlive us). Silent when there is no sound.
void playShutterSound(int keepOut);

} // namespace omrel::screencapture
