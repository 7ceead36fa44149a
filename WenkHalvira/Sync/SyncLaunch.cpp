/*
 * Hooks the sync controller up to the application at launch, and turns a change of library into at
 * most one question for each folder. Once start() has made the connections, signals of the store
 * lead to handleLibraryChange(), which drops those that matter nothing to sync and schedules the
 * question on the window clock. A yes ends in the controller's setSyncFolder().
 */
#include "Sync/SyncLaunch.h"

#include "Cloud/SyncController.h"
#include "Events/AppEvents.h"
#include "Platform/Platform.h"
#include "Platform/WindowClock.h"
#include "Store/NoteStore.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {
constexpr int switchQuestionDelayMs = 300;

QString folderName(const QString &path)
{
    // cleanPath() drops a trailing slash, with which fileName() would be empty: "/home/me/Notes/"
    // gives "Notes".
    return QFileInfo(QDir::cleanPath(path)).fileName();
}
} // namespace

SyncLaunch::SyncLaunch(SyncController &sync, NoteStore &store, AppEvents &events, WindowClock &clock, Ask askToSwitch,
                       QObject *parent)
    : QObject(parent), m_sync(sync), m_store(store), m_events(events), m_clock(clock), m_ask(std::move(askToSwitch))
{
}

void SyncLaunch::start()
{
    m_sync.startIfEnabled();
    connect(&m_events, &AppEvents::syncSoon, &m_sync, &SyncController::syncSoon);
    // The store tells before a property changes: the library is looked at
    // once the change is made, and again when the notes are listed.
    connect(&m_store, &NoteStore::willChange, this, &SyncLaunch::handleLibraryChange, Qt::QueuedConnection);
    connect(&m_store, &NoteStore::notesChanged, this, &SyncLaunch::handleLibraryChange);
    connect(&Platform::activation(), &Platform::Activation::didBecomeActive, &m_sync,
            &SyncController::appDidBecomeActive);
    handleLibraryChange();
}

void SyncLaunch::handleLibraryChange()
{
    // The store tells of every property: only a new library counts.
    const NoteStore::Library &library = m_store.library();
    const QString root = library.folderURL().value_or(QString());
    const QString key = library.isSynced() ? u"synced"_s : root;
    if (key == m_lastLibrary) return;
    // Noted before the tests below, so a library seen while sync is off raises no question when
    // sync is turned on later, unless another library is opened in between.
    m_lastLibrary = key;
    if (!m_sync.isEnabled() || library.isSynced() || root.isEmpty()) return;
    const QString synced = m_sync.mirroredFolder();
    if (synced.isEmpty()) return;
    const QString opened = QDir::cleanPath(QFileInfo(root).absoluteFilePath());
    if (opened == QDir::cleanPath(synced) || m_askedFolderPaths.contains(opened)) return;
    // Noted when the question is scheduled, not when it is answered, so further changes during the
    // delay cannot queue it twice.
    m_askedFolderPaths.insert(opened);
    // This object may be gone when the delay ends; both paths are captured by value.
    QPointer guard(this);
    m_clock.schedule(switchQuestionDelayMs, [guard, root, synced] {
        if (guard) guard->askToSwitchSyncFolder(root, synced);
    });
}

void SyncLaunch::askToSwitchSyncFolder(const QString &opened, const QString &synced)
{
    const QString openedName = folderName(opened), syncedName = folderName(synced);
    const bool switchIt =
        m_ask(u"Sync “"_s + openedName + u"” with the server instead?"_s,
              u"Wenk Halvira syncs “"_s + syncedName + u"” with the server. If you switch, notes already on the "_s
                  u"server are also written into “"_s + openedName + u"”, and its files are uploaded. Nothing is deleted."_s,
              {u"Keep Syncing “"_s + syncedName + u"”"_s, u"Sync “"_s + openedName + u"”"_s});
    if (switchIt) m_sync.setSyncFolder(opened);
}

} // namespace wenk
