#include "Model/LockedText.h"

#include "Platform/Blanks.h"
#include "Model/TextLines.h"

#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace wenk::LockedText {

namespace {

// The first line that is not empty. A CR LF pair ends a line like LF alone: a
// file edited elsewhere with CR LF endings must not put the sealed line into
// the title.
QStringView firstNonEmptyLine(QStringView text)
{
    for (const TextLines::Span &line : TextLines::spans(text)) {
        if (line.end > line.start) return text.sliced(line.start, line.end - line.start);
    }
    return {};
}

} // namespace

bool isLockedText(QStringView text)
{
    return text.startsWith(lockSymbol) && (text.contains(lockPrefix) || text.contains(legacyLockPrefix));
}

QString lockedTitle(QStringView text)
{
    QStringView line = firstNonEmptyLine(text);
    if (line.isEmpty()) return u"Locked Note"_s;
    // Drop one user-perceived character: the whole lock symbol, whatever it is.
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, line.data(), line.size());
    const qsizetype next = graphemes.toNextBoundary();
    line = line.sliced(next > 0 ? next : line.size());
    line = Blanks::trimmed(line);
    return line.isEmpty() ? u"Locked Note"_s : line.toString();
}

} // namespace wenk::LockedText
