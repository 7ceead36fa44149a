/*
 * Flattens grouped search results into list rows, paints them and reports the mouse in terms of
 * items. Two numberings run side by side: a row counts group titles too, while a position is the
 * item's index in m_items and is what the signals and setSelected carry. setResults builds both,
 * rowOf turns a position into a row, and positionRole leads back. The delegate gets each row's
 * content through data(), and the highlight is the model's m_selected rather than Qt's own
 * selection.
 */
#include "CommandBar/QuickOpenList.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemePalette.h"
#include "Kitchen/KitchenNotes.h"
#include "Model/SortOrder.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using Item = QuickOpenModel::Item;

// Draws both kinds of row. A non-empty titleRole marks a group title, and sizeHint and paint use
// the same test so that height and drawing agree.
class RowDelegate : public QStyledItemDelegate {
public:
    RowDelegate(const Theme &theme, QObject *parent) : QStyledItemDelegate(parent), m_theme(theme) {}

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        const bool title = !index.data(QuickOpenListModel::titleRole).toString().isEmpty();
        return {520, title ? QuickOpenListModel::titleHeight : QuickOpenListModel::rowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view shares one painter between rows, so this needs a restore on both ways out, the
        // early return for titles included.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QFont font = option.font;
        const QString title = index.data(QuickOpenListModel::titleRole).toString();
        if (!title.isEmpty()) {
            font.setPixelSize(11);
            font.setWeight(QFont::DemiBold);
            font.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
            painter->setFont(font);
            painter->setPen(secondaryText(m_theme));
            painter->drawText(option.rect.adjusted(10, 0, -10, -3), Qt::AlignLeft | Qt::AlignBottom, title);
            painter->restore();
            return;
        }
        // One pixel off the top and bottom leaves a gap between neighbouring highlights: a 36
        // pixel row gets a 34 pixel fill.
        const QRect row = option.rect.adjusted(0, 1, 0, -1);
        const bool selected = index.data(QuickOpenListModel::selectedRole).toBool();
        if (selected) {
            QColor fill = m_theme.accent;
            fill.setAlphaF(m_theme.isDark ? 0.24 : 0.13);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(row), 7, 7);
            painter->fillPath(shape, fill);
        }
        const QRect inner = row.adjusted(10, 0, -10, 0);
        const QPixmap symbol = SymbolIcons::pixmap(index.data(QuickOpenListModel::symbolRole).toString(), 15,
                                                   selected ? m_theme.accent : m_theme.muted,
                                                   painter->device()->devicePixelRatioF());
        if (!symbol.isNull()) painter->drawPixmap(inner.left() + 1, inner.center().y() - 7, symbol);
        int x = inner.left() + 18 + 10;

        QFont small = option.font;
        small.setPixelSize(12);
        // Measured on the painter's device: a grab or a HiDPI screen differs from the default.
        painter->setFont(small);
        const QFontMetrics smallMetrics = painter->fontMetrics();
        const QString right = index.data(QuickOpenListModel::shortcutRole).toString();
        const int rightWidth = right.isEmpty() ? 0 : smallMetrics.horizontalAdvance(right) + 8;
        font.setPixelSize(14);
        font.setWeight(QFont::Medium);
        painter->setFont(font);
        const QFontMetrics metrics = painter->fontMetrics();
        const QString text = index.data(Qt::DisplayRole).toString();
        // The title gets its own width plus a pixel, cut to what the icon and the right-hand text
        // leave. In a row 500 wide starting at 0, inner runs from 10 to 489 and x is 38; with
        // rightWidth 52 there is room for 399, so a 120 pixel title takes 121. The subtitle then
        // starts at 169 with 268 left.
        const int titleRoom = std::max(0, std::min(metrics.horizontalAdvance(text) + 1, inner.right() - x - rightWidth));
        painter->setPen(m_theme.text);
        painter->drawText(QRect(x, inner.top(), titleRoom, inner.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(text, Qt::ElideRight, titleRoom));
        x += titleRoom + 10;
        painter->setFont(small);
        painter->setPen(secondaryText(m_theme));
        // One line, shortened at its head: a snippet's line breaks read as spaces.
        const QString subtitle = index.data(QuickOpenListModel::subtitleRole).toString().simplified();
        const int subtitleRoom = inner.right() - x - rightWidth;
        if (!subtitle.isEmpty() && subtitleRoom > 0)
            painter->drawText(QRect(x, inner.top(), subtitleRoom, inner.height()),
                              Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                              smallMetrics.elidedText(subtitle, Qt::ElideLeft, subtitleRoom));
        if (!right.isEmpty())
            painter->drawText(inner, Qt::AlignVCenter | Qt::AlignRight | Qt::TextSingleLine, right);
        painter->restore();
    }

private:
    Theme m_theme;
};

} // namespace

void QuickOpenListModel::setResults(const QString &query, const QuickOpenModel::Results &results)
{
    // The reset makes the view drop its old indexes. m_selected is not touched here, so it means
    // the same position among the new items until setSelected is called.
    beginResetModel();
    m_items = QuickOpenModel::items(results);
    m_snippets = results.snippets;
    m_rows.clear();
    m_groups = 0;
    const qsizetype c = results.commands.size(), f = results.folders.size(), n = results.notes.size();
    // Appends a title with position -1 and then one row per item, or nothing for an empty group.
    // The first positions passed in below must follow the order in which QuickOpenModel::items
    // lays the items out.
    const auto group = [&](const QString &title, qsizetype first, qsizetype count) {
        if (!count) return;
        ++m_groups;
        m_rows.append({title, -1});
        for (qsizetype i = 0; i < count; ++i) m_rows.append({{}, int(first + i)});
    };
    const QString commands = query.startsWith(u'#') ? u"TAGS"_s : u"COMMANDS"_s;
    const bool blank = QuickOpenModel::mode(query) == QuickOpenModel::Mode::empty;
    // Leading commands push folders and notes back by c. With 2 folders, 3 notes and 1 command
    // placed last, folders take positions 0 and 1, notes 2 to 4 and the command 5, while the
    // titles sit in rows 0, 3 and 7, so position 2 is in row 4.
    const qsizetype start = results.commandsFirst ? c : 0;
    if (results.commandsFirst) group(commands, 0, c);
    group(u"FOLDERS"_s, start, f);
    group(blank ? u"RECENT NOTES"_s : u"NOTES"_s, start + f, n);
    if (!results.commandsFirst) group(commands, f + n, c);
    endResetModel();
}

void QuickOpenListModel::setSelected(int position)
{
    // The old row has to be found before m_selected changes. Both rows are then announced, so that
    // one loses the highlight and the other gains it.
    const int before = rowOf(m_selected), after = rowOf(position);
    m_selected = position;
    for (const int row : {before, after})
        if (row >= 0) Q_EMIT dataChanged(index(row), index(row), {selectedRole});
}

int QuickOpenListModel::rowOf(int position) const
{
    if (position < 0) return -1;
    for (qsizetype row = 0; row < m_rows.size(); ++row)
        if (m_rows[row].position == position) return int(row);
    return -1;
}

int QuickOpenListModel::listHeight() const
{
    // Two groups with 5 items give 48 + 180 + 12 = 240. The 12 matches the 6 pixels of padding
    // above and below in QuickOpenList's style sheet.
    return std::min(titleHeight * m_groups + rowHeight * int(m_items.size()) + 12, maxHeight);
}

int QuickOpenListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant QuickOpenListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const Row &row = m_rows[index.row()];
    if (role == titleRole) return row.title;
    // Title rows answer just titleRole and DisplayRole. Their positionRole is an invalid QVariant,
    // by which the mouse handlers ignore them.
    if (row.position < 0) return role == Qt::DisplayRole ? QVariant(row.title) : QVariant();
    const Item &item = m_items[row.position];
    switch (role) {
    case positionRole: return row.position;
    case selectedRole: return row.position == m_selected;
    case itemRole: return item.id();
    case Qt::DisplayRole:
        switch (item.kind) {
        case Item::Kind::folder: return item.folder.section(u'/', -1);
        case Item::Kind::note: return item.note.title();
        case Item::Kind::command: return item.command.title;
        }
        break;
    case symbolRole:
        switch (item.kind) {
        case Item::Kind::folder: return u"folder"_s;
        case Item::Kind::note: return kitchenSymbol(item.note);
        case Item::Kind::command: return item.command.symbol;
        }
        break;
    case subtitleRole:
        if (item.kind == Item::Kind::folder) return item.folder.section(u'/', 0, -2);
        if (item.kind == Item::Kind::note) {
            // A search snippet wins over the folder path, and the path over the first tag; a note
            // with none of them ends at the empty string below.
            if (const auto hit = m_snippets.constFind(item.note.id); hit != m_snippets.cend()) return *hit;
            if (!item.note.folderPath.isEmpty()) return item.note.folderPath;
            if (!item.note.tags().isEmpty()) return QString(u"#"_s + item.note.tags().first());
        }
        return QString();
    case shortcutRole:
        if (item.kind == Item::Kind::command) return item.command.shortcut;
        if (item.kind == Item::Kind::note) return relativeDateLabel(item.note.modified);
        return QString();
    default: break;
    }
    return {};
}

QuickOpenList::QuickOpenList(const Theme &theme, QWidget *parent)
    : QListView(parent)
{
    setModel(&m_model);
    // The view does not take ownership of a delegate; the parent passed here is what frees it.
    setItemDelegate(new RowDelegate(theme, this));
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events come only while a button is held, and pointing would not
    // select.
    setMouseTracking(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSpacing(0);
    // Padding through the style sheet: with one set, plain contents margins are overridden.
    setStyleSheet(u"QListView { background: transparent; padding: 6px; }"_s);
}

void QuickOpenList::showSelected(int position)
{
    const int row = m_model.rowOf(position);
    if (row >= 0) scrollTo(m_model.index(row), QAbstractItemView::EnsureVisible);
}

void QuickOpenList::mouseMoveEvent(QMouseEvent *event)
{
    QListView::mouseMoveEvent(event);
    const QVariant position = indexAt(event->position().toPoint()).data(QuickOpenListModel::positionRole);
    // An invalid value would become 0 through toInt and point at the first item, so titles and
    // empty space must be filtered out first.
    if (position.isValid()) Q_EMIT pointed(position.toInt());
}

void QuickOpenList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    const QVariant position = indexAt(event->position().toPoint()).data(QuickOpenListModel::positionRole);
    if (event->button() == Qt::LeftButton && position.isValid()) Q_EMIT chosen(position.toInt());
}

} // namespace wenk
