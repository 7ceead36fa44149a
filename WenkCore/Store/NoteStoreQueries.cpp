// The questions the sidebar and the note list ask many times a second:
// which notes a place holds, in which order, how many, which tags and
// subfolders there are. Each answer is kept until the notes (or, for
// subfolders, the folders) change.
#include "Store/NoteStore.h"

#include "Model/Calendar.h"
#include "Platform/CorePerf.h"
#include "Platform/Text.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Recent lists at most this many notes.
constexpr qsizetype recentLimit = 25;

// `path` itself or anything below it ("a" covers "a" and "a/b", not "ab").
bool isWithin(const QString &value, const QString &path)
{
    return value.startsWith(path) && (value.size() == path.size() || value.at(path.size()) == u'/');
}

// An absent or empty scope holds every note.
bool inScope(const Note &note, const QString &scope)
{
    return scope.isEmpty() || isWithin(note.folderPath, scope);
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
        for (const QChar c : part) {
            if (c == u'|' || c == u'\\') key += u'\\';
            key += c;
        }
    }
    return key;
}

// The local day of `now`: Today's notes change with it, so its keys name it.
QDate dayOf(const QDateTime &now)
{
    return Calendar::current().day(now);
}

// A place as its keys and timing lines show it. Today names its day, so
// that a list cached before midnight is not taken for the next day's.
QString placeText(const SidebarItem &place, const QDateTime &now)
{
    switch (place.kind()) {
    case SidebarItem::Kind::tag: return u"tag(\""_s + place.path() + u"\")"_s;
    case SidebarItem::Kind::folder: return u"folder(\""_s + place.path() + u"\")"_s;
    case SidebarItem::Kind::today: return u"today("_s + dayOf(now).toString(Qt::ISODate) + u')';
    default: return place.key();
    }
}

// The membership rule of one place, with what it needs of `now` worked out
// once for a pass over every note.
class Membership {
public:
    Membership(const SidebarItem &place, const QDateTime &now) : m_place(place)
    {
        if (place.kind() != SidebarItem::Kind::today) return;
        const Calendar calendar = Calendar::current();
        const QDate today = calendar.day(now);
        m_dayStart = calendar.startOfDay(today).toMSecsSinceEpoch();
        m_dayEnd = calendar.startOfDay(today.addDays(1)).toMSecsSinceEpoch();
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
                               [&](const QString &tag) { return isWithin(tag, m_place.path()); });
        case Kind::folder: return m_place.path().isEmpty() || isWithin(note.folderPath, m_place.path());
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
            std::vector<qsizetype> live;
            for (qsizetype i = 0; i < m_notes.size(); ++i)
                if (m_notes.at(i).isActive() && inScope(m_notes.at(i), scope)) live.push_back(i);
            // Newest first; among equal dates the earlier in the notes list.
            std::vector<std::pair<qint64, qsizetype>> byDate;
            byDate.reserve(live.size());
            for (const qsizetype i : live) byDate.emplace_back(dateOrder(m_notes.at(i).modified), i);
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
    return result;
}

QList<Note> NoteStore::computeFilteredNotes(const SidebarItem &place, const QString &searchText, SortOrder order,
                                            const QDateTime &now)
{
    const bool hasWords = !Text::folded(searchText).split(u' ', Qt::SkipEmptyParts).isEmpty();
    if (!hasWords && place.kind() == SidebarItem::Kind::folder) {
        // The folder's own notes, not those of its subfolders.
        const QList<Note> all = filtered(SidebarItem::notes(), QString(), order, std::nullopt, now);
        return keepIf(all, [&](const Note &note) { return note.folderPath == place.path(); });
    }
    const Membership member(place, now);
    std::vector<qsizetype> positions;
    for (qsizetype i = 0; i < m_notes.size(); ++i)
        if (member(m_notes.at(i))) positions.push_back(i);
    if (hasWords) return search(searchText, notesAt(m_notes, positions));
    sortPositions(positions, m_notes, order);
    return notesAt(m_notes, positions);
}

int NoteStore::count(const SidebarItem &place, const std::optional<QString> &folder, const QDateTime &now)
{
    const QString scope = scopeText(folder);
    const QString key = joinKey({placeText(place, now), scope});
    if (const auto hit = m_countCache.constFind(key); hit != m_countCache.cend()) return hit.value();

    const int result = CorePerf::measure(u"count miss "_s + key, [&] {
        if (place.kind() == SidebarItem::Kind::recent)
            return std::min(count(SidebarItem::notes(), folder, now), int(recentLimit));
        const Membership member(place, now);
        return int(std::count_if(m_notes.cbegin(), m_notes.cend(),
                                 [&](const Note &note) { return member(note) && inScope(note, scope); }));
    });
    m_countCache.insert(key, result);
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

    QList<TreeNode> tree = CorePerf::measure(u"tagTree miss "_s + key, [&] {
        QSet<QString> tags;
        for (const Note &note : std::as_const(m_notes))
            if (note.isActive() && inScope(note, key))
                for (const QString &tag : note.tags()) tags.insert(tag);
        return TreeNode::build(tags);
    });
    m_tagTreeCache.insert(key, tree);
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
    const ContentStamp before = m_notes.at(position).contentStamp();
    // setText re-derives only when the stamp changes.
    changeNotes([&](QList<Note> &notes) { notes[position].setText(text); });
    if (touch) changeNotes([&](QList<Note> &notes) { notes[position].modified = now; });
    if (m_notes.at(position).contentStamp() != before) m_dirty.insert(id);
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
    changeNotes([&](QList<Note> &notes) { change(notes[position]); });
    scheduleSave();
}

} // namespace wenk
