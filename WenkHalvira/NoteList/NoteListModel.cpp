/*
 * Turns the notes and folders of the current place into list rows and reports each change to the
 * views as narrowly as it can. refresh() first lets followNotes() patch a flat list in place, and
 * otherwise builds all rows and hands them to applyRows(), which compares row keys and emits
 * moves, inserts, removes and dataChanged. The rows hold bare pointers into the note lists kept
 * beside them, so rows, lists and keys must change together. The mouse, key and drop handlers
 * change the window's selection and marks or the highlights kept here, then call reportKeys() to
 * have the affected rows redrawn. Edits to notes and folders go through the store or as commands
 * on the window's events.
 */
#include "NoteList/NoteListModel.h"

#include "Appearance/Prefs.h"
#include "Events/AppEvents.h"
#include "Events/TimingTrace.h"
#include "Platform/Platform.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"
#include "Window/NoteLocks.h"
#include "Platform/WindowClock.h"

#include <QFileInfo>
#include <QMetaObject>

#include <algorithm>
#include <cstring>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Without a slash lastIndexOf() gives -1, so the slice starts at 0: "Work/Plans" gives "Plans" and
// "Work" stays "Work".
QString lastComponent(const QString &path) { return path.sliced(path.lastIndexOf(u'/') + 1); }

// Compares which row it is, not how it looks; the full comparison of keys does that. fillKey()
// sets the id for a note and the path for a folder, so testing both fields covers either kind.
bool sameRow(const NoteListModel::RowKey &a, const NoteListModel::RowKey &b)
{
    return a.note == b.note && a.folder == b.folder;
}

// A top-level folder gives an empty path, which stands for the library's root: "Work/Plans" leads
// to "Work", and "Work" to the empty path.
QString parentOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

// Two dates held alike (the same representation); equal dates held apart
// count as different, which only costs a comparison of the row's key.
bool sameBits(const QDateTime &a, const QDateTime &b) { return std::memcmp(&a, &b, sizeof(QDateTime)) == 0; }

// Whether a row showing `a` may go on showing it for `b`: the same note,
// the same content and derived fields (one shared record), dates, flags and
// file. Reads no text, copies nothing.
bool sameNote(const Note &a, const Note &b)
{
    // Texts that share their data are equal without reading it.
    const auto sameText = [](const QString &x, const QString &y) { return x.constData() == y.constData() || x == y; };
    // The id is tested first, so different notes are told apart at once. Whether both have a file
    // is settled before the paths are read, because an empty optional must not be dereferenced.
    return a.id == b.id && a.sharesDerived(b) && a.contentStamp() == b.contentStamp()
        && sameBits(a.modified, b.modified) && sameBits(a.created, b.created) && a.pinned == b.pinned
        && a.archived == b.archived && a.trashed == b.trashed && a.placeholder() == b.placeholder()
        && a.derivationPending() == b.derivationPending() && a.holdsText() == b.holdsText()
        && a.filePath().has_value() == b.filePath().has_value()
        && (!a.filePath() || sameText(*a.filePath(), *b.filePath())) && sameText(a.folderPath, b.folderPath);
}

// A separator lies under a row when another follows and neither is highlighted.
template <typename Key>
bool separates(const Key &row, const Key &below)
{
    return !row.highlighted && !below.highlighted;
}

// Past this many rows a change is not followed row by row.
constexpr qsizetype followLimit = 64;

QString plural(qsizetype count, const QString &word)
{
    return QString::number(count) + u' ' + word + (count == 1 ? QString() : u"s"_s);
}

} // namespace

// The text a row is dragged as. rowOf() and dropOnFolder() read it back by the "folder:" prefix,
// whose 7 characters they cut off, so the three must keep to the same form.
QString NoteListModel::Row::id() const
{
    return isFolder ? u"folder:"_s + path : note().id.toString(QUuid::WithoutBraces).toUpper();
}

NoteListModel::NoteListModel(MainWindowModel &window, QObject *parent) : QAbstractListModel(parent), m_window(window)
{
    m_shownPlace = window.sidebar();
    connect(&window, &MainWindowModel::sidebarChanged, this, [this] {
        // The signal can arrive with the place unchanged, and then the highlight and a rename in
        // progress stay. A real change of place drops the rename without committing it.
        if (m_window.sidebar() == m_shownPlace) return;
        m_shownPlace = m_window.sidebar();
        m_highlightedFolder.reset();
        m_renaming.reset();
        Q_EMIT renamingChanged();
    });
    connect(&window.events(), &AppEvents::revealInTree, this, &NoteListModel::revealInTree);
    connect(&window.events(), &AppEvents::listDelete, this, [this] {
        if (m_window.listFocus() == ListFocus::list) deleteSelection();
    });
}

// The scheduled work holds a bare pointer to this model, so it must not run after the model is
// gone.
NoteListModel::~NoteListModel() { cancelCommit(); }

// ---- Rows ----

bool NoteListModel::hasFolders() const { return m_window.store().library().hasFolders(); }

// No value means the rows are a flat list, as during any search. An empty path is a value too: it
// is the library's root, shown as a tree.
std::optional<QString> NoteListModel::currentFolderPath() const
{
    const SidebarItem &place = m_window.sidebar();
    if (place.kind() != SidebarItem::Kind::folder || !hasFolders() || !m_window.search().isEmpty())
        return std::nullopt;
    return place.path();
}

// Adds the sub-folders first, each followed by its own contents when expanded, and then the
// folder's notes. With "Work" expanded and holding "Plans", the rows are Work at depth 0, Plans
// and the notes of Work at depth 1, and then whatever follows at depth 0. `given` holds the notes
// of the top folder, which the caller has already put in built.lists; deeper levels fetch their
// own.
void NoteListModel::appendFolderRows(Built &built, const QString &folder, int depth, const QList<Note> *given) const
{
    NoteStore &store = m_window.store();
    const auto &isShared = m_window.actions().isSharedFolder;
    for (const QString &child : store.subfolders(folder)) {
        // The callback is tested before it is called, and without one no folder is marked as
        // shared.
        built.rows.append({true, child, nullptr, depth, isShared && isShared(child)});
        if (m_expanded.contains(child)) appendFolderRows(built, child, depth + 1, nullptr);
    }
    const QList<Note> &notes = given ? *given
                                     : built.lists.emplace_back(store.filtered(SidebarItem::folder(folder), {},
                                                                               m_window.sortOrder(), std::nullopt));
    // The rows point at the notes instead of copying them, so the list must stay in built.lists.
    // Adding further lists there does not disturb earlier ones, because a std::list does not move
    // its elements.
    for (const Note &note : notes) built.rows.append({false, {}, &note, depth});
}

NoteListModel::Built NoteListModel::buildRows() const
{
    Built built;
    if (m_window.listShowsTodos()) return built;
    // The store's cached list, shared rather than copied.
    const QList<Note> &notes = built.lists.emplace_back(m_window.visibleNotes());
    if (const auto folder = currentFolderPath()) {
        appendFolderRows(built, *folder, 0, &notes);
    } else {
        built.rows.resize(notes.size());
        // data() detaches once here; indexing the list in the loop would check for that at every
        // row.
        Row *const rows = built.rows.data();
        for (qsizetype i = 0; i < notes.size(); ++i) rows[i].notePointer = &notes.at(i);
    }
    return built;
}

int NoteListModel::folderCount(const QString &path) const { return m_window.store().itemCount(path); }

bool NoteListModel::isStarred(const Note &note) const
{
    return m_window.store().isFavorite(NoteStore::favoriteKey(note));
}

bool NoteListModel::isHighlighted(const QUuid &id) const
{
    // A highlighted folder hides the highlight of all notes, though the selection and the marks
    // stay as they are.
    if (m_highlightedFolder) return false;
    if (shownNote() == id) return true;
    return m_window.marked().contains(id);
}

bool NoteListModel::rowIsHighlighted(int index) const
{
    if (index < 0 || index >= m_rows.size()) return false;
    const Row &row = m_rows[index];
    if (!row.isFolder) return isHighlighted(row.note().id);
    // An optional without a value equals no path, so with neither a highlight nor a drop target no
    // folder is highlighted.
    return row.path == m_highlightedFolder || row.path == m_dropTarget;
}

// Gathers what a row's drawing depends on. A kept row is reported to the views only when its key
// differs, so a new thing to draw needs a field here or it will go stale. The separator is missing
// on purpose: it depends on the row below, and the callers fill it in afterwards.
void NoteListModel::fillKey(RowKey &key, const Row &row, const QSet<QString> &favourites,
                            const std::optional<QUuid> &shown, const QSet<QUuid> &marked) const
{
    key.depth = row.depth;
    if (row.isFolder) {
        key.highlighted = row.path == m_highlightedFolder || row.path == m_dropTarget;
        key.folder = row.path;
        key.count = folderCount(row.path);
        key.expanded = m_expanded.contains(row.path);
        key.shared = row.shared;
    } else {
        const Note &note = row.note();
        key.note = note.id;
        key.modified = note.modified;
        key.pinned = note.pinned;
        key.file = note.filePath();
        // isHighlighted, with the window's state read once per refresh.
        key.highlighted = !m_highlightedFolder && (shown == note.id || marked.contains(note.id));
        // Asking whether there are favourites at all first saves building a key for each note when
        // there are none.
        key.starred = !favourites.isEmpty() && favourites.contains(NoteStore::favoriteKey(note));
    }
}

void NoteListModel::refresh()
{
    if (timingTraceOn()) appendTimingLine(u"  body: note list"_s);
    // When followNotes() returns false it has changed nothing yet, so the full path below starts
    // from intact rows.
    if (followNotes()) return;
    applyRows(buildRows());
}

// The state besides the notes themselves that the keys of a flat list are made from. followNotes()
// compares it with the state of the last applyRows() to see whether only notes have changed.
NoteListModel::KeyInputs NoteListModel::keyInputs() const
{
    return {shownNote(), m_window.marked(), m_window.store().favorites(), m_highlightedFolder, m_dropTarget};
}

// Row i must stand for note i of the first list, so this fits flat lists only. It is needed
// whenever that list's storage moves or its notes shift to other slots.
void NoteListModel::pointRowsAt(qsizetype from)
{
    const QList<Note> &notes = m_noteLists.front();
    for (qsizetype i = from; i < m_rows.size(); ++i) m_rows[i].notePointer = &notes.at(i);
}

// Patches the kept list where it stands, without rebuilding the rows. It finds the notes common to
// both ends and takes what is left between as nothing, one row moved, one run inserted or one run
// removed. For anything else, or more than followLimit changed notes, it returns false so that
// refresh() does the full comparison. Each of those exits comes before the first change to the
// rows, keys or list.
bool NoteListModel::followNotes()
{
    // Only rows that stand one for one over the one list kept, in the same place.
    if (m_noteLists.size() != 1 || m_expanding || m_window.listShowsTodos() || currentFolderPath()) return false;
    if (m_rowsContext != m_window.sidebar().key() + u'\n' + m_window.search()) return false;
    QList<Note> &ours = m_noteLists.front();
    const qsizetype oldCount = ours.size();
    // The last test makes sure that the rows still point into this very list and not into an
    // earlier copy of it.
    if (oldCount == 0 || m_rows.size() != oldCount || m_keys.size() != oldCount
        || m_rows.first().notePointer != ours.constData())
        return false;
    const KeyInputs inputs = keyInputs();
    const QList<Note> fresh = m_window.visibleNotes();
    const qsizetype newCount = fresh.size();
    if (newCount == 0) return false;
    // Lists that share their data hold the same notes. Keeping `ours` alive also keeps its storage
    // from being reused for another list, so an equal address can be relied on. Then only the
    // selection, marks, favourites or highlights can differ.
    if (fresh.constData() == ours.constData() && fresh.size() == oldCount) {
        if (!(inputs == m_keyInputs)) reportKeys();
        return true;
    }

    // The same notes at both ends; of those, the rows whose note changed.
    const QList<Note> &held = ours;
    // Holds positions in the new list. At the front both lists count alike; from the end, position
    // newCount - 1 - tail is used.
    QList<qsizetype> changed;
    qsizetype head = 0;
    const qsizetype shorter = std::min(oldCount, newCount);
    for (; head < shorter && held.at(head).id == fresh.at(head).id; ++head) {
        if (!sameNote(held.at(head), fresh.at(head))) changed.append(head);
        if (changed.size() > followLimit) return false;
    }
    qsizetype tail = 0;
    // Stopping at shorter - head keeps a row from being counted at both ends. With 5 notes
    // unchanged the head takes all 5 and the tail stays 0.
    for (; tail < shorter - head && held.at(oldCount - 1 - tail).id == fresh.at(newCount - 1 - tail).id; ++tail) {
        if (!sameNote(held.at(oldCount - 1 - tail), fresh.at(newCount - 1 - tail))) changed.append(newCount - 1 - tail);
        if (changed.size() > followLimit) return false;
    }
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    const auto sameIds = [&](qsizetype oldFrom, qsizetype newFrom, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            if (held.at(oldFrom + i).id != fresh.at(newFrom + i).id) return false;
        return true;
    };
    // As applyRows tells them apart, in its order.
    enum class Kind { none, down, up, insert, remove } kind;
    // Take A B C D E F becoming E A B C D F: head is 0, tail is 1 and both middles are 5. The old
    // A to D match the new list from position 1 on and E is now first, so one row moved up. Two
    // neighbours that swap fit both move tests; the one for down comes first.
    if (oldMiddle == 0 && newMiddle == 0) kind = Kind::none;
    else if (oldMiddle == newMiddle && oldMiddle >= 2 && sameIds(head + 1, head, oldMiddle - 1)
             && held.at(head).id == fresh.at(head + newMiddle - 1).id)
        kind = Kind::down;
    else if (oldMiddle == newMiddle && oldMiddle >= 2 && sameIds(head, head + 1, oldMiddle - 1)
             && held.at(head + oldMiddle - 1).id == fresh.at(head).id)
        kind = Kind::up;
    else if (oldMiddle == 0 && newMiddle <= followLimit) kind = Kind::insert;
    else if (newMiddle == 0 && oldMiddle <= followLimit) kind = Kind::remove;
    else return false;
    const bool sameInputs = inputs == m_keyInputs;
    // A moved, inserted or removed row together with a new selection or other input would change
    // keys all over the list, so that case goes to applyRows().
    if (!sameInputs && kind != Kind::none) return false;

    const Note *base = ours.constData();
    // The list may still share its storage with the store's cached one. Detaching first means that
    // the changes below stay in this copy, and when that moves the notes, all rows have to be
    // pointed at them anew.
    ours.detach();
    if (ours.constData() != base) pointRowsAt(0);
    base = ours.constData();
    const bool moved = kind == Kind::down || kind == Kind::up;
    // A small change in the same place is shown arriving, as applyRows does.
    const bool animate = oldMiddle + newMiddle > 0 && oldMiddle + newMiddle <= followLimit
                         && (moved || oldMiddle + newMiddle <= animatedChangeLimit);
    QList<int> arrived;
    const QSet<QString> favourites(inputs.favourites.cbegin(), inputs.favourites.cend());
    // Reads the note through the row's pointer, so it may only be called once the rows point at
    // the right notes. The separator is left for the caller.
    const auto freshKey = [&](qsizetype i) {
        RowKey key;
        fillKey(key, m_rows.at(i), favourites, inputs.shown, inputs.marked);
        return key;
    };

    switch (kind) {
    case Kind::none: break;
    case Kind::down:
        // Qt wants the row before which the moved one lands, counted before the move. With head 2
        // and a middle of 4, row 2 moves to before row 6 and ends up at 5, which is the index that
        // move() takes on the next lines.
        beginMoveRows({}, int(head), int(head), {}, int(head + oldMiddle));
        // Rotating moves the notes between slots of the same storage. Row i goes on pointing at
        // slot i, so the rows themselves need no change; only the keys move along.
        std::rotate(ours.begin() + head, ours.begin() + head + 1, ours.begin() + head + oldMiddle);
        m_keys.move(head, head + oldMiddle - 1);
        endMoveRows();
        arrived = {int(head + oldMiddle - 1)};
        break;
    case Kind::up:
        beginMoveRows({}, int(head + oldMiddle - 1), int(head + oldMiddle - 1), {}, int(head));
        // Starting the rotation at the last note of the middle brings that note to the front and
        // shifts the others down by one.
        std::rotate(ours.begin() + head, ours.begin() + head + oldMiddle - 1, ours.begin() + head + oldMiddle);
        m_keys.move(head + oldMiddle - 1, head);
        endMoveRows();
        arrived = {int(head)};
        break;
    case Kind::insert: {
        beginInsertRows({}, int(head), int(head + newMiddle - 1));
        ours.insert(head, newMiddle, Note());
        for (qsizetype i = head; i < head + newMiddle; ++i) ours[i] = fresh.at(i);
        m_rows.insert(head, newMiddle, Row());
        // Growing the list can move its storage, and then every row needs its pointer again.
        // Otherwise only the rows from the insertion on stand over shifted notes.
        pointRowsAt(ours.constData() != base ? 0 : head);
        // The new rows come with their keys, so that they need no repaint.
        m_keys.insert(head, newMiddle, RowKey());
        // Goes from the bottom up, because each separator needs the finished key of the row below.
        // For the lowest new row that is the key of the old row now following it.
        for (qsizetype i = head + newMiddle - 1; i >= head; --i) {
            m_keys[i] = freshKey(i);
            m_keys[i].separator = i + 1 < newCount && separates(m_keys[i], m_keys[i + 1]);
        }
        endInsertRows();
        for (qsizetype i = head; i < head + newMiddle; ++i) arrived.append(int(i));
        break;
    }
    case Kind::remove:
        beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
        ours.remove(head, oldMiddle);
        m_rows.remove(head, oldMiddle);
        // Removing notes at the front can change where the list's data begins, so the address is
        // compared here as well.
        pointRowsAt(ours.constData() != base ? 0 : head);
        m_keys.remove(head, oldMiddle);
        endRemoveRows();
        // Nothing slides into place when the removed run was at the end.
        if (head < newCount) arrived = {int(head)};
        break;
    }

    // The notes that changed take their new values; the moved rows' other
    // notes too when they changed meanwhile.
    QList<qsizetype> touched = changed;
    if (moved)
        for (qsizetype i = head; i < head + newMiddle; ++i)
            if (!sameNote(ours.at(i), fresh.at(i))) touched.append(i);
    // The positions count in the new list, so the values can be copied only after the rows have
    // been moved, inserted or removed.
    for (const qsizetype i : std::as_const(touched)) ours[i] = fresh.at(i);
    // Rows whose neighbour below changed too (their separator): above an
    // inserted or removed run, and at both ends of a move.
    if (kind == Kind::insert || kind == Kind::remove) touched.append(head);
    if (moved) touched << head << head + newMiddle - 1;
    // Differing inputs get this far only when no row moved, came or went.
    if (!sameInputs) {
        // Only notes changed in place here: every key is asked again.
        reportKeys();
        return true;
    }

    // Keys change only at the touched rows and at the row above each (its separator).
    QList<qsizetype> rows;
    // Each touched row brings along the row above it, whose separator may have changed. After a
    // removal at the end, head equals newCount, and only the row above it is taken.
    for (const qsizetype i : std::as_const(touched)) {
        if (i - 1 >= 0) rows.append(i - 1);
        if (i >= 0 && i < newCount) rows.append(i);
    }
    // The loops below rely on this order, both to find the key of the row directly below and to
    // join neighbours into runs.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    QList<RowKey> keys;
    keys.reserve(rows.size());
    for (const qsizetype i : std::as_const(rows)) keys.append(freshKey(i));
    for (qsizetype k = 0; k < rows.size(); ++k) {
        const qsizetype i = rows[k];
        if (i + 1 >= newCount) continue;
        // The row below may be recomputed as well, and then its new key counts and not the stored
        // one. For rows 3, 4 and 9, row 3 looks at the new key of 4, while row 4 looks at the
        // stored key of 5.
        const RowKey &below = k + 1 < rows.size() && rows[k + 1] == i + 1 ? keys[k + 1] : m_keys[i + 1];
        keys[k].separator = separates(keys[k], below);
    }
    qsizetype runStart = -1;
    // Goes one step past the end to close the last run. If rows 3, 4 and 9 all differ, the signals
    // are 3 to 4 and then 9 alone. The keys of a run are stored before its signal goes out, so a
    // view that reads them gets the new values.
    for (qsizetype k = 0; k <= rows.size(); ++k) {
        const bool differs = k < rows.size() && !(keys[k] == m_keys[rows[k]]);
        if (differs && k < rows.size()) m_keys[rows[k]] = keys[k];
        const bool continues = differs && runStart >= 0 && rows[k] == rows[k - 1] + 1;
        if (runStart >= 0 && !continues) {
            Q_EMIT dataChanged(index(int(rows[runStart])), index(int(rows[k - 1])));
            runStart = -1;
        }
        if (differs && runStart < 0) runStart = k;
    }
    if (animate && !arrived.isEmpty()) Q_EMIT rowsArrived(arrived);
    return true;
}

// Replaces the rows, lists and keys with the given ones and tells the views the difference. Rows
// are matched by identity from both ends; what is left in the middle becomes one move, or a remove
// followed by an insert, or a reset when the ends share nothing. Rows that stay are then compared
// by full key and reported only where they differ.
void NoteListModel::applyRows(Built built)
{
    m_keyInputs = keyInputs();
    // The old rows point into the old lists until they are replaced below.
    std::list<QList<Note>> oldLists = std::move(m_noteLists);
    m_noteLists = std::move(built.lists);
    QList<Row> rows = std::move(built.rows);
    const QStringList &favouriteList = m_window.store().favorites();
    const QSet<QString> favourites(favouriteList.cbegin(), favouriteList.cend());
    const qsizetype newCount = rows.size();
    // Filled in place: a search lists thousands of rows on every keystroke.
    QList<RowKey> keys(newCount);
    const std::optional<QUuid> shown = shownNote();
    const QSet<QUuid> &marked = m_window.marked();
    for (qsizetype i = 0; i < newCount; ++i) fillKey(keys[i], rows.at(i), favourites, shown, marked);
    for (qsizetype i = 0; i + 1 < newCount; ++i) keys[i].separator = separates(keys.at(i), keys.at(i + 1));

    // A reference, so it follows m_keys once rows are moved or removed below. All comparisons that
    // need the old order must be done before that; the count is copied here for the same reason.
    const QList<RowKey> &old = m_keys;
    const qsizetype oldCount = old.size();
    qsizetype head = 0;
    while (head < oldCount && head < newCount && sameRow(old.at(head), keys.at(head))) ++head;
    qsizetype tail = 0;
    while (tail < oldCount - head && tail < newCount - head
           && sameRow(old.at(oldCount - 1 - tail), keys.at(newCount - 1 - tail)))
        ++tail;
    // If A B C D becomes A X D, head and tail are both 1, so the old middle is B C and the new one
    // X. Rows 1 to 2 are removed, X is inserted at 1, and D is compared as new row 2 with old key
    // 1, its place after the removal.
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;

    // Small changes in the same place are shown arriving. Rows outside the
    // middles are the same on both sides, so the middles bound the change.
    const QString context = m_window.sidebar().key() + u'\n' + m_window.search();
    bool animate = context == m_rowsContext && oldCount > 0 && !m_expanding && (oldMiddle > 0 || newMiddle > 0)
                   && oldMiddle + newMiddle <= 64;
    if (animate) {
        // Counts the rows found on one side only, so a mere reordering counts as 0. With B C
        // before and C X after, that is 2 + 2 - 2 * 1 = 2 to hold against the limit.
        QSet<QString> before;
        QSet<QString> after;
        for (qsizetype i = head; i < head + oldMiddle; ++i) before.insert(old.at(i).note.toString() + old.at(i).folder);
        for (qsizetype i = head; i < head + newMiddle; ++i) after.insert(keys.at(i).note.toString() + keys.at(i).folder);
        const qsizetype common = (before & after).size();
        animate = before.size() + after.size() - 2 * common <= animatedChangeLimit;
    }
    // Stored only after the comparison above, which needs the context of the previous rows.
    m_rowsContext = context;
    // The rows shown arriving: the moved row, the inserted ones, or the row
    // that slid into a removed one's place.
    QList<int> arrived;

    const auto sameIds = [&](qsizetype oldFrom, qsizetype newFrom, qsizetype count) {
        for (qsizetype i = 0; i < count; ++i)
            if (!sameRow(old.at(oldFrom + i), keys.at(newFrom + i))) return false;
        return true;
    };
    // The rows that stay (and so may need drawing again), as runs of the new
    // rows each with where its first row stood before.
    struct Kept {
        qsizetype from;
        qsizetype count;
        qsizetype oldFrom;
    };
    QList<Kept> kept;

    if (oldMiddle > 0 && oldMiddle == newMiddle && oldMiddle >= 2
        && sameIds(head + 1, head, oldMiddle - 1) && sameRow(old.at(head), keys.at(head + newMiddle - 1))) {
        // One row moved down (a note sorted further along).
        beginMoveRows({}, int(head), int(head), {}, int(head + oldMiddle));
        // These are still the old rows, pointing into the old lists. They are moved so that a view
        // that reads the model in answer to endMoveRows() finds rows and keys in step; the new
        // rows replace them further down.
        m_rows.move(head, head + oldMiddle - 1);
        m_keys.move(head, head + oldMiddle - 1);
        endMoveRows();
        arrived = {int(head + oldMiddle - 1)};
        kept = {{0, newCount, 0}};
    } else if (oldMiddle > 0 && oldMiddle == newMiddle && oldMiddle >= 2
               && sameIds(head, head + 1, oldMiddle - 1) && sameRow(old.at(head + oldMiddle - 1), keys.at(head))) {
        // One row moved up (an edited note going to the top).
        beginMoveRows({}, int(head + oldMiddle - 1), int(head + oldMiddle - 1), {}, int(head));
        m_rows.move(head + oldMiddle - 1, head);
        m_keys.move(head + oldMiddle - 1, head);
        endMoveRows();
        arrived = {int(head)};
        kept = {{0, newCount, 0}};
    } else if (oldMiddle > 0 || newMiddle > 0) {
        if (head + tail == 0 && oldCount > 0 && newCount > 0) {
            // Nothing in common at either end: a new place or result.
            beginResetModel();
            m_rows = std::move(rows);
            m_keys = std::move(keys);
            endResetModel();
            return;
        }
        // After the remove the old rows at the end follow the first ones.
        kept = {{0, head, 0}, {newCount - tail, tail, head}};
        // Removing before inserting lets both steps use the same start row, head.
        if (oldMiddle > 0) {
            beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
            m_rows.remove(head, oldMiddle);
            m_keys.remove(head, oldMiddle);
            endRemoveRows();
        }
        if (newMiddle > 0) {
            // The rows at both ends are the same rows: the new list as a whole
            // is the list after the insert, and the inserted rows come with
            // their keys. The rows kept keep their old keys until compared.
            beginInsertRows({}, int(head), int(head + newMiddle - 1));
            // What is set aside here are the head + tail keys that stayed, in the order that
            // `kept` counts with oldFrom. They go back in place once the views have been told of
            // the insert.
            QList<RowKey> keptKeys = std::exchange(m_keys, keys);
            m_rows = rows;
            endInsertRows();
            m_keys = std::move(keptKeys);
            for (qsizetype i = head; animate && i < head + newMiddle; ++i) arrived.append(int(i));
        } else if (head < newCount) {
            arrived = {int(head)};
        }
    } else {
        kept = {{0, newCount, 0}};
    }

    // The rows kept: report only those whose drawn fields changed, in runs,
    // once the keys are the new ones.
    m_rows = std::move(rows);
    // The differences are collected first and reported later, because the comparison needs the old
    // keys and the views need the new ones.
    QList<std::pair<qsizetype, qsizetype>> changed;
    for (const Kept &run : std::as_const(kept)) {
        qsizetype runStart = -1;
        // At k == count nothing differs, which closes a run that reaches the last row. An empty
        // stretch passes through once and adds nothing.
        for (qsizetype k = 0; k <= run.count; ++k) {
            const bool differs = k < run.count && !(keys.at(run.from + k) == m_keys.at(run.oldFrom + k));
            if (differs && runStart < 0) runStart = run.from + k;
            if (!differs && runStart >= 0) {
                changed.append({runStart, run.from + k - 1});
                runStart = -1;
            }
        }
    }
    m_keys = std::move(keys);
    for (const auto &[first, last] : std::as_const(changed)) Q_EMIT dataChanged(index(int(first)), index(int(last)));
    if (animate && !arrived.isEmpty()) Q_EMIT rowsArrived(arrived);
}

// Feeds the present rows through applyRows() again, so that only the keys can differ and only
// dataChanged results. The lists are passed along because applyRows() replaces the kept ones; the
// copies share their notes, so the rows' pointers stay valid.
void NoteListModel::reportKeys()
{
    Built same;
    same.rows = m_rows;
    same.lists = m_noteLists;
    applyRows(std::move(same));
}

int NoteListModel::rowOf(const QString &rowId) const
{
    if (rowId.startsWith(u"folder:"_s)) {
        const QString path = rowId.sliced(7);
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].isFolder && m_rows[i].path == path) return int(i);
        return -1;
    }
    return rowOf(QUuid::fromString(rowId));
}

int NoteListModel::rowOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i)
        if (!m_rows[i].isFolder && m_rows[i].note().id == id) return int(i);
    return -1;
}

// While m_expanding is set, rows are not shown arriving and followNotes() stands aside. It is
// cleared by a queued call, so further refreshes before control returns to the event loop count as
// part of the expansion.
void NoteListModel::toggleExpanded(const QString &path)
{
    m_expanding = true;
    if (!m_expanded.remove(path)) m_expanded.insert(path);
    refresh();
    QMetaObject::invokeMethod(this, [this] { m_expanding = false; }, Qt::QueuedConnection);
}

// A search is asked about first in both chains, because its empty result says nothing about the
// place. A folder place in a library without folders has no current folder path, so it shows the
// folder symbol with "No notes".
std::pair<QString, QString> NoteListModel::emptyState() const
{
    using Kind = SidebarItem::Kind;
    const Kind kind = m_window.sidebar().kind();
    QString symbol;
    if (!m_window.search().isEmpty()) symbol = u"magnifyingglass"_s;
    else if (currentFolderPath() || kind == Kind::folder) symbol = u"folder"_s;
    else if (kind == Kind::tag) symbol = u"number"_s;
    else if (kind == Kind::untagged) symbol = u"tag.slash"_s;
    else if (kind == Kind::today) symbol = u"sun.max"_s;
    else if (kind == Kind::recent) symbol = u"clock"_s;
    else if (kind == Kind::archive) symbol = u"archivebox"_s;
    else if (kind == Kind::trash) symbol = u"trash"_s;
    else symbol = u"note.text"_s;
    QString message;
    if (!m_window.search().isEmpty()) message = u"No results"_s;
    else if (kind == Kind::trash) message = u"Trash is empty"_s;
    else if (currentFolderPath()) message = u"Empty folder"_s;
    else message = u"No notes"_s;
    return {symbol, message};
}

// ---- Highlight and cursor ----

std::optional<QUuid> NoteListModel::shownNote() const
{
    // While arrow keys repeat, the note under the cursor runs ahead of the window's selection
    // until commitKeySelection() catches up.
    return m_keySelection ? m_keySelection : m_window.selection();
}

// The keys are reported before the row is looked up and cursorMoved goes out. A folder without a
// row in the present listing is still remembered, but no cursor moves; clearing the highlight
// moves none either.
void NoteListModel::setHighlightedFolder(const std::optional<QString> &path)
{
    if (m_highlightedFolder == path) return;
    m_highlightedFolder = path;
    reportKeys();
    Q_EMIT highlightChanged();
    if (path) {
        const int row = rowOf(u"folder:"_s + *path);
        if (row >= 0) Q_EMIT cursorMoved(row);
    }
}

void NoteListModel::showCursor()
{
    reportKeys();
    Q_EMIT highlightChanged();
    if (const auto shown = shownNote()) {
        const int row = rowOf(*shown);
        if (row >= 0) Q_EMIT cursorMoved(row);
    }
}

// Only takes back the scheduled work; 0 means that none is pending. The note in m_keySelection
// stays, and each caller decides whether to drop or commit it.
void NoteListModel::cancelCommit()
{
    if (m_commitWork) m_window.clock().cancel(m_commitWork);
    m_commitWork = 0;
}

// ---- Mouse ----

void NoteListModel::clickNote(const QUuid &id, ClickMode mode)
{
    // A click ends stepping by keys: the note waiting to be selected is dropped, not committed.
    m_highlightedFolder.reset();
    cancelCommit();
    m_keySelection.reset();
    QSet<QUuid> marked = m_window.marked();
    const auto selected = m_window.selection();
    const QList<Note> notes = m_window.visibleNotes();
    // Gives -1 for a note that is not in the window's visible list. If that holds for either end,
    // a range click acts as a plain one.
    const auto positionOf = [&](const QUuid &note) {
        for (qsizetype i = 0; i < notes.size(); ++i)
            if (notes[i].id == note) return i;
        return qsizetype(-1);
    };
    if (mode == ClickMode::toggle) {
        // The selected note joins the marks first. With A selected and B toggled, A and B are
        // marked and B is selected; toggling B again leaves A marked and selects it. Toggling the
        // only selected note leaves no marks and no selection.
        if (marked.isEmpty() && selected) marked.insert(*selected);
        if (marked.remove(id)) {
            m_window.setMarked(marked);
            if (selected == id)
                m_window.setSelection(marked.isEmpty() ? std::nullopt : std::optional<QUuid>(*marked.cbegin()));
        } else {
            marked.insert(id);
            m_window.setMarked(marked);
            m_window.setSelection(id);
        }
    } else if (mode == ClickMode::range && selected && positionOf(*selected) >= 0 && positionOf(id) >= 0) {
        // Works in both directions: with the selection at 5 and a click at 2, notes 2 to 5 are
        // marked. The selection moves to the clicked note, so the next range starts from there.
        const qsizetype from = std::min(positionOf(*selected), positionOf(id));
        const qsizetype to = std::max(positionOf(*selected), positionOf(id));
        QSet<QUuid> range;
        for (qsizetype i = from; i <= to; ++i) range.insert(notes[i].id);
        m_window.setMarked(range);
        m_window.setSelection(id);
    } else {
        m_window.setMarked({});
        m_window.setSelection(id);
    }
    m_window.setListFocus(ListFocus::list);
    showCursor();
}

void NoteListModel::doubleClickNote(const QUuid &id)
{
    m_window.setSelection(id);
    m_window.setMarked({});
    m_window.focusEditor();
}

void NoteListModel::clickFolder(const QString &path, int clickCount)
{
    if (clickCount < 2) {
        toggleExpanded(path);
        setHighlightedFolder(path);
        m_window.setMarked({});
        m_window.setListFocus(ListFocus::list);
        return;
    }
    // Taking the path out of the set leaves the folder collapsed, even if a first click has just
    // expanded it, and the folder then opens as a place of its own.
    m_expanded.remove(path);
    m_highlightedFolder.reset();
    sendCommand(u"openFolder:"_s + path, m_window.events());
    refresh();
}

// ---- Keys ----

bool NoteListModel::handleKey(Key key, bool autoRepeat)
{
    // Returns true when the key was used. These keys do not need the cursor's row, so they are
    // dealt with before it is looked up.
    switch (key) {
    case Key::selectAll: {
        QSet<QUuid> all;
        const QList<Note> notes = m_window.visibleNotes();
        for (const Note &note : notes) all.insert(note.id);
        m_window.setMarked(all);
        if (!m_window.selection() && !notes.isEmpty()) m_window.setSelection(notes.first().id);
        reportKeys();
        return true;
    }
    case Key::escape:
        // With fewer than two marks there is no multiple selection to give up, and returning false
        // leaves the key to others.
        if (m_window.marked().size() < 2) return false;
        m_window.setMarked({});
        reportKeys();
        return true;
    case Key::enclosingFolder: goToEnclosingFolder(); return true;
    default: break;
    }

    int cursor = -1;
    if (m_highlightedFolder) cursor = rowOf(u"folder:"_s + *m_highlightedFolder);
    else if (const auto shown = shownNote()) cursor = rowOf(*shown);

    switch (key) {
    case Key::left:
        // Left steps outwards one level at a time: it collapses the highlighted folder, else goes
        // to the enclosing folder, and from the library's root or any other place moves on to the
        // sidebar.
        if (m_highlightedFolder && m_expanded.contains(*m_highlightedFolder)) toggleExpanded(*m_highlightedFolder);
        else if (m_window.sidebar().kind() == SidebarItem::Kind::folder && !m_window.sidebar().path().isEmpty())
            goToEnclosingFolder();
        else m_window.setListFocus(ListFocus::sidebar);
        return true;
    case Key::right:
        if (m_highlightedFolder) {
            // A copy, because clearing the highlight empties the optional before the command is
            // built from the path.
            const QString path = *m_highlightedFolder;
            if (m_expanded.contains(path)) {
                setHighlightedFolder(std::nullopt);
                sendCommand(u"openFolder:"_s + path, m_window.events());
            } else {
                toggleExpanded(path);
            }
            return true;
        }
        commitKeySelection();
        m_window.focusEditor();
        return true;
    case Key::enter:
        if (m_highlightedFolder) {
            const QString path = *m_highlightedFolder;
            setHighlightedFolder(std::nullopt);
            sendCommand(u"openFolder:"_s + path, m_window.events());
            return true;
        }
        // Without this the editor could still hold the previously selected note, and the question
        // whether it is locked would be asked of the wrong one.
        commitKeySelection();
        // The locked view's default button answers Return wherever the keyboard is.
        if (const auto shown = m_window.editorContent(); shown.kind == MainWindowModel::EditorContent::Kind::locked) {
            m_window.locks().unlock(shown.note);
            return true;
        }
        m_window.focusEditor();
        return true;
    case Key::up:
    case Key::down: {
        if (m_rows.isEmpty()) return true;
        const int last = int(m_rows.size()) - 1;
        int target;
        // With no cursor, down begins at the first row and up at the last. Otherwise the cursor
        // stops at the ends: with 5 rows and the cursor at 4, down gives 5, which is clamped to 4.
        if (cursor < 0) target = key == Key::down ? 0 : last;
        else target = std::clamp(cursor + (key == Key::down ? 1 : -1), 0, last);
        m_window.setMarked({});
        m_window.noteKeyStep(autoRepeat);
        const Row &row = m_rows[target];
        if (row.isFolder) {
            setHighlightedFolder(row.path);
        } else {
            m_highlightedFolder.reset();
            keyStep(row.note().id);
        }
        return true;
    }
    default: return false;
    }
}

// A lone step selects its note at once. A step that follows the last one within repeatGapMs only
// moves the cursor, and its note is selected once commitDelayMs passes without another step. Of
// three quick steps the first note is selected immediately, the second is skipped over and the
// third is selected after the pause.
void NoteListModel::keyStep(const QUuid &id)
{
    const qint64 now = m_window.clock().now();
    // The time of the last step means nothing before the first one, which m_stepped rules out.
    const bool fast = m_stepped && now - m_lastStep < repeatGapMs;
    m_lastStep = now;
    m_stepped = true;
    cancelCommit();
    if (fast) {
        m_keySelection = id;
        m_commitWork = m_window.clock().schedule(commitDelayMs, [this] {
            // The work is already running, so its number is cleared to keep cancelCommit() from
            // cancelling it.
            m_commitWork = 0;
            commitKeySelection();
        });
    } else {
        m_keySelection.reset();
        m_window.setSelection(id);
    }
    showCursor();
}

void NoteListModel::commitKeySelection()
{
    cancelCommit();
    if (!m_keySelection) return;
    const QUuid id = *m_keySelection;
    // Reset before the selection is set, so that shownNote() already follows the window for anyone
    // reacting to the change, and a nested call finds nothing left to commit.
    m_keySelection.reset();
    m_window.setSelection(id);
    reportKeys();
}

bool NoteListModel::deleteSelection(bool autoRepeat)
{
    if (m_highlightedFolder) return false;
    QList<QUuid> ids;
    // A single mark counts as none: the selected note is the one deleted. A highlighted folder is
    // never deleted from here.
    if (m_window.marked().size() < 2) {
        if (const auto selected = m_window.selection()) ids.append(*selected);
    } else {
        ids = m_window.marked().values();
    }
    NoteStore &store = m_window.store();
    QList<QUuid> forGood;
    QList<QUuid> toTrash;
    for (const QUuid &id : std::as_const(ids)) {
        const auto note = store.note(id);
        if (note && note->trashed) forGood.append(id);
        else toTrash.append(id);
    }
    // Asked before anything is moved, so declining leaves the whole selection as it was, including
    // notes that would only have gone to the trash.
    if (!forGood.isEmpty()) {
        // A held key never asks, and never deletes for good.
        if (autoRepeat || !deleteForGood(forGood)) return true;
    }
    for (const QUuid &id : std::as_const(toTrash)) store.trash(id);
    m_window.setMarked({});
    return true;
}

QString NoteListModel::deleteQuestion(int count) { return u"Permanently delete "_s + plural(count, u"note"_s) + u'?'; }

bool NoteListModel::deleteForGood(const QList<QUuid> &ids, const QString &button)
{
    // Deleting for good cannot be undone: ask once, and only one question at a time.
    if (ids.isEmpty() || m_asking) return false;
    // The question may let further events through while it waits for an answer. The flag makes a
    // second request during that time return false instead of asking again.
    m_asking = true;
    // With no confirm callback set the answer counts as no, and nothing is deleted.
    const bool agreed = m_confirm && m_confirm(int(ids.size()), button);
    m_asking = false;
    if (!agreed) return false;
    for (const QUuid &id : ids) m_window.store().deletePermanently(id);
    return true;
}

// ---- Header ----

QString NoteListModel::libraryName() const
{
    return m_window.store().library().name();
}

QString NoteListModel::title() const
{
    const SidebarItem &place = m_window.sidebar();
    switch (place.kind()) {
    case SidebarItem::Kind::folder: return place.path().isEmpty() ? libraryName() : lastComponent(place.path());
    case SidebarItem::Kind::tag: return u"#"_s + place.path();
    default: return place.title();
    }
}

QString NoteListModel::countsLine() const
{
    QString line = plural(m_window.visibleNotes().size(), u"note"_s);
    if (const auto folder = currentFolderPath()) {
        const qsizetype folders = m_window.store().subfolders(*folder).size();
        if (folders > 0) line += u" · "_s + plural(folders, u"folder"_s);
    }
    return line;
}

// Lists the nearest folder first and the library last. For "Work/Plans/Drafts" that is Plans, then
// Work, then the library's name with an empty path. Top-level folders give just the library, and
// an empty list means that the place is not a sub-folder.
QList<std::pair<QString, QString>> NoteListModel::enclosingFolders() const
{
    QList<std::pair<QString, QString>> folders;
    const SidebarItem &place = m_window.sidebar();
    if (place.kind() != SidebarItem::Kind::folder || place.path().isEmpty()) return folders;
    for (QString path = parentOf(place.path()); !path.isEmpty(); path = parentOf(path))
        folders.append({lastComponent(path), path});
    folders.append({libraryName(), QString()});
    return folders;
}

// Unlike currentFolderPath() this ignores the search, so a folder can be renamed while searching
// in it. The library's root has no value here.
std::optional<QString> NoteListModel::renamableFolderPath() const
{
    const SidebarItem &place = m_window.sidebar();
    if (!hasFolders() || place.kind() != SidebarItem::Kind::folder || place.path().isEmpty()) return std::nullopt;
    return place.path();
}

void NoteListModel::goToEnclosingFolder()
{
    const SidebarItem &place = m_window.sidebar();
    if (place.kind() != SidebarItem::Kind::folder || place.path().isEmpty()) return;
    // A copy, since `place` refers to the window's own item, which the command may change.
    const QString left = place.path();
    sendCommand(u"openFolder:"_s + parentOf(left), m_window.events());
    // Keeps the folder just left under the cursor in its parent's listing.
    refresh();
    // Comes after the command, because a change of place clears the highlight, and after
    // refresh(), because the cursor can only go to a folder that has a row.
    setHighlightedFolder(left);
}

void NoteListModel::startRename()
{
    const auto path = renamableFolderPath();
    if (!path) return;
    m_renaming = lastComponent(*path);
    Q_EMIT renamingChanged();
}

void NoteListModel::setRenamingTitle(const QString &text)
{
    // Emits no signal, as the text comes from the field that would be updated. Once the rename has
    // ended, further text is ignored.
    if (m_renaming) m_renaming = text;
}

void NoteListModel::cancelRename()
{
    if (!m_renaming) return;
    m_renaming.reset();
    Q_EMIT renamingChanged();
}

void NoteListModel::commitRename()
{
    if (!m_renaming) return;
    const QString name = *m_renaming;
    // Ended before the signal goes out: the header then hides its field, and the loss of focus
    // calls this method again. That call must find nothing to commit, or the command would be sent
    // twice.
    m_renaming.reset();
    Q_EMIT renamingChanged();
    if (const auto path = renamableFolderPath())
        sendCommand(u"renameFolderTo:"_s + *path + u'\n' + name, m_window.events());
}

QList<QUuid> NoteListModel::trashContents() const
{
    QList<QUuid> ids;
    for (const Note &note : m_window.store().filtered(SidebarItem::trash(), {}, m_window.sortOrder(), std::nullopt))
        ids.append(note.id);
    return ids;
}

void NoteListModel::emptyTrash()
{
    // With nothing in the trash no question is asked.
    deleteForGood(trashContents(), u"Empty Trash"_s);
}

// ---- Drag and drop ----

QString NoteListModel::dragText(int index) const
{
    return index >= 0 && index < m_rows.size() ? m_rows[index].id() : QString();
}

void NoteListModel::setDropTarget(bool targeted, const QString &path)
{
    const auto before = m_dropTarget;
    if (targeted) m_dropTarget = path;
    else if (m_dropTarget == path) m_dropTarget.reset();
    if (before != m_dropTarget) reportKeys();
}

bool NoteListModel::moveNotes(const QList<QUuid> &ids, const QString &folder)
{
    NoteStore &store = m_window.store();
    bool moved = false;
    for (const QUuid &id : ids) {
        const auto before = store.note(id);
        // Notes that have no file are passed over.
        if (!before || !before->filePath()) continue;
        store.moveNote(id, folder);
        const auto after = store.note(id);
        // Success is judged by the file path before and after, so a note already in the folder
        // does not count as moved. One that the store no longer finds under its id does.
        moved = moved || !after || after->filePath() != before->filePath();
    }
    return moved;
}

bool NoteListModel::dropOnFolder(const QStringList &items, const QString &path)
{
    NoteStore &store = m_window.store();
    bool accepted = false;
    for (const QString &item : items) {
        if (item.startsWith(u"folder:"_s)) {
            // "Work" dropped on "Work/Plans" is refused because the target starts with "Work/";
            // the slash keeps "Workshop" from being taken for a sub-folder. "Work/Plans" dropped
            // on "Work" is passed over, since it is there already.
            const QString folder = item.sliced(7);
            // A folder never goes into itself or one of its own sub-folders.
            if (folder == path || path.startsWith(folder + u'/') || parentOf(folder) == path) continue;
            if (store.moveFolder(folder, path)) accepted = true;
            continue;
        }
        const QUuid id = QUuid::fromString(item.trimmed());
        if (id.isNull()) continue;
        QList<QUuid> ids{id};
        // Dragging one of the marked notes takes all of them along.
        if (m_window.marked().contains(id)) ids = m_window.marked().values();
        if (moveNotes(ids, path)) accepted = true;
    }
    setDropTarget(false, path);
    return accepted;
}

void NoteListModel::revealInTree(const QStringList &folders, const QUuid &note)
{
    // A highlighted folder would keep the revealed note from being shown as highlighted.
    m_highlightedFolder.reset();
    for (const QString &folder : folders) m_expanded.insert(folder);
    refresh();
    // Queued, so that the views can first deal with the rows that refresh() has just added. The
    // row is looked up only then, as it may have shifted meanwhile.
    QMetaObject::invokeMethod(
        this,
        [this, note] {
            const int row = rowOf(note);
            if (row >= 0) Q_EMIT centreRow(row);
        },
        Qt::QueuedConnection);
}

// ---- Qt model ----

int NoteListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant NoteListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole:
        if (row.isFolder) return lastComponent(row.path);
        return row.note().title().isEmpty() ? u"Untitled"_s : row.note().title();
    case Qt::ToolTipRole:
        // The count comes from the key, which saves asking the store again. value() gives an empty
        // key if there is none for the row.
        if (row.isFolder) return plural(m_keys.value(index.row()).count, u"item"_s);
        return {};
    case IdRole:
        // The type of the answer tells the two kinds apart: a string for a folder, a QUuid for a
        // note.
        if (row.isFolder) return row.id();
        return row.note().id;
    default: return {};
    }
}

} // namespace wenk
