/*
 * Builds two small window-modal dialogs, one for picking a date and one for editing a repeat rule,
 * on a shared frame of headline, column layout and a Cancel/Set row. The repeat controls keep one
 * current rule. A click or a spin step makes a whole new rule through a static with... function,
 * then stores it, redraws the controls from it and announces it with ruleChanged. Setting a rule
 * from outside takes the same path without the signal. The dialogs only hold the choice: the
 * caller reads date() or rule() after the dialog is accepted. Colours come from the palette, so a
 * palette change repaints them.
 */
#include "Todos/TodoSheets.h"

#include "Appearance/Contrast.h"
#include "Appearance/SymbolIcons.h"

#include <QButtonGroup>
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The width less the padding on both sides leaves 320 - 2 * 20 = 280 pixels for content. The
// weekday row needs 7 * 30 for its buttons and 6 * 6 for the gaps, 246 in all, so changes to these
// numbers or to the button size must keep it fitting.
constexpr int sheetWidth = 320;
constexpr int sheetSpacing = 14;
constexpr int sheetPadding = 20;

QLabel *headline(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(15);
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
    return label;
}

// Window-modal blocks the parent window only, so other windows of the app stay usable while the
// sheet is open. The layout is installed on the sheet itself, which then owns it.
QVBoxLayout *sheetLayout(QDialog *sheet)
{
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setFixedWidth(sheetWidth);
    auto *layout = new QVBoxLayout(sheet);
    layout->setSpacing(sheetSpacing);
    layout->setContentsMargins(sheetPadding, sheetPadding, sheetPadding, sheetPadding);
    return layout;
}

// "Cancel" (Escape, through the dialog's reject) and "Set" (Return), pushed to the trailing edge.
std::pair<QPushButton *, QPushButton *> buttonRow(QDialog *sheet, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *cancel = new QPushButton(u"Cancel"_s, sheet);
    auto *set = new QPushButton(u"Set"_s, sheet);
    set->setDefault(true);
    row->addWidget(cancel);
    row->addWidget(set);
    layout->addLayout(row);
    // Both buttons just end the dialog with a result code; nothing is written here. The pair is
    // returned as Cancel, then Set, and callers unpack it with std::tie in that order.
    QObject::connect(cancel, &QPushButton::clicked, sheet, &QDialog::reject);
    QObject::connect(set, &QPushButton::clicked, sheet, &QDialog::accept);
    return {cancel, set};
}

QString unitWord(Recurrence::Unit unit)
{
    return Recurrence::unitText(unit);
}

} // namespace

// ---- RepeatFields ----

const QList<std::pair<int, QString>> &RepeatFields::weekdayToggles()
{
    // Days are numbered from 1 for Sunday to 7 for Saturday, so Sunday comes last here although
    // its number is lowest. T and S each appear twice, which is why buttons are told apart by
    // number and not by letter.
    static const QList<std::pair<int, QString>> toggles = {
        {2, u"M"_s}, {3, u"T"_s}, {4, u"W"_s}, {5, u"T"_s}, {6, u"F"_s}, {7, u"S"_s}, {1, u"S"_s},
    };
    return toggles;
}

// Keeps the interval, raised to at least 1, and drops the weekdays: every 3 weeks becomes every 3
// months.
Recurrence RepeatFields::withUnit(const Recurrence &rule, Recurrence::Unit unit)
{
    return Recurrence(std::max<qint64>(1, rule.interval), unit);
}

// Weekdays survive only in a weekly rule with interval 1. Stepping from 1 to 2 weeks drops the
// chosen days, and stepping back to 1 does not bring them back, because each step starts from the
// rule the last one produced.
Recurrence RepeatFields::withInterval(const Recurrence &rule, int interval)
{
    const qint64 value = std::max(1, interval);
    const bool keepDays = value == 1 && rule.unit == Recurrence::Unit::week;
    return Recurrence(value, rule.unit, keepDays ? rule.weekdays : QSet<int>());
}

// The result is a weekly rule with interval 1, whatever came in. Days carry over only from a
// weekly rule: toggling 4 in {2, 4} gives {2}, and toggling 6 gives {2, 4, 6}. Removing the last
// day leaves an empty set.
Recurrence RepeatFields::withWeekdayToggled(const Recurrence &rule, int weekday)
{
    QSet<int> days = rule.unit == Recurrence::Unit::week ? rule.weekdays : QSet<int>();
    // QSet::remove reports whether the day was there, so one call both removes it and tells
    // whether to add it instead.
    if (!days.remove(weekday)) days.insert(weekday);
    return Recurrence(1, Recurrence::Unit::week, days);
}

// The plural is the unit word with an "s" added, so this relies on unitText giving a singular
// word.
QString RepeatFields::intervalText(const Recurrence &rule)
{
    if (rule.interval == 1) return tr("Every %1").arg(unitWord(rule.unit));
    return tr("Every %1 %2s").arg(rule.interval).arg(unitWord(rule.unit));
}

RepeatFields::RepeatFields(const Recurrence &rule, const QColor &accent, QWidget *parent)
    : QWidget(parent), m_rule(rule), m_accent(accent)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(sheetSpacing);

    // Unit: one segment per unit.
    auto *units = new QHBoxLayout;
    units->setSpacing(0);
    auto *group = new QButtonGroup(this);
    group->setExclusive(true);
    const QStringList labels{tr("Daily"), tr("Weekly"), tr("Monthly"), tr("Yearly")};
    // The index serves as button id, label index and unit index at once, so the labels must stay
    // in the order of Recurrence::allUnits; display() finds the button to check by the same
    // position.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *button = new QPushButton(labels[i], this);
        button->setCheckable(true);
        group->addButton(button, int(i));
        units->addWidget(button);
        m_units.append(button);
        const Recurrence::Unit unit = Recurrence::allUnits[size_t(i)];
        // The unit is fixed when the button is made, but m_rule is read at the click, so the edit
        // applies to the current rule. The clicked signal is not sent by setChecked, so display()
        // can set the buttons without starting an edit.
        connect(button, &QPushButton::clicked, this, [this, unit] { edit(withUnit(m_rule, unit)); });
    }
    layout->addLayout(units);

    // Interval: a stepper from 1 to 99 with its label.
    auto *interval = new QHBoxLayout;
    m_intervalLabel = new QLabel(this);
    m_interval = new QSpinBox(this);
    m_interval->setRange(1, 99);
    m_interval->setSingleStep(1);
    interval->addWidget(m_intervalLabel, 1);
    interval->addWidget(m_interval);
    layout->addLayout(interval);
    // valueChanged also fires when display() sets the value from code. Without the m_showing test
    // that would count as an edit, and loading a rule through setRule() would emit ruleChanged.
    connect(m_interval, &QSpinBox::valueChanged, this, [this](int value) {
        if (!m_showing) edit(withInterval(m_rule, value));
    });

    // Weekdays of a plain weekly rule.
    m_weekdayRow = new QWidget(this);
    auto *days = new QHBoxLayout(m_weekdayRow);
    days->setContentsMargins(0, 0, 0, 0);
    days->setSpacing(6);
    for (const auto &[weekday, letter] : weekdayToggles()) {
        auto *button = new QPushButton(letter, m_weekdayRow);
        button->setCheckable(true);
        button->setFixedSize(30, 30);
        button->setProperty("weekday", weekday);
        QFont font = button->font();
        font.setPixelSize(13);
        font.setWeight(QFont::DemiBold);
        button->setFont(font);
        days->addWidget(button);
        m_weekdays.append(button);
        const int day = weekday;
        connect(button, &QPushButton::clicked, this, [this, day] { edit(withWeekdayToggled(m_rule, day)); });
    }
    days->addStretch(1);
    layout->addWidget(m_weekdayRow);

    // The rule's label.
    auto *summary = new QHBoxLayout;
    summary->setSpacing(6);
    m_summaryIcon = new QLabel(this);
    m_summary = new QLabel(this);
    m_summary->setForegroundRole(QPalette::PlaceholderText);
    summary->addWidget(m_summaryIcon);
    summary->addWidget(m_summary, 1);
    layout->addLayout(summary);

    // These two come last because they style and fill the controls created above.
    paintInAccent();
    display(m_rule);
}

// Recolours both the style sheets and the summary icon, which is a rendered pixmap and does not
// follow the palette by itself. The m_painting test keeps a palette change that arrives while the
// style sheets are being set from starting another pass.
void RepeatFields::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // The summary's symbol and the segments are drawn from the palette's colours.
    if (event->type() == QEvent::PaletteChange && !m_painting) {
        paintInAccent();
        display(m_rule);
    }
}

void RepeatFields::paintInAccent()
{
    // The segments and weekday letters in the accent, readable on the sheet;
    // the chosen ones filled with the accent, in white.
    const QColor background = palette().color(QPalette::Window);
    const QColor text = palette().color(QPalette::WindowText);
    const QColor accent = Contrast::readable(m_accent, background, Contrast::bodyText, text);
    // The accent is adjusted twice because it plays two parts: as text it must stand out from the
    // window background, as a fill it must carry white text. The two results can differ.
    QColor fill = Contrast::readable(m_accent, Qt::white, Contrast::bodyText, Qt::black);
    QColor frame = m_accent;
    frame.setAlphaF(0.55f);
    QColor shade = text;
    shade.setAlphaF(0.08f);
    const QString segments =
        u"QPushButton { color: %1; background: transparent; padding: 4px 8px; border: 1px solid %2; }"
        u"QPushButton:checked { color: white; background: %3; border-color: %3; }"_s.arg(
            accent.name(), frame.name(QColor::HexArgb), fill.name());
    // The radius of 15 is half the fixed 30-pixel button size, which makes the letters sit in
    // circles. Change both together.
    const QString letters = u"QPushButton { color: %1; border: none; border-radius: 15px; background: %2; }"
                            u"QPushButton:checked { color: white; background: %3; }"_s.arg(
                                text.name(), shade.name(QColor::HexArgb), fill.name());
    m_painting = true;
    for (QPushButton *button : std::as_const(m_units)) button->setStyleSheet(segments);
    for (QPushButton *button : std::as_const(m_weekdays)) button->setStyleSheet(letters);
    m_painting = false;
}

// For rules that come from outside: updates the controls but emits nothing, so a listener that
// passes the rule back here does not start a loop.
void RepeatFields::setRule(const Recurrence &rule)
{
    m_rule = rule;
    display(rule);
}

// The path for user edits. The rule is stored and shown before the signal goes out, so a slot that
// reads rule() already gets the new one.
void RepeatFields::edit(const Recurrence &rule)
{
    m_rule = rule;
    display(rule);
    Q_EMIT ruleChanged(rule);
}

// Redraws every control from the rule, with m_showing set so that the spin box change is not taken
// for an edit. It must be cleared again at the end, or later steps by the user would be ignored.
void RepeatFields::display(const Recurrence &rule)
{
    m_showing = true;
    const auto unit = std::find(Recurrence::allUnits.begin(), Recurrence::allUnits.end(), rule.unit)
                      - Recurrence::allUnits.begin();
    // In an exclusive group the checked button cannot be unchecked directly; checking the new one
    // releases the old one, so the order of the loop does not matter.
    for (qsizetype i = 0; i < m_units.size(); ++i) m_units[i]->setChecked(i == unit);
    m_interval->setValue(int(rule.interval));
    m_intervalLabel->setText(intervalText(rule));
    m_weekdayRow->setVisible(rule.unit == Recurrence::Unit::week && rule.interval == 1);
    // A click has already flipped the button itself; this sets it back to what the rule holds, so
    // the rule decides what is shown.
    for (QPushButton *button : std::as_const(m_weekdays))
        button->setChecked(rule.weekdays.contains(button->property("weekday").toInt()));
    m_summary->setText(rule.label());
    m_summaryIcon->setPixmap(SymbolIcons::pixmap(u"repeat"_s, 13, palette().color(QPalette::PlaceholderText),
                                                 devicePixelRatioF()));
    m_showing = false;
}

// ---- DatePickSheet ----

QString DatePickSheet::title(TodoListModel::PickKind kind)
{
    switch (kind) {
    case TodoListModel::PickKind::remind: return u"Remind Me"_s;
    case TodoListModel::PickKind::due: return u"Deadline"_s;
    default: return u"When"_s;
    }
}

// The start value is split into day and time by the given calendar, and date() joins them again
// through the stored copy, so both directions use the same one. Only a reminder gets a time field;
// for other kinds m_time stays null.
DatePickSheet::DatePickSheet(TodoListModel::PickKind kind, const QDateTime &start, const Calendar &calendar,
                             QWidget *parent)
    : QDialog(parent), m_zone(calendar)
{
    setWindowTitle(title(kind));
    auto *layout = sheetLayout(this);
    layout->addWidget(headline(title(kind), this));
    m_calendar = new QCalendarWidget(this);
    m_calendar->setGridVisible(false);
    m_calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    m_calendar->setSelectedDate(calendar.day(start));
    layout->addWidget(m_calendar);
    if (kind == TodoListModel::PickKind::remind) {
        m_time = new QTimeEdit(calendar.timeOfDay(start), this);
        m_time->setDisplayFormat(u"HH:mm"_s);
        layout->addWidget(m_time);
    }
    std::tie(m_cancel, m_set) = buttonRow(this, layout);
    paintCalendar();
}

void DatePickSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) paintCalendar();
}

// Runs once at the end of construction and again on each palette change, since the formats, the
// bar's palette and the arrow icons hold fixed colours.
void DatePickSheet::paintCalendar()
{
    const QPalette colours = palette();
    const QColor text = colours.color(QPalette::WindowText);
    const QColor secondary = colours.color(QPalette::PlaceholderText);
    // Weekends read like the other days (no format of their own); the day names are captions.
    for (const Qt::DayOfWeek day : {Qt::Saturday, Qt::Sunday}) m_calendar->setWeekdayTextFormat(day, {});
    QTextCharFormat names;
    names.setForeground(secondary);
    names.setFontWeight(QFont::DemiBold);
    m_calendar->setHeaderTextFormat(names);
    // The month bar on the sheet's own background, its arrows our symbols.
    if (auto *bar = m_calendar->findChild<QWidget *>(u"qt_calendar_navigationbar"_s)) {
        QPalette flat = bar->palette();
        for (const QPalette::ColorRole role : {QPalette::Window, QPalette::Highlight, QPalette::Button})
            flat.setColor(role, colours.color(QPalette::Window));
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::HighlightedText, QPalette::ButtonText})
            flat.setColor(role, text);
        bar->setPalette(flat);
    }
    const qreal ratio = devicePixelRatioF();
    for (const auto &[name, symbol] : {std::pair{u"qt_calendar_prevmonth"_s, u"chevron.left"_s},
                                       std::pair{u"qt_calendar_nextmonth"_s, u"chevron.right"_s}}) {
        if (auto *arrow = m_calendar->findChild<QToolButton *>(name))
            arrow->setIcon(QIcon(SymbolIcons::pixmap(symbol, 14, text, ratio)));
    }
}

// The time is rebuilt from hour and minute, so seconds from the start value are cut off: 14:05:37
// gives 14:05:00. Without a time field the moment is taken at 0:00 of the chosen day.
QDateTime DatePickSheet::date() const
{
    const QTime time = m_time ? QTime(m_time->time().hour(), m_time->time().minute()) : QTime(0, 0);
    return m_zone.moment(m_calendar->selectedDate(), time);
}

// ---- RepeatPickSheet ----

RepeatPickSheet::RepeatPickSheet(const Recurrence &start, const QColor &accent, QWidget *parent) : QDialog(parent)
{
    setWindowTitle(u"Repeat"_s);
    auto *layout = sheetLayout(this);
    layout->addWidget(headline(u"Repeat"_s, this));
    m_fields = new RepeatFields(start, accent, this);
    layout->addWidget(m_fields);
    std::tie(m_cancel, m_set) = buttonRow(this, layout);
}

// Gives the rule as it stands in the fields, whichever button closed the sheet; the dialog's
// result tells whether it was set.
Recurrence RepeatPickSheet::rule() const
{
    return m_fields->rule();
}

} // namespace wenk
