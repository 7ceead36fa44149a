#pragma once

#include "Model/NoteTask.h"
#include "Model/TagParser.h"

// The to-dos of a text as a note derives them: its fenced blocks already
// read, and the user's calendar looked up only when a to-do holds a marker
// (reading the system's time zone costs more than deriving most notes).
namespace wenk::NoteTaskReading {

// The same to-dos as NoteTask::tasksIn(text) gives; `fences` are the text's
// TagParser::fencedBlocks.
QList<NoteTask> tasksIn(QStringView text, const QList<TagParser::Range> &fences);

} // namespace wenk::NoteTaskReading
