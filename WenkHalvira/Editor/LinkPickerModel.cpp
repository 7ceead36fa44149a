/*
 * Holds the picker's shown state and ranks notes against the link being typed. A blank query lists
 * recent notes without touching the index. Any other query first brings the index in line with the
 * notes, then drops notes that lack its characters in order, and only then runs the costlier fuzzy
 * match: on titles and file stems first, on paths if room is left. The notes that passed the cheap
 * test are remembered, so a query that extends the last one looks at those alone. Entries and
 * remembered positions are indexes into the notes list, so syncing has to come before either is
 * read.
 */
#include "Editor/LinkPickerModel.h"

#include "Platform/Blanks.h"
#include "Model/LinkPath.h"
#include "Store/FuzzyMatch.h"

#include <QHash>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace wenk {

void LinkPickerModel::setResults(QList<Note> results)
{
    // Announces even an equal list, unlike the setters below, and leaves m_index as it is.
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void LinkPickerModel::setIndex(int index)
{
    if (index == m_index) return;
    m_index = index;
    Q_EMIT indexChanged();
}

void LinkPickerModel::setQuery(const QString &query)
{
    if (query == m_query) return;
    m_query = query;
    Q_EMIT queryChanged();
}

void LinkPickerModel::setCreateTitle(const std::optional<QString> &title)
{
    if (title == m_createTitle) return;
    m_createTitle = title;
    Q_EMIT createTitleChanged();
}

namespace {

using Tier = FuzzyMatch::Tier;
constexpr int tierCount = 4;

// The positions of the candidates that fit, by tier (best last), each tier
// in the notes' order.
using Buckets = std::array<QList<qsizetype>, tierCount>;

void take(const Buckets &buckets, const QList<Note> &notes, qsizetype room, QList<Note> &out)
{
    // `room` is the size `out` may reach in total, not the number to add: with 7 notes already in
    // it and a room of 10, at most 3 more go in.
    for (int t = tierCount - 1; t >= 0 && out.size() < room; --t)
        for (qsizetype position : buckets[t]) {
            if (out.size() == room) break;
            out.append(notes[position]);
        }
}

bool sameText(const QString &a, const QString &b)
{
    // Strings that share their data are equal without a look at their characters, the usual case
    // for a note that did not change.
    return a.constData() == b.constData() || a == b;
}

bool sameFile(const std::optional<QString> &x, const std::optional<QString> &y)
{
    if (x.has_value() != y.has_value()) return false;
    return !x || sameText(*x, *y);
}

// Whether `text` holds the characters of `key` in order: what every fit of
// FuzzyMatch needs, and what a longer key can only narrow.
bool holdsInOrder(QStringView key, QStringView text)
{
    // For "wpl" in "work/plan" the finds are at 0, 5 and 6. Each search starts past the last find,
    // so a doubled letter needs two in the text; an empty key fits everything.
    qsizetype from = 0;
    for (QChar c : key) {
        from = text.indexOf(c, from);
        if (from < 0) return false;
        ++from;
    }
    return true;
}

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

} // namespace

// ---- The index ----

LinkPickerIndex::Entry LinkPickerIndex::add(const Note &note)
{
    Entry entry;
    entry.id = note.id;
    entry.derived = note.derivedRecord();
    entry.file = note.filePath();
    entry.folder = note.folderPath;
    entry.at = m_text.size();
    const QString title = FuzzyMatch::fold(note.title());
    m_text += title;
    entry.title = int(title.size());
    if (const auto &file = note.filePath()) {
        // The file's name and its stem, without a copy of the path.
        const QStringView name = QStringView(*file).sliced(file->lastIndexOf(u'/') + 1);
        // A dot at the very start is part of the name: ".env" keeps all of it as its stem, while
        // "Plan.md" gives "Plan".
        const qsizetype dot = name.lastIndexOf(u'.');
        const QString stem = FuzzyMatch::fold(dot > 0 ? name.first(dot) : name);
        const QString path = FuzzyMatch::fold(QString(note.folderPath + u'/' + name));
        m_text += stem;
        m_text += path;
        entry.stem = int(stem.size());
        entry.path = int(path.size());
    }
    // A note without a file has -1 for stem and path, which must not lower the count.
    m_live += entry.title + std::max(entry.stem, 0) + std::max(entry.path, 0);
    return entry;
}

void LinkPickerIndex::sync(const QList<Note> &notes)
{
    // Folded texts of notes that changed pile up: start afresh past twice the live size.
    const bool compact = m_text.size() > 2 * m_live + 64 * 1024;
    // With m_live at 100000 this happens past 265536 characters. Emptying the entries makes every
    // note be added again below, and the remembered positions no longer count.
    if (compact) {
        m_text.clear();
        m_live = 0;
        m_entries.clear();
        m_survivorsValid = false;
    }
    const auto unchanged = [](const Note &note, const Entry &entry) {
        return note.sharesDerived(entry.derived) && sameFile(note.filePath(), entry.file) &&
               sameText(note.folderPath, entry.folder);
    };
    const auto drop = [this](const Entry &gone) {
        m_live -= gone.title + std::max(gone.stem, 0) + std::max(gone.path, 0);
    };
    // The common case: the same notes in the same places, a few changed.
    bool aligned = notes.size() == m_entries.size();
    for (qsizetype i = 0; aligned && i < notes.size(); ++i) aligned = notes[i].id == m_entries[i].id;
    if (aligned) {
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (unchanged(notes[i], m_entries[i])) continue;
            drop(m_entries[i]);
            m_entries[i] = add(notes[i]);
            // A changed note may fit where it did not: it is looked at again.
            if (m_survivorsValid) {
                // The positions stay ascending and without duplicates; the order of ties in the
                // results rests on that.
                const auto at = std::lower_bound(m_survivors.begin(), m_survivors.end(), i);
                if (at == m_survivors.end() || *at != i) m_survivors.insert(at, i);
            }
        }
        return;
    }
    // Notes came, went or moved: entries are found by identifier.
    QHash<QUuid, qsizetype> before;
    before.reserve(m_entries.size());
    for (qsizetype j = 0; j < m_entries.size(); ++j) before.insert(m_entries[j].id, j);
    QList<bool> survived(m_entries.size(), false);
    if (m_survivorsValid)
        for (qsizetype old : std::as_const(m_survivors)) survived[old] = true;
    QList<Entry> entries;
    entries.reserve(notes.size());
    QList<qsizetype> survivors;
    // Walking the new list in order keeps the survivors ascending while their positions change. An
    // unchanged note stays a survivor only if it was one; a new or changed note has not been
    // tested against the last key, so it is let in.
    for (qsizetype i = 0; i < notes.size(); ++i) {
        const Note &note = notes[i];
        const qsizetype old = before.value(note.id, -1);
        if (old >= 0 && unchanged(note, m_entries[old])) {
            entries.append(std::move(m_entries[old]));
            if (survived[old]) survivors.append(i);
            continue;
        }
        if (old >= 0) drop(m_entries[old]);
        entries.append(add(note));
        survivors.append(i);
    }
    m_entries = std::move(entries);
    m_survivors = std::move(survivors);
}

QList<Note> LinkPickerIndex::results(const QList<Note> &notes, const std::optional<QUuid> &exclude,
                                     QStringView query)
{
    const auto isCandidate = [&](const Note &note) { return note.isActive() && (!exclude || note.id != *exclude); };
    QList<Note> out;
    if (Blanks::trimmed(query).isEmpty()) {
        QList<qsizetype> recent;
        recent.reserve(notes.size());
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (isCandidate(notes[i])) recent.append(i);
        // Newest first; equal dates keep the notes' order.
        const qsizetype count = std::min(LinkPickerModel::limit, recent.size());
        // A partial sort is not stable, so the position decides between equal dates.
        std::partial_sort(recent.begin(), recent.begin() + count, recent.end(), [&](qsizetype a, qsizetype b) {
            if (notes[a].modified != notes[b].modified) return notes[a].modified > notes[b].modified;
            return a < b;
        });
        for (qsizetype i = 0; i < count; ++i) out.append(notes[recent[i]]);
        return out;
    }

    sync(notes);
    const QString q = FuzzyMatch::prepared(LinkPicker::decodedQuery(query));
    QString key = q;
    key.removeIf(&Blanks::isBlankOrLineBreak);
    // After "wor", the key "work" reads only the survivors; going back to "wo" tests every note
    // again, since notes dropped for "wor" may fit the shorter key.
    const bool narrowing = m_survivorsValid && key.startsWith(m_lastKey);
    QList<qsizetype> survivors;
    const auto consider = [&](qsizetype i) {
        const Entry &entry = m_entries[i];
        // The path ends in the file's name, so it covers the stem as well.
        if (holdsInOrder(key, title(entry)) || (entry.stem >= 0 && holdsInOrder(key, path(entry))))
            survivors.append(i);
    };
    if (narrowing) {
        for (qsizetype i : std::as_const(m_survivors)) consider(i);
    } else {
        for (qsizetype i = 0; i < notes.size(); ++i) consider(i);
    }
    m_survivors = survivors;
    m_lastKey = key;
    m_survivorsValid = true;

    Buckets byTitle;
    QList<qsizetype> rest;
    for (qsizetype i : std::as_const(survivors)) {
        // Checked only now, so that the survivors depend on the key alone and stay usable when
        // `exclude` or a note's active state changes between queries.
        if (!isCandidate(notes[i])) continue;
        const Entry &entry = m_entries[i];
        auto best = FuzzyMatch::foldedTier(q, title(entry));
        // Prefix is the best tier, so the stem is tried only when it could still improve on the
        // title.
        if (best != Tier::prefix && entry.stem >= 0)
            if (const auto byFile = FuzzyMatch::foldedTier(q, stem(entry)); byFile && (!best || *byFile > *best))
                best = byFile;
        if (best) byTitle[int(*best)].append(i);
        else rest.append(i);
    }
    take(byTitle, notes, LinkPickerModel::limit, out);
    if (out.size() == LinkPickerModel::limit) return out;

    Buckets byPath;
    // A note without a file yields its title here, which has already failed to fit.
    for (qsizetype i : rest)
        if (const auto t = FuzzyMatch::foldedTier(q, path(m_entries[i]))) byPath[int(*t)].append(i);
    take(byPath, notes, LinkPickerModel::limit, out);
    return out;
}

// ---- The picker's rules ----

namespace LinkPicker {

QString decodedQuery(QStringView query)
{
    const auto decoded = LinkPath::removingPercentEncoding(query);
    // "%20" becomes a blank, but "%0A" would become a line feed, so that query stays as typed.
    if (!decoded || std::any_of(decoded->cbegin(), decoded->cend(), isControl)) return query.toString();
    return *decoded;
}

QList<Note> results(const QList<Note> &notes, const std::optional<QUuid> &exclude, QStringView query)
{
    // A fresh index folds every note and remembers nothing; a picker that ranks on each keystroke
    // gains from keeping its own.
    return LinkPickerIndex().results(notes, exclude, query);
}

std::optional<QString> createTitle(const QList<Note> &results, QStringView query)
{
    const QString title = Blanks::trimmed(decodedQuery(query)).toString();
    // The test runs on the decoded text, so "a%2Fb" is turned down just like "a/b".
    if (title.isEmpty() || title.contains(u'/')) return std::nullopt;
    const auto same = [&](const QString &name) { return name.compare(title, Qt::CaseInsensitive) == 0; };
    for (const Note &note : results) {
        if (same(note.title())) return std::nullopt;
        if (const auto stem = note.fileStem(); stem && same(*stem)) return std::nullopt;
    }
    return title;
}

QString noteDetail(const Note &note)
{
    if (const auto name = note.fileName()) {
        if (note.folderPath.isEmpty()) return *name;
        return QString(note.folderPath).replace(u'/', u" \u203a "_s) + u" \u203a "_s + *name;
    }
    return note.tags().isEmpty() ? QString() : u'#' + note.tags().first();
}

} // namespace LinkPicker

} // namespace wenk
