#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// Three-way merge of a note's text by lines: two edited versions against the
// text both started from. Pure: no state, no clock, nothing read or written.
//
// A line here keeps its line feed (a CR before it is an ordinary character of
// the line); the piece after the last LF is a line when it is not empty, so
// the empty text has no line and joining the lines gives the text back. This
// is not TextLines' numbering: lines that differ only in their ending are
// different lines here. Texts and lines are compared as canonically
// equivalent Unicode ("é" equals "e" and a combining acute).
namespace wenk::TextMerge {

// The merged text, or nothing when the two edits collide. A collision never
// carries a partial text or conflict markers: what to do then (a copy, one
// side) is the caller's.
using Result = std::optional<QString>;

// `base` is the text both sides started from, `mine` the local text,
// `theirs` the incoming one; the order matters. Unchanged regions take the
// other side's edit, equal edits are taken once, a region that both sides
// changed differently makes the whole merge a collision. Lines both sides
// kept are written as the base spells them.
Result merge(const QString &base, const QString &mine, const QString &theirs);

// Canonical equivalence of two texts.
bool equivalent(QStringView a, QStringView b);

// The lines of a text as views into it.
QList<QStringView> splitLines(QStringView text);

// For each base line, the index of the other line it is kept as in a
// shortest edit script (found by the greedy forward search of the O(ND)
// difference algorithm), or -1 when the other side removed it. Kept lines
// keep their order.
QList<qsizetype> alignToBase(const QList<QStringView> &base, const QList<QStringView> &other);

} // namespace wenk::TextMerge
