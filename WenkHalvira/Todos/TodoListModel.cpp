#include "Todos/TodoListModel.h"

#include "Events/ListDiff.h"
#include "Keys/KeyChord.h"
#include "Kitchen/KitchenNotes.h"
#include "Model/SchedulePhrase.h"
#include "Model/TextLines.h"
#include "Platform/Blanks.h"
#include "Platform/Platform.h"
#include "Model/ReminderPresets.h"
#include "Store/NoteStore.h"
#include "Platform/WindowClock.h"

#include <QLocale>

#include <algorithm>
#include <unordered_map>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

QString lastComponent(const QString &path)
{
    // A path without a slash comes back whole; "Work/Home" gives "Home".
    return path.section(u'/', -1);
}

QString kindName(TodoListModel::PickKind kind)
{
    switch (kind) {
    case TodoListModel::PickKind::when: return u"when"_s;
    case TodoListModel::PickKind::remind: return u"remind"_s;
    case TodoListModel::PickKind::due: return u"due"_s;
    case TodoListModel::PickKind::repeat: return u"repeat"_s;
    }
    return {};
}

// A line number's digits, written into `buffer`: ids are made for every row
// of every rebuild, and this spares each a string of its own.
QStringView decimal(int value, char16_t (&buffer)[12])
{
    // The digits are written from the end of the buffer backwards, and the do loop gives zero its
    // one digit. Negating as unsigned also holds for the smallest int, whose positive value does
    // not fit an int. Ten digits and a sign need 11 places of the 12. The view points into the
    // caller's buffer and is good only as long as that is.
    const bool negative = value < 0;
    quint32 rest = negative ? 0u - quint32(value) : quint32(value);
    qsizetype at = 12;
    do {
        buffer[--at] = char16_t(u'0' + rest % 10);
        rest /= 10;
    } while (rest);
    if (negative) buffer[--at] = u'-';
    return QStringView(buffer + at, 12 - at);
}

bool commandKeys(Qt::KeyboardModifiers modifiers)
{
    // Shift is left out on purpose of the test: Shift with Tab must still count as a plain key for
    // handleKey.
    return modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

} // namespace

const TodoItem &TodoRow::item() const
{
    // Header rows have no to-do, so they share one empty item and callers always get a valid
    // reference. For a to-do row the reference lives as long as the collection that the row's
    // groups pointer holds.
    static const TodoItem none;
    return groups && index >= 0 ? groups->items[index] : none;
}

bool operator==(const TodoRow &a, const TodoRow &b)
{
    // `header` is a position, kept up to date by the model, not drawn.
    if (a.kind != b.kind || a.id != b.id || a.title != b.title || a.symbol != b.symbol || a.count != b.count
        || a.noteLabel != b.noteLabel || a.noteSymbol != b.noteSymbol || a.note != b.note)
        return false;
    if (a.kind != TodoRow::Kind::task) return true;
    // The same text of the same note holds the same to-do on that line (dates
    // are not compared: comparing local times costs time zone lookups).
    const TodoItem &x = a.item(), &y = b.item();
    // The drawn tick is compared apart from isDone, since a tick that is still waiting changes the
    // row while the text of the note stays the same.
    return a.ticked == b.ticked && a.showNote == b.showNote && a.level == b.level && x.note.id == y.note.id
           && x.note.contentStamp() == y.note.contentStamp() && x.task.line == y.task.line && x.isDone == y.isDone
           && x.progress == y.progress;
}

QString TodoListModel::Picking::id() const
{
    // The kind is part of the id, so two pickers for the same to-do, say one for the reminder and
    // one for the deadline, are told apart.
    return item.id() + kindName(kind);
}

// The tick timer is built from the clock pointer, so m_clock has to be declared before m_ticks in
// the class: members are initialised in the order of declaration, not of this list.
TodoListModel::TodoListModel(const Services &services, QObject *parent)
    : DiffedListModel(parent), m_services(services),
      m_clock(services.clock ? services.clock : &WindowClock::system()), m_ticks(*m_clock, tickDelayMs),
      m_groups(std::make_shared<TodoGroups>())
{
    Q_ASSERT(m_services.store);
    // The shared titles follow the notes half a second after they last changed.
    connect(m_services.store, &NoteStore::notesChanged, this, &TodoListModel::scheduleSharedNames);
    // A change of one note may be announced more than once (its text, then
    // its date): the rows are built once, on the next turn, or sooner when
    // an action needs them.
    connect(m_services.store, &NoteStore::notesChanged, this, &TodoListModel::refreshSoon);
    // Has to come before the first refresh, because noteLabel looks the titles up while the rows
    // are built.
    m_sharedNames = sharedTitles(store().notes());
    refresh();
}

TodoListModel::~TodoListModel()
{
    // The scheduled job captures this, so it must not run once the model is gone.
    m_clock->cancel(m_sharedNamesWork);
}

int TodoListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: only the invisible root has rows, and nesting is a level stored in each
    // row.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TodoListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const TodoRow &row = m_rows[index.row()];
    switch (role) {
    case RowRole: return QVariant::fromValue(row);
    case Qt::DisplayRole: return row.isTask() ? row.item().task.text : row.title;
    case Qt::ToolTipRole: return row.kind == TodoRow::Kind::noteHeader ? QVariant(u"Open note"_s) : QVariant();
    default: return {};
    }
}

Qt::ItemFlags TodoListModel::flags(const QModelIndex &index) const
{
    // The invalid index stands for the list itself, outside the rows. Among the rows, only to-dos
    // can be dragged or dropped on; headers are merely enabled.
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const TodoRow &row = m_rows[index.row()];
    if (!row.isTask()) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
}

QDateTime TodoListModel::now() const
{
    return m_services.now ? m_services.now() : QDateTime::currentDateTime();
}

Calendar TodoListModel::calendar() const
{
    return m_services.calendar ? m_services.calendar() : Calendar::current();
}

// ---- Inputs ----

void TodoListModel::setNotes(const QList<Note> &notes)
{
    m_notes = notes;
    rebuild();
}

void TodoListModel::refreshSoon()
{
    // One queued call is enough for any number of announcements before it runs. If an action has
    // settled the model in the meantime, the queued call finds the flag cleared and does nothing.
    if (m_refreshPending) return;
    m_refreshPending = true;
    QMetaObject::invokeMethod(this, &TodoListModel::settle, Qt::QueuedConnection);
}

void TodoListModel::settle()
{
    if (m_refreshPending) refresh();
}

void TodoListModel::refresh()
{
    // Cleared before the rows are built, so that a change announced during the build queues
    // another refresh instead of being swallowed.
    m_refreshPending = false;
    // A supplied list of notes is taken as it is; the filter for active notes with at least one
    // to-do applies only to the store's own notes.
    if (m_services.notes) {
        setNotes(m_services.notes());
        return;
    }
    QList<Note> notes = store().notes();
    notes.removeIf([](const Note &note) { return !note.isActive() || note.todoTotal() == 0; });
    setNotes(notes);
}

void TodoListModel::setScope(const std::optional<QString> &scope)
{
    // No rebuild is needed: the scope does not decide which rows are shown, only the title texts
    // and the note that a quick entry falls back to.
    if (m_scope == scope) return;
    m_scope = scope;
    Q_EMIT countsChanged();
}

void TodoListModel::setCountsOpacity(double opacity)
{
    // Clamped before the comparison, so that overshooting values such as 1.2 after 1.0 count as no
    // change and send no signal.
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (m_countsOpacity == opacity) return;
    m_countsOpacity = opacity;
    const bool shown = opacity > 0;
    if (shown != m_countsShown) {
        m_countsShown = shown;
        rebuild(); // note labels change their form, once per reveal, not per frame
    }
    Q_EMIT countsChanged();
}

// ---- Rows ----

void TodoListModel::rebuild()
{
    applyRows(buildRows());
    Q_EMIT rebuilt();
}

QList<TodoRow> TodoListModel::buildRows()
{
    // Taken once and handed to every grouping call below, so that all groups are divided at the
    // same moment even if midnight passes during the build.
    const QDateTime at = now();
    const Calendar cal = calendar();
    // A new collection is made rather than the old one changed: the rows on screen still hold the
    // previous one, and the comparison in applyRows reads their to-dos from it.
    m_groups = std::make_shared<const TodoGroups>(TodoItem::collect(m_notes));
    const TodoGroups &groups = *m_groups;
    const TodoGroups::Placement completed = groups.completedAt();
    m_completedCount = completed.size();
    // Rows with their own to-do open (ticked rows under open parents do not count).
    const auto openCount = [&](const TodoGroups::Placement &placement) {
        return qsizetype(std::count_if(placement.begin(), placement.end(),
                                       [&](const TodoGroups::Placed &p) { return !groups.items[p.index].task.done; }));
    };
    // The open rows, counted without copying them: not done, and their own box open.
    bool anyOpen = false;
    m_openCount = 0;
    for (const TodoItem &item : groups.items) {
        // A to-do can have its own box ticked and still not be done as a whole. Such a row keeps
        // the list from counting as empty but is left out of the open count.
        if (item.isDone) continue;
        anyOpen = true;
        if (!item.task.done) ++m_openCount;
    }
    m_visible.clear();

    // A note's key, label and symbol, each made once per note (the map's
    // entries stay put while it grows).
    struct NoteFacts {
        QString key;
        std::optional<std::pair<QString, QString>> label;
    };
    const auto hashOf = [](const QUuid &id) { return qHash(id); };
    std::unordered_map<QUuid, NoteFacts, decltype(hashOf)> facts(m_notes.size(), hashOf);
    const auto factsOf = [&](const QUuid &id) -> NoteFacts & {
        NoteFacts &found = facts[id];
        // The lookup above creates a missing entry, and an empty key marks it as new. The label is
        // left for labelOf, since rows in the By Note section and nested rows do not ask for one.
        if (found.key.isEmpty()) found.key = TodoItem::noteKey(id);
        return found;
    };
    const QString libraryName = store().library().name();
    const auto labelOf = [&](const Note &note) -> const std::pair<QString, QString> & {
        NoteFacts &found = factsOf(note.id);
        if (!found.label) found.label.emplace(noteLabel(note, libraryName), kitchenSymbol(note));
        return *found.label;
    };

    QList<TodoRow> rows;
    // Each to-do is drawn about once, under at most a header per note.
    rows.reserve(groups.items.size() + m_notes.size() + 64);
    // With nothing open but something completed the build goes on, so that the Completed header
    // can still be shown.
    if (!anyOpen && completed.isEmpty()) {
        TodoRow empty;
        empty.kind = TodoRow::Kind::empty;
        empty.id = u"empty"_s;
        rows.append(empty);
        return rows;
    }

    // Position of the section header that following rows belong to, or -1 for none. The lambdas
    // below read and set it, so a header has to be added before its rows.
    int header = -1;
    const auto addHeader = [&](const QString &key, const QString &title, const QString &symbol, qsizetype count) {
        TodoRow row;
        row.kind = TodoRow::Kind::header;
        row.id = u"header:"_s + key;
        row.title = title;
        row.symbol = symbol;
        row.count = count;
        header = int(rows.size());
        row.header = header;
        rows.append(std::move(row));
    };
    const auto addSub = [&](const QString &id, const QString &title, const QString &icon) {
        TodoRow row;
        row.kind = TodoRow::Kind::subHeader;
        row.id = id;
        row.title = title;
        row.symbol = icon;
        row.header = header;
        rows.append(row);
    };
    const NoteFacts *last = nullptr;
    QUuid lastNoteID;
    // The section key goes in front of the row id but not into itemID. A to-do shown in two
    // sections thus has two distinct row ids for the diff, and one itemID through which rowsOfItem
    // finds both.
    const auto addTasks = [&](const QString &key, const TodoGroups::Placement &placement, bool showNote) {
        for (const auto &[index, level] : placement) {
            const TodoItem &item = groups.items[index];
            TodoRow row;
            row.kind = TodoRow::Kind::task;
            // Rows of one note often follow each other.
            if (!last || item.note.id != lastNoteID) {
                last = &factsOf(item.note.id);
                lastNoteID = item.note.id;
            }
            char16_t digits[12];
            const QString id = last->key + u'#' + decimal(item.task.line, digits);
            row.itemID = id;
            row.id = key + u'/' + id;
            // A waiting tick flips what is drawn: an open to-do with a tick pending gives false !=
            // true and shows as ticked before the store has changed. Once it is stored and no
            // longer pending, true != false gives the same picture.
            row.ticked = item.task.done != m_ticks.isPending(id);
            row.showNote = showNote;
            row.header = header;
            // A nested row goes without the note's name, which is given at level 0.
            if (showNote && level == 0) std::tie(row.noteLabel, row.noteSymbol) = labelOf(item.note);
            row.groups = m_groups;
            row.index = index;
            row.level = level;
            rows.append(std::move(row));
        }
    };

    const TodoGroups::Placement today = groups.todayAt(at, cal);
    const TodoGroups::Placement evening = groups.eveningAt(at, cal);
    // Evening to-dos belong under the Today header, which therefore appears even when the evening
    // is all there is, and counts both groups.
    if (!today.isEmpty() || !evening.isEmpty()) {
        addHeader(u"today"_s, u"Today"_s, {}, openCount(today) + openCount(evening));
        addTasks(u"today"_s, today, true);
        if (!evening.isEmpty()) {
            addSub(u"sub:evening"_s, u"This Evening"_s, u"moon"_s);
            addTasks(u"evening"_s, evening, true);
        }
    }

    const auto upcoming = groups.upcomingAt(at, cal);
    if (!upcoming.isEmpty()) {
        qsizetype count = 0;
        for (const auto &[day, items] : upcoming) count += openCount(items);
        addHeader(u"upcoming"_s, u"Upcoming"_s, u"calendar.badge.clock"_s, count);
        for (const auto &[day, items] : upcoming) {
            // The key is built from the ISO date and not from the title, so the row ids stay the
            // same when "Tomorrow" or the language changes the wording.
            const QString key = u"day:"_s + cal.day(day).toString(Qt::ISODate);
            addSub(u"sub:"_s + key, dayTitle(day), {});
            addTasks(key, items, true);
        }
    }

    const auto byNote = groups.byNoteAt(at, cal);
    if (!byNote.isEmpty()) {
        qsizetype count = 0;
        for (const auto &[note, items] : byNote) count += openCount(items);
        addHeader(u"notes"_s, u"By Note"_s, u"doc.text"_s, count);
        for (const auto &[note, items] : byNote) {
            TodoRow row;
            row.kind = TodoRow::Kind::noteHeader;
            row.id = u"sub:note:"_s + factsOf(note.id).key;
            std::tie(row.title, row.symbol) = labelOf(note);
            row.note = note.id;
            row.header = header;
            rows.append(row);
            // The header just added names the note, so the rows do not repeat it.
            addTasks(u"note"_s, items, false);
        }
    }

    const TodoGroups::Placement someday = groups.somedayAt(at, cal);
    if (!someday.isEmpty()) {
        addHeader(u"someday"_s, u"Someday"_s, u"hourglass"_s, openCount(someday));
        addTasks(u"someday"_s, someday, true);
    }

    if (!completed.isEmpty()) {
        TodoRow row;
        row.kind = TodoRow::Kind::completedHeader;
        row.id = u"header:completed"_s;
        row.title = u"Completed"_s;
        row.symbol = m_showLogbook ? u"chevron.down"_s : u"chevron.right"_s;
        // The count covers all completed to-dos, although at most completedDrawn of them become
        // rows when the logbook is unfolded.
        row.count = completed.size();
        rows.append(row);
        header = -1; // the Completed header is not pinned
        // Only the first rows are drawn, and the keys move only through drawn rows.
        if (m_showLogbook) addTasks(u"done"_s, completed.first(std::min(completed.size(), completedDrawn)), true);
    }
    return rows;
}

void TodoListModel::applyRows(QList<TodoRow> rows)
{
    // Rows kept by the diff as drawn alike take the new positions and to-dos,
    // so that no row holds on to the to-dos collected before.
    QList<std::pair<int, qsizetype>> places;
    places.reserve(rows.size());
    // Saved now because the rows are moved into the diff next. The loop after it pairs places with
    // m_rows by position, which relies on the diff leaving m_rows with the same length and order
    // as the new rows.
    for (const TodoRow &row : std::as_const(rows)) places.append({row.header, row.index});
    applyRowDiff(m_rows, std::move(rows), [](const TodoRow &row) -> const QString & { return row.id; },
                 [this] { m_rowsOfItem.clear(); });
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        TodoRow &row = m_rows[i];
        std::tie(row.header, row.index) = places[i];
        if (row.isTask()) row.groups = m_groups;
    }
    // The positions have changed, so both caches, the rows by to-do and the visible to-dos, are
    // dropped here and made again when asked for.
    m_rowsOfItem.clear();
    m_visibleKnown = false;
}

const QList<int> &TodoListModel::rowsOfItem(const QString &itemID) const
{
    // Made when first asked after the rows changed.
    if (m_rowsOfItem.isEmpty()) {
        // An empty map is the sign that it has not been made, so a list without to-do rows is
        // scanned again at each call, with the same empty result.
        m_rowsOfItem.reserve(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i)
            if (m_rows[i].isTask()) m_rowsOfItem[m_rows[i].itemID].append(int(i));
    }
    static const QList<int> none;
    const auto found = m_rowsOfItem.constFind(itemID);
    return found == m_rowsOfItem.cend() ? none : *found;
}

int TodoListModel::rowOfItem(const QString &itemID) const
{
    const QList<int> &found = rowsOfItem(itemID);
    return found.isEmpty() ? -1 : found.first();
}

void TodoListModel::refreshItemRows(const QString &itemID)
{
    for (const int i : rowsOfItem(itemID)) {
        TodoRow &row = m_rows[i];
        // Only the tick is worked out again, from the collection at hand. The signal goes out even
        // if it did not change, because setSelected uses this method to have the highlight
        // redrawn.
        row.ticked = row.item().task.done != m_ticks.isPending(itemID);
        Q_EMIT dataChanged(index(i), index(i));
    }
}

// Reads the id as a note id, a "#" and a line number, and gives null when it is malformed or no
// such to-do is found. Settling first may rebuild everything, so a pointer obtained from an
// earlier call must not be used after this one. The note key has to stay in a form that QUuid can
// parse.
const TodoItem *TodoListModel::item(const QString &itemID)
{
    settle();
    const qsizetype hash = itemID.lastIndexOf(u'#');
    if (hash < 0) return nullptr;
    const QUuid note(QStringView(itemID).left(hash));
    bool ok = false;
    const int line = itemID.mid(hash + 1).toInt(&ok);
    return ok ? m_groups->row(note, line) : nullptr;
}

const QList<TodoItem> &TodoListModel::visibleItems() const
{
    // The drawn to-dos are the to-do rows, in order.
    if (!m_visibleKnown) {
        m_visible.clear();
        for (const TodoRow &row : m_rows)
            if (row.isTask()) {
                m_visible.append(row.item());
                // The depth belongs to the place in a section, not to the to-do alone, so the copy
                // takes the level of the row it is drawn in.
                m_visible.last().level = row.level;
            }
        m_visibleKnown = true;
    }
    return m_visible;
}

const TodoItem *TodoListModel::visibleItem(const QString &itemID)
{
    // Unlike item(), this looks only among drawn rows and does not settle first; handleKey does so
    // before calling it. A completed to-do in a folded logbook gives null.
    const int row = rowOfItem(itemID);
    return row >= 0 ? &m_rows[row].item() : nullptr;
}

// ---- Pieces of text ----

QString TodoListModel::dayWords(const QDateTime &date) const
{
    const Calendar cal = calendar();
    // One day either way gets a word; from two days on, the date is written as month and day in
    // the user's locale.
    const qint64 days = cal.daysBetween(now(), date);
    if (days == 0) return u"Today"_s;
    if (days == 1) return u"Tomorrow"_s;
    if (days == -1) return u"Yesterday"_s;
    return QLocale().toString(cal.day(date), u"MMM d"_s);
}

QString TodoListModel::dayTitle(const QDateTime &day) const
{
    const Calendar cal = calendar();
    if (cal.daysBetween(now(), day) == 1) return u"Tomorrow"_s;
    return QLocale().toString(cal.day(day), u"dddd, MMM d"_s);
}

QString TodoListModel::noteLabel(const Note &note) const
{
    return noteLabel(note, store().library().name());
}

QString TodoListModel::noteLabel(const Note &note, const QString &libraryName) const
{
    // For a note "Plan" in "Work/Home" this gives "Plan · Work › Home" while the counts are shown,
    // "Plan · Home" when another note shares the title, and plain "Plan" otherwise. A note outside
    // any folder uses the library's name as its place.
    if (m_countsShown) {
        const QString location = note.folderPath.isEmpty() ? libraryName : QString(note.folderPath).replace(u'/', u" › "_s);
        return note.title() + u" · "_s + location;
    }
    if (m_sharedNames.contains(note.title()))
        return note.title() + u" · "_s + (note.folderPath.isEmpty() ? libraryName : lastComponent(note.folderPath));
    return note.title();
}

QSet<QString> TodoListModel::sharedTitles(const QList<Note> &notes)
{
    QSet<QString> seen, shared;
    for (const Note &note : notes) {
        // Trashed notes do not count, so a title whose only double is in the trash stays without a
        // folder.
        if (note.trashed) continue;
        if (seen.contains(note.title())) shared.insert(note.title());
        else seen.insert(note.title());
    }
    return shared;
}

void TodoListModel::scheduleSharedNames()
{
    // Each change cancels the waiting job and starts the delay again, so during steady typing the
    // titles are compared only after a pause. The job rebuilds the rows only if the set of shared
    // titles differs.
    m_clock->cancel(m_sharedNamesWork);
    m_sharedNamesWork = m_clock->schedule(sharedNamesDelayMs, [this] {
        m_sharedNamesWork = 0;
        QSet<QString> shared = sharedTitles(store().notes());
        if (shared == m_sharedNames) return;
        m_sharedNames = std::move(shared);
        rebuild();
    });
}

QString TodoListModel::titleLine() const
{
    if (m_countsShown && m_scope) {
        // Gives the folders above the scope: "Work/Home/Garden" becomes "Work › Home", while
        // scopeName gives "Garden". A scope at the top level has no slash and falls through to the
        // general title.
        const qsizetype slash = m_scope->lastIndexOf(u'/');
        if (slash > 0) return m_scope->left(slash).replace(u'/', u" › "_s);
    }
    return u"To-dos"_s;
}

QString TodoListModel::scopeName() const
{
    return m_scope ? lastComponent(*m_scope) : u"Everywhere"_s;
}

// ---- Selection ----

void TodoListModel::setSelected(const std::optional<QString> &itemID)
{
    if (m_selected == itemID) return;
    const auto old = m_selected;
    // Changed before the rows are announced, so that a view repainting on the signal already reads
    // the new selection. Both the row that loses it and the row that gains it are announced.
    m_selected = itemID;
    if (old) refreshItemRows(*old);
    if (itemID) refreshItemRows(*itemID);
    Q_EMIT selectedChanged();
}

void TodoListModel::select(const QString &itemID)
{
    // The selection is set even if the to-do is not found; the onSelect callback runs only for one
    // that exists. Code that merely follows a moved to-do calls setSelected and leaves the
    // callback out.
    setSelected(itemID);
    if (const TodoItem *row = item(itemID); row && m_services.onSelect) m_services.onSelect(row->note, row->task.line);
}

bool TodoListModel::listHasFocus() const
{
    return m_services.listFocus && m_services.listFocus() == ListFocus::list;
}

void TodoListModel::focusList()
{
    if (m_services.setListFocus) m_services.setListFocus(ListFocus::list);
}

void TodoListModel::setShowLogbook(bool shown)
{
    if (m_showLogbook == shown) return;
    m_showLogbook = shown;
    rebuild();
}

void TodoListModel::open(const QString &itemID)
{
    if (const TodoItem *row = item(itemID); row && m_services.onOpen) m_services.onOpen(row->note.id, row->task.line);
}

void TodoListModel::openNote(const QUuid &id)
{
    if (m_services.onOpen) m_services.onOpen(id, 0);
}

// ---- Lines ----

TodoLine TodoListModel::lineOf(const TodoItem &item) const
{
    return TodoLine::at(store(), item.note.id, item.task.line);
}

// ---- Ticks ----

void TodoListModel::tick(const QString &itemID)
{
    const TodoItem *row = item(itemID);
    if (!row) return;
    // Unticking is written at once. Ticking an open to-do only starts the delay: the row is drawn
    // ticked straight away, and the store is changed by completePending.
    if (row->task.done) {
        store().toggleTask(row->note.id, row->task.line, now());
        return;
    }
    // Taken now and captured by value, because the row pointer may not survive until the delay
    // ends and the line may have moved by then.
    const TodoLine line = lineOf(*row);
    m_ticks.start(itemID, [this, itemID, line] { completePending(itemID, line); });
    refreshItemRows(itemID);
}

void TodoListModel::completePending(const QString &itemID, const TodoLine &line)
{
    // Compared afterwards to learn whether the store changed at all. If the line can no longer be
    // resolved, nothing is written and no rebuild follows, so the row has to be refreshed by hand.
    const int version = store().notesVersion();
    if (const auto at = line.resolve(store())) store().toggleTask(line.note, *at, now());
    // The rebuild after the tick drew the rows afresh; without one the row
    // is no longer drawn ticked by the list.
    if (store().notesVersion() == version) refreshItemRows(itemID);
}

// ---- Menu and sheets ----

void TodoListModel::setMarkers(const TodoLine &line, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                               const TaskMarkers::Stamp &due, const TaskMarkers::Repeat &repeat)
{
    // Callers pass keep for each marker they do not mean to touch. If the line cannot be found any
    // more, nothing is written.
    if (const auto at = line.resolve(store())) store().setTaskMarkers(line.note, *at, when, remind, due, repeat, now());
}

QList<TodoListModel::MenuEntry> TodoListModel::rowMenu(const QString &itemID)
{
    const TodoItem *found = item(itemID);
    if (!found) return {};
    // Copied so that the rest of the method does not depend on the collection the pointer leads
    // into.
    const TodoItem row = *found;
    const NoteTask &task = row.task;
    const TodoLine line = lineOf(row);
    const QDateTime at = now();
    const Calendar cal = calendar();
    using When = TaskMarkers::When;
    using Stamp = TaskMarkers::Stamp;
    using Repeat = TaskMarkers::Repeat;
    // These actions hold the line as it was when the menu was built and resolve it when chosen.
    // The picker, tick, shift and open actions hold the id instead and look the to-do up again.
    const auto markers = [this, line](When when, Stamp remind, Stamp due, Repeat repeat) {
        return [=, this] { setMarkers(line, when, remind, due, repeat); };
    };
    const auto picker = [this, itemID](PickKind kind) { return [=, this] { openPicker(itemID, kind); }; };
    const MenuEntry separator;

    // The choices leave the other markers as they are, except Someday, which also removes the
    // reminder. The dates are fixed when the menu is built; atHour takes the hour and then the
    // days ahead, so 0, 1 is the start of tomorrow.
    QList<MenuEntry> when{
        {u"Today"_s, false, markers(When::today(), Stamp::keep(), Stamp::keep(), Repeat::keep()), {}},
        {u"This Evening"_s, false, markers(When::evening(), Stamp::keep(), Stamp::keep(), Repeat::keep()), {}},
        {u"Tomorrow"_s, false,
         markers(When::date(ReminderPresets::atHour(0, 1, at, cal)), Stamp::keep(), Stamp::keep(), Repeat::keep()), {}},
        {u"Next Week"_s, false,
         markers(When::date(ReminderPresets::nextWeek(at, cal)), Stamp::keep(), Stamp::keep(), Repeat::keep()), {}},
        {u"Someday"_s, false, markers(When::someday(), Stamp::none(), Stamp::keep(), Repeat::keep()), {}},
        {u"Pick a Date…"_s, false, picker(PickKind::when), {}},
        separator,
        {u"Anytime (Clear)"_s, false, markers(When::none(), Stamp::keep(), Stamp::keep(), Repeat::keep()), {}},
    };

    // A submenu of dates for the reminder or the deadline: the dates, the
    // picker, and the removal when there is something to remove.
    using Dates = QList<std::pair<QString, QDateTime>>;
    // The edit argument turns a stamp into an action, which lets the same code fill the reminder
    // and the deadline menus. The removal entry appears only if there is a value to remove.
    const auto dateMenu = [&](const Dates &dates, const QString &pickTitle, PickKind kind, bool has,
                              const QString &removeTitle, const std::function<std::function<void()>(Stamp)> &edit) {
        QList<MenuEntry> entries;
        for (const auto &[title, date] : dates) entries.append({title, false, edit(Stamp::date(date)), {}});
        entries.append({pickTitle, false, picker(kind), {}});
        if (has) {
            entries.append(separator);
            entries.append({removeTitle, false, edit(Stamp::none()), {}});
        }
        return entries;
    };
    const QList<MenuEntry> remind = dateMenu(
        Dates{{u"Later Today"_s, ReminderPresets::laterToday(at, cal)},
              {u"This Evening"_s, ReminderPresets::atHour(18, 0, at, cal)},
              {u"Tomorrow Morning"_s, ReminderPresets::atHour(9, 1, at, cal)},
              {u"Next Week"_s, ReminderPresets::nextWeek(at, cal)}},
        u"Pick a Date & Time…"_s, PickKind::remind, bool(task.remind), u"Remove Reminder"_s,
        [&](Stamp stamp) { return markers(When::keep(), stamp, Stamp::keep(), Repeat::keep()); });

    QList<MenuEntry> repeat;
    // The rule now in force is flagged by comparing it with each preset; a custom rule that equals
    // none of them leaves all presets unflagged.
    for (const Recurrence &rule : Recurrence::presets())
        repeat.append({rule.label(), task.recurrence == rule,
                       markers(When::keep(), Stamp::keep(), Stamp::keep(), Repeat::rule(rule)), {}});
    repeat.append(separator);
    repeat.append({u"Custom…"_s, false, picker(PickKind::repeat), {}});
    if (task.recurrence)
        repeat.append({u"Don't Repeat"_s, false, markers(When::keep(), Stamp::keep(), Stamp::keep(), Repeat::none()), {}});

    // Tomorrow is the next calendar day, whatever the length of today.
    const QList<MenuEntry> due = dateMenu(
        Dates{{u"Today"_s, at}, {u"Tomorrow"_s, cal.addingDays(1, at)}, {u"Next Week"_s, ReminderPresets::nextWeek(at, cal)}},
        u"Pick a Date…"_s, PickKind::due, bool(task.due), u"Clear Deadline"_s,
        [&](Stamp stamp) { return markers(When::keep(), Stamp::keep(), stamp, Repeat::keep()); });

    QList<MenuEntry> menu;
    menu.append({task.done ? u"Mark as Not Done"_s : u"Complete"_s, false, [this, itemID] { tick(itemID); }, {}});
    menu.append(separator);
    menu.append({u"When"_s, false, {}, when});
    menu.append({u"Remind Me"_s, false, {}, remind});
    menu.append({u"Repeat"_s, false, {}, repeat});
    menu.append({u"Deadline"_s, false, {}, due});
    menu.append(separator);
    // A nested to-do is offered the way out and a top-level one the way in. A refused shift stays
    // silent here, whereas the Tab keys beep.
    if (task.parentLine)
        menu.append({u"Move Out of Parent (⇧⇥)"_s, false, [this, itemID] { shift(itemID, -1, false); }, {}});
    else
        menu.append({u"Make Sub-To-Do of Above (⇥)"_s, false, [this, itemID] { shift(itemID, 1, false); }, {}});
    menu.append(separator);
    menu.append({u"Open Note"_s, false, [this, itemID] { open(itemID); }, {}});
    return menu;
}

void TodoListModel::openPicker(const QString &itemID, PickKind kind)
{
    const TodoItem *row = item(itemID);
    if (!row) return;
    // Holds a copy of the to-do for the starting values and its line for the writing, so the
    // picker can stay open while the notes change.
    m_picking = Picking{*row, kind, lineOf(*row)};
    Q_EMIT pickingChanged();
}

QDateTime TodoListModel::pickingStartDate() const
{
    if (!m_picking) return {};
    const NoteTask &task = m_picking->item.task;
    // The first value present wins, in the order reminder, when, deadline, whichever kind of
    // picker is open. Without any, it starts at nine o'clock tomorrow.
    if (task.remind) return *task.remind;
    if (task.when) return *task.when;
    if (task.due) return *task.due;
    return ReminderPresets::atHour(9, 1, now(), calendar());
}

Recurrence TodoListModel::pickingStartRule() const
{
    if (m_picking && m_picking->item.task.recurrence) return *m_picking->item.task.recurrence;
    return Recurrence::weekly();
}

void TodoListModel::commitDate(const QDateTime &date)
{
    if (!m_picking) return;
    const Picking picking = *m_picking;
    using When = TaskMarkers::When;
    using Stamp = TaskMarkers::Stamp;
    // Writes the one marker the picker was opened for and keeps the others. A repeat picker takes
    // no date, so that case writes nothing, but the picker is closed all the same.
    switch (picking.kind) {
    case PickKind::when: setMarkers(picking.line, When::date(date), Stamp::keep(), Stamp::keep(), TaskMarkers::Repeat::keep()); break;
    case PickKind::remind: setMarkers(picking.line, When::keep(), Stamp::date(date), Stamp::keep(), TaskMarkers::Repeat::keep()); break;
    case PickKind::due: setMarkers(picking.line, When::keep(), Stamp::keep(), Stamp::date(date), TaskMarkers::Repeat::keep()); break;
    case PickKind::repeat: break;
    }
    cancelPicking();
}

void TodoListModel::commitRepeat(const Recurrence &rule)
{
    if (!m_picking) return;
    setMarkers(m_picking->line, TaskMarkers::When::keep(), TaskMarkers::Stamp::keep(), TaskMarkers::Stamp::keep(),
               TaskMarkers::Repeat::rule(rule));
    cancelPicking();
}

void TodoListModel::cancelPicking()
{
    if (!m_picking) return;
    m_picking.reset();
    Q_EMIT pickingChanged();
}

// ---- Nesting and moves ----

bool TodoListModel::shift(const QString &itemID, int delta, bool beepOnRefusal)
{
    const TodoItem *row = item(itemID);
    // A positive delta nests the to-do deeper and a negative one moves it out. A to-do that is not
    // found counts as a refusal, just like a shift the store turns down.
    const bool shifted = row && store().shiftTask(row->note.id, row->task.line, delta);
    if (!shifted && beepOnRefusal) Platform::beep();
    return shifted;
}

void TodoListModel::moveAmongSiblings(const QString &itemID, bool up)
{
    const TodoItem *row = item(itemID);
    if (!row) return;
    const QUuid note = row->note.id;
    QList<int> siblings;
    for (const NoteTask &task : row->note.tasks())
        if (task.parentLine == row->task.parentLine) siblings.append(task.line);
    const qsizetype at = siblings.indexOf(row->task.line);
    if (at < 0) return;
    const qsizetype neighbour = up ? at - 1 : at + 1;
    if (neighbour < 0 || neighbour >= siblings.size()) {
        Platform::beep();
        return;
    }
    const auto moved = store().moveTask(note, row->task.line, siblings[neighbour],
                                        up ? TaskMove::Position::before : TaskMove::Position::after);
    if (!moved) {
        Platform::beep();
        return;
    }
    // The id contains the line number, so a moved to-do has a new id. Building it from the line
    // that moveTask returned keeps the selection on the same to-do.
    setSelected(TodoItem::noteKey(note) + u'#' + QString::number(*moved));
}

// ---- Drag and drop ----

QString TodoListModel::startDrag(const QString &itemID)
{
    const TodoItem *row = item(itemID);
    if (!row) return {};
    m_dragging = *row;
    m_draggingLine = lineOf(*row);
    return itemID;
}

void TodoListModel::cancelDrag()
{
    m_dragging.reset();
    setDropTarget(std::nullopt);
}

bool TodoListModel::acceptsDrop(const QString &targetID)
{
    const TodoItem *target = item(targetID);
    // A drop is taken only within the note the drag began in, and not on the dragged to-do itself.
    return m_dragging && target && m_dragging->note.id == target->note.id && m_dragging->id() != targetID;
}

TaskMove::Position TodoListModel::dropZone(double y, double height)
{
    // A row without a measured height uses the fallback, so the zones keep a sensible size. In a
    // row 40 high, y below 12 means before, above 28 means after, and the band between, both ends
    // included, means inside.
    if (height <= 0) height = unmeasuredRowHeight;
    if (y < 0.3 * height) return TaskMove::Position::before;
    if (y > 0.7 * height) return TaskMove::Position::after;
    return TaskMove::Position::inside;
}

void TodoListModel::setDropTarget(const std::optional<DropTarget> &target)
{
    // Drag moves arrive many times over the same zone; the signal is sent only when the row or the
    // zone changes.
    if (m_dropTarget == target) return;
    m_dropTarget = target;
    Q_EMIT dropTargetChanged();
}

bool TodoListModel::dropUpdated(const QString &targetID, double y, double height)
{
    if (!acceptsDrop(targetID)) return false;
    setDropTarget(DropTarget{targetID, dropZone(y, height)});
    return true;
}

void TodoListModel::dropExited(const QString &targetID)
{
    // Clears the target only if it is still this row: the drag may have entered the next row
    // before the exit from this one is reported.
    if (m_dropTarget && m_dropTarget->id == targetID) setDropTarget(std::nullopt);
}

bool TodoListModel::performDrop(const QString &targetID, double y, double height)
{
    if (!acceptsDrop(targetID)) return false;
    // Copies are needed because dropRow takes references and resets m_dragging as its first step.
    // The target lookup below cannot be null, since acceptsDrop has just found it.
    const TodoItem dragged = *m_dragging;
    const TodoLine draggedLine = m_draggingLine;
    const TodoItem target = *item(targetID);
    const TaskMove::Position position = dropZone(y, height);
    dropRow(dragged, draggedLine, target, position);
    // True means that the drop was taken, not that the to-do moved; when the store refuses the
    // move, dropRow beeps.
    return true;
}

void TodoListModel::dropRow(const TodoItem &dragged, const TodoLine &draggedLine, const TodoItem &target,
                            TaskMove::Position position)
{
    // The drag ends before anything is tried, so no drop mark is left behind on any way out.
    // Different notes, a line that cannot be resolved and a refused move all end at the beep
    // below.
    m_dragging.reset();
    setDropTarget(std::nullopt);
    if (dragged.note.id == target.note.id) {
        // Both lines as they stand now: the note may have changed since the drag began.
        const auto from = draggedLine.resolve(store());
        const auto onto = lineOf(target).resolve(store());
        if (from && onto) {
            if (const auto moved = store().moveTask(dragged.note.id, *from, *onto, position)) {
                setSelected(TodoItem::noteKey(dragged.note.id) + u'#' + QString::number(*moved));
                return;
            }
        }
    }
    Platform::beep();
}

// ---- Quick add and keys ----

bool TodoListModel::submitDraft(const QString &draft)
{
    settle();
    // Only spaces and tabs are trimmed; a draft with nothing else in it is refused and adds no
    // to-do.
    const QString typed = Blanks::trimmed(draft, Blanks::isSpaceOrTab).toString();
    if (typed.isEmpty()) return false;
    QUuid target;
    // The new to-do goes to the note of the selected one. Without a selection, or if the selected
    // to-do no longer exists, it goes to the inbox note for the scope, with an empty string
    // standing for no scope.
    if (const TodoItem *row = m_selected ? item(*m_selected) : nullptr) target = row->note.id;
    else target = store().inboxNote(m_scope.value_or(QString()));
    store().appendTask(TaskMarkers::parseQuickEntry(typed, now(), calendar()), target);
    return true;
}

bool TodoListModel::handleKey(int key, Qt::KeyboardModifiers modifiers)
{
    settle();
    // Null also when the selected to-do is not among the drawn rows; the arrow keys then start
    // afresh as if nothing were selected.
    const TodoItem *chosen = m_selected ? visibleItem(*m_selected) : nullptr;
    if (chosen) {
        const QString id = chosen->id();
        const KeyChord chord(modifiers, Qt::Key(key));
        if (chord == KeyChord::written(KeyChord::cmd | KeyChord::opt, Qt::Key_Up)
            || chord == KeyChord::written(KeyChord::cmd | KeyChord::opt, Qt::Key_Down)) {
            moveAmongSiblings(id, chord.key == Qt::Key_Up);
            return true;
        }
        if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) && !commandKeys(modifiers)) {
            // Shift with Tab may arrive as Backtab or as Tab with the Shift modifier, and both
            // mean moving out.
            const bool outdent = key == Qt::Key_Backtab || modifiers.testFlag(Qt::ShiftModifier);
            shift(id, outdent ? -1 : 1, true);
            return true;
        }
    }
    // Other combinations with a command key are left unused for whoever handles them next. This
    // test has to follow the sibling moves above, which use such keys themselves.
    if (commandKeys(modifiers)) return false;
    const QList<TodoItem> &visible = visibleItems();
    if (visible.isEmpty()) return false;
    qsizetype at = -1;
    if (chosen)
        for (qsizetype i = 0; i < visible.size(); ++i)
            if (visible[i].note.id == chosen->note.id && visible[i].task.line == chosen->task.line) {
                at = i;
                break;
            }
    switch (key) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // The key counts as used even without a selection, so it does not pass on to something
        // else.
        if (chosen) open(chosen->id());
        return true;
    case Qt::Key_Space:
        if (chosen) tick(chosen->id());
        return true;
    case Qt::Key_Down:
    case Qt::Key_Up: {
        const bool down = key == Qt::Key_Down;
        qsizetype next = 0;
        // Without a selection, Down starts at the first to-do and Up at the last. Otherwise the
        // step is held within the list: with five to-dos, Down at position 4 stays at 4 instead of
        // wrapping round.
        if (at < 0) next = down ? 0 : visible.size() - 1;
        else next = std::clamp<qsizetype>(at + (down ? 1 : -1), 0, visible.size() - 1);
        select(visible[next].id());
        return true;
    }
    default: return false;
    }
}

} // namespace wenk
