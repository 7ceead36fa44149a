#pragma once

namespace wenk {

// Must run before the Q(Gui)Application is made: shared GL contexts, the
// sandbox switched off when running as root (CI), and timers of view-less
// pages kept at full speed (they count as background pages otherwise).
void prepareWebEngine();

} // namespace wenk
