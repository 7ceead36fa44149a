#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>

namespace wenk {

// Tags written in a note's text: "#work", nested "#work/clients", and tags of
// several words closed by a second "#" ("#reading list#"). Tags inside code,
// inside link targets ("[see](#top)") and inside wiki links ("[[#Heading]]")
// do not count. Every function is
// pure and may run on any thread.
namespace TagParser {

// A place in a text, in UTF-16 units (QString indexes).
struct Range {
    qsizetype location = 0;
    qsizetype length = 0;

    qsizetype end() const { return location + length; }
    // Whether the two ranges share at least one unit.
    bool intersects(const Range &other) const
    {
        return std::min(end(), other.end()) - std::max(location, other.location) > 0;
    }
    bool operator==(const Range &) const = default;
};

// One tag occurrence: from the opening "#" through the name and, for the
// several-word form, its closing "#".
struct Match {
    Range range;
    QString name; // normalized, without "#"

    bool operator==(const Match &) const = default;
};

// The fenced code blocks, and the inline code spans outside them.
using CodeRanges = std::pair<QList<Range>, QList<Range>>;

// The bounds of a tag: a name (normalized, without "#") longer than this
// many UTF-16 units, or of more levels than this, is no tag at all, so a
// planted "#a/a/a/…" of thousands of levels never reaches the tag tree.
inline constexpr qsizetype maxNameLength = 255;
inline constexpr qsizetype maxLevels = 32;
// Whether a normalized name is within those bounds.
bool withinBounds(QStringView name);

// Every tag occurrence, sorted by location. Without `excluded`, code is
// excluded (codeRanges); a given list, even an empty one, is used as it
// stands. Link targets and wiki links are excluded in either case.
QList<Match> matches(const QString &text, const std::optional<QList<Range>> &excluded = std::nullopt);
// Where the several-word tag whose first "#" is at `at` closes, or -1. The
// reader of tags passes over the whole of such a run even when it is no tag.
qsizetype severalWordClose(QStringView text, qsizetype at);

// Callers that search one text several times compute this once and pass both
// lists, joined, as `excluded`.
CodeRanges codeRanges(const QString &text);
// The two halves of codeRanges: the fenced blocks (CodeBlocks::fences), and
// the code spans that intersect none of the given fences.
QList<Range> fencedBlocks(QStringView text);
QList<Range> codeSpans(QStringView text, const QList<Range> &fences);

// The distinct tag names in order of first occurrence; canonically equivalent
// names count as one.
QStringList tags(const QString &text);

// The normal form of a typed tag name: lower-cased, empty "/" segments dropped.
QString normalize(QStringView name);

// The typed form, ready to insert: "#work", or "#reading list#" for a name
// with a space.
QString literal(QStringView name);

} // namespace TagParser
} // namespace wenk
