#pragma once

#include <QObject>

#include <csignal>
#include <functional>
#include <initializer_list>

class QSocketNotifier;

namespace wenk {

// Writes pending edits on every road out of the process: the application's
// normal end (aboutToQuit, which the Quit action and closing the last window
// reach), SIGTERM and SIGINT, and the session manager's request to save
// before logging out. A signal is carried through a self-pipe into the event
// loop, where it is safe to save, and then quits the application.
class QuitGuard : public QObject {
    Q_OBJECT
public:
    using Action = std::function<void()>;

    // `savePending` writes what is waiting (the note store's saveNow); `quit`
    // ends the event loop after a signal (QCoreApplication::quit unless a
    // test gives its own).
    explicit QuitGuard(Action savePending, Action quit = {}, QObject *parent = nullptr);
    // Puts the default handlers back for the signals it caught.
    ~QuitGuard() override;

    // Catches the signals from now on; one guard at a time. False when the
    // self-pipe or a handler can't be set up.
    bool catchSignals(std::initializer_list<int> signalNumbers = {SIGTERM, SIGINT});

Q_SIGNALS:
    // On the main thread, after the save and before quitting.
    void signalReceived(int signalNumber);

private:
    void readSignals();

    Action m_savePending;
    Action m_quit;
    QSocketNotifier *m_notifier = nullptr;
    QList<int> m_caught;
};

} // namespace wenk
