#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

// The cells of one pipe-table line and the test for a table's delimiter line
// ("| --- | :---: |"). Shared by everything that reads pipe tables: the
// export, the table finder of the highlighter and the editor's table commands.
namespace wenk::TableCells {

// The line's cells, each trimmed of blanks, outer pipes dropped. "\|" is a
// literal pipe, and a pipe inside `code` does not split; always at least one
// cell ("" gives one empty cell).
QStringList splitCells(QStringView line);

// Whether the line is a delimiter line: optional outer pipes, and cells of an
// optional ":", at least two "-" and an optional ":", with white space around.
// Decided in one linear walk, so a long line of blanks costs no backtracking.
bool isDelimiterRow(QStringView line);

// A column's alignment from its delimiter cell as splitCells gives it:
// ":---:" is centred, "---:" right-aligned, ":---" and "---" left-aligned.
Qt::Alignment alignment(QStringView delimiterCell);

} // namespace wenk::TableCells
