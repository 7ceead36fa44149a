#pragma once

#include "Appearance/Theme.h"
#include "CommandBar/BarCommand.h"
#include "CommandBar/QuickOpenModel.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;

namespace wenk {

class QuickOpenList;

// The command bar: a dimmed backdrop over the window and a panel with the
// search field, the result list (or a hint) and the key footer. It ends at
// most once; on closing, the widget that had the keyboard gets it back on
// the next turn, and only then does the chosen command run.
class QuickOpenView : public QWidget {
    Q_OBJECT
public:
    static constexpr int panelWidth = 560;
    static constexpr int panelTop = 90;

    QuickOpenView(QuickOpenModel &model, const Theme &theme, BarContext context, const QString &initialQuery,
                  QWidget *window);
    ~QuickOpenView() override;

    QLineEdit *field() const { return m_field; }
    QuickOpenList *list() const { return m_list; }
    QLabel *message() const { return m_message; }
    // The "↩ Create “…”" hint beside the no-match message; hidden otherwise.
    QLabel *createHint() const { return m_createHint; }
    QLabel *symbolLabel() const { return m_symbol; }
    QString symbol() const;
    int index() const { return m_index; }
    const QList<QuickOpenModel::Item> &items() const;
    bool isFinished() const { return m_finished; }

    void moveSelection(int delta);
    void activateSelection(bool commandHeld);
    void choose(int position);
    // Ends the bar; `followUp` runs after the keyboard is back.
    void closeBar(std::function<void()> followUp = {});

Q_SIGNALS:
    void openNote(const QUuid &id);
    void createNote(const QString &title);
    void closed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();
    void select(int index);
    void requestNewNote(const QString &title);
    void fitToWindow();

    QuickOpenModel &m_model;
    Theme m_theme;
    BarContext m_context;
    QPointer<QWidget> m_previousFocus;
    QWidget *m_panel;
    QLabel *m_symbol;
    QLineEdit *m_field;
    QuickOpenList *m_list;
    QWidget *m_messageRow;
    QLabel *m_message;
    QLabel *m_createHint;
    int m_index = 0;
    bool m_finished = false;
};

} // namespace wenk
