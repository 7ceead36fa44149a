/*
 * Measures, paints and explains the rows of the note list, which are folders, notes shown as
 * files, or note cards. rowHeight() and the paint methods spell out the same insets, gaps and
 * fonts separately, so a change to one layout must be made in both places. The geometry needed by
 * both painting and tool tips comes from shared helpers, so a tip appears where its mark was
 * drawn. Row data is read from the model by row number, and text heights depend on the width the
 * row is given.
 */
#include "NoteList/NoteCardDelegate.h"

#include "Appearance/WrappedText.h"

#include "Model/SortOrder.h"
#include "NoteList/ListGlyphs.h"
#include "NoteList/NoteListModel.h"

#include <QAbstractItemView>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QHelpEvent>
#include <QPainterPath>
#include <QToolTip>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Pixel sizes are whole numbers, so 13.5 becomes 14 and 10.5 becomes 11.
QFont sized(double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPixelSize(qRound(pixels));
    font.setWeight(weight);
    return font;
}

// Multiplies the alpha the colour already has instead of replacing it: a colour at 0.5 faded by
// 0.58 ends at 0.29.
QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

constexpr int badgeSize = 9;
constexpr int badgeGap = 6;
const QColor systemOrange(255, 149, 0);

} // namespace

NoteCardDelegate::NoteCardDelegate(const NoteListModel &model, QObject *parent)
    : QStyledItemDelegate(parent), m_model(model), m_titleFont(sized(13.5, QFont::DemiBold)),
      m_snippetFont(sized(12)), m_metaFont(sized(10.5)), m_fileFont(sized(13, QFont::Medium)), m_dateFont(sized(11)),
      m_folderFont(sized(13, QFont::Medium))
{
}

bool NoteCardDelegate::usesFileLayout(const Note &note) const { return m_showFileNames && note.filePath(); }

// Returns an invalid colour for a row that is not highlighted; the paint methods test isValid()
// and then leave the background alone. With focus the fill is a thin tint of the accent, stronger
// in a dark theme, and without focus the theme's plain selection colour.
QColor NoteCardDelegate::highlightFill(const Theme &theme, bool highlighted, bool focused)
{
    if (!highlighted) return {};
    if (!focused) return theme.listSelection;
    QColor tint = theme.accent;
    tint.setAlphaF(theme.isDark ? 0.22 : 0.12);
    return tint;
}

QString NoteCardDelegate::progressText(const Note &note)
{
    return QString::number(note.todoDone()) + u'/' + QString::number(note.todoTotal());
}

// Only the first tag is named and the others are counted: three tags starting with "work" give
// "#work  +2".
QString NoteCardDelegate::tagLabel(const QStringList &tags)
{
    if (tags.isEmpty()) return {};
    QString label = u"#"_s + tags.first();
    if (tags.size() > 1) label += u"  +"_s + QString::number(tags.size() - 1);
    return label;
}

// For example, with letters between 3 and 14 pixels wide and a width of 200, 70 characters need at
// least 210 and count as two lines, 14 characters need at most 196 and count as one, and only
// lengths in between are measured. Empty text would still count as one line, so callers check for
// it first.
int NoteCardDelegate::lines(const QString &text, const QFont &font, int width)
{
    // The text's own width decides, so a row is as tall as the lines it
    // draws: one when the text fits, else two (the second shortened).
    // Bounds from the font's narrowest and widest letters settle most texts
    // without shaping them: ten thousand rows are measured at a first paint.
    static QHash<QString, int> narrowest;
    const QFontMetrics metrics(font);
    auto found = narrowest.constFind(font.key());
    if (found == narrowest.cend()) {
        int least = metrics.maxWidth();
        for (const QChar c : u" .,:;'|!ilj"_s) least = std::min(least, metrics.horizontalAdvance(c));
        // Kept per font key, so each font is searched once. The floor of 1 keeps the lower bound
        // growing with the length even if a font reports no width for one of these letters.
        found = narrowest.insert(font.key(), std::max(1, least));
    }
    const qsizetype length = text.size();
    if (length * *found > width) return 2;
    if (length * metrics.maxWidth() <= width) return 1;
    return metrics.horizontalAdvance(text) > width ? 2 : 1;
}

// Wrapping uses m_snippetFont but drawing uses the font set in the painter, so the caller must
// have set that same font, and the text colour, beforehand.
void NoteCardDelegate::drawLines(QPainter *painter, const QRect &area, const QString &text, int count) const
{
    // The lines the row's height counted, the last shortened: no clip halves a line.
    const int lineHeight = QFontMetrics(m_snippetFont).height() + 1;
    const QStringList shown = wrappedLines(text, m_snippetFont, area.width(), count);
    for (qsizetype i = 0; i < shown.size(); ++i)
        painter->drawText(QRect(area.left(), area.top() + int(i) * lineHeight, area.width(), lineHeight),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, shown[i]);
}

// Adds up the parts from top to bottom. With a title 17 pixels high, snippet lines of 15 and a
// meta line of 13, a card with two snippet lines takes 9 + 17, then 3 + 2 * 16, then 4 + 13 + 9,
// which is 87. The last 2 are the single pixels that noteCard() leaves free above and below. An
// empty snippet or preview takes no room, not even its gap.
int NoteCardDelegate::rowHeight(int row, int width) const
{
    const NoteListModel::Row &entry = m_model.row(row);
    if (entry.isFolder) return folderRowHeight + 2;
    const Note &note = entry.note();
    const int cardWidth = width - 2 * listPadding - entry.depth * depthIndent;
    if (usesFileLayout(note)) {
        int height = 7 + QFontMetrics(m_fileFont).height() + 7;
        if (!note.filePreview().isEmpty())
            height += 2 + lines(note.filePreview(), m_snippetFont, cardWidth - 40) * (QFontMetrics(m_snippetFont).height() + 1);
        return height + 2;
    }
    int height = 9 + QFontMetrics(m_titleFont).height();
    if (!note.snippet().isEmpty())
        height += 3 + lines(note.snippet(), m_snippetFont, cardWidth - 24) * (QFontMetrics(m_snippetFont).height() + 1);
    height += 3 + 1 + QFontMetrics(m_metaFont).height() + 9;
    return height + 2;
}

QSize NoteCardDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The widget's width is preferred over the rectangle in the option. Text is measured for at
    // least 120 pixels, so a list squeezed to 90 gets a width of 88 but the height of a row 120
    // wide.
    const int width = option.widget ? option.widget->width() : option.rect.width();
    return {std::max(1, width - 2), rowHeight(index.row(), std::max(width, 120))};
}

// Takes the whole row, not the card. QRect::right() is the last column inside the rectangle, hence
// the + 1: with a card ending at column 200 and a size of 20, the square covers columns 177 to 196
// and leaves four free. Depth plays no part, so the marks of nested folders line up.
QRect NoteCardDelegate::disclosureRect(const QRect &rowRect) const
{
    const QRect card = rowRect.adjusted(listPadding, 1, -listPadding, -1);
    return {card.right() - 4 - disclosureSize + 1, card.center().y() - disclosureSize / 2 + 1, disclosureSize,
            disclosureSize};
}

QString NoteCardDelegate::conflictToolTip() { return u"Conflicted copy made by sync: both versions are kept"_s; }

// Depth moves only the left edge, so nested cards get narrower and still end at the same right
// edge.
QRect NoteCardDelegate::noteCard(const QRect &rowRect, int row) const
{
    return rowRect.adjusted(listPadding + m_model.row(row).depth * depthIndent, 1, -listPadding, -1);
}

// Gives the right end and the middle height of the badge strip. In the file layout the strip
// stands 6 pixels left of the date, so the date is measured here with the same label and font that
// paintNote() draws. toolTipAt() starts from this point too.
QPoint NoteCardDelegate::badgeAnchor(const QRect &card, const Note &note) const
{
    if (usesFileLayout(note)) {
        const QRect inner = card.adjusted(10, 7, -10, -7);
        const int dateWidth = QFontMetrics(m_dateFont).horizontalAdvance(compactDateLabel(note.modified));
        return {inner.right() - dateWidth - 6, inner.top() + QFontMetrics(m_fileFont).height() / 2};
    }
    const QRect inner = card.adjusted(12, 9, -12, -9);
    return {inner.right(), inner.top() + QFontMetrics(m_titleFont).height() / 2};
}

QString NoteCardDelegate::toolTipAt(const QRect &rowRect, int row, const QPoint &pos) const
{
    if (row < 0 || row >= m_model.rowCount()) return {};
    const NoteListModel::Row &entry = m_model.row(row);
    if (entry.isFolder) {
        // A folder row has a tip over its disclosure mark only.
        if (!disclosureRect(rowRect).contains(pos)) return {};
        return m_model.expanded().contains(entry.path) ? u"Collapse"_s : u"Expand"_s;
    }
    const Note &note = entry.note();
    if (!note.isConflictCopy()) return {};
    // The warning is the first of the badges, at the strip's left end.
    const QPoint anchor = badgeAnchor(noteCard(rowRect, row), note);
    // Finds the strip's left end from its full width. With warning, lock and star that is 3 * 9 +
    // 2 * 6 = 39 pixels left of the anchor, just where paintBadges() arrives after stepping over
    // two badges.
    const int left = anchor.x() - badgesWidth(note, m_model.isStarred(note));
    const QRect badge(left, anchor.y() - badgeSize / 2, badgeSize, badgeSize);
    // Two pixels more on each side make the 9 pixel badge easier to hit.
    return badge.adjusted(-2, -2, 2, 2).contains(pos) ? conflictToolTip() : QString();
}

bool NoteCardDelegate::helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                                 const QModelIndex &index)
{
    if (event->type() == QEvent::ToolTip && index.isValid()) {
        const QString tip = toolTipAt(option.rect, index.row(), event->pos());
        // An empty tip falls through to the base class, as other help events do.
        if (!tip.isEmpty()) {
            QToolTip::showText(event->globalPos(), tip, view, option.rect);
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

void NoteCardDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const int row = index.row();
    if (row < 0 || row >= m_model.rows().size()) return;
    const NoteListModel::Row &entry = m_model.row(row);
    const bool highlighted = m_model.rowIsHighlighted(row);
    // Opacity, offset, pen and font changed for this row must not reach the next one, so
    // everything below is undone by the restore at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_arrival) {
        // An arriving row fades in and settles from a few pixels above.
        const double progress = m_arrival(row);
        if (progress < 1) {
            // Eases out, fast at first and then slower: at progress 0 the row is invisible and 6
            // pixels high of its place, at 0.5 it has opacity 0.75 and is 1.5 pixels away. The
            // separator drawn later moves and fades along with it.
            const double eased = 1 - (1 - progress) * (1 - progress);
            painter->setOpacity(eased);
            painter->translate(0, -6 * (1 - eased));
        }
    }
    // A folder's card keeps the full width at any depth; paintFolder() indents the contents
    // instead.
    const QRect card = option.rect.adjusted(listPadding, 1, -listPadding, -1);
    if (entry.isFolder) paintFolder(painter, card, row, highlighted);
    else paintNote(painter, noteCard(option.rect, row), entry.note(), highlighted);
    if (m_model.separatorBelow(row)) {
        // Without antialiasing the line stays one sharp pixel. It lies on the last pixel row of
        // the item, which the cards leave free.
        painter->setRenderHint(QPainter::Antialiasing, false);
        painter->fillRect(QRect(option.rect.left() + listPadding + 12, option.rect.bottom(),
                                option.rect.width() - 2 * listPadding - 24, 1),
                          m_theme.separator);
    }
    painter->restore();
}

// Zero means no badges, and paintNote() uses it as that test. The conditions must match the list
// in paintBadges(), or the room kept for the strip and the place of the warning's tip would be
// off.
int NoteCardDelegate::badgesWidth(const Note &note, bool starred) const
{
    const int count = int(note.isConflictCopy()) + int(note.isLocked()) + int(starred) + int(note.pinned);
    return count ? count * badgeSize + (count - 1) * badgeGap : 0;
}

void NoteCardDelegate::paintBadges(QPainter *painter, int right, int centreY, const Note &note, bool starred) const
{
    // Drawn right to left, so the warning ends up first.
    struct Badge {
        bool shown;
        // fromUtf16() gets no length, so the text must end in a zero, as these literals do.
        const char16_t *symbol;
        QColor colour;
    };
    const Badge badges[] = {
        {note.pinned, u"pin.fill", m_theme.accent},
        {starred, u"star.fill", m_theme.accent},
        {note.isLocked(), u"lock.fill", m_theme.listMuted},
        {note.isConflictCopy(), u"exclamationmark.triangle.fill", systemOrange},
    };
    int x = right;
    for (const Badge &badge : badges) {
        if (!badge.shown) continue;
        ListGlyphs::draw(painter, QString::fromUtf16(badge.symbol),
                         QRectF(x - badgeSize, centreY - badgeSize / 2.0, badgeSize, badgeSize), badge.colour);
        // Reached only for badges that are shown, so hidden ones leave no gap.
        x -= badgeSize + badgeGap;
    }
}

// Paints the background first and then one of two layouts. Both reserve room for the badges before
// shortening the name or title, so long text ends ahead of them.
void NoteCardDelegate::paintNote(QPainter *painter, const QRect &card, const Note &note, bool highlighted) const
{
    const QColor fill = highlightFill(m_theme, highlighted, m_focused);
    if (fill.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(card, 8, 8);
        painter->fillPath(shape, fill);
    }
    const bool starred = m_model.isStarred(note);
    const int badges = badgesWidth(note, starred);

    if (usesFileLayout(note)) {
        const QRect inner = card.adjusted(10, 7, -10, -7);
        const QFontMetrics fileMetrics(m_fileFont);
        const int headerHeight = fileMetrics.height();
        ListGlyphs::draw(painter, u"doc.text"_s, QRectF(inner.left(), inner.top() + (headerHeight - 12) / 2.0, 13, 12),
                         m_theme.listMuted);
        const int textLeft = inner.left() + 13 + 7;
        const QString date = compactDateLabel(note.modified);
        painter->setFont(m_dateFont);
        const int dateWidth = QFontMetrics(m_dateFont).horizontalAdvance(date);
        painter->setPen(m_theme.listMuted);
        // The + 1 makes the box end exactly on inner.right(), since that column belongs to the
        // rectangle.
        painter->drawText(QRect(inner.right() - dateWidth + 1, inner.top(), dateWidth, headerHeight),
                          Qt::AlignRight | Qt::AlignVCenter, date);
        // With inner.right() at 300 and a date 40 wide, this is 254, the same x as badgeAnchor().
        // Two badges take 24 and a gap of 6, which leaves 224, and the name stops 4 pixels before
        // that.
        int nameRight = inner.right() - dateWidth - 6;
        if (badges) {
            const QPoint anchor = badgeAnchor(card, note);
            paintBadges(painter, anchor.x(), anchor.y(), note, starred);
            nameRight -= badges + 6;
        }
        const int nameWidth = std::max(0, nameRight - 4 - textLeft);
        painter->setFont(m_fileFont);
        painter->setPen(m_theme.listText);
        // Shortened in the middle, so that the start of the name and its extension both stay
        // readable.
        painter->drawText(QRect(textLeft, inner.top(), nameWidth, headerHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          fileMetrics.elidedText(note.fileName().value_or(QString()), Qt::ElideMiddle, nameWidth));
        if (!note.filePreview().isEmpty()) {
            const QRect preview(textLeft, inner.top() + headerHeight + 2, inner.right() - textLeft,
                                inner.bottom() - inner.top() - headerHeight - 2);
            painter->setFont(m_snippetFont);
            painter->setPen(faded(m_theme.listText, 0.55));
            drawLines(painter, preview, note.filePreview(), lines(note.filePreview(), m_snippetFont, preview.width()));
        }
        return;
    }

    const QRect inner = card.adjusted(12, 9, -12, -9);
    const QFontMetrics titleMetrics(m_titleFont);
    int y = inner.top();
    const int titleHeight = titleMetrics.height();
    if (badges) {
        const QPoint anchor = badgeAnchor(card, note);
        paintBadges(painter, anchor.x(), anchor.y(), note, starred);
    }
    // Two badges take 24 pixels and 10 more keep them apart from the title, so an inner width of
    // 250 leaves 216. In a very narrow list the width stops at zero.
    const int titleWidth = std::max(0, inner.width() - (badges ? badges + 4 + 6 : 0));
    painter->setFont(m_titleFont);
    painter->setPen(m_theme.listText);
    const QString title = note.title().isEmpty() ? u"Untitled"_s : note.title();
    painter->drawText(QRect(inner.left(), y, titleWidth, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
    y += titleHeight;
    if (!note.snippet().isEmpty()) {
        y += 3;
        const int lineHeight = QFontMetrics(m_snippetFont).height() + 1;
        // Decides both how many lines are drawn and how far y moves, so the meta line below
        // follows the text without a gap or an overlap.
        const int shown = lines(note.snippet(), m_snippetFont, inner.width());
        painter->setFont(m_snippetFont);
        painter->setPen(faded(m_theme.listText, 0.58));
        drawLines(painter, QRect(inner.left(), y, inner.width(), shown * lineHeight), note.snippet(), shown);
        y += shown * lineHeight;
    }
    y += 3 + 1;
    const QFontMetrics metaMetrics(m_metaFont);
    const int metaHeight = metaMetrics.height();
    painter->setFont(m_metaFont);
    painter->setPen(m_theme.listMuted);
    int x = inner.left();
    const QString date = relativeDateLabel(note.modified);
    painter->drawText(QRect(x, y, metaMetrics.horizontalAdvance(date) + 1, metaHeight), Qt::AlignLeft | Qt::AlignVCenter,
                      date);
    x += metaMetrics.horizontalAdvance(date) + 8;
    // Without this check a note with no to-dos would have 0 of 0 done and show a check mark.
    if (note.todoTotal() >= 1) {
        const bool done = note.todoDone() == note.todoTotal();
        ListGlyphs::draw(painter, done ? u"checkmark.circle.fill"_s : u"circle"_s,
                         QRectF(x, y + (metaHeight - 10) / 2.0, 10, 10), m_theme.listMuted);
        x += 10 + 3;
        const QString progress = progressText(note);
        painter->setPen(m_theme.listMuted);
        painter->drawText(QRect(x, y, metaMetrics.horizontalAdvance(progress) + 1, metaHeight),
                          Qt::AlignLeft | Qt::AlignVCenter, progress);
        x += metaMetrics.horizontalAdvance(progress) + 8;
    }
    if (!note.tags().isEmpty()) {
        // The tags come last and get what the date and the progress left over, possibly nothing.
        const int width = std::max(0, inner.right() - x);
        painter->setPen(faded(m_theme.accent, 0.85));
        painter->drawText(QRect(x, y, width, metaHeight), Qt::AlignLeft | Qt::AlignVCenter,
                          metaMetrics.elidedText(tagLabel(note.tags()), Qt::ElideRight, width));
    }
}

void NoteCardDelegate::paintFolder(QPainter *painter, const QRect &card, int row, bool highlighted) const
{
    const NoteListModel::Row &entry = m_model.row(row);
    const QColor fill = highlightFill(m_theme, highlighted, m_focused);
    if (fill.isValid()) {
        QPainterPath shape;
        shape.addRoundedRect(card, 8, 8);
        painter->fillPath(shape, fill);
    }
    const bool expanded = m_model.expanded().contains(entry.path);
    // Depth shifts the icon and the name, while the highlight behind them spans the whole card.
    int x = card.left() + entry.depth * depthIndent + 10;
    const int centreY = card.center().y();
    ListGlyphs::draw(painter, entry.shared ? u"folder.fill.badge.person.crop"_s : u"folder.fill"_s,
                     QRectF(x, centreY - 6.5, 13, 13), faded(m_theme.accent, 0.8));
    x += 13 + 7;
    // disclosureRect() insets a row rectangle itself, so the card is first grown back to the row
    // by the same amounts. The mark then sits in the square that toolTipAt() tests.
    const QRect disclosure = disclosureRect(card.adjusted(-listPadding, -1, listPadding, 1));
    ListGlyphs::draw(painter, expanded ? u"chevron.down"_s : u"chevron.right"_s,
                     QRectF(disclosure.center().x() - 4.5, disclosure.center().y() - 4.5, 9, 9), m_theme.listMuted);
    const int width = std::max(0, disclosure.left() - 4 - x);
    // Shows the last part of the path: "Work/Plans" gives "Plans". Without a slash lastIndexOf()
    // returns -1, the start becomes 0 and the whole path is the name.
    const QString name = entry.path.sliced(entry.path.lastIndexOf(u'/') + 1);
    painter->setFont(m_folderFont);
    painter->setPen(m_theme.listText);
    painter->drawText(QRect(x, card.top(), width, card.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(m_folderFont).elidedText(name, Qt::ElideMiddle, width));
}

} // namespace wenk
