/*
 * Draws the link picker's rows from LinkPickerModel and turns mouse presses into the model's
 * onPick and onCreate calls. The panel keeps no list state of its own: painting, sizing and hit
 * testing read the model afresh, and the model's signals ask for a new size and a repaint. Row
 * positions are counted from rowsTop(), so sizeHint(), rowAt() and paintEvent() agree on where a
 * row lies. From top to bottom come the empty message if there is one, the notes, the create row
 * and the key hints.
 */
#include "Editor/LinkPickerPanel.h"

#include "Appearance/SymbolIcons.h"
#include "Editor/LinkPickerModel.h"
#include "Kitchen/KitchenNotes.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

constexpr int sideInset = 10;
constexpr int iconWidth = 14;
constexpr int gap = 8;
constexpr int emptyMargin = 12;
constexpr int hintTop = 5;
constexpr int hintBottom = 2;

QFont sized(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// Centres the symbol in the icon column and on the row's middle. A null pixmap draws nothing, and
// the title keeps its place because its offset counts the column, not the picture.
void drawIcon(QPainter &p, const QString &symbol, const QRect &row, const QColor &color, qreal ratio)
{
    constexpr int size = 13;
    const QPixmap icon = SymbolIcons::pixmap(symbol, size, color, ratio);
    if (icon.isNull()) return;
    const QRect box(row.left() + sideInset + (iconWidth - size) / 2, row.center().y() - size / 2, size, size);
    p.drawPixmap(box, icon);
}

} // namespace

LinkPickerPanel::LinkPickerPanel(LinkPickerModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
{
    // If a click moved the focus here, the text view's focusOutEvent would close the picker before
    // a row could be chosen.
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
    // The height follows the row count and the empty state, so a repaint alone would leave the
    // panel at its old size.
    const auto changed = [this] {
        updateGeometry();
        QWidget::update();
    };
    connect(&m_model, &LinkPickerModel::resultsChanged, this, changed);
    connect(&m_model, &LinkPickerModel::indexChanged, this, changed);
    connect(&m_model, &LinkPickerModel::queryChanged, this, changed);
    connect(&m_model, &LinkPickerModel::createTitleChanged, this, changed);
}

bool LinkPickerPanel::showsEmptyState() const
{
    return m_model.results().isEmpty() && !m_model.createTitle();
}

QString LinkPickerPanel::emptyMessage() const
{
    if (m_model.query().isEmpty()) return u"No notes"_s;
    return u"No notes match \u201c"_s + m_model.query() + u"\u201d"_s;
}

// Zero while there are rows, so rowsTop() needs no case of its own. With a font 15 pixels high the
// message takes 12 + 15 + 12 = 39.
int LinkPickerPanel::emptyHeight() const
{
    return showsEmptyState() ? emptyMargin + QFontMetrics(sized(font(), 12)).height() + emptyMargin : 0;
}

int LinkPickerPanel::hintHeight() const
{
    return hintTop + QFontMetrics(sized(font(), 10)).height() + hintBottom;
}

int LinkPickerPanel::rowsTop() const
{
    return padding + emptyHeight();
}

QSize LinkPickerPanel::sizeHint() const
{
    return {panelWidth, rowsTop() + m_model.rowCount() * rowHeight + hintHeight() + padding};
}

// The top is checked before dividing: integer division rounds towards zero, so a point just above
// the rows would count as row 0. With rowsTop() at 5, y 5 to 32 is row 0 and y 33 starts row 1.
int LinkPickerPanel::rowAt(QPoint point) const
{
    if (point.x() < padding || point.x() >= width() - padding || point.y() < rowsTop()) return -1;
    const int row = (point.y() - rowsTop()) / rowHeight;
    return row < m_model.rowCount() ? row : -1;
}

void LinkPickerPanel::paintEvent(QPaintEvent *)
{
    const Theme &theme = m_model.theme;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The outline lies inside the edge.
    p.setPen(QPen(theme.separator, 1));
    p.setBrush(theme.listBG);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);

    const QColor muted = theme.listMuted;
    const int inner = width() - 2 * padding;
    const qreal ratio = devicePixelRatioF();
    if (showsEmptyState()) {
        p.setFont(sized(font(), 12));
        p.setPen(muted);
        const QRect box(padding + emptyMargin, padding + emptyMargin, inner - 2 * emptyMargin,
                        emptyHeight() - 2 * emptyMargin);
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(p.font()).elidedText(emptyMessage(), Qt::ElideRight, box.width()));
    }

    const QList<Note> &results = m_model.results();
    const auto row = [&](int i, const QString &symbol, const QColor &iconColor, const QString &title,
                         const QString &detail, Qt::TextElideMode detailElide) {
        const QRect box(padding, rowsTop() + i * rowHeight, inner, rowHeight);
        const bool highlighted = i == m_model.index();
        if (highlighted) {
            QColor fill = theme.accent;
            fill.setAlphaF(theme.isDark ? 0.25 : 0.14);
            p.setPen(Qt::NoPen);
            p.setBrush(fill);
            p.drawRoundedRect(QRectF(box), 6, 6);
        }
        // A muted icon takes the accent on the highlighted row; the create row's icon has it
        // already.
        drawIcon(p, symbol, box, highlighted && iconColor == muted ? theme.accent : iconColor, ratio);
        const int left = box.left() + sideInset + iconWidth + gap;
        // QRect::right() is one less than left plus width, hence the + 1.
        const int right = box.right() + 1 - sideInset;
        const QFont titleFont = sized(font(), 13, highlighted ? QFont::DemiBold : QFont::Normal);
        const QFontMetrics titleMetrics(titleFont);
        const QFont detailFont = sized(font(), 11);
        const QFontMetrics detailMetrics(detailFont);
        // The title comes first; the detail takes what is left after the gap.
        // Whole pixels past the text's fractional width, or eliding cuts it short.
        const int titleWidth =
            std::min(int(std::ceil(QFontMetricsF(titleFont).horizontalAdvance(title))) + 1, right - left);
        // At a width of 420 the text runs from 37 to 405, 368 pixels. A title 100.3 wide takes
        // 102, which leaves 368 - 102 - 8 = 258 for the detail; a title that fills the row leaves
        // 0.
        const int detailRoom = std::max(0, right - left - titleWidth - gap);
        const QString shownDetail = detailMetrics.elidedText(detail, detailElide, detailRoom);
        p.setFont(titleFont);
        p.setPen(theme.listText);
        p.drawText(QRect(left, box.top(), titleWidth, box.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   titleMetrics.elidedText(title, Qt::ElideRight, titleWidth));
        p.setFont(detailFont);
        p.setPen(muted);
        p.drawText(QRect(right - detailRoom, box.top(), detailRoom, box.height()), Qt::AlignRight | Qt::AlignVCenter,
                   shownDetail);
    };
    // A note's detail is cut at its start, so its end stays readable.
    for (int i = 0; i < results.size(); ++i)
        row(i, kitchenSymbol(results[i]), muted, results[i].title(), LinkPicker::noteDetail(results[i]),
            Qt::ElideLeft);
    // Sits right after the last note, the same index mousePressEvent() takes for the create row.
    if (const auto title = m_model.createTitle())
        row(int(results.size()), u"plus.circle.fill"_s, theme.accent, u"Create \u201c"_s + *title + u"\u201d"_s,
            u"new note"_s, Qt::ElideRight);

    QColor hint = muted;
    hint.setAlphaF(hint.alphaF() * 0.8);
    const QFont hintFont = sized(font(), 10);
    const QFontMetrics hintMetrics(hintFont);
    p.setFont(hintFont);
    p.setPen(hint);
    int x = padding + sideInset;
    // Measured up from the bottom edge with the same parts hintHeight() adds up, so the hints stay
    // down there even if the panel is taller than its hint.
    const QRect line(x, height() - padding - hintBottom - hintMetrics.height(), inner - 2 * sideInset,
                     hintMetrics.height());
    for (const QString &text : {u"\u2191\u2193 choose"_s, u"\u21a9 link"_s, u"esc close"_s}) {
        p.drawText(QRect(x, line.top(), line.right() - x, line.height()), Qt::AlignLeft | Qt::AlignVCenter, text);
        x += hintMetrics.horizontalAdvance(text) + 10;
    }
}

void LinkPickerPanel::mousePressEvent(QMouseEvent *event)
{
    // Accepted before any test, so a press beside the rows or with another button does not go on
    // to the widget below.
    event->accept();
    const int row = rowAt(event->position().toPoint());
    if (row < 0 || event->button() != Qt::LeftButton) return;
    if (row < m_model.results().size()) {
        // A copy, not a reference into the results: it stays valid if onPick changes the list.
        const Note note = m_model.results()[row];
        m_model.onPick(note);
    } else if (const auto title = m_model.createTitle()) {
        m_model.onCreate(*title);
    }
}

} // namespace wenk
