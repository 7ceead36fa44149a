#include "Sidebar/SidebarModel.h"

#include "Events/AppEvents.h"
#include "Platform/Defaults.h"
#include "Shell/TimingTrace.h"
#include "Sidebar/SidebarKeys.h"
#include "Store/NoteStore.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The positions of a longest strictly increasing subsequence of `values`.
QList<qsizetype> longestIncreasing(const QList<int> &values)
{
    QList<qsizetype> tails;         // position of the smallest tail of each length
    QList<qsizetype> previous(values.size(), -1);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const auto at = std::lower_bound(tails.begin(), tails.end(), values[i],
                                         [&](qsizetype position, int value) { return values[position] < value; });
        if (at != tails.begin()) previous[i] = *(at - 1);
        if (at == tails.end()) tails.append(i);
        else *at = i;
    }
    QList<qsizetype> kept;
    for (qsizetype i = tails.isEmpty() ? -1 : tails.last(); i >= 0; i = previous[i]) kept.prepend(i);
    return kept;
}

} // namespace

SidebarModel::SidebarModel(MainWindowModel &window, QObject *parent) : QAbstractListModel(parent), m_window(window)
{
    m_services.revealInFileManager = [](const QString &path) {
        // Until the file manager's own reveal is there: its folder, opened.
        const QFileInfo info(path);
        QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.absoluteFilePath() : info.absolutePath()));
    };
    m_services.currentEventIsKeyDown = &SidebarKeys::lastInputWasKey;
    m_services.copyText = [](const QString &text) {
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(text);
    };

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
    rebuild();
}

SidebarModel::~SidebarModel() = default;

NoteStore &SidebarModel::store() const { return m_window.store(); }

// ---- Payloads and keys ----

QString SidebarModel::favoritePayload(const QString &key) { return u"favorite"_s + QChar(0x1F) + key; }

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
    case Qt::ToolTipRole: return row.tooltip.isEmpty() ? QVariant() : QVariant(row.tooltip);
    case Qt::AccessibleTextRole: return row.title;
    case IdRole: return row.id;
    case KindRole: return int(row.kind);
    default: return {};
    }
}

Qt::ItemFlags SidebarModel::flags(const QModelIndex &index) const
{
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    const SidebarRow &row = m_rows[index.row()];
    if (row.isHeader()) return Qt::ItemIsEnabled;
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled;
    if (row.kind == SidebarRow::Kind::favorite) flags |= Qt::ItemIsDragEnabled;
    return flags;
}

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
            if (m_rebuildPending) rebuild();
        },
        Qt::QueuedConnection);
}

void SidebarModel::rebuild()
{
    m_rebuildPending = false;
    if (timingTraceOn()) appendTimingLine(u"  body: sidebar"_s);
    applyRows(buildRows());
    ++m_rebuilds;
    Q_EMIT rebuilt();
}

void SidebarModel::applyRows(QList<SidebarRow> rows)
{
    // Most rebuilds keep the rows' order and change a few rows or insert or
    // remove a run of them: only what lies between the common head and the
    // common tail (by identifier) is matched up.
    const qsizetype oldSize = m_rows.size(), newSize = rows.size();
    qsizetype head = 0;
    while (head < oldSize && head < newSize && m_rows[head].id == rows[head].id) ++head;
    qsizetype tail = 0;
    while (tail < oldSize - head && tail < newSize - head && m_rows[oldSize - 1 - tail].id == rows[newSize - 1 - tail].id)
        ++tail;

    if (head + tail < oldSize || head + tail < newSize) {
        m_rowIndex.clear();
        const qsizetype newEnd = newSize - tail;
        QHash<QString, qsizetype> next;
        next.reserve(newEnd - head);
        for (qsizetype i = head; i < newEnd; ++i) next.insert(rows[i].id, i);

        // The old rows that stay, in an order the new list keeps: a longest
        // run of them whose new positions increase. Every other one goes.
        const qsizetype oldEnd = oldSize - tail;
        QList<int> positions;
        QList<qsizetype> present;
        for (qsizetype i = head; i < oldEnd; ++i) {
            const auto found = next.constFind(m_rows[i].id);
            if (found == next.cend()) continue;
            positions.append(int(found.value()));
            present.append(i);
        }
        QList<bool> keep(oldEnd - head, false);
        for (const qsizetype k : longestIncreasing(positions)) keep[present[k] - head] = true;
        for (qsizetype i = oldEnd - 1; i >= head; --i) {
            if (keep[i - head]) continue;
            qsizetype first = i;
            while (first > head && !keep[first - 1 - head]) --first;
            beginRemoveRows({}, int(first), int(i));
            m_rows.remove(first, i - first + 1);
            endRemoveRows();
            i = first;
        }

        // The new rows between the kept ones (the middle of the list ends
        // `tail` rows before its end, however it grows).
        const auto keptAt = [&](qsizetype at, qsizetype i) {
            return at < m_rows.size() - tail && m_rows[at].id == rows[i].id;
        };
        qsizetype at = head;
        for (qsizetype i = head; i < newEnd;) {
            if (keptAt(at, i)) {
                ++at;
                ++i;
                continue;
            }
            qsizetype end = i;
            while (end < newEnd && !keptAt(at, end)) ++end;
            beginInsertRows({}, int(at), int(at + end - i - 1));
            m_rows.insert(at, end - i, SidebarRow());
            for (qsizetype k = i; k < end; ++k) m_rows[at + k - i] = rows[k];
            endInsertRows();
            at += end - i;
            i = end;
        }
        m_rowIndex.clear();
    }

    // The rows whose fields changed, a run at a time.
    for (qsizetype i = 0; i < newSize; ++i) {
        if (m_rows[i] == rows[i]) continue;
        qsizetype last = i;
        m_rows[i] = std::move(rows[i]);
        while (last + 1 < newSize && !(m_rows[last + 1] == rows[last + 1])) {
            ++last;
            m_rows[last] = std::move(rows[last]);
        }
        Q_EMIT dataChanged(index(int(i)), index(int(last)));
        i = last;
    }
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
    const Inputs before = std::exchange(m_inputs, now);
    if (!(before.selection == now.selection)) selectionChanged();
    if (before.listFocus != now.listFocus) listFocusChanged(before.listFocus);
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
    if (m_cursor) touchRow(*m_cursor);
    if (m_window.listFocus() == ListFocus::sidebar && before != ListFocus::sidebar) focusGained();
    Q_EMIT cursorChanged();
}

void SidebarModel::setExpanded(const QString &key, bool expanded)
{
    if (m_expanded.contains(key) == expanded) return;
    if (expanded) m_expanded.insert(key);
    else m_expanded.remove(key);
    rebuild();
}

void SidebarModel::toggleExpanded(const QString &key) { setExpanded(key, !m_expanded.contains(key)); }

void SidebarModel::setCountsShown(bool shown)
{
    if (m_countsShown == shown) return;
    m_countsShown = shown;
    // Only the rows that draw a count look different.
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (!m_rows[i].count || *m_rows[i].count < 1) continue;
        qsizetype last = i;
        while (last + 1 < m_rows.size() && m_rows[last + 1].count && *m_rows[last + 1].count >= 1) ++last;
        Q_EMIT dataChanged(index(int(i)), index(int(last)));
        i = last;
    }
}

} // namespace wenk
