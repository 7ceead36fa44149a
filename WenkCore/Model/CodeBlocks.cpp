#include "Model/CodeBlocks.h"

#include "Platform/Blanks.h"
#include "Platform/TextScan.h"

#include <optional>

namespace wenk::CodeBlocks {

namespace {

bool isLineBreak(QChar c) { return c == u'\n' || c == u'\r'; }

// "^[ \t]{0,3}": the position after a line's short indent.
qsizetype afterShortIndent(QStringView line)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && Blanks::isSpaceOrTab(line[i])) ++i;
    return i;
}

// "^[ \t]{0,3}> ?": the line after its quote marker, or -1 when it has none.
qsizetype afterQuoteMarker(QStringView line)
{
    qsizetype i = afterShortIndent(line);
    if (i >= line.size() || line[i] != u'>') return -1;
    ++i;
    if (i < line.size() && line[i] == u' ') ++i;
    return i;
}

struct Opening {
    QChar mark;
    qsizetype run = 0;
};

// "^([ \t]{0,3})(`{3,}|~{3,})[ \t]*([^\s`]*)[^`]*$"
std::optional<Opening> openingOf(QStringView line)
{
    qsizetype i = afterShortIndent(line);
    if (i >= line.size() || (line[i] != u'`' && line[i] != u'~')) return std::nullopt;
    const QChar mark = line[i];
    const qsizetype start = i;
    while (i < line.size() && line[i] == mark) ++i;
    if (i - start < 3) return std::nullopt;
    if (line.sliced(i).contains(u'`')) return std::nullopt;
    return Opening{mark, i - start};
}

// The trimmed line is the fence's character alone, at least as many.
bool closes(QStringView line, const Opening &open)
{
    const QStringView t = Blanks::trimmed(line);
    if (t.size() < open.run) return false;
    for (const QChar c : t)
        if (c != open.mark) return false;
    return true;
}

} // namespace

QList<Fence> fences(QStringView text)
{
    QList<Fence> found;
    // Quotes open around the current line (each level one marker deep), and
    // the fence open inside the innermost of them, if any.
    qsizetype quotes = 0;
    std::optional<Opening> open;
    qsizetype openStart = 0;
    qsizetype lastEnd = 0; // the end of the previous line, before its break
    const auto finish = [&](qsizetype end, bool closed) {
        found.append({openStart, end - openStart, open->mark, open->run, closed});
        open.reset();
    };

    qsizetype start = 0;
    const qsizetype n = text.size();
    while (start <= n) {
        qsizetype end = Text::indexOfRare(text, start, [](char16_t u) { return isLineBreak(u); });
        if (end < 0) end = n;
        QStringView line = text.sliced(start, end - start);

        // The quotes that go on through this line; the first that does not ends here, with all inside it.
        qsizetype level = 0;
        while (level < quotes) {
            const qsizetype after = afterQuoteMarker(line);
            if (after < 0) break;
            line = line.sliced(after);
            ++level;
        }
        if (level < quotes) {
            if (open) finish(lastEnd, false);
            quotes = level;
        }

        if (open) {
            if (closes(line, *open)) finish(end, true);
        } else {
            // Quotes may begin on this line, several at once ("> > ```").
            for (;;) {
                if (const auto opening = openingOf(line)) {
                    open = opening;
                    openStart = start;
                    break;
                }
                const qsizetype after = afterQuoteMarker(line);
                if (after < 0) break;
                line = line.sliced(after);
                ++quotes;
            }
        }

        lastEnd = end;
        if (end >= n) break;
        start = end + (text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n' ? 2 : 1);
    }
    // Open at the end: at the margin the block takes the rest of the text.
    if (open) finish(quotes == 0 ? n : lastEnd, false);
    return found;
}

bool isFenceLine(QStringView line)
{
    for (;;) {
        if (openingOf(line)) return true;
        const qsizetype after = afterQuoteMarker(line);
        if (after < 0) break;
        line = line.sliced(after);
    }
    // A closing line may be indented by any amount.
    const QStringView t = Blanks::trimmed(line);
    return t.size() >= 3 && (t.startsWith(u"```") || t.startsWith(u"~~~"));
}

} // namespace wenk::CodeBlocks
