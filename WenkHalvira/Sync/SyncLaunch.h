#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <functional>

namespace wenk {

class AppEvents;
class NoteStore;
class SyncController;
class WindowClock;

// Sync at launch: starts it when it is on, passes every request for a pass
// and every return of the application to the front to the controller, and
// offers to sync another folder library when one is opened.
class SyncLaunch : public QObject {
    Q_OBJECT
public:
    // `askToSwitch`: the switch alert (message, informative text, the two
    // buttons); true when the user chose the opened folder.
    using Ask = std::function<bool(const QString &message, const QString &informative, const QStringList &buttons)>;

    SyncLaunch(SyncController &sync, NoteStore &store, AppEvents &events, WindowClock &clock, Ask askToSwitch,
               QObject *parent = nullptr);

    // Runs once, last before the main window comes forward.
    void start();

    // A library value: another folder than the synced one asks once per
    // folder and run, 0.3 s later.
    void handleLibraryChange();
    void askToSwitchSyncFolder(const QString &opened, const QString &synced);

private:
    SyncController &m_sync;
    NoteStore &m_store;
    AppEvents &m_events;
    WindowClock &m_clock;
    Ask m_ask;
    QSet<QString> m_askedFolderPaths;
    QString m_lastLibrary;
};

} // namespace wenk
