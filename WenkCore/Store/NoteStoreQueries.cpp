// The questions the sidebar and the note list ask many times a second:
// which notes a place holds, in which order, how many, which tags and
// subfolders there are. Each answer is kept until the notes (or, for
// subfolders, the folders) change; an update of one note in place carries
// the answers over to the changed note rather than computing them again.
#include "Store/NoteStore.h"

#include "Platform/Calendar.h"
#include "Platform/CorePerf.h"
#include "Platform/Text.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Recent lists at most this many notes.
constexpr qsizetype recentLimit = 25;

// An absent or empty scope holds every note.
bool inScope(const Note &note, const QString &scope)
{
    return scope.isEmpty() || TreeNode::isWithin(note.folderPath, scope);
}

QString scopeText(const std::optional<QString> &folder)
{
    return folder.value_or(QString());
}

// Cache keys join their parts with "|". Each part has its "|" and "\"
// escaped, so a search text or a path holding "|" cannot pass for the
// boundary between two parts and answer for another question.
QString joinKey(std::initializer_list<QString> parts)
{
    QString key;
    bool first = true;
    for (const QString &part : parts) {
        if (!first) key += u'|';
        first = false;
        if (!part.contains(u'|') && !part.contains(u'\\')) {
            key += part;
            continue;
        }
        for (const QChar c : part) {
            if (c == u'|' || c == u'\\') key += u'\\';
            key += c;
        }
    }
    return key;
}

// The first and the last-plus-one millisecond of the local day of `now`.
std::pair<qint64, qint64> dayBounds(const QDateTime &now)
{
    const Calendar calendar = Calendar::current();
    const QDate today = calendar.day(now);
    return {calendar.startOfDay(today).toMSecsSinceEpoch(), calendar.startOfDay(today.addDays(1)).toMSecsSinceEpoch()};
}

// A place as its keys and timing lines show it. Today names its day, so
// that a list cached before midnight is not taken for the next day's.
QString placeText(const SidebarItem &place, const QDateTime &now)
{
    switch (place.kind()) {
    case SidebarItem::Kind::tag: return u"tag(\""_s + place.path() + u"\")"_s;
    case SidebarItem::Kind::folder: return u"folder(\""_s + place.path() + u"\")"_s;
    case SidebarItem::Kind::today: return u"today("_s + Calendar::current().day(now).toString(Qt::ISODate) + u')';
    default: return place.key();
    }
}

// The membership rule of one place; Today's day is worked out once for a
// pass over every note.
class Membership {
public:
    Membership(const SidebarItem &place, qint64 dayStart, qint64 dayEnd)
        : m_place(place), m_dayStart(dayStart), m_dayEnd(dayEnd)
    {
    }
    Membership(const SidebarItem &place, const QDateTime &now) : m_place(place)
    {
        if (place.kind() == SidebarItem::Kind::today) std::tie(m_dayStart, m_dayEnd) = dayBounds(now);
    }

    bool operator()(const Note &note) const
    {
        using Kind = SidebarItem::Kind;
        switch (m_place.kind()) {
        case Kind::archive: return note.archived && !note.trashed;
        case Kind::trash: return note.trashed;
        default: break;
        }
        if (!note.isActive()) return false;
        switch (m_place.kind()) {
        case Kind::notes:
        case Kind::recent: return true;
        case Kind::untagged: return note.tags().isEmpty();
        case Kind::todo: return note.hasOpenTodos();
        case Kind::today: {
            if (!note.modified.isValid()) return false;
            const qint64 at = note.modified.toMSecsSinceEpoch();
            return at >= m_dayStart && at < m_dayEnd;
        }
        case Kind::tag:
            return std::any_of(note.tags().cbegin(), note.tags().cend(),
                               [&](const QString &tag) { return TreeNode::isWithin(tag, m_place.path()); });
        case Kind::folder: return m_place.path().isEmpty() || TreeNode::isWithin(note.folderPath, m_place.path());
        case Kind::archive:
        case Kind::trash: break;
        }
        return false;
    }

private:
    SidebarItem m_place;
    qint64 m_dayStart = 0;
    qint64 m_dayEnd = 0;
};

// A date as a number that orders like the date; an invalid one comes last.
qint64 dateOrder(const QDateTime &date)
{
    return date.isValid() ? date.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// Sorts positions of `notes` by the list order, stably. The dates are read
// once per note rather than once per comparison.
void sortPositions(std::vector<qsizetype> &positions, const QList<Note> &notes, SortOrder order)
{
    if (order == SortOrder::title) {
        std::stable_sort(positions.begin(), positions.end(), [&](qsizetype a, qsizetype b) {
            return NoteStore::listOrder(notes.at(a), notes.at(b), order);
        });
        return;
    }
    struct Entry {
        bool pinned;
        qint64 date;
        qsizetype position;
    };
    std::vector<Entry> entries;
    entries.reserve(positions.size());
    for (const qsizetype position : positions) {
        const Note &note = notes.at(position);
        entries.push_back({note.pinned, dateOrder(order == SortOrder::created ? note.created : note.modified),
                           position});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry &a, const Entry &b) {
        if (a.pinned != b.pinned) return a.pinned;
        return a.date > b.date;
    });
    for (std::size_t i = 0; i < entries.size(); ++i) positions[i] = entries[i].position;
}

QList<Note> notesAt(const QList<Note> &notes, const std::vector<qsizetype> &positions)
{
    QList<Note> out;
    out.reserve(qsizetype(positions.size()));
    for (const qsizetype position : positions) out.append(notes.at(position));
    return out;
}

template <typename Keep>
QList<Note> keepIf(const QList<Note> &notes, Keep keep)
{
    QList<Note> out;
    for (const Note &note : notes)
        if (keep(note)) out.append(note);
    return out;
}

bool hasWords(const QString &searchText)
{
    return !NoteStore::searchTerms(searchText).isEmpty();
}

} // namespace

bool NoteStore::matches(const SidebarItem &place, const Note &note, const QDateTime &now)
{
    return Membership(place, now)(note);
}

bool NoteStore::listOrder(const Note &a, const Note &b, SortOrder order)
{
    return SortOrders::comesBefore(order, a, b);
}

QList<Note> NoteStore::filtered(const SidebarItem &place, const QString &searchText, SortOrder order,
                                const std::optional<QString> &folder, const QDateTime &now)
{
    const QString scope = scopeText(folder);
    const QString key = joinKey({placeText(place, now), searchText, SortOrders::rawValue(order), scope});
    if (const auto hit = m_filterCache.constFind(key); hit != m_filterCache.cend()) return hit.value();

    // A search's notes' places in the notes list, kept for the search typed further.
    QList<qsizetype> places;
    QList<Note> result = CorePerf::measure(u"filtered miss "_s + key, [&] {
        if (place.kind() == SidebarItem::Kind::recent) {
            std::vector<std::pair<qint64, qsizetype>> byDate;
            for (qsizetype i = 0; i < m_notes.size(); ++i)
                if (m_notes.at(i).isActive() && inScope(m_notes.at(i), scope))
                    byDate.emplace_back(dateOrder(m_notes.at(i).modified), i);
            // Newest first; among equal dates the earlier in the notes list.
            const auto end = byDate.begin() + qsizetype(std::min<std::size_t>(byDate.size(), recentLimit));
            std::partial_sort(byDate.begin(), end, byDate.end(), [](const auto &a, const auto &b) {
                return a.first != b.first ? a.first > b.first : a.second < b.second;
            });
            QSet<QUuid> kept;
            for (auto it = byDate.begin(); it != end; ++it) kept.insert(m_notes.at(it->second).id);
            // Reuses the Notes list for the same search rather than searching again.
            const QList<Note> all = filtered(SidebarItem::notes(), searchText, SortOrder::modified, std::nullopt, now);
            return keepIf(all, [&](const Note &note) { return kept.contains(note.id); });
        }
        if (auto narrowed = narrowedSearch(place, searchText, order, scope, now, places)) return std::move(*narrowed);
        QList<Note> list = computeFilteredNotes(place, searchText, order, now, &places);
        if (!scope.isEmpty() && place.kind() != SidebarItem::Kind::folder) {
            if (places.size() != list.size()) return keepIf(list, [&](const Note &note) { return inScope(note, scope); });
            QList<Note> inside;
            QList<qsizetype> insidePlaces;
            for (qsizetype i = 0; i < list.size(); ++i) {
                if (!inScope(list.at(i), scope)) continue;
                inside.append(list.at(i));
                insidePlaces.append(places.at(i));
            }
            places = std::move(insidePlaces);
            return inside;
        }
        return list;
    });
    m_filterCache.insert(key, result);
    if (!places.isEmpty() && places.size() == result.size()) m_searchPlaces.insert(key, std::move(places));
    if (!m_listQuestions.contains(key)) {
        ListQuestion question{place, order, scope, hasWords(searchText), 0, 0};
        if (place.kind() == SidebarItem::Kind::today)
            std::tie(question.dayStart, question.dayEnd) = dayBounds(now);
        m_listQuestions.insert(key, question);
    }
    return result;
}

std::optional<QList<Note>> NoteStore::narrowedSearch(const SidebarItem &place, const QString &searchText,
                                                     SortOrder order, const QString &scope, const QDateTime &now,
                                                     QList<qsizetype> &foundPlaces)
{
    const QStringList terms = searchTerms(searchText);
    if (terms.isEmpty()) return std::nullopt;
    const QString placeKey = placeText(place, now);
    const QString orderKey = SortOrders::rawValue(order);
    for (qsizetype length = searchText.size() - 1; length > 0; --length) {
        const QString shorter = searchText.left(length);
        const QString shorterKey = joinKey({placeKey, shorter, orderKey, scope});
        const auto hit = m_filterCache.constFind(shorterKey);
        if (hit == m_filterCache.cend()) continue;
        // Typing on only extends the last word or adds words, so every note
        // the longer search matches (by name, index prefix or text) the
        // shorter one matched; unless the shorter one looked at names only.
        const QStringList before = searchTerms(shorter);
        if (before.isEmpty() || searchesText(before) != searchesText(terms)) return std::nullopt;
        for (qsizetype i = 0; i < before.size(); ++i)
            if (!terms.at(i).startsWith(before.at(i))) return std::nullopt;
        // Notes the search holds equal keep the notes list's order, as the
        // whole place's candidates have it: each one's place breaks the tie.
        // The shorter search kept its notes' places; one that no longer
        // holds is looked up.
        const QList<Note> candidates = hit.value();
        const auto kept = m_searchPlaces.constFind(shorterKey);
        const QList<qsizetype> keptPlaces =
            kept != m_searchPlaces.cend() && kept->size() == candidates.size() ? *kept : QList<qsizetype>();
        QList<const Note *> among(candidates.size());
        QList<qsizetype> places(candidates.size());
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const Note &note = candidates.at(i);
            among[i] = &note;
            qsizetype at = keptPlaces.isEmpty() ? -1 : keptPlaces.at(i);
            // Compared as bytes: QUuid's own comparison is a call and a third of this loop.
            if (at < 0 || at >= m_notes.size() || std::memcmp(&m_notes.at(at).id, &note.id, sizeof(QUuid)) != 0)
                at = positionOf(note.id);
            places[i] = at;
        }
        if (CorePerf::log())
            CorePerf::line(u"    narrowed from '"_s + shorter + u"': "_s + QString::number(among.size()) + u" notes"_s);
        return searchAmong(searchText, among, places, &foundPlaces);
    }
    return std::nullopt;
}

QList<Note> NoteStore::computeFilteredNotes(const SidebarItem &place, const QString &searchText, SortOrder order,
                                            const QDateTime &now, QList<qsizetype> *foundPlaces)
{
    const bool searched = hasWords(searchText);
    if (!searched && place.kind() == SidebarItem::Kind::folder) {
        // The folder's own notes, not those of its subfolders.
        const QList<Note> all = filtered(SidebarItem::notes(), QString(), order, std::nullopt, now);
        return keepIf(all, [&](const Note &note) { return note.folderPath == place.path(); });
    }
    const Membership member(place, now);
    if (searched) {
        // Written in place: appending cost more than the test of membership.
        QList<const Note *> among(m_notes.size());
        QList<qsizetype> places(m_notes.size());
        const Note *const notes = m_notes.constData();
        const Note **amongAt = among.data();
        qsizetype *placeAt = places.data();
        qsizetype kept = 0;
        for (qsizetype i = 0; i < m_notes.size(); ++i) {
            if (!member(notes[i])) continue;
            amongAt[kept] = notes + i;
            placeAt[kept++] = i;
        }
        among.resize(kept);
        places.resize(kept);
        return searchAmong(searchText, among, places, foundPlaces);
    }
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        if (member(m_notes.at(i))) positions.push_back(i);
    sortPositions(positions, m_notes, order);
    return notesAt(m_notes, positions);
}

int NoteStore::count(const SidebarItem &place, const std::optional<QString> &folder, const QDateTime &now)
{
    const QString scope = scopeText(folder);
    const QString key = joinKey({placeText(place, now), scope});
    if (const auto hit = m_countCache.constFind(key); hit != m_countCache.cend()) return hit.value();

    const Membership member(place, now);
    const int result = CorePerf::measure(u"count miss "_s + key, [&] {
        if (place.kind() == SidebarItem::Kind::recent)
            return std::min(count(SidebarItem::notes(), folder, now), int(recentLimit));
        return int(std::count_if(m_notes.cbegin(), m_notes.cend(),
                                 [&](const Note &note) { return member(note) && inScope(note, scope); }));
    });
    m_countCache.insert(key, result);
    if (!m_countQuestions.contains(key)) {
        CountQuestion question{place, scope, 0, 0};
        if (place.kind() == SidebarItem::Kind::today)
            std::tie(question.dayStart, question.dayEnd) = dayBounds(now);
        m_countQuestions.insert(key, question);
    }
    return result;
}

int NoteStore::openTaskCount(const std::optional<QString> &folder)
{
    if (count(SidebarItem::todo(), folder) == 0) return 0;
    const QString scope = scopeText(folder);
    int open = 0;
    for (const Note &note : std::as_const(m_notes))
        if (note.isActive() && inScope(note, scope)) open += note.todoTotal() - note.todoDone();
    return open;
}

QList<TreeNode> NoteStore::tagTree(const std::optional<QString> &folder)
{
    const QString key = scopeText(folder);
    if (const auto hit = m_tagTreeCache.constFind(key); hit != m_tagTreeCache.cend()) return hit.value();

    QHash<QString, int> counts;
    QList<TreeNode> tree = CorePerf::measure(u"tagTree miss "_s + key, [&] {
        for (const Note &note : std::as_const(m_notes))
            if (note.isActive() && inScope(note, key))
                for (const QString &tag : note.tags()) ++counts[tag];
        const QList<QString> tags = counts.keys();
        return TreeNode::build(QSet<QString>(tags.cbegin(), tags.cend()));
    });
    m_tagTreeCache.insert(key, tree);
    const QList<QString> names = counts.keys();
    const bool composed = std::all_of(names.cbegin(), names.cend(), [](const QString &tag) {
        return tag == tag.normalized(QString::NormalizationForm_C);
    });
    m_tagCounts.insert(key, {m_notesVersion, std::move(counts), composed});
    return tree;
}

QStringList NoteStore::subfolders(const QString &folder)
{
    if (const auto hit = m_subfolderCache.constFind(folder); hit != m_subfolderCache.cend()) return hit.value();
    QStringList children = computeSubfolders(folder);
    m_subfolderCache.insert(folder, children);
    return children;
}

QStringList NoteStore::computeSubfolders(const QString &folder) const
{
    QStringList children;
    for (const QString &path : m_folders) {
        if (path.isEmpty()) continue;
        const qsizetype slash = path.lastIndexOf(u'/');
        const QStringView parent = slash < 0 ? QStringView() : QStringView(path).first(slash);
        if (parent == folder) children.append(path);
    }
    // The set has no order of its own: sort plainly first, so that names the
    // file manager's order holds equal ("Work", "work") keep a fixed order.
    children.sort();
    const auto name = [](const QString &path) { return QStringView(path).sliced(path.lastIndexOf(u'/') + 1); };
    std::stable_sort(children.begin(), children.end(), [&](const QString &a, const QString &b) {
        return Text::localizedStandardLess(name(a), name(b));
    });
    return children;
}

int NoteStore::itemCount(const QString &folder)
{
    if (!m_folderCountCache) {
        QHash<QString, int> counts;
        for (const Note &note : std::as_const(m_notes))
            if (note.isActive()) ++counts[note.folderPath];
        m_folderCountCache = std::move(counts);
    }
    return m_folderCountCache->value(folder, 0) + int(subfolders(folder).size());
}

// ---- In-place updates of one note ----

void NoteStore::applyText(const QUuid &id, const QString &text, bool touch, const QDateTime &now)
{
    const qsizetype position = positionOf(id);
    if (position < 0) return;
    syncedWillEdit(m_notes.at(position));
    const ContentStamp before = m_notes.at(position).contentStamp();
    // setText re-derives only when the stamp changes.
    changeOne(id, [&](Note &note) { note.setText(text); });
    if (touch) changeOne(id, [&](Note &note) { note.modified = now; });
    const auto after = note(id);
    if (after && after->contentStamp() != before) {
        if (touch) m_keepFileDate.remove(id);
        else if (!m_dirty.contains(id)) m_keepFileDate.insert(id);
        m_dirty.insert(id);
    }
    scheduleSave();
}

void NoteStore::markTrashed(const QUuid &id)
{
    changeOne(id, [](Note &note) {
        note.trashed = true;
        note.pinned = false;
    });
}

void NoteStore::flipPinned(const QUuid &id)
{
    changeOne(id, [](Note &note) { note.pinned = !note.pinned; });
}

void NoteStore::flipArchived(const QUuid &id)
{
    changeOne(id, [](Note &note) {
        note.archived = !note.archived;
        note.pinned = false;
    });
}

void NoteStore::markRestored(const QUuid &id)
{
    changeOne(id, [](Note &note) { note.trashed = false; });
}

void NoteStore::changeOne(const QUuid &id, const std::function<void(Note &)> &change)
{
    // Looked up again for each change: whoever heard of the last one may
    // have changed the notes since.
    const qsizetype position = positionOf(id);
    if (position < 0) return;
    changeFew({id}, [&](QList<Note> &notes) { change(notes[position]); });
    scheduleSave();
}

// ---- Carrying the answers over an update of a few notes ----

namespace {

// Past this many changed notes, answering afresh costs less than carrying
// each answer over note by note.
constexpr qsizetype carryLimit = 16;

} // namespace

struct NoteStore::SavedQueries {
    QHash<QString, QList<Note>> lists;
    QHash<QString, int> counts;
    QHash<QString, QList<TreeNode>> tagTrees;
    std::optional<QHash<QString, int>> folderCounts;
    std::optional<QHash<QUuid, qsizetype>> index;
    int version = 0;
};

void NoteStore::changeFew(const QList<QUuid> &ids, const std::function<void(QList<Note> &)> &change)
{
    if (ids.size() > carryLimit) {
        changeNotes(change);
        return;
    }
    const qsizetype oldSize = m_notes.size();
    QList<qsizetype> oldPositions;
    QList<NoteChange> changes;
    for (const QUuid &id : ids) {
        const qsizetype position = positionOf(id);
        oldPositions.append(position);
        changes.append({position < 0 ? std::nullopt : std::optional<Note>(m_notes.at(position)), nullptr});
    }
    changeNotes(change, [&] {
        // Taken out, so that the lists are not shared while they change.
        SavedQueries saved{std::exchange(m_filterCache, {}),
                           std::exchange(m_countCache, {}),
                           std::exchange(m_tagTreeCache, {}),
                           std::exchange(m_folderCountCache, std::nullopt),
                           std::exchange(m_indexCache, std::nullopt),
                           m_notesVersion};
        invalidateCaches();

        // The positions hold when no changed note left its place; appended
        // notes extend them.
        bool kept = saved.index && m_notes.size() >= oldSize;
        for (qsizetype i = 0; kept && i < ids.size(); ++i) {
            const qsizetype at = oldPositions.at(i);
            if (at >= 0 && (at >= m_notes.size() || m_notes.at(at).id != ids.at(i))) kept = false;
        }
        if (kept) {
            for (qsizetype i = oldSize; i < m_notes.size(); ++i) saved.index->insert(m_notes.at(i).id, i);
            m_indexCache = std::move(saved.index);
        }
        for (qsizetype i = 0; i < ids.size(); ++i) {
            qsizetype at = -1;
            if (m_indexCache) {
                at = positionOf(ids.at(i));
            } else {
                // A few scans cost less than indexing every note; the later
                // of two notes that share an identifier is the one.
                for (qsizetype j = m_notes.size() - 1; j >= 0 && at < 0; --j)
                    if (m_notes.at(j).id == ids.at(i)) at = j;
            }
            if (at >= 0) changes[i].after = &m_notes.at(at);
        }
        carryOver(saved, changes);
    });
}

void NoteStore::carryOver(SavedQueries &saved, const QList<NoteChange> &changes)
{
    for (auto it = saved.lists.begin(); it != saved.lists.end(); ++it) {
        const auto question = m_listQuestions.constFind(it.key());
        if (question == m_listQuestions.cend()) continue;
        QList<Note> list = std::move(it.value());
        if (carryOver(list, *question, changes)) m_filterCache.insert(it.key(), std::move(list));
    }
    m_listQuestions.removeIf([&](const auto &entry) { return !m_filterCache.contains(entry.key()); });

    for (auto it = saved.counts.cbegin(); it != saved.counts.cend(); ++it) {
        const auto question = m_countQuestions.constFind(it.key());
        if (question == m_countQuestions.cend()) continue;
        // Recent is the smaller of the Notes count and the limit: asked again.
        if (question->place.kind() == SidebarItem::Kind::recent) continue;
        const Membership member(question->place, question->dayStart, question->dayEnd);
        const auto counted = [&](const Note *note) {
            return note && member(*note) && inScope(*note, question->scope) ? 1 : 0;
        };
        int value = it.value();
        for (const NoteChange &change : changes)
            value += counted(change.after) - counted(change.before ? &*change.before : nullptr);
        m_countCache.insert(it.key(), value);
    }
    m_countQuestions.removeIf([&](const auto &entry) { return !m_countCache.contains(entry.key()); });

    for (auto it = saved.tagTrees.cbegin(); it != saved.tagTrees.cend(); ++it) {
        const QString &scope = it.key();
        auto counts = m_tagCounts.find(scope);
        if (counts == m_tagCounts.end() || counts->version != saved.version) continue;
        QHash<QString, int> &perTag = counts->perTag;
        QSet<QString> present;
        for (const NoteChange &change : changes) {
            for (const Note *note : {change.before ? &*change.before : nullptr, change.after})
                if (note)
                    for (const QString &tag : note->tags())
                        if (perTag.contains(tag)) present.insert(tag);
        }
        QSet<QString> touched;
        const auto count = [&](const Note *note, int step) {
            if (!note || !note->isActive() || !inScope(*note, scope)) return;
            for (const QString &tag : note->tags()) {
                touched.insert(tag);
                if ((perTag[tag] += step) == 0) perTag.remove(tag);
            }
        };
        for (const NoteChange &change : changes) {
            count(change.before ? &*change.before : nullptr, -1);
            count(change.after, 1);
        }
        QStringList added, removed;
        for (const QString &tag : std::as_const(touched)) {
            if (perTag.contains(tag) && !present.contains(tag)) added.append(tag);
            else if (!perTag.contains(tag) && present.contains(tag)) removed.append(tag);
        }
        for (const QString &tag : std::as_const(added))
            if (tag != tag.normalized(QString::NormalizationForm_C)) counts->composed = false;
        counts->version = m_notesVersion;
        if (added.isEmpty() && removed.isEmpty()) {
            m_tagTreeCache.insert(scope, it.value());
        } else if (counts->composed) {
            // A new or a lost tag: only the nodes along its path change.
            QList<TreeNode> tree = it.value();
            for (const QString &tag : std::as_const(removed))
                TreeNode::remove(tree, tag, [&](const QString &id) { return perTag.contains(id); });
            for (const QString &tag : std::as_const(added)) TreeNode::insert(tree, tag);
            m_tagTreeCache.insert(scope, std::move(tree));
        } else {
            const QList<QString> tags = perTag.keys();
            m_tagTreeCache.insert(scope, TreeNode::build(QSet<QString>(tags.cbegin(), tags.cend())));
        }
    }

    if (saved.folderCounts) {
        QHash<QString, int> &counts = *saved.folderCounts;
        for (const NoteChange &change : changes) {
            if (change.before && change.before->isActive()) --counts[change.before->folderPath];
            if (change.after && change.after->isActive()) ++counts[change.after->folderPath];
        }
        m_folderCountCache = std::move(saved.folderCounts);
    }
}

bool NoteStore::carryOver(QList<Note> &list, const ListQuestion &question, const QList<NoteChange> &changes)
{
    // A search's order is its own, and Recent follows the Notes list: both
    // are asked again.
    if (question.searched || question.place.kind() == SidebarItem::Kind::recent) return false;
    const Membership member(question.place, question.dayStart, question.dayEnd);
    const auto listed = [&](const Note *note) {
        if (!note) return false;
        // A folder lists its own notes only, whatever the scope.
        if (question.place.kind() == SidebarItem::Kind::folder)
            return note->isActive() && note->folderPath == question.place.path();
        return member(*note) && inScope(*note, question.scope);
    };
    // Where `note` stands in the list against `after`, the note at its place
    // now: notes the order holds equal stand as they stand in the notes list.
    const auto aheadOf = [this, &question](const Note &after) {
        return [this, &question, target = &after](const Note &note) {
            if (NoteStore::listOrder(note, *target, question.order)) return true;
            if (NoteStore::listOrder(*target, note, question.order)) return false;
            return positionOf(note.id) < positionOf(target->id);
        };
    };
    // Where the note stands: found by its value before the change, by
    // binary search, or by looking through the list when the order does not
    // find it there.
    const auto position = [&](const Note &before) -> qsizetype {
        const auto at = std::partition_point(list.cbegin(), list.cend(), aheadOf(before));
        if (at != list.cend() && at->id == before.id) return at - list.cbegin();
        const auto found =
            std::find_if(list.cbegin(), list.cend(), [&](const Note &note) { return note.id == before.id; });
        return found == list.cend() ? -1 : found - list.cbegin();
    };

    if (changes.size() == 1) {
        // One note that stays listed moves from its place to its new one.
        const NoteChange &change = changes.first();
        if (listed(change.before ? &*change.before : nullptr) && listed(change.after)) {
            const qsizetype from = position(*change.before);
            if (from < 0) return false;
            const Note &after = *change.after;
            const auto ahead = aheadOf(after);
            list[from] = after;
            const auto begin = list.begin();
            const auto at = begin + from;
            if (from > 0 && !ahead(*(at - 1))) {
                std::rotate(std::partition_point(begin, at, ahead), at, at + 1);
            } else if (at + 1 != list.end() && ahead(*(at + 1))) {
                std::rotate(at, at + 1, std::partition_point(at + 1, list.end(), ahead));
            }
            return true;
        }
    }

    // Otherwise the changed notes leave the list and those listed now go
    // back in, each at its place.
    QSet<QUuid> leaving;
    for (const NoteChange &change : changes)
        if (change.before && listed(&*change.before)) leaving.insert(change.before->id);
    if (!leaving.isEmpty()
        && list.removeIf([&](const Note &note) { return leaving.contains(note.id); }) != leaving.size())
        return false;
    for (const NoteChange &change : changes) {
        if (!listed(change.after)) continue;
        const auto to = std::partition_point(list.cbegin(), list.cend(), aheadOf(*change.after));
        list.insert(to - list.cbegin(), *change.after);
    }
    return true;
}

} // namespace wenk
