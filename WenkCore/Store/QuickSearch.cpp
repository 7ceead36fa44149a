#include "Store/QuickSearch.h"

#include "Platform/Blanks.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"
#include "Store/FuzzyMatch.h"
#include "Store/NoteStore.h"

#include <QHash>
#include <QTextBoundaryFinder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk::QuickSearch {

namespace {

constexpr int charactersBefore = 40;
constexpr int charactersAfter = 60;

// `text` with case and accents folded away, and for each unit of it the index
// of the unit of `text` where the code point it came from starts. Folding
// goes code point by code point, so a match in the folded text maps back to
// a range of the text. Stops once `word` has been found.
struct FoldedSearch {
    qsizetype start = -1; // of the first occurrence in the text
    qsizetype end = -1;
};

FoldedSearch findFolded(const QString &text, const QString &word)
{
    QString folded;
    QList<qint32> source;
    QHash<char32_t, QString> foldedOf; // a note repeats few distinct characters
    folded.reserve(std::min<qsizetype>(text.size(), 4096));
    qsizetype searched = 0;
    for (qsizetype i = 0; i < text.size();) {
        qsizetype units = 1;
        const char32_t c = Text::codePointAt(text, i, units);
        if (c < 0x80) {
            folded += (c >= u'A' && c <= u'Z') ? QChar(char16_t(c + 32)) : QChar(char16_t(c));
            source.append(qint32(i));
        } else {
            auto it = foldedOf.constFind(c);
            if (it == foldedOf.cend())
                it = foldedOf.insert(c, Text::folded(QStringView(text).sliced(i, units),
                                                     Text::FoldCase | Text::FoldDiacritics));
            folded += *it;
            for (qsizetype k = 0; k < it->size(); ++k) source.append(qint32(i));
        }
        i += units;
        // Search each stretch as it grows, so an early word ends the work early.
        if (folded.size() - searched >= 4096 || i == text.size()) {
            const qsizetype at = folded.indexOf(word, std::max<qsizetype>(0, searched - word.size() + 1));
            if (at >= 0) {
                const qsizetype lastSource = source[at + word.size() - 1];
                qsizetype lastUnits = 1;
                Text::codePointAt(text, lastSource, lastUnits);
                return {source[at], lastSource + lastUnits};
            }
            searched = folded.size();
        }
    }
    return {};
}

// The position `count` user-perceived characters before (count < 0) or after
// `from`, first moved out to the edge of the character it stands in; the
// start or end of the text when it has fewer. Segments only a window around
// `from`, widened when the walk reaches a cut edge, so long notes cost no more
// than short ones.
qsizetype stepCharacters(const QString &text, qsizetype from, int count)
{
    const bool back = count < 0;
    const int steps = back ? -count : count;
    for (qsizetype span = 64 * (steps + 1);; span *= 4) {
        const qsizetype lo = back ? std::max<qsizetype>(0, from - span) : std::max<qsizetype>(0, from - 16);
        const qsizetype hi = back ? std::min(text.size(), from + 16) : std::min(text.size(), from + span);
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.constData() + lo, hi - lo);
        finder.setPosition(from - lo);
        qsizetype at = from - lo;
        if (!finder.isAtBoundary()) at = back ? finder.toPreviousBoundary() : finder.toNextBoundary();
        for (int i = 0; i < steps && at > 0 && at < hi - lo; ++i)
            at = back ? finder.toPreviousBoundary() : finder.toNextBoundary();
        if (back && at <= 0 && lo > 0) continue;
        if (!back && (at < 0 || at >= hi - lo) && hi < text.size()) continue;
        if (at < 0) return back ? 0 : text.size();
        return lo + at;
    }
}

} // namespace

NoteResults notes(QStringView query, NoteStore &store, qsizetype titleLimit, qsizetype totalLimit)
{
    const QString text = Blanks::trimmed(query).toString();
    QList<Note> candidates;
    for (const Note &note : store.notes())
        if (!note.trashed) candidates.append(note);

    NoteResults results;
    results.notes = FuzzyMatch::rank(candidates, text, titleLimit);
    QSet<QUuid> listed;
    for (const Note &note : std::as_const(results.notes)) listed.insert(note.id);

    // A few full-text results are offered even when the titles fill the list.
    const qsizetype room = totalLimit - results.notes.size();
    const qsizetype extra = room >= 4 ? room : 3;
    qsizetype added = 0;
    for (const Note &note : store.filtered(SidebarItem::notes(), text, SortOrder::modified)) {
        if (added == extra) break;
        if (listed.contains(note.id)) continue;
        results.notes.append(note);
        ++added;
        if (auto excerpt = noteSnippet(note, store.searchSnippet(note.id), text))
            results.snippets.insert(note.id, std::move(*excerpt));
    }
    return results;
}

QStringList folders(QStringView query, const QSet<QString> &folders, qsizetype limit)
{
    if (Blanks::trimmed(query).isEmpty()) return {};
    QStringList sorted(folders.cbegin(), folders.cend());
    std::sort(sorted.begin(), sorted.end());
    // A folder is found by its own name: a parent's name does not match.
    return FuzzyMatch::rank(
        sorted, [](const QString &path) { return QStringView(path).sliced(path.lastIndexOf(u'/') + 1); }, query,
        limit);
}

QStringList folders(QStringView query, const NoteStore &store, qsizetype limit)
{
    if (!store.library().isFolder()) return {};
    return folders(query, store.folders(), limit);
}

std::optional<QString> snippet(const QString &text, QStringView word)
{
    const QString wanted = Text::folded(word, Text::FoldCase | Text::FoldDiacritics);
    if (wanted.isEmpty()) return std::nullopt;
    const FoldedSearch found = findFolded(text, wanted);
    if (found.start < 0) return std::nullopt;

    const qsizetype start = stepCharacters(text, found.start, -charactersBefore);
    const qsizetype end = stepCharacters(text, found.end, charactersAfter);
    QString excerpt = text.mid(start, end - start);
    excerpt.replace(u"\r\n"_s, u" "_s);
    excerpt.replace(u'\n', u' ');
    static const Regex marks(u"[#*_`>\\[\\]]+"_s);
    excerpt = Blanks::trimmedWithLineBreaks(marks.replaced(excerpt, QString())).toString();
    if (start > 0) excerpt.prepend(u'…');
    if (end < text.size()) excerpt.append(u'…');
    return excerpt;
}

QString firstWord(QStringView query)
{
    const QStringView trimmed = Blanks::trimmed(query);
    const auto pieces = trimmed.split(u' ', Qt::SkipEmptyParts);
    return (pieces.isEmpty() ? trimmed : pieces.first()).toString();
}

std::optional<QString> noteSnippet(const Note &note, const std::optional<QString> &searchSnippet,
                                   QStringView query)
{
    if (note.isLocked()) return std::nullopt;
    if (searchSnippet) return u'…' + *searchSnippet + u'…';
    const auto text = note.loadText(false);
    if (!text) return std::nullopt;
    return snippet(*text, firstWord(query));
}

} // namespace wenk::QuickSearch
