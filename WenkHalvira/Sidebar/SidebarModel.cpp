/*
 * Keeps the sidebar's rows in step with the note store, the pinned tags and the window's state.
 * Changes from those sources mostly end in scheduleRebuild(), which merges a burst of signals into
 * one queued rebuild(); that builds a fresh list and applies it as a diff by row id. Window
 * signals first pass through windowChanged(), which compares a snapshot of the inputs to find out
 * what really changed. The keyboard cursor is stored as an id, not a row number, so it survives
 * rebuilds, and moving it repaints single rows without building the list again.
 */
#include "Sidebar/SidebarModel.h"

#include "Platform/SafeOpener.h"
#include "Appearance/PlainText.h"
#include "Events/AppEvents.h"
#include "Events/ListDiff.h"
#include "Platform/Defaults.h"
#include "Events/TimingTrace.h"
#include "Sidebar/SidebarKeys.h"
#include "Store/NoteStore.h"

#include <QClipboard>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;


SidebarModel::SidebarModel(MainWindowModel &window, QObject *parent) : DiffedListModel(parent), m_window(window)
{
    m_services.revealInFileManager = [](const QString &path) {
        // Until the file manager's own reveal is there: its folder, opened.
        const QFileInfo info(path);
        SafeOpener::open(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    };
    // handleKey() doesn't need this, but focusGained() and selectionChanged() do: it tells them
    // whether a key or a click brought the change.
    m_services.currentEventIsKeyDown = &SidebarKeys::lastInputWasKey;
    m_services.copyText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };

    // Taken before connecting, so that the first window signal has a snapshot to be compared with.
    m_inputs = inputs();
    NoteStore &notes = store();
    connect(&notes, &NoteStore::willChange, this, &SidebarModel::scheduleRebuild);
    connect(&notes, &NoteStore::notesChanged, this, &SidebarModel::scheduleRebuild);
    connect(&m_window.defaults(), &Defaults::changed, this, [this](const QString &key) {
        if (key == u"pinnedTags"_s) scheduleRebuild();
    });
    connect(&m_window, &MainWindowModel::changed, this, &SidebarModel::windowChanged);
    connect(&m_window, &MainWindowModel::sidebarChanged, this, &SidebarModel::windowChanged);
    connect(&m_window, &MainWindowModel::listFocusChanged, this, &SidebarModel::windowChanged);
    // Run directly, not queued, so the rows are there as soon as the constructor returns.
    rebuild();
}

SidebarModel::~SidebarModel() = default;

NoteStore &SidebarModel::store() const { return m_window.store(); }

// ---- Payloads and keys ----

QString SidebarModel::favoritePayload(const QString &key) { return u"favorite"_s + QChar(0x1F) + key; }

// Splits dropped text into one item per line, without Windows line ends or blank lines:
// "a\r\n\r\nb" gives "a" and "b". Data without text gives an empty list.
QStringList SidebarModel::dropItems(const QMimeData &data)
{
    if (!data.hasText()) return {};
    QStringList items;
    for (const QString &line : data.text().split(u'\n')) {
        QString item = line;
        if (item.endsWith(u'\r')) item.chop(1);
        if (!item.isEmpty()) items.append(item);
    }
    return items;
}

SidebarModel::NavKey SidebarModel::navigationKey(int key)
{
    switch (key) {
    case Qt::Key_Up: return NavKey::up;
    case Qt::Key_Down: return NavKey::down;
    case Qt::Key_Left: return NavKey::left;
    case Qt::Key_Right: return NavKey::right;
    case Qt::Key_Return:
    case Qt::Key_Enter: return NavKey::enter;
    default: return NavKey::other;
    }
}

// ---- The list ----

int SidebarModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant SidebarModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const SidebarRow &row = m_rows[index.row()];
    switch (role) {
    case Qt::DisplayRole: return row.title;
    // Tooltips name folders, notes and tags: shown as written, never as markup.
    case Qt::ToolTipRole: return row.tooltip.isEmpty() ? QVariant() : QVariant(PlainText::asMarkup(row.tooltip));
    case Qt::AccessibleTextRole: return row.title;
    case IdRole: return row.id;
    case KindRole: return int(row.kind);
    default: return {};
    }
}

// The empty area accepts drops but headers don't, and just favorites can be dragged.
Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const SidebarRow &row = m_rows[index.row()];
    if (row.isHeader()) return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (row.kind == SidebarRow::Kind::favorite) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

// Gives -1 for an id without a row, which callers such as touchRow() and setCursor() test for. The
// index is filled lazily and cleared by applyRows(), since row numbers shift when rows come or go.
int SidebarModel::rowOf(const QString &id) const
{
    // Made when first asked after the rows came or went.
    if (m_rowIndex.isEmpty() && !m_rows.isEmpty()) {
        m_rowIndex.reserve(m_rows.size());
        for (qsizetype i = 0; i < m_rows.size(); ++i) m_rowIndex.insert(m_rows[i].id, int(i));
    }
    return m_rowIndex.value(id, -1);
}

void SidebarModel::scheduleRebuild()
{
    if (m_rebuildPending) return;
    m_rebuildPending = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            // A direct rebuild(), as from setExpanded(), clears the flag in the meantime, and the
            // queued call then has nothing left to do.
            if (m_rebuildPending) rebuild();
        },
        Qt::QueuedConnection);
}

void SidebarModel::rebuild()
{
    // Cleared before the rows are built, so that a change signalled during the build schedules
    // another one and isn't lost.
    m_rebuildPending = false;
    if (timingTraceOn()) appendTimingLine(u"  body: sidebar"_s);
    applyRows(buildRows());
    ++m_rebuilds;
    Q_EMIT rebuilt();
}

void SidebarModel::applyRows(QList<SidebarRow> rows)
{
    // The row index is made again when first asked after rows came or went.
    applyRowDiff(m_rows, std::move(rows), [](const SidebarRow &row) -> const QString & { return row.id; },
                 [this] { m_rowIndex.clear(); });
}

void SidebarModel::touchRow(const QString &id)
{
    const int row = rowOf(id);
    if (row >= 0) Q_EMIT dataChanged(index(row), index(row));
}

// ---- Inputs ----

const SidebarItem &SidebarModel::selection() const { return m_window.sidebar(); }

void SidebarModel::setSelection(const SidebarItem &place) { m_window.setSidebar(place); }

const std::optional<QString> &SidebarModel::scope() const { return m_window.scope(); }

// The note in the editor goes first; the list's selection counts when the editor has none.
std::optional<QUuid> SidebarModel::openNoteID() const
{
    return m_window.editorNote() ? m_window.editorNote() : m_window.selection();
}

SidebarModel::Inputs SidebarModel::inputs() const
{
    return {m_window.sidebar(), m_window.scope(), m_window.listFocus(), openNoteID()};
}

void SidebarModel::windowChanged()
{
    const Inputs now = inputs();
    if (now == m_inputs) return;
    // The snapshot is replaced before the handlers run. If one of them causes another window
    // signal, that call compares with the new state and doesn't handle the same change twice.
    const Inputs before = std::exchange(m_inputs, now);
    if (!(before.selection == now.selection)) selectionChanged();
    if (before.listFocus != now.listFocus) listFocusChanged(before.listFocus);
    // A change of focus alone needs no rebuild, because listFocusChanged() repaints the cursor's
    // row.
    if (!(before.selection == now.selection) || before.scope != now.scope || before.openNote != now.openNote)
        scheduleRebuild();
}

std::optional<QString> SidebarModel::currentRoot() const { return store().library().folderURL(); }

bool SidebarModel::keyDownNow() const
{
    return m_services.currentEventIsKeyDown && m_services.currentEventIsKeyDown();
}

void SidebarModel::sendCommand(const QString &name) { wenk::sendCommand(name, m_window.events()); }

// ---- Cursor state ----

bool SidebarModel::showsCursor() const
{
    return m_window.listFocus() == ListFocus::sidebar && m_keyboardCursor;
}

bool SidebarModel::isCursorRow(const QString &id) const { return showsCursor() && m_cursor == id; }

// The new id is stored before either row is touched, so a repaint of the old row already finds it
// without the cursor. An id that has no row is still kept, but nothing scrolls.
void SidebarModel::setCursor(const std::optional<QString> &id)
{
    if (m_cursor == id) return;
    const auto before = std::exchange(m_cursor, id);
    if (before) touchRow(*before);
    if (id) {
        touchRow(*id);
        const int row = rowOf(*id);
        if (row >= 0) Q_EMIT scrollToRow(row);
    }
    Q_EMIT cursorChanged();
}

void SidebarModel::setKeyboardCursor(bool shown)
{
    if (m_keyboardCursor == shown) return;
    m_keyboardCursor = shown;
    if (m_cursor) touchRow(*m_cursor);
    Q_EMIT cursorChanged();
}

void SidebarModel::listFocusChanged(const std::optional<ListFocus> &before)
{
    // Whether the cursor shows depends on the focus, so its row has to be repainted when the focus
    // leaves as well as when it arrives.
    if (m_cursor) touchRow(*m_cursor);
    if (m_window.listFocus() == ListFocus::sidebar && before != ListFocus::sidebar) focusGained();
    Q_EMIT cursorChanged();
}

void SidebarModel::setExpanded(const QString &key, bool expanded)
{
    if (m_expanded.contains(key) == expanded) return;
    if (expanded) m_expanded.insert(key);
    else m_expanded.remove(key);
    // Not queued, so the rows already match m_expanded when the caller goes on.
    rebuild();
}

void SidebarModel::toggleExpanded(const QString &key) { setExpanded(key, !m_expanded.contains(key)); }

void SidebarModel::setCountsOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (m_countsOpacity == opacity) return;
    m_countsOpacity = opacity;
    // Only the rows that draw a count look different.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].count || *m_rows[i].count < 1) continue;
        qsizetype last = i;
        while (last + 1 < m_rows.size() && m_rows[last + 1].count && *m_rows[last + 1].count >= 1) ++last;
        // Neighbouring rows with a count share one signal: counts of 3, 0, 5 and 7 give one for
        // row 0 and one for rows 2 to 3.
        Q_EMIT dataChanged(index(int(i)), index(int(last)));
        i = last;
    }
}

} // namespace wenk
