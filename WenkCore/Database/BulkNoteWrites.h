// Writes that put many note rows in at once.
#pragma once

#include <functional>

namespace wenk {

class DatabaseConnection;

namespace BulkNoteWrites {

// Runs `write`, whose statements add or change many note rows (a fetched
// page), the way such writes go fastest:
// - with a page cache of 32 MB rather than SQLite's 2 MB: the rows, each
//   with its text twice, outgrew it, and every page SQLite had to put in the
//   log before the commit was read back from there for the next rows;
// - with the notes' full-text index merging its segments only once 16 pile
//   up on a level. By default each statement's flush also merged a share of
//   the older segments, more than it wrote itself; later writes take up
//   what is left to merge at their usual pace;
// - with the index holding up to 16 MB of terms in memory rather than 1 MB,
//   so that a page's rows, written in one statement, make one segment.
// All three are back as they were before this returns (the index's in
// the same transaction; a write that throws leaves that to the rollback).
void run(DatabaseConnection &db, const std::function<void()> &write);

} // namespace BulkNoteWrites

} // namespace wenk
