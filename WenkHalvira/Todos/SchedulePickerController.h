#pragma once

#include "Appearance/CaretPicker.h"
#include "Platform/Calendar.h"
#include "Todos/ScheduleCompletion.h"
#include "Todos/SchedulePickerModel.h"

#include <QDateTime>
#include <QPointer>
#include <QTextEdit>

#include <functional>
#include <optional>

class QKeyEvent;

namespace wenk {

class SchedulePickerPanel;

// The schedule picker at the caret of one text view: it opens when "@" and
// a phrase are typed on a list line, offers the matching schedule choices,
// and writes the chosen one into the line as one change.
//
// It works on any QTextEdit. By default it reads and edits the view's
// document; a view that keeps its own text (the Markdown editor, whose note
// may have CR LF endings) hands in a Host that reads and changes that text.
// The view calls update() after typing, after a backward delete and on caret
// moves while the panel shows, and offers every key to handleKey() first.
class SchedulePickerController : public CaretPicker {
    Q_OBJECT
public:
    struct Host {
        std::function<QString()> text;
        // The selection: start and length.
        std::function<std::pair<qsizetype, qsizetype>()> selection;
        // Replaces a range as one undo step, then puts the caret at `caret`;
        // false when the view refuses the change.
        std::function<bool(qsizetype start, qsizetype length, const QString &replacement, qsizetype caret)> replace;
        // The colours of the view's style; nothing keeps the model's.
        std::function<std::optional<Theme>()> theme;
    };

    explicit SchedulePickerController(QTextEdit *view, Host host = {});

    SchedulePickerModel &model() { return m_model; }
    // The panel; null until first shown.
    SchedulePickerPanel *panel() const;

    // The clock and calendar the choices are computed with; now and the
    // user's calendar unless a test pins them.
    std::function<QDateTime()> clock = [] { return QDateTime::currentDateTime(); };
    std::optional<Calendar> calendar;

    // The query at the caret, in the view's text: nothing with a selection or
    // during an input-method composition.
    std::optional<ScheduleCompletion::Query> currentQuery() const;
    // Opens, refreshes or closes the panel for the query at the caret.
    void update();
    // Refreshes only while the panel shows (caret moves, backward deletes).
    void refresh();
    // Escape closes; Return, Tab and keypad Enter pick the highlighted choice;
    // Up and Down move the highlight. Whether the key was used.
    bool handleKey(QKeyEvent *event);
    void move(int step);
    void pick(const ScheduleOption &option);

protected:
    QWidget *makePanel(QWidget *window) override;

private:
    void show();

    QPointer<QTextEdit> m_view;
    Host m_host;
    SchedulePickerModel m_model;
};

} // namespace wenk
