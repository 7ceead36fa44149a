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
        QList<Note> list = computeFilteredNotes(place, searchText, order, now);
        if (!scope.isEmpty() && place.kind() != SidebarItem::Kind::folder)
            list = keepIf(list, [&](const Note &note) { return inScope(note, scope); });
        return list;
    });
    m_filterCache.insert(key, result);
    if (!m_listQuestions.contains(key)) {
        ListQuestion question{place, order, scope, hasWords(searchText), 0, 0};
        if (place.kind() == SidebarItem::Kind::today)
            std::tie(question.dayStart, question.dayEnd) = dayBounds(now);
        m_listQuestions.insert(key, question);
    }
    return result;
}

QList<Note> NoteStore::computeFilteredNotes(const SidebarItem &place, const QString &searchText, SortOrder order,
                                            const QDateTime &now)
{
    const bool searched = hasWords(searchText);
    if (!searched && place.kind() == SidebarItem::Kind::folder) {
        // The folder's own notes, not those of its subfolders.
        const QList<Note> all = filtered(SidebarItem::notes(), QString(), order, std::nullopt, now);
        return keepIf(all, [&](const Note &note) { return note.folderPath == place.path(); });
    }
    const Membership member(place, now);
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        if (member(m_notes.at(i))) positions.push_back(i);
    if (searched) return search(searchText, notesAt(m_notes, positions));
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
    changeInPlace(position, touch ? 2 : 1, [&] {
        // setText re-derives only when the stamp changes.
        changeNotes([&](QList<Note> &notes) { notes[position].setText(text); });
        if (touch) changeNotes([&](QList<Note> &notes) { notes[position].modified = now; });
    });
    if (m_notes.at(position).contentStamp() != before) {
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
    const qsizetype position = positionOf(id);
    if (position < 0) return;
    changeInPlace(position, 1, [&] { changeNotes([&](QList<Note> &notes) { change(notes[position]); }); });
    scheduleSave();
}

// ---- Carrying the answers over an update of one note ----

struct NoteStore::SavedQueries {
    int version = 0;
    QHash<QString, QList<Note>> lists;
    QHash<QString, int> counts;
    QHash<QString, QList<TreeNode>> tagTrees;
    std::optional<QHash<QString, int>> folderCounts;
    std::optional<QHash<QUuid, qsizetype>> index;
};

void NoteStore::changeInPlace(qsizetype position, int publications, const std::function<void()> &change)
{
    // Taken out, so that nothing can read them while they answer for the
    // old note, and so that the lists are not shared when they are changed.
    SavedQueries saved{m_notesVersion,
                       std::exchange(m_filterCache, {}),
                       std::exchange(m_countCache, {}),
                       std::exchange(m_tagTreeCache, {}),
                       std::exchange(m_folderCountCache, std::nullopt),
                       std::exchange(m_indexCache, std::nullopt)};
    const Note before = m_notes.at(position);
    change();
    // Someone who heard of the change may have changed the notes again.
    if (m_notesVersion != saved.version + publications || position >= m_notes.size()
        || m_notes.at(position).id != before.id)
        return;
    carryOver(saved, before, position);
}

void NoteStore::carryOver(SavedQueries &saved, const Note &before, qsizetype position)
{
    const Note &after = m_notes.at(position);
    // The notes keep their positions, so the index of positions still holds.
    if (!m_indexCache) m_indexCache = std::move(saved.index);

    // Answers already computed for the new notes (by whoever heard of the
    // change) are kept as they are.
    for (auto it = saved.lists.begin(); it != saved.lists.end(); ++it) {
        if (m_filterCache.contains(it.key())) continue;
        const auto question = m_listQuestions.constFind(it.key());
        if (question == m_listQuestions.cend()) continue;
        QList<Note> list = std::move(it.value());
        if (carryOver(list, *question, before, position)) m_filterCache.insert(it.key(), std::move(list));
    }
    m_listQuestions.removeIf([&](const auto &entry) { return !m_filterCache.contains(entry.key()); });

    for (auto it = saved.counts.cbegin(); it != saved.counts.cend(); ++it) {
        const auto question = m_countQuestions.constFind(it.key());
        if (m_countCache.contains(it.key()) || question == m_countQuestions.cend()) continue;
        // Recent is the smaller of the Notes count and the limit: asked again.
        if (question->place.kind() == SidebarItem::Kind::recent) continue;
        const Membership member(question->place, question->dayStart, question->dayEnd);
        const auto counted = [&](const Note &note) { return member(note) && inScope(note, question->scope); };
        m_countCache.insert(it.key(), it.value() + int(counted(after)) - int(counted(before)));
    }
    m_countQuestions.removeIf([&](const auto &entry) { return !m_countCache.contains(entry.key()); });

    for (auto it = saved.tagTrees.cbegin(); it != saved.tagTrees.cend(); ++it) {
        const QString &scope = it.key();
        auto counts = m_tagCounts.find(scope);
        if (m_tagTreeCache.contains(scope) || counts == m_tagCounts.end() || counts->version != saved.version)
            continue;
        QHash<QString, int> &perTag = counts->perTag;
        QSet<QString> touched;
        const auto count = [&](const Note &note, int step) {
            if (!note.isActive() || !inScope(note, scope)) return;
            for (const QString &tag : note.tags()) {
                touched.insert(tag);
                if ((perTag[tag] += step) == 0) perTag.remove(tag);
            }
        };
        QSet<QString> present;
        for (const QString &tag : before.tags() + after.tags())
            if (perTag.contains(tag)) present.insert(tag);
        count(before, -1);
        count(after, 1);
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

    if (saved.folderCounts && !m_folderCountCache) {
        QHash<QString, int> &counts = *saved.folderCounts;
        if (before.isActive()) --counts[before.folderPath];
        if (after.isActive()) ++counts[after.folderPath];
        m_folderCountCache = std::move(saved.folderCounts);
    }
}

bool NoteStore::carryOver(QList<Note> &list, const ListQuestion &question, const Note &before, qsizetype position)
{
    // A search's order is its own, and Recent follows the Notes list: both
    // are asked again.
    if (question.searched || question.place.kind() == SidebarItem::Kind::recent) return false;
    const Membership member(question.place, question.dayStart, question.dayEnd);
    const auto listed = [&](const Note &note) {
        // A folder lists its own notes only, whatever the scope.
        if (question.place.kind() == SidebarItem::Kind::folder)
            return note.isActive() && note.folderPath == question.place.path();
        return member(note) && inScope(note, question.scope);
    };
    const bool was = listed(before);
    const Note &after = m_notes.at(position);
    const bool is = listed(after);
    if (!was && !is) return true;

    qsizetype from = -1;
    if (was) {
        const auto found =
            std::find_if(list.cbegin(), list.cend(), [&](const Note &note) { return note.id == after.id; });
        if (found == list.cend()) return false;
        from = found - list.cbegin();
    }
    if (!is) {
        list.removeAt(from);
        return true;
    }

    // Notes the order holds equal stand as they stand in the notes list.
    if (!m_indexCache) note(after.id);
    const auto ahead = [&](const Note &note) {
        if (NoteStore::listOrder(note, after, question.order)) return true;
        if (NoteStore::listOrder(after, note, question.order)) return false;
        return m_indexCache->value(note.id, -1) < position;
    };
    if (!was) {
        const auto to = std::partition_point(list.cbegin(), list.cend(), ahead);
        list.insert(to - list.cbegin(), after);
        return true;
    }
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

} // namespace wenk
