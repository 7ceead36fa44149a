#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

namespace wenk {

class NoteStore;

// The names a wiki link may resolve to (NoteLink::linkableTitles), one set
// for every editor of a store. A pass over every note costs tens of
// milliseconds in a large library, so it runs on a worker: once when first
// asked for and again after the notes settle from a change. Neither an
// editor's making nor an edit waits for it; until the first pass lands the
// set is empty and links look unresolved.
class LinkTitles : public QObject {
    Q_OBJECT
public:
    // The store's own, made on the first call and gone with the store.
    static LinkTitles &of(NoteStore &store);

    const QSet<QString> &titles() const { return m_titles; }
    // Whether a pass has landed since the last change of the notes was asked for.
    bool current() const { return m_applied == m_asked && !m_debounce.isActive(); }

    // How long the notes stay unchanged before they are read again.
    static constexpr int settleMs = 350;

Q_SIGNALS:
    // The set differs from the one before.
    void changed();

private:
    explicit LinkTitles(NoteStore &store);
    void readNotes();
    void arrived(quint64 pass, QSet<QString> titles);

    NoteStore &m_store;
    QSet<QString> m_titles;
    QTimer m_debounce;
    quint64 m_asked = 0;   // the last pass started
    quint64 m_applied = 0; // the last pass taken
};

} // namespace wenk
