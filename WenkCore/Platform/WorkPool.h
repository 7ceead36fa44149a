#pragma once

class QString;
class QThreadPool;

namespace wenk {

// A thread pool of the program's own, never deleted (work may still be queued
// at exit) but waited for, and its threads ended, when the application object
// goes: what its threads keep per thread (a network manager, a database
// connection) is then freed while the application still stands, not during
// the program's static destruction after it.
QThreadPool *makeWorkPool(const QString &name);

} // namespace wenk
