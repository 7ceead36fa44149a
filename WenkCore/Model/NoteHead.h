#pragma once

#include "Model/Note.h"

#include <QString>

namespace wenk {

// The head of a note's text exactly as a whole derivation reads it (a locked
// text's title, or the first line's facts and the snippets of the leading
// lines), from the leading lines alone: what a list shows of a note whose
// tags, to-dos, words and links are not derived yet.
Note::Head noteHeadOf(const QString &text);

} // namespace wenk
