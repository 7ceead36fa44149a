// Writes that put many note rows in at once.
#pragma once

#include <functional>

namespace wenk {

class DatabaseConnection;

namespace BulkNoteWrites {

// Runs `write`, whose statements add or change many note rows, with the
// notes' full-text index merging its segments only once 16 pile up on a
// level. By default each statement's flush also merges a share of the
// older segments, several times what it wrote: most of a first sync's
// index upkeep. The index's own setting is back as it was, in the same
// transaction, before this returns; a write that throws leaves it to the
// rollback.
void withLazyIndexMerges(DatabaseConnection &db, const std::function<void()> &write);

} // namespace BulkNoteWrites

} // namespace wenk
