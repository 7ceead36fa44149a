#pragma once

#include <QString>

class QAbstractItemModel;

namespace wenk {

// A diagnostic log of how long user actions take to reach the screen. It is
// on only when the process starts with WENK_TIMING_FILE naming a file; the
// variable is read once. While off, every function here returns after one
// test and writes nothing.

bool timingTraceOn();

// Appends the line and a line feed to the timing file, creating it when
// missing. Any thread: each line is one write() on an O_APPEND descriptor,
// so lines of concurrent writers never interleave. Failures are silent.
void appendTimingLine(const QString &line);

// Makes `label` the current action, stamped now (main thread).
void stampTimingAction(const QString &label);
// Until the first stamp the current action is "launch", dated when the
// process started (to within the kernel's 10 ms tick), so what is drawn
// before any input counts from the start of the process.
QString timingAction();
// Seconds since the epoch.
double timingActionTime();

// While no action has been stamped yet: appends "launch · <step>: +X ms", X
// the milliseconds since the process started. The launch's steps (the
// program and its libraries loaded, the application object, the window
// made and shown) split the time before its first drawing. Once the trace
// is installed, two more steps are written by themselves: "first layout"
// (the first top-level window laid out, as it is shown) and "first paint"
// (the first top-level window's first drawing done).
void traceLaunchStep(const QString &step);

// Logs, under `label`, how long after the current action the next repaint of
// a top-level window is done ("drawn") and when the event queue has run two
// turns after this call ("idle"):
//   "<action> → <label>: +X ms, drawn +Y ms"   and   "<action> → <label>: idle +X ms"
void traceUntilDrawn(const QString &label);

// traceUntilDrawn(label) once, the first time `model` has rows (at once when
// it has them already). The launch's "drawn with the notes listed" point.
void traceWhenFirstListed(QAbstractItemModel &model, const QString &label);

// When the trace is on: sends CorePerf's lines to the timing file, from now
// on. The launch calls it before the library opens, so that the reading of
// its snapshot is timed too. Any later call changes nothing.
void installCoreTimingLines();

// When the trace is on: sends CorePerf's lines to the timing file and watches
// input. A key press becomes the current action "key N" (N is the key code the
// command tables use: Return 36, Tab 48, Space 49, Delete 51, Escape 53, keypad
// Enter 76, Forward Delete 117, arrows 123 to 126; other keys by their name).
// A left click becomes "click" and writes
//   "  mouseDown at X,Y window=<its window's title> key=<focus window's title>"
// with "nil" for a missing window. Does nothing when off. Call once, after the
// application object exists.
void installTimingTrace();

// Tests only: reads WENK_TIMING_FILE again and forgets the current action
// (it is "launch" again).
void rereadTimingFileForTesting();

} // namespace wenk
