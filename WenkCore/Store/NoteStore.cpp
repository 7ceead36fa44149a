/*
 * Sets up the note store and holds its basic state: which library is open, its observable
 * properties, its lookup caches and the state the menus show. Changes to the notes pass through
 * changeNotes, which alters the list, refreshes the caches, signals, runs the hooks and schedules
 * the search index and the snapshot, in that order. The property setters signal before they
 * assign, and some then pass the new value on to the menu model. The store belongs to the thread
 * it lives on, and it holds a lock file on its data folder.
 */
#include "Store/NoteStore.h"

#include "Database/SyncedLibrary.h"
#include "Model/NoteLink.h"
#include "Platform/CorePerf.h"
#include "Platform/Defaults.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"
#include "Platform/Text.h"
#include "Store/AppSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QThread>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

// ---- MenuModel ----

void MenuModel::setIsFolder(bool value)
{
    // These setters signal even when the value is the same, so a caller that wants no needless
    // menu update must compare first, as the store's DidChange methods do.
    m_isFolder = value;
    Q_EMIT changed();
}

void MenuModel::setHasFolders(bool value)
{
    m_hasFolders = value;
    Q_EMIT changed();
}

void MenuModel::setRecentFolders(const QStringList &value)
{
    m_recentFolders = value;
    Q_EMIT changed();
}

void MenuModel::setFavorites(const QStringList &value)
{
    m_favorites = value;
    Q_EMIT changed();
}

void MenuModel::setLibraryItems(const QList<SidebarItem> &value)
{
    m_libraryItems = value;
    Q_EMIT changed();
}

// ---- Library ----

NoteStore::Library NoteStore::Library::folder(const QString &path)
{
    Library library;
    library.m_kind = Kind::folder;
    library.m_folder = FolderScan::standardized(path);
    return library;
}

NoteStore::Library NoteStore::Library::synced()
{
    Library library;
    library.m_kind = Kind::synced;
    library.m_folder = SyncedLibrary::rootPath.toString();
    return library;
}

// Gives a path, not a URL, and only for a folder library. The synced library has a root too, but
// only rootURL tells it.
std::optional<QString> NoteStore::Library::folderURL() const
{
    if (m_kind != Kind::folder) return std::nullopt;
    return m_folder;
}

std::optional<QString> NoteStore::Library::rootURL() const
{
    if (m_kind == Kind::builtIn) return std::nullopt;
    return m_folder;
}

QString NoteStore::Library::name() const
{
    switch (m_kind) {
    case Kind::folder:
        return QFileInfo(m_folder).fileName();
    case Kind::synced:
        return u"Synced"_s;
    case Kind::builtIn:
        break;
    }
    return u"On This Computer"_s;
}

// ---- Creation ----

namespace {

// One list for all stores, which is why a hook is handed the store that changed. Being local to
// the function, it exists as soon as it is first asked for, even during static initialization
// elsewhere.
QList<NoteStore::ChangeHook> &changeHooks()
{
    static QList<NoteStore::ChangeHook> hooks;
    return hooks;
}

} // namespace

void NoteStore::addChangeHook(ChangeHook hook)
{
    changeHooks().append(std::move(hook));
}

// The first call makes the store, so it is the one that can throw LibraryInUseError. The static
// then stays unset and the next call tries again.
NoteStore &NoteStore::shared()
{
    // Never destroyed, like the application it serves.
    static NoteStore *store = new NoteStore(Options{&Defaults::standard(), true, {}, sharedSearchIndex()});
    return *store;
}

NoteStore::NoteStore(const Options &options, QObject *parent) : QObject(parent)
{
    // Starting a single-shot timer that is already running begins its wait anew, so a burst of
    // changes can end in one save, index update or snapshot.
    for (QTimer *timer : {&m_quietFlush, &m_searchIndexWork, &m_saveWork, &m_downloadCheck, &m_snapshotWork})
        timer->setSingleShot(true);
    m_saveWork.setInterval(600);
    connect(&m_saveWork, &QTimer::timeout, this, [this] { save(false); });
    connect(&m_quietFlush, &QTimer::timeout, this, &NoteStore::flushTyping);
    m_searchIndexWork.setInterval(800);
    connect(&m_searchIndexWork, &QTimer::timeout, this, &NoteStore::runIndexUpdate);
    m_snapshotWork.setInterval(3000);
    connect(&m_snapshotWork, &QTimer::timeout, this, [this] { writeSnapshot(false); });
    m_downloadCheck.setInterval(5000);
    connect(&m_downloadCheck, &QTimer::timeout, this, [this] {
        requireMainThread();
        rescan(false);
    });

    // The data folder: its first use migrates from Plavo.
    if (options.dataFolder.isEmpty()) {
        m_dataFolder = AppSupport::directory();
    } else {
        m_dataFolder = options.dataFolder;
        try {
            FileIO::createDirectory(m_dataFolder);
        } catch (const FileError &) {
            // notes.json and the snapshots report their own failures.
        }
    }

    m_ownership = std::make_unique<QLockFile>(m_dataFolder + u"/Library.lock"_s);
    // A lock left by a process that died is taken over; a running owner's
    // lock never goes stale.
    m_ownership->setStaleLockTime(0);
    // Tried without waiting, and before any library is read, so a second process stops here.
    // LockFailedError means that someone else holds the lock; other errors mean that the file
    // couldn't be made or locked at all.
    if (!m_ownership->tryLock(0)) {
        throw LibraryInUseError(m_ownership->error() == QLockFile::LockFailedError
                                    ? u"Wenk Halvira is already running and owns %1."_s.arg(m_dataFolder)
                                    : u"The data folder %1 can't be locked."_s.arg(m_dataFolder));
    }

    m_defaults = options.defaults ? options.defaults : &Defaults::standard();
    m_favorites = m_defaults->stringList(u"favorites"_s).value_or(QStringList());
    m_searchIndex = options.searchIndex;

    m_libraryURL = m_dataFolder + u"/notes.json"_s;
    // Learns only whether the built-in library has notes, even if another one is opened below.
    // Text that isn't a JSON array, or an empty array, counts as none, and a missing file leaves
    // the member as it was.
    if (QFile file(m_libraryURL); file.open(QIODevice::ReadOnly)) {
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
        m_builtInHasNotes = document.isArray() && !document.array().isEmpty();
    }

    QStringList recent;
    // Folders that no longer exist are left out of the menu's list. The stored default isn't
    // rewritten here.
    for (const QString &path : m_defaults->stringList(u"recentFolders"_s).value_or(QStringList()))
        if (QFileInfo(path).isDir()) recent.append(path);
    setRecentFolders(recent);

    // A last folder that is gone falls back to the built-in library. Without this option the
    // constructor opens nothing.
    if (options.openLastLibrary) {
        const auto last = m_defaults->stringValue(u"lastFolder"_s);
        if (last && QFileInfo(*last).isDir()) openFolder(*last);
        else loadBuiltIn();
    }

    // Quitting writes what is pending.
    connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { saveNow(); });
    connect(&Platform::activation(), &Platform::Activation::didBecomeActive, this, [this] {
        requireMainThread();
        rescan(false);
    });
    // The favorites were assigned above without their setter, so the menu has to be filled here.
    refreshMenu();
}

NoteStore::~NoteStore()
{
    // Excerpts still being made read the index, which may go with the store.
    for (PendingExcerpts &pending : m_pendingExcerpts) pending.answer.waitForFinished();
}

// The step is queued even when the caller is already on the main thread, so it runs only once
// control is back in the event loop. A caller can't count on its effect right after the call.
void NoteStore::onMainThread(QPointer<NoteStore> store, std::function<void(NoteStore &)> step)
{
    // The application object outlives every store, so the call is never lost
    // to a store deleted meanwhile; the weak pointer says whether to run it.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [store = std::move(store), step = std::move(step)] {
            if (store) step(*store);
        },
        Qt::QueuedConnection);
}

// Compares with the thread this object lives on, and a mismatch ends the process with the place
// given in where.
void NoteStore::requireMainThread(std::source_location where) const
{
    if (QThread::currentThread() != thread())
        qFatal("%s:%u: the note store was entered off the main thread", where.file_name(), where.line());
}

// ---- Observable properties ----

void NoteStore::setLoading(bool value)
{
    // Sent before the assignment, here and in the setters below, so an observer that reads the
    // property during the signal still gets the old value.
    Q_EMIT willChange();
    m_isLoading = value;
}

void NoteStore::setLibrary(const Library &value)
{
    Q_EMIT willChange();
    m_library = value;
    // Must follow the assignment, because it compares the menu with m_library.
    libraryDidChange();
}

void NoteStore::setBuiltInHasNotes(bool value)
{
    Q_EMIT willChange();
    m_builtInHasNotes = value;
}

void NoteStore::setRecentFolders(const QStringList &value)
{
    Q_EMIT willChange();
    m_recentFolders = value;
    recentFoldersDidChange();
}

void NoteStore::setFolders(const QSet<QString> &value)
{
    Q_EMIT willChange();
    m_folders = value;
    // Both caches are derived from m_folders alone, so they are dropped here and not in
    // invalidateCaches.
    m_subfolderCache.clear();
    m_sortedFoldersCache.reset();
}

void NoteStore::setFavorites(const QStringList &value)
{
    Q_EMIT willChange();
    m_favorites = value;
    favoritesDidChange();
}

// ---- Publication ----

void NoteStore::setNotes(QList<Note> notes)
{
    // The list is moved out of the argument, which is sound because changeNotes calls the function
    // exactly once.
    changeNotes([&](QList<Note> &held) { held = std::move(notes); });
}

void NoteStore::changeNotes(const std::function<void(QList<Note> &)> &change)
{
    changeNotes(change, [this] { invalidateCaches(); });
}

// The second function lets a caller that knows what changed refresh less than invalidateCaches
// does. It must leave no cache with an answer for the old notes; the notes version also stays the
// same unless it raises it.
void NoteStore::changeNotes(const std::function<void(QList<Note> &)> &change, const std::function<void()> &recache)
{
    // During quiet edits willChange is held back and only noted as owed. A normal change pays that
    // debt, since its own signal covers the quiet ones before it. notesChanged, the hooks and both
    // schedules run either way.
    if (m_quietEdits < 1) {
        m_quietPending = false;
        Q_EMIT willChange();
    } else {
        m_quietPending = true;
    }
    change(m_notes);
    // Before anyone hears of the change: an observer that asks a query at
    // once must not get the answer for the old notes.
    recache();
    Q_EMIT notesChanged();
    // By index, with a copy: a hook may add another.
    for (qsizetype i = 0; i < changeHooks().size(); ++i) {
        const ChangeHook hook = changeHooks().at(i);
        hook(*this);
    }
    scheduleIndexUpdate();
    scheduleSnapshot();
}

void NoteStore::invalidateCaches()
{
    CorePerf::line(u"  caches invalidated (notes changed)"_s);
    ++m_notesVersion;
    m_countCache.clear();
    m_filterCache.clear();
    m_searchPlaces.clear();
    m_tagTreeCache.clear();
    m_indexCache.reset();
    m_folderCountCache.reset();
}

// Drops what belongs to the library being left. It assigns neither the notes nor the library
// value, which is up to the caller.
void NoteStore::resetForLibrarySwitch()
{
    closeSyncedLibrary();
    m_deferredNote.reset();
    ++m_opening;
    if (m_bodies) {
        m_bodies->removeAll();
        m_bodies.reset();
    }
    // Views still hold their notes resident: the next body cache pins them again.
    setFolders({});
    m_pollTimer.reset();
    m_watcher.reset();
    m_scannedBeforeWatching = false;
    m_dirty.clear();
    m_unwritten.clear();
    m_idsByPath.clear();
    m_knownModified.clear();
    m_createdThisSession.clear();
    // Every opening tells of its own cut once.
    m_scanLimitChecked = false;
    setScanLimitNotice(std::nullopt);
}

void NoteStore::installBodyLoader(std::shared_ptr<BodyLoader> loader)
{
    // The old loader is emptied before it is let go, since it is shared and others may still hold
    // it. A null loader just leaves the store without one.
    if (m_bodies) m_bodies->removeAll();
    m_bodies = std::move(loader);
    if (!m_bodies) return;
    // Pins each note as often as the store has counted it resident: a count of three makes three
    // pins.
    for (auto it = m_residentCounts.cbegin(); it != m_residentCounts.cend(); ++it)
        for (int i = 0; i < it.value(); ++i) m_bodies->pin(it.key());
}

qsizetype NoteStore::positionOf(const QUuid &id) const
{
    // Built on the first lookup after the cache was dropped, so a run of lookups walks the notes
    // only once. If an id occurs twice, the later position wins.
    if (!m_indexCache) {
        QHash<QUuid, qsizetype> index;
        index.reserve(m_notes.size());
        for (qsizetype i = 0; i < m_notes.size(); ++i) index.insert(m_notes[i].id, i);
        m_indexCache = std::move(index);
    }
    const auto it = m_indexCache->constFind(id);
    if (it == m_indexCache->cend()) return -1;
    const qsizetype position = it.value();
    // Checks the cached position against the list as it is now. If the notes moved while the index
    // was kept, the answer is -1 rather than another note.
    if (position < 0 || position >= m_notes.size() || m_notes[position].id != id) return -1;
    return position;
}

std::optional<Note> NoteStore::note(const QUuid &id) const
{
    const qsizetype position = positionOf(id);
    if (position < 0) return std::nullopt;
    return m_notes[position];
}

QSet<QString> NoteStore::linkTargetNames() const
{
    return NoteLink::linkableTitles(m_notes);
}

// ---- Menu state ----

void NoteStore::libraryDidChange()
{
    // Sends only real differences, because each menu setter signals regardless.
    if (m_menu.isFolder() != m_library.isFolder()) m_menu.setIsFolder(m_library.isFolder());
    if (m_menu.hasFolders() != m_library.hasFolders()) m_menu.setHasFolders(m_library.hasFolders());
    const QList<SidebarItem> items = libraryItems();
    if (m_menu.libraryItems() != items) m_menu.setLibraryItems(items);
}

void NoteStore::recentFoldersDidChange()
{
    if (m_menu.recentFolders() != m_recentFolders) m_menu.setRecentFolders(m_recentFolders);
}

void NoteStore::favoritesDidChange()
{
    if (m_menu.favorites() != m_favorites) m_menu.setFavorites(m_favorites);
}

// Sets everything without comparing, so the menu model signals five times.
void NoteStore::refreshMenu()
{
    m_menu.setIsFolder(m_library.isFolder());
    m_menu.setHasFolders(m_library.hasFolders());
    m_menu.setRecentFolders(m_recentFolders);
    m_menu.setFavorites(m_favorites);
    m_menu.setLibraryItems(libraryItems());
}

QList<SidebarItem> NoteStore::libraryItems() const
{
    static const QList<SidebarItem> builtIn = {SidebarItem::notes(), SidebarItem::todo(), SidebarItem::recent(),
                                               SidebarItem::archive(), SidebarItem::trash()};
    // A folder library offers neither archive nor trash.
    static const QList<SidebarItem> folder = {SidebarItem::notes(), SidebarItem::todo(), SidebarItem::recent()};
    // Synced notes keep a Trash flag but have no archive.
    static const QList<SidebarItem> synced = {SidebarItem::notes(), SidebarItem::todo(), SidebarItem::recent(),
                                              SidebarItem::trash()};
    if (m_library.isSynced()) return synced;
    return m_library.isFolder() ? folder : builtIn;
}

QStringList NoteStore::sortedFolders()
{
    // The copy holds until setFolders drops it. The set has no order of its own, so the names are
    // sorted the first time they are asked for.
    if (m_sortedFoldersCache) return *m_sortedFoldersCache;
    QStringList sorted(m_folders.cbegin(), m_folders.cend());
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return Text::localizedStandardLess(a, b); });
    m_sortedFoldersCache = sorted;
    return sorted;
}

// A valid date, unlike a default QDateTime, that sorts before anything later than the start of
// year 1.
QDateTime NoteStore::distantPast()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0), Qt::UTC);
    return date;
}

} // namespace wenk
