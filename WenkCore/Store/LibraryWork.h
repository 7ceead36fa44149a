#pragma once

class QThreadPool;

namespace wenk {

// The pool that reads and scans a library: the load, its snapshot, the
// snapshot's to-dos and rescans. Not Qt's global pool: the raster engine
// splits a large fill over that one and the painting thread waits for every
// part, so a map over the whole library that held all of its threads held
// the window's paint until the map ended. Waited for when the application
// object goes, as the global pool is.
QThreadPool &libraryWork();

} // namespace wenk
