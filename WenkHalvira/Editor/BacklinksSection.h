#pragma once

#include "Appearance/Theme.h"

#include <QList>
#include <QUuid>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace wenk {

class AppEvents;
class NoteStore;

// "Linked from": the notes whose text links to one note, by wiki link or by
// a relative Markdown link, newest first, as rows that open the linking note
// (AppEvents::selectNote). At most 12 rows, then "and N more". Hidden when
// nothing links to the note. It keeps no state of its own: it asks the store
// again whenever the store's notes change or it is given another note. The
// note info panel hosts it.
class BacklinksSection : public QWidget {
    Q_OBJECT
public:
    BacklinksSection(NoteStore &store, const QUuid &note, QWidget *parent = nullptr);
    BacklinksSection(NoteStore &store, const QUuid &note, AppEvents &events, QWidget *parent = nullptr);

    static constexpr qsizetype rowLimit = 12;

    void setNote(const QUuid &note);
    const QUuid &note() const { return m_note; }
    void setTheme(const Theme &theme);

    // What is shown: the listed notes in order, and the closing line
    // (empty when there is none).
    QList<QUuid> rows() const { return m_rows; }
    QString moreText() const;

private:
    void rebuild();

    NoteStore &m_store;
    AppEvents &m_events;
    QUuid m_note;
    Theme m_theme = Theme::paper();
    QVBoxLayout *m_layout = nullptr;
    QLabel *m_header = nullptr;
    QLabel *m_more = nullptr;
    QList<QWidget *> m_rowWidgets;
    QList<QUuid> m_rows;
};

} // namespace wenk
