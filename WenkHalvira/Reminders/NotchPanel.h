#pragma once

#include "Reminders/NotchModel.h"
#include "Reminders/DueReminder.h"
#include "Reminders/ReminderAction.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QSizeF>
#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QToolButton;

namespace wenk {

class NotchAlarm;

// The swinging bell: ±16° about its top centre, a swing every 0.12 s while it rings.
class NotchBell : public QWidget {
    Q_OBJECT
public:
    explicit NotchBell(QColor tint, QWidget *parent = nullptr);
    void setRinging(bool ringing);
    bool ringing() const { return m_ringing; }
    double angle() const { return m_angle; }
    QSize sizeHint() const override { return {18, 18}; }

protected:
    void paintEvent(QPaintEvent *) override;

private:
    QColor m_tint;
    bool m_ringing = false;
    double m_angle = 0;
    QVariantAnimation m_swing;
};

// One due reminder: check circle, the to-do and its note, Snooze, close.
class NotchRow : public QWidget {
    Q_OBJECT
public:
    NotchRow(const DueReminder &item, QColor tint, int completeDelayMs, QWidget *parent = nullptr);
    const DueReminder &item() const { return m_item; }
    bool ticked() const { return m_ticked; }

    QAbstractButton *checkButton() const { return m_check; }
    QAbstractButton *textButton() const { return m_text; }
    QToolButton *snoozeButton() const { return m_snooze; }
    QAbstractButton *closeButton() const { return m_close; }

Q_SIGNALS:
    void acted(std::optional<wenk::ReminderAction> action, const wenk::DueReminder &item);

private:
    void tick();

    DueReminder m_item;
    bool m_ticked = false;
    int m_completeDelayMs;
    QAbstractButton *m_check;
    QAbstractButton *m_text;
    QToolButton *m_snooze;
    QAbstractButton *m_close;
};

// The panel's window: a clear, frameless, never-focused window at the top of
// the screen, holding the black shape. Only the shape takes the pointer:
// everything else of the window lets clicks through to what lies below.
class NotchPanel : public QWidget {
    Q_OBJECT
public:
    explicit NotchPanel(NotchAlarm &alarm, QWidget *parent = nullptr);

    void place(const QRect &frame);
    // The shape as it is drawn now, in the window's coordinates.
    QRectF shapeRect() const;
    QPainterPath shapePath() const;
    QList<NotchRow *> rows() const { return m_rows; }
    QLabel *moreLabel() const { return m_more; }
    NotchBell *headerBell() const { return m_headerBell; }
    // Ends running size animations (tests, screenshots).
    void finishAnimations();

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuildRows();
    void modelChanged(int durationMs);
    void layoutContent();
    void updatePointer(const QPointF &pos);

    NotchAlarm &m_alarm;
    NotchModel &m_model;
    QColor m_tint;
    QSizeF m_shapeSize;
    QVariantAnimation m_resize;
    QList<NotchRow *> m_rows;
    QLabel *m_more;
    QLabel *m_count;
    QLabel *m_time;
    NotchBell *m_compactBell;
    NotchBell *m_headerBell;
    bool m_pointerInside = false;
};

} // namespace wenk
