/*
 * Shows a panel over a window for picking a folder by keyboard or mouse. The text field keeps the
 * focus and its key presses are filtered here, so typing narrows the rows while the arrows, Return
 * and Escape steer the list. The model holds the query, the rows and the chosen index; the list is
 * refilled from it, and the delegate asks it again while painting. The picker reports one outcome,
 * picked or closed, and the ways out share one flag to keep it to one.
 */
#include "CommandBar/FolderPicker.h"

#include "Appearance/SymbolIcons.h"
#include "CommandBar/OverlayPanel.h"
#include "Keys/KeyLayers.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The row's text is only the folder's name, so the full path is kept beside it under this role.
enum Role { pathRole = Qt::UserRole + 1 };

// Takes the highlight from the picker's model and not from the view's selection, so the row shown
// as selected is the one Return will choose.
class FolderRowDelegate : public QStyledItemDelegate {
public:
    // The picker becomes the delegate's parent and deletes it. A QObject parent cannot be const,
    // hence the cast.
    FolderRowDelegate(const FolderPicker &picker, const Theme &theme)
        : QStyledItemDelegate(const_cast<FolderPicker *>(&picker))
        , m_picker(picker)
        , m_theme(theme)
    {
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override
    {
        // The 12 is the list's padding of 6 pixels on the left and right.
        return {FolderPicker::panelWidth - 12, FolderPicker::rowHeight};
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const FolderPickerModel &model = m_picker.model();
        const QString path = index.data(pathRole).toString();
        const bool selected = index.row() == model.index();
        const bool current = model.isCurrent(path);
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        QRect rect = option.rect;
        if (selected) {
            QColor fill = m_theme.accent;
            fill.setAlphaF(m_theme.isDark ? 0.25 : 0.14);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect), 7, 7);
            painter->fillPath(shape, fill);
        }
        rect.adjust(10, 0, -10, 0);
        QColor symbolColour = m_theme.accent;
        symbolColour.setAlphaF(0.85);
        // An empty path is a row like the others, told apart by its own symbol.
        const QString symbol = path.isEmpty() ? u"folder.fill.badge.person.crop"_s : u"folder.fill"_s;
        const QPixmap icon = SymbolIcons::pixmap(symbol, 14, symbolColour, painter->device()->devicePixelRatioF());
        // The icon is 14 pixels high, so it starts 7 above the middle. The name starts at the same
        // x even when no icon is found, which keeps the names in line.
        if (!icon.isNull()) painter->drawPixmap(rect.left(), rect.center().y() - 7, icon);
        int x = rect.left() + 14 + 8;

        QFont font = option.font;
        font.setPixelSize(13);
        font.setWeight(selected ? QFont::DemiBold : QFont::Normal);
        // Measured on the painter's device: a grab or a HiDPI screen differs from the default.
        QFont small = option.font;
        small.setPixelSize(11);
        painter->setFont(small);
        const QFontMetrics smallMetrics = painter->fontMetrics();
        painter->setFont(font);
        const QFontMetrics metrics = painter->fontMetrics();
        QColor text = m_theme.listText;
        if (current) text.setAlphaF(0.45);
        painter->setPen(text);
        const QString name = model.name(path);
        const QString current_ = current ? u"current"_s : QString();
        const int currentWidth = current ? smallMetrics.horizontalAdvance(current_) + 8 : 0;
        // The name gets its full width and a pixel of slack, or what is left beside the "current"
        // mark if that is less. With 300 pixels left and 45 for the mark, a name 280 wide is
        // shortened to fit 255. The outer max keeps a very narrow row from giving a negative
        // width.
        const int nameRoom = std::max(0, std::min(metrics.horizontalAdvance(name) + 1, rect.right() - x - currentWidth));
        painter->drawText(QRect(x, rect.top(), nameRoom, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                          metrics.elidedText(name, Qt::ElideRight, nameRoom));
        x += nameRoom + 8;

        painter->setFont(small);
        painter->setPen(m_theme.listMuted);
        const QString parent = FolderPickerModel::parentText(path);
        // The parent's text takes what the name and the mark leave, and is dropped when that is
        // nothing. It is shortened from the left, so the end nearest the folder stays readable.
        const int parentRoom = rect.right() - x - currentWidth;
        if (!parent.isEmpty() && parentRoom > 0)
            painter->drawText(QRect(x, rect.top(), parentRoom, rect.height()), Qt::AlignVCenter | Qt::AlignLeft,
                              smallMetrics.elidedText(parent, Qt::ElideLeft, parentRoom));
        if (current)
            painter->drawText(rect, Qt::AlignVCenter | Qt::AlignRight, current_);
        painter->restore();
    }

private:
    // A reference, so that painting sees the model's present query and index; the theme is a copy.
    const FolderPicker &m_picker;
    Theme m_theme;
};

} // namespace

FolderPicker::FolderPicker(FolderPickerModel model, const Theme &theme, QWidget *window)
    : QWidget(window)
    , m_model(std::move(model))
    , m_theme(theme)
    , m_panel(new QWidget(this))
    , m_field(new QLineEdit(m_panel))
    , m_list(new QListWidget(m_panel))
    , m_footer(new QLabel(u"↑↓ choose · ↩ move · esc cancel"_s, m_panel))
{
    setObjectName(u"folderPicker"_s);
    markKeyOverlay(this);
    OverlayPanel{theme.listBG, theme.separator, 0.25, 24, 10}.apply(m_panel, u"folderPickerPanel"_s);

    auto *header = new QWidget(m_panel);
    header->setFixedHeight(44);
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 0, 14, 0);
    headerRow->setSpacing(8);
    auto *symbol = new QLabel(header);
    symbol->setPixmap(SymbolIcons::pixmap(u"folder"_s, 16, theme.listMuted, devicePixelRatioF()));
    headerRow->addWidget(symbol);
    m_field->setParent(header);
    m_field->setFrame(false);
    m_field->setPlaceholderText(m_model.title());
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(15);
    m_field->setFont(fieldFont);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; color: %1; }"_s.arg(theme.listText.name()));
    headerRow->addWidget(m_field, 1);

    auto *divider = new QWidget(m_panel);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    divider->setStyleSheet(u"background: %1;"_s.arg(theme.separator.name(QColor::HexArgb)));

    m_list->setFrameShape(QFrame::NoFrame);
    // Clicking a row must not take the focus from the field, where the keys are handled.
    m_list->setFocusPolicy(Qt::NoFocus);
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(0);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Padding through the style sheet: with one set, plain contents margins are overridden.
    m_list->setStyleSheet(u"QListWidget { background: transparent; padding: 6px; }"_s);
    m_list->setItemDelegate(new FolderRowDelegate(*this, theme));
    // The list's row number is passed to the model as it is, which works because refill adds the
    // rows in the model's order.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) { choose(m_list->row(item)); });

    QFont footerFont = m_footer->font();
    footerFont.setPixelSize(11);
    m_footer->setFont(footerFont);
    m_footer->setContentsMargins(14, 7, 14, 7);
    m_footer->setStyleSheet(u"QLabel { color: %1; background: transparent; }"_s.arg(theme.listMuted.name()));

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(divider);
    column->addWidget(m_list);
    column->addWidget(m_footer);

    // The filter sees the keys before the field does, so Return and the arrows can steer the list.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_model.setQuery(text);
        refill();
    });
    // The picker is in no layout of the window, so it has to watch the window's resizes to keep
    // covering it. `window` must not be null.
    window->installEventFilter(this);
    refill();
    fitToWindow();
}

void FolderPicker::refill()
{
    const QStringList rows = m_model.rows();
    // The list is rebuilt whole, so row n here is again row n of the model; select and choose
    // depend on that.
    m_list->clear();
    for (const QString &path : rows) {
        auto *item = new QListWidgetItem(m_model.name(path), m_list);
        item->setData(pathRole, path);
    }
    // The height of all rows plus the padding of 6 above and below. Past `listMaxHeight` the list
    // stops growing and scrolls.
    const int shown = int(rows.size()) * rowHeight + 12;
    m_list->setFixedHeight(std::min(shown, listMaxHeight));
    select(m_model.index());
    fitToWindow();
}

void FolderPicker::setFolders(const QStringList &folders)
{
    // The list is rebuilt only when the model returns true; otherwise the rows and the scroll
    // position stay as they are.
    if (m_model.setFolders(folders)) refill();
}

void FolderPicker::select(int index)
{
    // The model comes first, because the delegate reads the index from it. The list is not told of
    // the new index, so its viewport has to be repainted by hand below.
    m_model.setIndex(index);
    // An index outside the list, as when no row matches, scrolls nothing.
    if (index >= 0 && index < m_list->count()) m_list->scrollToItem(m_list->item(index), QAbstractItemView::EnsureVisible);
    m_list->viewport()->update();
}

void FolderPicker::choose(int row)
{
    const auto choice = m_model.choose(row);
    // A choice of kind `none` leaves the picker open and undecided, so another row can still be
    // chosen.
    if (choice.kind == FolderPickerModel::Choice::Kind::none || m_decided) return;
    // Set before the signal goes out, so a slot that leads back here cannot cause a second one.
    m_decided = true;
    if (choice.kind == FolderPickerModel::Choice::Kind::close) Q_EMIT closed();
    else Q_EMIT picked(choice.path);
}

bool FolderPicker::eventFilter(QObject *watched, QEvent *event)
{
    // The resize is only observed: returning false lets the window handle it as well.
    if (watched == parent() && event->type() == QEvent::Resize) {
        fitToWindow();
        return false;
    }
    if (watched != m_field || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter: choose(m_model.index()); return true;
    case Qt::Key_Escape:
        // Escape is swallowed even after a decision, so it does not travel on to the window.
        if (!m_decided) {
            m_decided = true;
            Q_EMIT closed();
        }
        return true;
    case Qt::Key_Down:
        m_model.down();
        select(m_model.index());
        return true;
    case Qt::Key_Up:
        m_model.up();
        select(m_model.index());
        return true;
    // Other keys reach the field; if they change its text, textChanged updates the query and the
    // rows.
    default: return false;
    }
}

void FolderPicker::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Clicks the panel's own widgets leave unhandled come up here too; only the backdrop closes.
    if (m_panel->geometry().contains(event->position().toPoint()) || m_decided) return;
    // The backdrop shares the flag with choose and Escape, so a click after a decision sends
    // nothing.
    m_decided = true;
    Q_EMIT closed();
}

void FolderPicker::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A black veil over the window: 0.18 * 255 is cut to an alpha of 45.
    painter.fillRect(rect(), QColor(0, 0, 0, int(0.18 * 255)));
}

void FolderPicker::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Done on showing, since the arrows, Return and Escape work only while the field has the
    // focus.
    m_field->setFocus();
}

void FolderPicker::fitToWindow()
{
    // The picker covers the whole window, so a click outside the panel lands on it and can close
    // it.
    if (QWidget *window = parentWidget()) setGeometry(window->rect());
    m_panel->adjustSize();
    const int panelHeight = m_panel->sizeHint().height();
    // Width and top are fixed and only the height follows the content, so as a query narrows the
    // rows the panel shrinks from below and the field stays in place.
    m_panel->setGeometry((width() - panelWidth) / 2, panelTop, panelWidth, panelHeight);
    // Keeps the picker above sibling widgets that were added or raised since the last fit.
    raise();
}

} // namespace wenk
