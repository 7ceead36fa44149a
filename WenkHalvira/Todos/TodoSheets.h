#pragma once

#include "Platform/Calendar.h"
#include "Model/Recurrence.h"
#include "Todos/TodoListModel.h"

#include <QColor>
#include <QDialog>
#include <QList>
#include <QWidget>

#include <functional>

class QButtonGroup;
class QCalendarWidget;
class QLabel;
class QPushButton;
class QSpinBox;
class QTimeEdit;

namespace wenk {

// The controls that edit one repeat rule: the unit, the interval, the
// weekdays of a plain weekly rule, and the rule's label. Every change writes
// a whole new rule.
class RepeatFields : public QWidget {
    Q_OBJECT
public:
    // Display order, Monday first: weekday number and letter.
    static const QList<std::pair<int, QString>> &weekdayToggles();

    explicit RepeatFields(const Recurrence &rule, const QColor &accent, QWidget *parent = nullptr);

    const Recurrence &rule() const { return m_rule; }
    void setRule(const Recurrence &rule);

    // The rule after each edit.
    static Recurrence withUnit(const Recurrence &rule, Recurrence::Unit unit);
    static Recurrence withInterval(const Recurrence &rule, int interval);
    static Recurrence withWeekdayToggled(const Recurrence &rule, int weekday);
    // "Every week", "Every 2 weeks".
    static QString intervalText(const Recurrence &rule);

    QList<QPushButton *> unitButtons() const { return m_units; }
    QSpinBox *intervalBox() const { return m_interval; }
    QLabel *intervalLabel() const { return m_intervalLabel; }
    QWidget *weekdayRow() const { return m_weekdayRow; }
    QList<QPushButton *> weekdayButtons() const { return m_weekdays; }
    QLabel *summary() const { return m_summary; }

Q_SIGNALS:
    void ruleChanged(const Recurrence &rule);

protected:
    void changeEvent(QEvent *event) override;

private:
    void paintInAccent();
    void edit(const Recurrence &rule);
    void display(const Recurrence &rule);

    Recurrence m_rule;
    QColor m_accent;
    QList<QPushButton *> m_units;
    QSpinBox *m_interval;
    QLabel *m_intervalLabel;
    QWidget *m_weekdayRow;
    QList<QPushButton *> m_weekdays;
    QLabel *m_summary;
    QLabel *m_summaryIcon;
    bool m_showing = false;
    bool m_painting = false;
};

// The sheet for a when date, a reminder time (with its hour and minute) or
// a deadline: titled by its kind, "Cancel" and "Set". Window-modal.
class DatePickSheet : public QDialog {
    Q_OBJECT
public:
    DatePickSheet(TodoListModel::PickKind kind, const QDateTime &start, const Calendar &calendar,
                  QWidget *parent = nullptr);

    static QString title(TodoListModel::PickKind kind);
    // The chosen day, at the chosen time for a reminder, else at its start.
    QDateTime date() const;
    QCalendarWidget *calendarWidget() const { return m_calendar; }
    QTimeEdit *timeEdit() const { return m_time; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *cancelButton() const { return m_cancel; }

protected:
    void changeEvent(QEvent *event) override;

private:
    // The calendar in the sheet's colours: no stock red weekends or blue bar.
    void paintCalendar();

    Calendar m_zone;
    QCalendarWidget *m_calendar;
    QTimeEdit *m_time = nullptr;
    QPushButton *m_set;
    QPushButton *m_cancel;
};

// The sheet for a repeat rule: "Repeat", the rule's fields, "Cancel" and "Set".
class RepeatPickSheet : public QDialog {
    Q_OBJECT
public:
    RepeatPickSheet(const Recurrence &start, const QColor &accent, QWidget *parent = nullptr);

    Recurrence rule() const;
    RepeatFields *fields() const { return m_fields; }
    QPushButton *setButton() const { return m_set; }
    QPushButton *cancelButton() const { return m_cancel; }

private:
    RepeatFields *m_fields;
    QPushButton *m_set;
    QPushButton *m_cancel;
};

} // namespace wenk
