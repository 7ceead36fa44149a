/*
 * Works out which note the text between "[[" and "]]" means, and packs titles into URLs of a
 * private scheme and unpacks them again. A note answers to its title, its file stem and, inside a
 * folder, its folder path plus stem, with names compared in lower case. The lookups and the title
 * for a new note take their candidate names from linkNames(), so they read "|" and "#" alike.
 * backlinks() works the other way, testing a note's names against the link targets the other notes
 * hold. No state is kept between calls apart from constants; each result comes from the arguments
 * alone.
 */
#include "Model/NoteLink.h"

#include "Platform/Blanks.h"
#include "Model/CodeBlocks.h"
#include "Model/LinkPath.h"
#include "Platform/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk::NoteLink {

namespace {

constexpr QStringView prefix = u"wenk-note:";

// Live before archived before trashed; every trashed note ranks alike.
int stateRank(const Note &note)
{
    // Tested first, so a note both archived and trashed ranks 0.
    if (note.trashed) return 0;
    return note.archived ? 1 : 2;
}

std::optional<QString> lowercasedStem(const Note &note)
{
    auto stem = note.fileStem();
    if (!stem) return std::nullopt;
    return Text::lowercased(*stem);
}

bool newerFirst(const Note &a, const Note &b) { return a.modified > b.modified; }

// "folder/sub/name" for a note in a folder of the library, lower-cased;
// nothing for a note at the root or without a file.
std::optional<QString> lowercasedPath(const Note &note)
{
    if (note.folderPath.isEmpty()) return std::nullopt;
    auto stem = lowercasedStem(note);
    if (!stem) return std::nullopt;
    return Text::lowercased(note.folderPath) + u'/' + *stem;
}

// "# Heading", "## Heading ##": the heading's text, or nothing.
std::optional<QStringView> headingText(QStringView line)
{
    // At most three spaces are skipped: a fourth stays at line[i], no "#" is counted there, and
    // the line is refused.
    qsizetype i = 0;
    while (i < 3 && i < line.size() && line[i] == u' ') ++i;
    const qsizetype marks = i;
    while (i < line.size() && line[i] == u'#') ++i;
    // "#tag" is refused for want of a blank after the marks, while a bare "#" passes as a heading
    // with empty text.
    if (i == marks || i - marks > 6 || (i < line.size() && !Blanks::isSpaceOrTab(line[i]))) return std::nullopt;
    QStringView rest = Blanks::trimmed(line.sliced(i));
    // A closing run of "#" after a blank is markup.
    qsizetype end = rest.size();
    while (end > 0 && rest[end - 1] == u'#') --end;
    // "A ##" becomes "A", but "C#" keeps its mark because no blank stands before it. When only
    // marks are left, end is 0 and the heading is empty.
    if (end < rest.size() && (end == 0 || Blanks::isSpaceOrTab(rest[end - 1]))) rest = Blanks::trimmed(rest.first(end));
    return rest;
}

} // namespace

const QString &openNoteTitled()
{
    static const QString name = u"wenkOpenNoteTitled"_s;
    return name;
}

// "%" is itself escaped, so a title such as "100%" travels as "100%25" and title() gets it back by
// decoding once.
std::optional<QUrl> url(QStringView title)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded = prefix.toUtf8();
    // Enough for an ASCII title, at most three bytes a unit. Others may outgrow it, as "€" alone
    // takes nine, and the array then grows.
    encoded.reserve(encoded.size() + 3 * title.size());
    const auto escape = [&](char byte) {
        encoded += '%';
        encoded += hex[(uchar(byte) >> 4) & 0xF];
        encoded += hex[uchar(byte) & 0xF];
    };
    for (qsizetype i = 0; i < title.size();) {
        qsizetype units = 1;
        const char32_t c = Text::codePointAt(title, i, units);
        // Letters, marks and digits stay as they are, but a URL holds only
        // ASCII ones as such: the others go in as their UTF-8 escapes, as a
        // URL parser would write them.
        if (c < 0x80) {
            // One unit, one byte: no conversion needed.
            if (QChar::isLetterOrNumber(c)) encoded += char(c);
            else escape(char(c));
        } else {
            // A surrogate pair must be converted as a whole, since half of one has no UTF-8 form.
            for (char byte : title.sliced(i, units).toUtf8()) escape(byte);
        }
        i += units;
    }
    QUrl result = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<QString> title(const QString &link)
{
    if (!link.startsWith(prefix)) return std::nullopt;
    return LinkPath::removingPercentEncoding(QStringView(link).sliced(prefix.size()));
}

std::optional<QString> title(const QUrl &link)
{
    // The escapes must survive until the string overload decodes them. Decoded here already,
    // "%2541" would become "%41" and then "A".
    return title(link.toString(QUrl::FullyEncoded));
}

std::optional<QString> title(const QVariant &link)
{
    switch (link.typeId()) {
    case QMetaType::QUrl: return title(link.toUrl());
    case QMetaType::QString: return title(link.toString());
    default: return std::nullopt;
    }
}

QString key(QStringView name)
{
    return Text::lowercased(Blanks::trimmed(name));
}

// Among matching notes the better state wins, then a match by title over one by stem or path, then
// the later modification. On a full tie the earlier note in the list stays. Thus a live note
// matched by its stem beats a trashed one matched by title.
std::optional<Note> noteTitled(const QList<Note> &notes, QStringView name)
{
    const QString wanted = key(name);
    if (wanted.isEmpty()) return std::nullopt;
    const bool path = wanted.contains(u'/');
    const Note *best = nullptr;
    bool bestByTitle = false;
    for (const Note &note : notes) {
        const bool byTitle = Text::lowercased(note.title()) == wanted;
        // A note without a file has no stem, and an empty optional never equals the wanted name.
        // Paths are built only when the name holds "/", as each path does.
        if (!byTitle && lowercasedStem(note) != wanted && (!path || lowercasedPath(note) != wanted)) continue;
        if (!best) {
            best = &note;
            bestByTitle = byTitle;
            continue;
        }
        bool replaces;
        if (stateRank(note) != stateRank(*best)) replaces = stateRank(note) > stateRank(*best);
        else if (byTitle != bestByTitle) replaces = byTitle;
        else replaces = note.modified > best->modified;
        if (replaces) {
            best = &note;
            bestByTitle = byTitle;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

QStringList linkNames(QStringView inner)
{
    // What follows "|" is only shown, as ever.
    const qsizetype bar = inner.indexOf(u'|');
    const QStringView named = bar >= 0 ? inner.first(bar) : inner;
    QStringList names{named.toString()};
    // "Plan#Goals|see" gives "Plan#Goals" and "Plan"; "#Goals" gives only itself. The list is
    // never empty, which newNoteTitle() relies on.
    if (const qsizetype hash = named.indexOf(u'#'); hash >= 0 && !Blanks::trimmed(named.first(hash)).isEmpty())
        names.append(named.first(hash).toString());
    return names;
}

std::optional<QString> linkHeading(QStringView inner)
{
    const qsizetype bar = inner.indexOf(u'|');
    const QStringView named = bar >= 0 ? inner.first(bar) : inner;
    // The first "#" divides, so "Plan#Goals#Q1" asks for the heading "Goals#Q1".
    const qsizetype hash = named.indexOf(u'#');
    if (hash < 0) return std::nullopt;
    const QStringView heading = Blanks::trimmed(named.sliced(hash + 1));
    if (heading.isEmpty()) return std::nullopt;
    return heading.toString();
}

std::optional<Note> noteLinked(const QList<Note> &notes, QStringView inner)
{
    // The whole name is tried on all notes first, so even a trashed note titled "Plan#Goals" comes
    // before a live "Plan".
    for (const QString &name : linkNames(inner))
        if (auto note = noteTitled(notes, name)) return note;
    return std::nullopt;
}

// The set must hold lower-cased names, as linkableTitles() builds it, because only the link's side
// is folded here.
bool resolves(const QSet<QString> &linkable, QStringView inner)
{
    const QStringList names = linkNames(inner);
    return std::any_of(names.cbegin(), names.cend(), [&](const QString &name) { return linkable.contains(key(name)); });
}

QString newNoteTitle(QStringView inner)
{
    const QStringList names = linkNames(inner);
    // The last name is the one without the heading: "Work/Plan#Goals" gives "Work/Plan", then
    // "Plan". "Work/" stays whole, having nothing after its slash.
    QString title = Blanks::trimmed(names.last()).toString();
    // A path names its note last.
    if (const qsizetype slash = title.lastIndexOf(u'/'); slash >= 0 && slash + 1 < title.size())
        title = Blanks::trimmed(QStringView(title).sliced(slash + 1)).toString();
    return title;
}

// The line returned counts from zero, and the first matching heading outside fenced code wins.
std::optional<int> headingLine(QStringView text, QStringView heading)
{
    const QString wanted = key(heading);
    if (wanted.isEmpty()) return std::nullopt;
    const QList<CodeBlocks::Fence> fences = CodeBlocks::fences(text);
    auto fence = fences.cbegin();
    int line = 0;
    // With "<=", the empty line after a final line break is visited too; the start then passes the
    // size and the loop ends.
    for (qsizetype start = 0; start <= text.size(); ++line) {
        qsizetype end = text.indexOf(u'\n', start);
        if (end < 0) end = text.size();
        while (fence != fences.cend() && fence->end() <= start) ++fence;
        const bool inCode = fence != fences.cend() && fence->location <= start;
        QStringView content = text.sliced(start, end - start);
        if (content.endsWith(u'\r')) content.chop(1);
        if (!inCode) {
            if (const auto found = headingText(content); found && key(*found) == wanted) return line;
        }
        start = end + 1;
    }
    return std::nullopt;
}

QList<Note> backlinks(const QList<Note> &notes, const Note &note)
{
    QStringList names {key(note.title())};
    // Both sides are lower-cased, so a stem differing from the title only in case is not added
    // twice.
    if (const auto stem = lowercasedStem(note); stem && *stem != names.first()) names.append(*stem);
    if (const auto path = lowercasedPath(note)) names.append(*path);
    names.removeAll(QString());

    QList<Note> linking;
    for (const Note &other : notes) {
        if (!other.isActive() || other.id == note.id || other.linkTargets().isEmpty()) continue;
        if (std::any_of(names.cbegin(), names.cend(),
                        [&](const QString &name) { return other.linkTargets().contains(name); }))
            linking.append(other);
    }
    std::stable_sort(linking.begin(), linking.end(), newerFirst);
    return linking;
}

QSet<QString> linkableTitles(const QList<Note> &notes)
{
    QSet<QString> titles;
    titles.reserve(notes.size() * 2);
    for (const Note &note : notes) {
        // Archived notes stay linkable; trashed ones do not.
        if (note.trashed) continue;
        titles.insert(Text::lowercased(note.title()));
        if (auto stem = lowercasedStem(note)) titles.insert(*stem);
        if (auto path = lowercasedPath(note)) titles.insert(*path);
    }
    return titles;
}

QStringList completionTitles(const QList<Note> &notes)
{
    // The pointers refer into the caller's list, which must stay unchanged while they are used;
    // sorting them moves no notes.
    QList<const Note *> offered;
    for (const Note &note : notes)
        if (note.isActive() && !note.isEffectivelyEmpty()) offered.append(&note);
    std::stable_sort(offered.begin(), offered.end(),
                     [](const Note *a, const Note *b) { return newerFirst(*a, *b); });

    QStringList titles;
    QSet<QString> seen;
    for (const Note *note : offered) {
        const QString lowered = Text::lowercased(note->title());
        // The newest note comes first, so among titles differing only in case its spelling is the
        // one offered.
        if (seen.contains(lowered)) continue;
        seen.insert(lowered);
        titles.append(note->title());
    }
    return titles;
}

} // namespace wenk::NoteLink
