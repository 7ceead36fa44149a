/*
 * Draws the shopping list and turns clicks and typing into calls on its model. The outer widget
 * stacks a title, a counts line and an add field over a list view, whose delegate paints each row
 * by kind from the row value it reads out of the model. Rows have no child widgets, so a click on
 * the cart header is matched against rectangles computed from the same fonts and spacing as the
 * painting. Heights, painting and hit tests therefore have to be changed together. Colours and
 * icons arrive through setTheme, which also passes the theme to the delegate.
 */
#include "Kitchen/ShoppingListView.h"

#include "Appearance/PlainText.h"
#include "Appearance/SymbolIcons.h"
#include "Appearance/TabularDigits.h"
#include "Appearance/ThemePalette.h"
#include "Appearance/WidgetColours.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

constexpr int circleSide = 22;
constexpr int rowGap = 12;
constexpr int textX = circleSide + rowGap; // the name and the hairline start here
constexpr int itemPadding = 8;
constexpr int sectionAbove = 18;
constexpr int cartAbove = 24;
constexpr int headerBelow = 4;
constexpr int emptyAbove = 60;

QColor faded(QColor colour, double opacity)
{
    colour.setAlphaF(colour.alphaF() * opacity);
    return colour;
}

int lineHeight(const QFont &font) { return QFontMetrics(font).height(); }

// The size is in logical pixels; the device's pixel ratio goes along so the icon can be sharp on a
// dense screen. The symbol is centred in the box, and a null pixmap leaves the place blank.
void drawSymbol(QPainter &painter, const QString &symbol, const QRectF &box, int size, const QColor &colour)
{
    const QPixmap drawn = SymbolIcons::pixmap(symbol, size, colour, painter.device()->devicePixelRatioF());
    if (drawn.isNull()) return;
    const QPointF at(box.center().x() - size / 2.0, box.center().y() - size / 2.0);
    painter.drawPixmap(at, drawn);
}

} // namespace

// ---- Delegate ----

ShoppingRowDelegate::ShoppingRowDelegate(QObject *parent) : QStyledItemDelegate(parent) {}

// Pixel sizes are whole numbers, and lround takes halves away from zero, so 12.5 becomes 13 and
// 11.5 becomes 12. Measuring and painting both go through here, which keeps them on the same
// rounded size.
QFont ShoppingRowDelegate::font(double pixels, QFont::Weight weight)
{
    QFont font = QApplication::font();
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

// The centred column shared by painting and hit tests: columnWidth at most, less when the row
// cannot hold it with sideSpace on both sides, and zero instead of negative in a very narrow row.
QRect ShoppingRowDelegate::column(const QRect &row)
{
    const int width = std::max(0, std::min(columnWidth, row.width() - 2 * sideSpace));
    return {row.left() + (row.width() - width) / 2, row.top(), width, row.height()};
}

// Must add up to what the paint methods use, or text is cut off or overlaps the next row. The
// width plays no part because long text is elided, not wrapped.
int ShoppingRowDelegate::rowHeight(const ShoppingRow &row)
{
    switch (row.kind) {
    case ShoppingRow::Kind::empty:
        return emptyAbove + 30 + 8 + lineHeight(font(14, QFont::Medium)) + 8 + lineHeight(font(12.5)) + 20;
    case ShoppingRow::Kind::section: return sectionAbove + lineHeight(font(13, QFont::DemiBold)) + headerBelow;
    case ShoppingRow::Kind::cartHeader: return cartAbove + lineHeight(font(13, QFont::DemiBold)) + headerBelow;
    case ShoppingRow::Kind::item: {
        // The circle sets a floor: if the name's line is 18 high and there is no source, the
        // content is still 22 and the row 8 + 22 + 8 = 38.
        int height = std::max(circleSide, lineHeight(font(15)) + (row.item.source ? 1 + lineHeight(font(11.5)) : 0));
        return itemPadding + height + itemPadding;
    }
    }
    return 0;
}

QSize ShoppingRowDelegate::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    return {option.rect.width(), rowHeight(index.data(ShoppingListModel::RowRole).value<ShoppingRow>())};
}

QRect ShoppingRowDelegate::clearRect(const QRect &row, const ShoppingRow &header)
{
    const QRect c = column(row);
    const QFont clear = font(12, QFont::Medium);
    const int width = QFontMetrics(clear).horizontalAdvance(u"Clear "_s + QString::number(header.count)) + 8;
    // QRect::right() is the last pixel inside, so the edge is one further: a column from 100 with
    // width 600 has right() 699, and a 60 wide rectangle starts at 640.
    return {c.right() + 1 - width, row.top() + cartAbove - 4, width, lineHeight(clear) + 8};
}

// Covers the icon, title and chevron of the cart header: 16 for the icon, 6, the title, 6, then 12
// for the 10 wide chevron box. paintCartHeader lays them out with the same steps, so a change
// there belongs here too.
QRect ShoppingRowDelegate::cartToggleRect(const QRect &row)
{
    const QRect c = column(row);
    const int width = 16 + 6 + QFontMetrics(font(13, QFont::DemiBold)).horizontalAdvance(u"In the Cart"_s) + 6 + 12;
    return {c.left(), row.top() + cartAbove - 4, width, lineHeight(font(13, QFont::DemiBold)) + 8};
}

// The base class's paint is not called, so no style background, hover or selection is drawn. Save
// and restore keep one row's pen, brush and font from reaching the next.
void ShoppingRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const ShoppingRow row = index.data(ShoppingListModel::RowRole).value<ShoppingRow>();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    switch (row.kind) {
    case ShoppingRow::Kind::empty: paintEmpty(*painter, option.rect); break;
    case ShoppingRow::Kind::section: paintSection(*painter, option.rect, row); break;
    case ShoppingRow::Kind::cartHeader: paintCartHeader(*painter, option.rect, row); break;
    case ShoppingRow::Kind::item: paintItem(*painter, option.rect, row); break;
    }
    painter->restore();
}

void ShoppingRowDelegate::paintEmpty(QPainter &painter, const QRect &rect) const
{
    const QRect c = column(rect);
    const QColor muted = secondaryText(m_theme);
    // From here y moves down by the same steps that rowHeight adds up: the icon starts at 60, the
    // title at 60 + 30 + 8 = 98 below the row's top.
    int y = rect.top() + emptyAbove;
    drawSymbol(painter, u"basket"_s, QRectF(c.left(), y, c.width(), 30), 30, muted);
    y += 30 + 8;
    painter.setPen(muted);
    const QFont title = font(14, QFont::Medium);
    painter.setFont(title);
    painter.drawText(QRect(c.left(), y, c.width(), lineHeight(title)), Qt::AlignHCenter | Qt::AlignVCenter,
                     u"Nothing on the list yet"_s);
    y += lineHeight(title) + 8;
    const QFont hint = font(12.5);
    painter.setFont(hint);
    painter.drawText(QRect(c.left(), y, c.width(), lineHeight(hint)), Qt::AlignHCenter | Qt::AlignVCenter,
                     u"Add items above, or send a recipe’s ingredients here."_s);
}

void ShoppingRowDelegate::paintSection(QPainter &painter, const QRect &rect, const ShoppingRow &row) const
{
    const QRect c = column(rect);
    const QFont title = font(13, QFont::DemiBold);
    const QRect line(c.left(), rect.top() + sectionAbove, c.width(), lineHeight(title));
    drawSymbol(painter, GroceryCategories::symbol(row.category), QRectF(line.left(), line.top(), 16, line.height()),
               12, m_theme.accent);
    painter.setPen(m_theme.accent);
    const QFont count = font(12, QFont::Medium);
    painter.setFont(count);
    const QString number = QString::number(row.count);
    // The count is measured before the title, because the title gets what is left: in a 300 wide
    // column with a count 14 wide, it has 300 - 16 - 7 - 14 - 7 = 256. Rounding up keeps the
    // count's rectangle from being narrower than its measured width.
    const int countWidth = int(std::ceil(TabularDigits::width(QFontMetricsF(count), number)));
    TabularDigits::draw(painter, QRectF(line.right() + 1 - countWidth, line.top(), countWidth, line.height()),
                        Qt::AlignRight | Qt::AlignVCenter, number);
    painter.setFont(title);
    const QRect titleRect(line.left() + 16 + 7, line.top(), line.width() - 16 - 7 - countWidth - 7, line.height());
    painter.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(title).elidedText(GroceryCategories::title(row.category), Qt::ElideRight,
                                                    titleRect.width()));
}

void ShoppingRowDelegate::paintCartHeader(QPainter &painter, const QRect &rect, const ShoppingRow &row) const
{
    const QRect c = column(rect);
    const QColor muted = secondaryText(m_theme);
    const QFont title = font(13, QFont::DemiBold);
    const QRect line(c.left(), rect.top() + cartAbove, c.width(), lineHeight(title));
    drawSymbol(painter, u"cart"_s, QRectF(line.left(), line.top(), 16, line.height()), 12, muted);
    painter.setPen(muted);
    painter.setFont(title);
    const int titleWidth = QFontMetrics(title).horizontalAdvance(u"In the Cart"_s);
    painter.drawText(QRect(line.left() + 16 + 6, line.top(), titleWidth, line.height()),
                     Qt::AlignLeft | Qt::AlignVCenter, u"In the Cart"_s);
    drawSymbol(painter, row.cartOpen ? u"chevron.down"_s : u"chevron.right"_s,
               QRectF(line.left() + 16 + 6 + titleWidth + 6, line.top(), 10, line.height()), 9, muted);
    // Taken from the function the click test uses, so text and target stay together. Just its
    // horizontal extent is used; the vertical one is the title's line, which keeps both texts
    // level.
    const QRect clear = clearRect(rect, row);
    painter.setPen(m_theme.accent);
    painter.setFont(font(12, QFont::Medium));
    painter.drawText(QRect(clear.left(), line.top(), clear.width(), line.height()), Qt::AlignRight | Qt::AlignVCenter,
                     u"Clear "_s + QString::number(row.count));
}

void ShoppingRowDelegate::paintItem(QPainter &painter, const QRect &rect, const ShoppingRow &row) const
{
    const QRect c = column(rect);
    const QColor muted = secondaryText(m_theme);
    const double centreY = rect.top() + rect.height() / 2.0;

    // The tick circle: a ring inside it, and a disc when drawn ticked.
    const QRectF circle(c.left(), centreY - circleSide / 2.0, circleSide, circleSide);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(row.ticked ? m_theme.accent : faded(muted, 0.6), 1.5));
    // The pen is 1.5 wide and centred on the path, so an inset of half of it, 0.75, keeps the
    // stroke inside the 22 pixel circle.
    painter.drawEllipse(circle.adjusted(0.75, 0.75, -0.75, -0.75));
    if (row.ticked) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.accent);
        // Leaves a disc 22 - 7 = 15 across, with a gap of 2 to the ring, whose inner edge lies 1.5
        // in.
        painter.drawEllipse(circle.adjusted(3.5, 3.5, -3.5, -3.5));
    }

    // The quantity badge at the trailing edge.
    double right = c.right() + 1;
    if (const auto quantity = row.item.ingredient.quantityText()) {
        const QFont badge = font(12.5, QFont::Medium);
        const QFontMetricsF metrics(badge);
        const QRectF capsule(0, 0, TabularDigits::width(metrics, *quantity) + 16, metrics.height() + 6);
        const QRectF at(right - capsule.width(), centreY - capsule.height() / 2, capsule.width(), capsule.height());
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_theme.codeBG);
        painter.drawRoundedRect(at, at.height() / 2, at.height() / 2);
        painter.setPen(muted);
        painter.setFont(badge);
        TabularDigits::draw(painter, at, Qt::AlignCenter, *quantity);
        right = at.left() - 8;
    }

    // The name, and under it where the item came from.
    const QFont nameFont = font(15);
    QFont shownName = nameFont;
    shownName.setStrikeOut(row.ticked);
    const QFont sourceFont = font(11.5);
    const int nameHeight = lineHeight(nameFont);
    const int sourceHeight = row.item.source ? 1 + lineHeight(sourceFont) : 0;
    const double textLeft = c.left() + textX;
    const double width = std::max(0.0, right - textLeft);
    // Name and source are centred as one block: 18 and 1 + 14 high make 33, so the name starts
    // 16.5 above the middle.
    double y = centreY - (nameHeight + sourceHeight) / 2.0;
    painter.setPen(row.ticked ? muted : m_theme.text);
    painter.setFont(shownName);
    painter.drawText(QRectF(textLeft, y, width, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(shownName).elidedText(row.name(), Qt::ElideRight, int(width)));
    if (row.item.source) {
        y += nameHeight + 1;
        painter.setPen(muted);
        painter.setFont(sourceFont);
        painter.drawText(QRectF(textLeft, y, width, lineHeight(sourceFont)), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(sourceFont).elidedText(u"for "_s + *row.item.source, Qt::ElideRight,
                                                             int(width)));
    }

    // The hairline under the name, past the circle.
    painter.setPen(Qt::NoPen);
    painter.setBrush(faded(m_theme.separator, 0.5));
    // bottom() + 1 is the row's lower edge, so the line fills the last half pixel, which is one
    // device pixel at a ratio of 2.
    painter.drawRect(QRectF(c.left() + textX, rect.bottom() + 1 - 0.5, c.width() - textX, 0.5));
}

// ---- The list ----

ShoppingItemList::ShoppingItemList(ShoppingListModel &model, QWidget *parent) : QListView(parent), m_model(model)
{
    setModel(&model);
    setFrameShape(QFrame::NoFrame);
    setSelectionMode(QAbstractItemView::NoSelection);
    // Clicking a row then leaves the keyboard focus where it was, for instance in the add field.
    setFocusPolicy(Qt::NoFocus);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Rows differ in height by kind, and items also by whether they have a source, so one size
    // cannot stand for all.
    setUniformItemSizes(false);
    setMouseTracking(true);
}

// Acts on release, and on the left button alone, so the right click that opens the menu does not
// tick an item.
void ShoppingItemList::mouseReleaseEvent(QMouseEvent *event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton) return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid()) return;
    const ShoppingRow row = m_model.rows().value(index.row());
    const QRect rect = visualRect(index);
    const QPoint at = event->position().toPoint();
    if (row.kind == ShoppingRow::Kind::item) {
        m_model.tap(index.row());
    } else if (row.kind == ShoppingRow::Kind::cartHeader) {
        // Clear comes first: in a column so narrow that both rectangles overlap, the click clears.
        // A click elsewhere on the header does nothing.
        if (ShoppingRowDelegate::clearRect(rect, row).contains(at)) m_model.clearCart();
        else if (ShoppingRowDelegate::cartToggleRect(rect).contains(at)) m_model.toggleCart();
    }
}

// Turns the model's entries into a menu, one level of children deep, or gives nullptr for a row
// without entries, such as a header. The new menu belongs to parent unless the caller arranges for
// it to go sooner.
QMenu *ShoppingItemList::menuFor(int row, QWidget *parent)
{
    const auto entries = m_model.rowMenu(row);
    if (entries.isEmpty()) return nullptr;
    auto *menu = new QMenu(parent);
    const QColor text = palette().color(QPalette::Text);
    for (const ShoppingListModel::MenuEntry &entry : entries) {
        if (!entry.children.isEmpty()) {
            QMenu *sub = menu->addMenu(entry.title);
            for (const ShoppingListModel::MenuEntry &child : entry.children) {
                QAction *action = sub->addAction(SymbolIcons::pixmap(child.symbol, 16, text, devicePixelRatioF()),
                                                 child.title);
                // connect keeps its own copy of the function, so it outlives the local entries;
                // the list as context drops the connection when the list goes.
                connect(action, &QAction::triggered, this, child.action);
            }
            continue;
        }
        QAction *action = menu->addAction(entry.title);
        connect(action, &QAction::triggered, this, entry.action);
    }
    return menu;
}

void ShoppingItemList::contextMenuEvent(QContextMenuEvent *event)
{
    const QModelIndex index = indexAt(event->pos());
    if (!index.isValid()) return;
    QMenu *menu = menuFor(index.row(), this);
    if (!menu) return;
    // popup returns at once, so the menu has to free itself; otherwise each right click would
    // leave one more child of the list.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

// ---- The view ----

ShoppingListView::ShoppingListView(ShoppingListModel::Services services, QWidget *parent)
    : QWidget(parent)
    , m_model(new ShoppingListModel(std::move(services), this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 20, 0, 0);
    layout->setSpacing(0);

    // Title, counts and the add field, in the list's column.
    auto *headRow = new QHBoxLayout;
    // The same side space and maximum width as in ShoppingRowDelegate::column, so title, field and
    // rows share their edges.
    headRow->setContentsMargins(ShoppingRowDelegate::sideSpace, 0, ShoppingRowDelegate::sideSpace, 0);
    m_head = new QWidget(this);
    m_head->setMaximumWidth(ShoppingRowDelegate::columnWidth);
    headRow->addWidget(m_head, 1);
    layout->addLayout(headRow);
    auto *head = new QVBoxLayout(m_head);
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(0);

    m_title = PlainText::of(new QLabel(m_head));
    m_title->setFont(ShoppingRowDelegate::font(26, QFont::Bold));
    head->addWidget(m_title);
    head->addSpacing(3);
    auto *countsRow = new QHBoxLayout;
    countsRow->setSpacing(6);
    m_counts = PlainText::of(new QLabel(m_head));
    m_counts->setFont(ShoppingRowDelegate::font(12));
    m_counts->setWordWrap(false);
    m_sorted = new QLabel(m_head);
    m_sorted->setToolTip(u"Sorted by the on-device model"_s);
    countsRow->addWidget(m_counts);
    countsRow->addWidget(m_sorted);
    countsRow->addStretch(1);
    head->addLayout(countsRow);
    head->addSpacing(14);

    m_field = new QWidget(m_head);
    m_field->setObjectName(u"addField"_s);
    auto *field = new QHBoxLayout(m_field);
    field->setContentsMargins(12, 10, 12, 10);
    field->setSpacing(8);
    m_plus = new QLabel(m_field);
    m_add = new QLineEdit(m_field);
    m_add->setFrame(false);
    m_add->setFont(ShoppingRowDelegate::font(15));
    m_add->setPlaceholderText(u"Add items — “milk, 2 bread, eggs”"_s);
    field->addWidget(m_plus);
    field->addWidget(m_add, 1);
    head->addWidget(m_field);
    head->addSpacing(8);
    connect(m_add, &QLineEdit::returnPressed, this, &ShoppingListView::submit);

    m_list = new ShoppingItemList(*m_model, this);
    // setItemDelegate does not take ownership; the list as parent frees the delegate.
    m_delegate = new ShoppingRowDelegate(m_list);
    m_list->setItemDelegate(m_delegate);
    layout->addWidget(m_list, 1);

    connect(m_model, &ShoppingListModel::headerChanged, this, &ShoppingListView::applyHeader);
    // The model built its first rows before the signal was connected, so the labels are filled by
    // hand once.
    applyHeader();
}

void ShoppingListView::setNote(const QUuid &id)
{
    // Compared before the model learns the new id. Setting the same note again keeps a half-typed
    // draft.
    if (id != m_model->noteID()) m_add->clear();
    m_model->setNote(id);
    applyHeader();
}

QRect ShoppingListView::rowRect(int row) const { return m_list->visualRect(m_model->index(row)); }

// A false from add keeps the text: the draft held no items, the note is gone, or the write failed.
void ShoppingListView::submit()
{
    // The field stays focused for the next entry either way.
    if (m_model->add(m_add->text())) m_add->clear();
    m_add->setFocus();
}

void ShoppingListView::applyHeader()
{
    m_title->setText(m_model->title());
    m_counts->setText(m_model->countsText());
    m_sorted->setVisible(m_model->sortedByModel());
}

void ShoppingListView::setTheme(const Theme &theme)
{
    m_theme = theme;
    applyTheme();
}

void ShoppingListView::applyTheme()
{
    const Theme &theme = m_theme;
    const QColor muted = secondaryText(theme);
    setWidgetColours(this, theme.editorBG, theme.text);
    setWidgetColours(m_head, theme.editorBG, theme.text);
    setWidgetColours(m_title, theme.editorBG, theme.text);
    setWidgetColours(m_counts, theme.editorBG, muted);
    setWidgetColours(m_list, theme.editorBG, theme.text);
    setWidgetColours(m_list->viewport(), theme.editorBG, theme.text);
    // The field's style sheet reaches the line edit too, which would then
    // draw the style's white base over the capsule: it draws none.
    m_field->setStyleSheet(u"QWidget#addField { background: %1; border-radius: 12px; }"
                           u" QLineEdit { background: transparent; border: none; color: %2; }"_s
                               .arg(theme.codeBG.name(), theme.text.name()));
    QPalette field = m_add->palette();
    for (QPalette::ColorRole role : {QPalette::Base, QPalette::Window}) field.setColor(role, theme.codeBG);
    field.setColor(QPalette::Text, theme.text);
    field.setColor(QPalette::PlaceholderText, secondaryText(theme, theme.codeBG));
    m_add->setPalette(field);
    // Pixmaps do not follow a theme by themselves, so they are made anew here in its colours, at
    // the widget's current ratio.
    const qreal ratio = devicePixelRatioF();
    m_plus->setPixmap(SymbolIcons::pixmap(u"plus.circle.fill"_s, 18, theme.accent, ratio));
    m_sorted->setPixmap(SymbolIcons::pixmap(u"sparkles"_s, 12, muted, ratio));
    m_delegate->setTheme(theme);
    // The delegate is no widget and cannot repaint itself, so the viewport is asked to once the
    // delegate has the theme.
    m_list->viewport()->update();
}

} // namespace wenk
