/*
 * Draws the alarm panel's window and turns clicks and pointer moves into calls on NotchAlarm. The
 * window keeps a fixed size while the model's signals animate m_shapeSize within it; each step
 * moves the child widgets, updates the mask and repaints. A row emits acted(), the panel passes it
 * to NotchAlarm::act(), and the resulting model change comes back as a signal that rebuilds the
 * rows. The panel holds references to the alarm and its model, so both must outlive it.
 */
#include "Reminders/NotchPanel.h"

#include "Reminders/NotchAlarm.h"
#include "Appearance/SymbolIcons.h"
#include "Reminders/WenkMark.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

const QColor checkGreen(0x34, 0xC7, 0x59);
constexpr int shadowReach = 14;

// Where the expanded shape's shadow falls: drawn, so it belongs to the window's shape.
QPainterPath shadowPath(const QPainterPath &shape)
{
    // A stroke is centred on the outline, so a width of 14 adds 7 on each side. With the shift of
    // 6, the shadow reaches 13 below the shape and 1 above it.
    QPainterPathStroker stroker;
    stroker.setWidth(shadowReach);
    return stroker.createStroke(shape.translated(0, 6)).united(shape.translated(0, 6));
}

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QColor white(double alpha)
{
    QColor c(Qt::white);
    c.setAlphaF(float(alpha));
    return c;
}

// The round check button: its hit area is the circle, not the square.
class CheckCircle : public QAbstractButton {
public:
    explicit CheckCircle(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(22, 22);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(u"Complete"_s);
    }
    bool ticked = false;

protected:
    bool hitButton(const QPoint &pos) const override
    {
        // A press at (1, 1) is 10 off the centre both ways, and 200 is more than 121, so the
        // corners of the square do not count.
        const QPointF d = QPointF(pos) - QRectF(rect()).center();
        return d.x() * d.x() + d.y() * d.y() <= 11.0 * 11.0;
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The inset of 0.8 is half the pen's width of 1.6, so the ring's outer edge touches the
        // widget's edge without being cut off.
        const QRectF box = QRectF(rect()).adjusted(0.8, 0.8, -0.8, -0.8);
        if (ticked) {
            p.setPen(Qt::NoPen);
            p.setBrush(checkGreen);
            p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
            p.drawPixmap(QRect(5, 5, 12, 12), SymbolIcons::pixmap(u"checkmark"_s, 12, Qt::black, devicePixelRatioF()));
        }
        p.setPen(QPen(ticked ? checkGreen : white(0.55), 1.6));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(box);
    }
};

// The to-do's text over its note's title; the title brightens under the pointer.
class RowText : public QAbstractButton {
public:
    RowText(const DueReminder &item, QWidget *parent) : QAbstractButton(parent), m_item(item)
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(u"Open the note"_s);
        // Makes Qt repaint the widget when the pointer enters or leaves, which the title's colour
        // in paintEvent() depends on.
        setAttribute(Qt::WA_Hover);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }
    bool struck = false;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::TextAntialiasing);
        QFont textFont = systemFont(14, QFont::DemiBold);
        textFont.setStrikeOut(struck);
        const QFont titleFont = systemFont(11, QFont::Normal);
        const QFontMetricsF tm(textFont), nm(titleFont);
        // The two lines and the gap of 2 between them are centred as one block, and each line is
        // cut with an ellipsis at the widget's width.
        const double total = tm.height() + 2 + nm.height();
        double y = (height() - total) / 2;
        p.setFont(textFont);
        p.setPen(Qt::white);
        p.drawText(QRectF(0, y, width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   tm.elidedText(m_item.text, Qt::ElideRight, width()));
        y += tm.height() + 2;
        p.setFont(titleFont);
        p.setPen(white(underMouse() ? 0.75 : 0.5));
        p.drawText(QRectF(0, y, width(), nm.height()), Qt::AlignLeft | Qt::AlignVCenter,
                   nm.elidedText(m_item.noteTitle, Qt::ElideRight, width()));
    }

private:
    DueReminder m_item;
};

// The small round close button.
class CloseDisc : public QAbstractButton {
public:
    explicit CloseDisc(QWidget *parent) : QAbstractButton(parent)
    {
        setFixedSize(20, 20);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        setToolTip(u"Close"_s);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(white(0.12));
        p.drawEllipse(QRectF(rect()));
        p.drawPixmap(QRect(5, 5, 10, 10), SymbolIcons::pixmap(u"xmark"_s, 10, white(0.6), devicePixelRatioF()));
    }
};

} // namespace

NotchBell::NotchBell(QColor tint, QWidget *parent) : QWidget(parent), m_tint(tint)
{
    // Lets pointer events over the bell pass to the panel beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
    m_swing.setStartValue(-16.0);
    m_swing.setEndValue(16.0);
    m_swing.setDuration(120);
    m_swing.setEasingCurve(QEasingCurve::InOutQuad);
    connect(&m_swing, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_angle = value.toDouble();
        update();
    });
    // Back and forth for as long as it rings.
    connect(&m_swing, &QVariantAnimation::finished, this, [this] {
        // Qt sends finished only when a run reaches its end, not on stop(), so this is where each
        // swing is followed by the next. A run started backward begins at the end value: the bell
        // goes from -16 to 16 and back in 240 ms without a jump.
        if (!m_ringing) return;
        m_swing.setDirection(m_swing.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                : QAbstractAnimation::Forward);
        m_swing.start();
    });
}

void NotchBell::setRinging(bool ringing)
{
    if (ringing == m_ringing) return;
    m_ringing = ringing;
    if (ringing) {
        m_swing.start();
    } else {
        m_swing.stop();
        // stop() leaves the angle wherever the swing was, so the bell is set upright here.
        m_angle = 0;
        update();
    }
}

void NotchBell::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // Moves the origin to the middle of the top edge, rotates and moves back, so the bell swings
    // from its top and not around its centre.
    p.translate(width() / 2.0, 1);
    p.rotate(m_angle);
    p.translate(-width() / 2.0, -1);
    p.drawPixmap(QRect(2, 2, 14, 14), SymbolIcons::pixmap(u"bell.fill"_s, 14, m_tint, devicePixelRatioF()));
}

// The buttons change nothing themselves: each emits acted() with the row's reminder, and the close
// button sends no action. The row disappears only when the model drops its reminder.
NotchRow::NotchRow(const DueReminder &item, QColor tint, int completeDelayMs, QWidget *parent)
    : QWidget(parent), m_item(item), m_completeDelayMs(completeDelayMs)
{
    auto *check = new CheckCircle(this);
    m_check = check;
    m_text = new RowText(item, this);
    m_snooze = new QToolButton(this);
    m_close = new CloseDisc(this);

    m_snooze->setText(u"Snooze"_s);
    m_snooze->setIcon(QIcon(SymbolIcons::pixmap(u"moon.zzz.fill"_s, 12, Qt::white, devicePixelRatioF())));
    m_snooze->setIconSize(QSize(12, 12));
    m_snooze->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_snooze->setFont(systemFont(12, QFont::DemiBold));
    m_snooze->setToolTip(u"Snooze 10 minutes (hold for more)"_s);
    m_snooze->setFocusPolicy(Qt::NoFocus);
    m_snooze->setCursor(Qt::PointingHandCursor);
    // With a delayed popup a short click emits clicked and snoozes for 10 minutes, while holding
    // the button opens the menu.
    m_snooze->setPopupMode(QToolButton::DelayedPopup);
    QColor fill = tint;
    fill.setAlphaF(0.85f);
    // The colour is written with its alpha, since the plain name() would drop the 0.85 set above.
    m_snooze->setStyleSheet(u"QToolButton { background: %1; color: white; border: none; border-radius: 6px;"
                            " padding: 2px 7px; } QToolButton::menu-indicator { image: none; width: 0; }"_s
                                .arg(fill.name(QColor::HexArgb)));
    auto *menu = new QMenu(m_snooze);
    const std::pair<QString, ReminderAction> choices[] = {
        {u"In 10 Minutes"_s, ReminderAction::snooze10},
        {u"In 1 Hour"_s, ReminderAction::snooze60},
        {u"Tomorrow Morning"_s, ReminderAction::tomorrow},
    };
    for (const auto &[title, action] : choices) {
        // The action is copied into the lambda, because the array it comes from is gone once the
        // constructor returns.
        menu->addAction(title, this, [this, a = action] { Q_EMIT acted(a, m_item); });
    }
    m_snooze->setMenu(menu);

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(m_check, 0, Qt::AlignVCenter);
    // The stretch of 1 gives the text whatever width the other three widgets leave.
    row->addWidget(m_text, 1);
    row->addWidget(m_snooze, 0, Qt::AlignVCenter);
    row->addWidget(m_close, 0, Qt::AlignVCenter);

    connect(m_check, &QAbstractButton::clicked, this, &NotchRow::tick);
    connect(m_text, &QAbstractButton::clicked, this, [this] { Q_EMIT acted(ReminderAction::open, m_item); });
    connect(m_snooze, &QToolButton::clicked, this, [this] { Q_EMIT acted(ReminderAction::snooze10, m_item); });
    connect(m_close, &QAbstractButton::clicked, this, [this] { Q_EMIT acted(std::nullopt, m_item); });
}

void NotchRow::tick()
{
    // The row stays clickable during the delay, so this keeps a second click from completing the
    // to-do twice.
    if (m_ticked) return;
    // Struck through at once; completed a moment later, so the tick is seen.
    m_ticked = true;
    // The casts rely on the constructor having put exactly these two types into m_check and
    // m_text.
    static_cast<CheckCircle *>(m_check)->ticked = true;
    static_cast<RowText *>(m_text)->struck = true;
    m_check->update();
    m_text->update();
    // The row is the timer's context object, so nothing is emitted if the row is deleted before
    // the delay ends.
    QTimer::singleShot(m_completeDelayMs, this, [this] { Q_EMIT acted(ReminderAction::complete, m_item); });
}

NotchPanel::NotchPanel(NotchAlarm &alarm, QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus),
      m_alarm(alarm), m_model(alarm.model())
{
    // On X11 this takes the window out of the window manager's hands, so the manager neither moves
    // nor decorates it.
    if (QGuiApplication::platformName() == u"xcb"_s) setWindowFlag(Qt::X11BypassWindowManagerHint);
    // Together with the flag for not accepting focus, this lets the panel appear without taking
    // the keyboard from the window in use.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
    setFocusPolicy(Qt::NoFocus);
    // Without tracking, move events would come only while a button is held, and updatePointer()
    // would miss plain hovering.
    setMouseTracking(true);
    setWindowTitle(u"Reminders"_s);
    setFixedSize(int(NotchGeometry::windowWidth), int(NotchGeometry::windowHeight));
    // The tint is read once; the labels, the bells and rows created later all use this copy.
    m_tint = alarm.tint();

    m_more = new QLabel(this);
    m_more->setFont(systemFont(11, QFont::Normal));
    m_more->setStyleSheet(u"color: rgba(255,255,255,0.55);"_s);
    // Set once: the layout runs on every frame of a size animation.
    m_count = new QLabel(this);
    m_count->setFont(systemFont(13, QFont::DemiBold));
    m_count->setStyleSheet(u"color: %1;"_s.arg(m_tint.name()));
    m_time = new QLabel(this);
    m_time->setFont(systemFont(12, QFont::DemiBold));
    m_time->setStyleSheet(u"color: %1;"_s.arg(m_tint.name()));
    m_compactBell = new NotchBell(m_tint, this);
    m_headerBell = new NotchBell(m_tint, this);

    m_shapeSize = notchShapeSize(m_model.state(), m_model.geometry(), 0, NotchAlarm::shownRows, NotchAlarm::rowHeight);
    connect(&m_resize, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_shapeSize = value.toSizeF();
        layoutContent();
        update();
    });
    connect(&m_model, &NotchModel::stateChanged, this, [this] { modelChanged(450); });
    // The rows are rebuilt before the resize starts, as its steps lay out m_rows.
    connect(&m_model, &NotchModel::itemsChanged, this, [this] {
        rebuildRows();
        modelChanged(350);
    });
    connect(&m_model, &NotchModel::ringingChanged, this, [this] {
        m_headerBell->setRinging(m_model.ringing());
    });
    // The signals report only later changes, so reminders already in the model get their rows
    // here.
    rebuildRows();
}

// NotchModel::setGeometry() sends no signal, so this call is what brings a new geometry to the
// shape. It has to follow that setter, and the duration of 0 makes the shape jump to its size.
void NotchPanel::place(const QRect &frame)
{
    setGeometry(frame);
    modelChanged(0);
}

void NotchPanel::finishAnimations()
{
    if (m_resize.state() == QAbstractAnimation::Running) {
        // Jumping to the last moment sends the end value through the slot that lays out the panel;
        // stop() alone would leave the shape at a size in between.
        m_resize.setCurrentTime(m_resize.duration());
        m_resize.stop();
    }
}

QRectF NotchPanel::shapeRect() const
{
    // The shape is centred and starts at the window's top edge: a compact pill of 150 in the
    // window of 470 has its left side at 160.
    return {(width() - m_shapeSize.width()) / 2, 0, m_shapeSize.width(), m_shapeSize.height()};
}

QPainterPath NotchPanel::shapePath() const
{
    return notchShapePath(shapeRect(), notchShapeStyle(m_model.state(), m_model.geometry()));
}

void NotchPanel::rebuildRows()
{
    // Rows are kept by reminder, so a ticked row keeps its look while others go.
    QList<NotchRow *> kept;
    const QList<DueReminder> &items = m_model.items();
    // Only the first three reminders get a row widget. When one of them goes, the next in the list
    // moves up and gets its row here.
    for (int i = 0; i < items.size() && i < NotchAlarm::shownRows; ++i) {
        NotchRow *row = nullptr;
        for (NotchRow *existing : std::as_const(m_rows)) {
            if (existing->item().id == items.at(i).id) row = existing;
        }
        if (!row) {
            row = new NotchRow(items.at(i), m_tint, m_alarm.timing().completeDelayMs, this);
            connect(row, &NotchRow::acted, this, [this](std::optional<ReminderAction> action, const DueReminder &item) {
                // act() takes an optional, so the row's reminder is copied into it and stays valid
                // while the model drops the item.
                m_alarm.act(action, item);
            });
        }
        kept.append(row);
    }
    for (NotchRow *row : std::as_const(m_rows)) {
        // The row may be the very one whose signal led here, so it must not be deleted before its
        // own code has returned.
        if (!kept.contains(row)) row->deleteLater();
    }
    m_rows = kept;
    // Five reminders give "2 more"; three or fewer give an empty text, which keeps the label
    // hidden.
    const qsizetype hidden = items.size() - NotchAlarm::shownRows;
    m_more->setText(hidden > 0 ? QLocale().toString(hidden) + u" more"_s : QString());
    m_count->setText(QString::number(items.size()));
    // This is the time of the first reminder in the list, in the order they came, which need not
    // be the earliest.
    m_time->setText(items.isEmpty() ? QString() : QLocale().toString(items.first().date.toLocalTime().time(), QLocale::ShortFormat));
    // A child added to a window that is already visible stays hidden until it is shown, and the
    // layout does that for new rows.
    layoutContent();
}

void NotchPanel::modelChanged(int durationMs)
{
    const QSizeF target = notchShapeSize(m_model.state(), m_model.geometry(), int(m_model.items().size()),
                                         NotchAlarm::shownRows, NotchAlarm::rowHeight);
    // Stopping keeps m_shapeSize at its present value, so a change that comes in the middle of an
    // animation carries on from the size on screen.
    m_resize.stop();
    // A hidden window takes the target size at once, as there is nobody to see the steps.
    if (durationMs <= 0 || !isVisible()) {
        m_shapeSize = target;
        layoutContent();
        update();
        return;
    }
    m_resize.setStartValue(m_shapeSize);
    m_resize.setEndValue(target);
    m_resize.setDuration(durationMs);
    m_resize.setEasingCurve(QEasingCurve::OutCubic);
    m_resize.start();
}

void NotchPanel::layoutContent()
{
    const QRectF shape = shapeRect();
    const NotchGeometry &g = m_model.geometry();
    const bool expanded = m_model.state() == NotchState::Expanded;
    const bool compact = m_model.state() == NotchState::Compact;

    // Compact: the bell and the count on the right of the pill.
    m_count->adjustSize();
    // The bell and the count are centred as a group in a slot 40 wide that ends 6 before the right
    // edge. For a pill from 160 to 310 the slot runs from 264 to 304.
    const double right = shape.right() - 6 - 40;
    const double bellTop = shape.top() + (shape.height() - m_compactBell->height()) / 2;
    const double groupWidth = m_compactBell->width() + 3 + m_count->width();
    const double groupLeft = right + (40 - groupWidth) / 2;
    m_compactBell->move(int(groupLeft), int(bellTop));
    m_count->move(int(groupLeft + m_compactBell->width() + 3), int(shape.top() + (shape.height() - m_count->height()) / 2));
    m_compactBell->setVisible(compact);
    m_count->setVisible(compact);

    // Expanded: the header flanks a notch, then the rows.
    const bool header = expanded && g.hasNotch;
    m_time->adjustSize();
    // The header is placed from the right: the time ends 26 before the edge, and the bell sits 5
    // to its left.
    m_time->move(int(shape.right() - 26 - m_time->width()), int(shape.top() + (g.notchHeight - m_time->height()) / 2));
    m_headerBell->move(m_time->x() - 5 - m_headerBell->width(), int(shape.top() + (g.notchHeight - m_headerBell->height()) / 2));
    m_time->setVisible(header && !m_model.items().isEmpty());
    m_headerBell->setVisible(header);

    const double rowsTop = shape.top() + (g.hasNotch ? g.notchHeight : 6.0);
    const double rowLeft = shape.left() + 18, rowWidth = shape.width() - 36;
    for (int i = 0; i < m_rows.size(); ++i) {
        NotchRow *row = m_rows.at(i);
        // Without a notch the rows end at 60, 114 and 168, so while the growing shape is 100 high
        // only the first is visible. The 0.5 keeps a small rounding error from hiding a row that
        // just fits.
        const QRectF rowRect(rowLeft, rowsTop + i * NotchAlarm::rowHeight, rowWidth, NotchAlarm::rowHeight);
        row->setGeometry(rowRect.toRect());
        // Rows show only once the shape has room for them.
        row->setVisible(expanded && rowRect.bottom() <= shape.bottom() + 0.5);
    }
    m_more->adjustSize();
    // Centres the label in the half row that notchShapeSize() adds when there are more items than
    // rows.
    m_more->move(int(rowLeft), int(rowsTop + m_rows.size() * NotchAlarm::rowHeight + (NotchAlarm::rowHeight / 2 - m_more->height()) / 2));
    m_more->setVisible(expanded && !m_more->text().isEmpty() && m_more->geometry().bottom() <= shape.bottom());

    // Only the shape takes the pointer; the clear rest of the window lets
    // clicks through to the windows beneath.
    const bool invisible = m_model.state() == NotchState::Hidden && !g.hasNotch;
    QPainterPath path = shapePath();
    // The mask also cuts what is painted, so the shadow has to be part of it.
    if (m_model.state() == NotchState::Expanded) path = path.united(shadowPath(path));
    // Qt takes an empty region as no mask, and the entire window would then catch clicks; a single
    // pixel avoids that.
    const QRegion region = invisible || path.isEmpty() ? QRegion(0, 0, 1, 1) : QRegion(path.toFillPolygon().toPolygon());
    // The layout runs on each animation step, so a mask that has not changed is not set again.
    if (region != mask()) setMask(region);
}

void NotchPanel::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // shapeRect() depends on the window's width, so the children and the mask are placed anew.
    layoutContent();
}

void NotchPanel::paintEvent(QPaintEvent *)
{
    const NotchGeometry &g = m_model.geometry();
    // The same condition makes layoutContent() shrink the mask to one pixel, so the two must
    // change together.
    if (m_model.state() == NotchState::Hidden && !g.hasNotch) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPainterPath path = shapePath();
    if (m_model.state() == NotchState::Expanded) {
        // A soft shadow below the shape, from rings of falling opacity.
        const QPainterPath shadow = path.translated(0, 6);
        // Widths from 14 down to 2 give seven passes of alpha 12 each. The widest covers only the
        // outer rim once, while points near the shape are covered by all seven and come out
        // darkest.
        for (int i = shadowReach; i > 0; i -= 2) {
            QPainterPathStroker stroker;
            stroker.setWidth(i);
            stroker.setJoinStyle(Qt::RoundJoin);
            p.fillPath(stroker.createStroke(shadow).united(shadow), QColor(0, 0, 0, int(0.35 * 255 / 7)));
        }
    }
    p.fillPath(path, Qt::black);
    // Keeps the mark inside the black shape while its size is still changing.
    p.setClipPath(path);

    const QRectF shape = shapeRect();
    if (m_model.state() == NotchState::Compact) {
        // This slot of 40 on the left mirrors the one that layoutContent() uses for the bell and
        // the count on the right.
        const QRectF markFrame(shape.left() + 6, shape.top(), 40, shape.height());
        const double h = 15;
        paintWenkMark(p, QRectF(markFrame.center().x() - wenkMarkWidth(h) / 2, markFrame.center().y() - h / 2, wenkMarkWidth(h), h),
                      Qt::white, m_tint);
    } else if (m_model.state() == NotchState::Expanded && g.hasNotch) {
        const double h = 16;
        paintWenkMark(p, QRectF(shape.left() + 26, shape.top() + (g.notchHeight - h) / 2, wenkMarkWidth(h), h), Qt::white, m_tint);
    }
}

void NotchPanel::updatePointer(const QPointF &pos)
{
    // The test uses the shape without its shadow, so a pointer on the shadow counts as outside
    // although the mask lets the window receive it. Only crossings are reported, which keeps each
    // move from restarting the alarm's leave timer.
    const bool inside = shapePath().contains(pos);
    if (inside == m_pointerInside) return;
    m_pointerInside = inside;
    m_alarm.hover(inside);
}

void NotchPanel::mouseMoveEvent(QMouseEvent *event)
{
    updatePointer(event->position());
    QWidget::mouseMoveEvent(event);
}

void NotchPanel::leaveEvent(QEvent *event)
{
    // The shape touches the window's top edge, so the pointer can leave without a last move event
    // outside the shape. The flag keeps a leave that was already reported from being sent twice.
    if (m_pointerInside) {
        m_pointerInside = false;
        m_alarm.hover(false);
    }
    QWidget::leaveEvent(event);
}

} // namespace wenk
