#pragma once

#include "Model/Note.h"
#include "Model/SidebarItem.h"
#include "Model/TaskMarkers.h"
#include "Model/TaskMove.h"
#include "Model/SortOrder.h"
#include "Model/TreeNode.h"
#include "Platform/Error.h"
#include "Platform/TextEncoding.h"
#include "Store/BodyLoader.h"
#include "Store/FolderScan.h"
#include "Store/FolderWatcher.h"
#include "Store/SearchIndex.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QFuture>
#include <QHash>
#include <QLocale>
#include <QList>
#include <QLockFile>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>
#include <source_location>
#include <variant>

namespace wenk {

class DatabaseConnection;
class Defaults;
class LocalStore;
class SearchFeed;
struct SyncedLibraryState;
struct SyncedSaveBatch;
struct SyncedSaveResult;
namespace SyncedLibrary {
struct Signature;
}

// How a store is set up: the application's store uses the defaults; tests
// pass their own.
struct NoteStoreOptions {
    // All preference reads and writes; the standard defaults when null.
    Defaults *defaults = nullptr;
    // Opens the last folder (or the built-in library) while constructing.
    bool openLastLibrary = true;
    // Where notes.json and the launch snapshots live; the data folder
    // (AppSupport::directory(), which migrates on first use) when empty.
    QString dataFolder;
    // The full-text index behind the store's search; none means every
    // search scans the notes' texts.
    std::shared_ptr<SearchIndex> searchIndex;
};

// Another process already owns the data folder (and so the libraries it
// opens): a second store there would write the same files.
class LibraryInUseError : public Error {
public:
    using Error::Error;
};

// What the application menus show of the store: kept in step by the store.
class MenuModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // A folder on disk; notes in folders (a folder or the synced library).
    bool isFolder() const { return m_isFolder; }
    bool hasFolders() const { return m_hasFolders; }
    const QStringList &recentFolders() const { return m_recentFolders; }
    const QStringList &favorites() const { return m_favorites; }
    const QList<SidebarItem> &libraryItems() const { return m_libraryItems; }

    void setIsFolder(bool value);
    void setHasFolders(bool value);
    void setRecentFolders(const QStringList &value);
    void setFavorites(const QStringList &value);
    void setLibraryItems(const QList<SidebarItem> &value);

Q_SIGNALS:
    // After every assignment of a property.
    void changed();

private:
    bool m_isFolder = false;
    bool m_hasFolders = false;
    QStringList m_recentFolders;
    QStringList m_favorites;
    QList<SidebarItem> m_libraryItems;
};

// The one object that owns the open library and its notes for the life of the
// process: a folder of Markdown and text files, or the built-in library. Main
// thread only; background work gets copies and hands results back through the
// event loop, where each result first checks that the library it worked for
// is still the one open.
//
// Views observe two channels: willChange() before an observable property
// changes (held back while the editor types), and notesChanged() after every
// change of the notes list.
class NoteStore : public QObject {
    Q_OBJECT
public:
    using FileInfo = FolderScan::FileInfo;
    using ScanResult = FolderScan::ScanResult;

    // The open library: a folder (its standardized path), the built-in one,
    // or the synced library, whose notes are rows of its database.
    class Library {
    public:
        enum class Kind { builtIn, folder, synced };

        static Library builtIn() { return {}; }
        static Library folder(const QString &path);
        // Rooted at a path that exists only as a name (SyncedLibrary::rootPath).
        static Library synced();

        Kind kind() const { return m_kind; }
        // The root folder on disk; none for the built-in and the synced library.
        std::optional<QString> folderURL() const;
        // Where the notes' paths start: the root folder, or the synced
        // library's virtual root; none for the built-in library.
        std::optional<QString> rootURL() const;
        // A folder on disk.
        bool isFolder() const { return m_kind == Kind::folder; }
        bool isSynced() const { return m_kind == Kind::synced; }
        // Notes sit in folders: a folder or the synced library.
        bool hasFolders() const { return m_kind != Kind::builtIn; }
        // The name a note in the library's root shows for its place: the
        // folder's own name, "On This Computer" for the built-in library.
        QString name() const;

        bool operator==(const Library &) const = default;

    private:
        Kind m_kind = Kind::builtIn;
        QString m_folder;
    };

    using Options = NoteStoreOptions;

    // Hands each note read from a file, with its text, to whoever learns texts
    // during a load (the search index). Called on the reading threads.
    using ReadCallback = std::function<void(const Note &note, const QString &text)>;

    // The one store of the application, made on first use.
    static NoteStore &shared();

    // Runs after every change of any store's notes, after notesChanged, in
    // the order added (main thread; hooks stay for the process's life). How
    // the areas built on the store (reminders, recipes) follow the notes
    // without the store knowing them.
    using ChangeHook = std::function<void(NoteStore &store)>;
    static void addChangeHook(ChangeHook hook);

    explicit NoteStore(const Options &options = {}, QObject *parent = nullptr);
    ~NoteStore() override;
    // Stops the program when called off the thread the store lives on: its
    // state is the main thread's alone.
    void requireMainThread(std::source_location where = std::source_location::current()) const;

    // ---- State, read by views and the other parts of the store ----

    const QList<Note> &notes() const { return m_notes; }
    int notesVersion() const { return m_notesVersion; }
    bool isLoading() const { return m_isLoading; }
    const Library &library() const { return m_library; }
    bool builtInHasNotes() const { return m_builtInHasNotes; }
    const QStringList &recentFolders() const { return m_recentFolders; }
    const QSet<QString> &folders() const { return m_folders; }
    const QStringList &favorites() const { return m_favorites; }
    MenuModel &menu() { return m_menu; }
    const QString &libraryURL() const { return m_libraryURL; }
    const QString &dataFolder() const { return m_dataFolder; }
    Defaults &defaults() const { return *m_defaults; }
    const std::shared_ptr<BodyLoader> &bodies() const { return m_bodies; }
    const QHash<QUuid, int> &residentCounts() const { return m_residentCounts; }
    bool isScanning() const { return m_isScanning; }
    const QSet<QUuid> &dirty() const { return m_dirty; }
    const QHash<QString, QUuid> &idsByPath() const { return m_idsByPath; }
    const QHash<QUuid, QDateTime> &knownModified() const { return m_knownModified; }
    const QSet<QUuid> &createdThisSession() const { return m_createdThisSession; }
    bool quietPending() const { return m_quietPending; }
    bool isWatching() const { return m_watcher != nullptr; }

    // An opened folder held more note files than a scan lists
    // (FolderScan::fileCap), or note files that are no notes (not text,
    // unreadable, hidden): the library shows only some of them, and the
    // window says so. Set once per opening, by its first scan.
    struct ScanLimitNotice {
        QString folder; // the library's root
        int leftOut = 0; // note files not listed for the cap
        QList<FolderScan::LeftOutFile> skipped; // note files not listed for what they are
        bool operator==(const ScanLimitNotice &) const = default;
    };
    const std::optional<ScanLimitNotice> &scanLimitNotice() const { return m_scanLimitNotice; }

    // ---- Publication ----

    // Installs `notes` as the notes list and announces it, then asks the
    // follow-ups (reminders, recipes, search index, launch snapshot) to run
    // after their own delays.
    void setNotes(QList<Note> notes);
    // Drops the query caches that depend on the notes.
    void invalidateCaches();
    // Clears what belongs to the open library before another one opens.
    void resetForLibrarySwitch();
    // Makes `loader` the body cache and pins in it every note views hold resident.
    void installBodyLoader(std::shared_ptr<BodyLoader> loader);
    // The note with this identifier.
    std::optional<Note> note(const QUuid &id) const;
    // A note's text for editing and saving; none while it cannot be read.
    std::optional<QString> currentText(const Note &note) const;
    // The names a wiki link may use to reach a note: the lower-cased titles
    // and file names (without extension) of every note not in the Trash.
    QSet<QString> linkTargetNames() const;

    // Menu state.
    void libraryDidChange();
    void recentFoldersDidChange();
    void favoritesDidChange();
    void refreshMenu();
    QList<SidebarItem> libraryItems() const;
    // The folders in the file manager's order (cached until `folders` changes).
    QStringList sortedFolders();
    static const QSet<QString> &fileExtensions() { return FolderScan::fileExtensions(); }

    // ---- Opening a library ----

    // Switches to the folder library at `folder` and starts loading it: the
    // launch snapshot when one fits (then a rescan), otherwise a full scan.
    void openFolder(const QString &folder);
    // Opens the built-in library.
    void loadBuiltIn();
    // Leaves a folder library for the built-in one.
    void switchToBuiltIn();
    // Drops a folder from the recent folders.
    void forgetRecent(const QString &folder);
    // The text of the note a new built-in library starts with.
    static QString welcomeText();

    // The background load of a folder; hands its result to the main thread.
    // With an index, the texts it reads go to the index as well (`indexKey`
    // is the library's key there).
    static void loadFolder(const QString &folder, const std::shared_ptr<BodyLoader> &bodies,
                           QPointer<NoteStore> store, const QSet<QString> &pins, const QString &dataFolder,
                           quint64 opening, const std::shared_ptr<SearchIndex> &index = {},
                           const QString &indexKey = {});
    // These take the notes by value: the load hands over its only copy, so
    // setting the pins does not copy every note.
    void applySnapshot(const QString &folder, QList<Note> notes, const QStringList &folders,
                       const QSet<QString> &pins, quint64 opening);
    void finishLoad(const QString &folder, QList<Note> notes, const QSet<QString> &folders,
                    const QSet<QString> &pins, quint64 opening, std::optional<int> leftOut = std::nullopt);
    void adoptNotes(QList<Note> incoming, const QSet<QString> &folders, const QString &folder,
                    const QSet<QString> &pins);
    // The to-dos a snapshot's notes were listed without, read on the pool
    // once the notes are shown; a note whose stored to-dos do not read is
    // read again from its file (rereadFiles).
    void readSnapshotTasks(const QString &folder, quint64 opening);
    void rereadFiles(const QString &folder, quint64 opening, const QList<QUuid> &ids);
    void startWatching(const QString &folder);
    // The watcher saw a change: a rescan now, or after the scan or load under way.
    void folderChanged();
    void scheduleDownloadCheck();
    void finishRescan(const QString &root, const ScanResult &scan, const QList<Note> &read, quint64 opening);

    // ---- Saving ----

    // Installs a note's new text at once and saves it 0.6 s after the last
    // change; `touch` also sets its modification date to now.
    void updateText(const QUuid &id, const QString &text, bool touch);
    // The editor's path: like updateText, but the change notice waits until
    // typing pauses (0.3 s, at most 1 s after the first held-back change).
    void updateTextWhileTyping(const QUuid &id, const QString &text);
    // Sends the change notice held back while typing.
    void flushTyping();
    // Notes at least this long (UTF-16 units) take typed text at once and
    // derive their fields when typing pauses (flushTyping), not per key.
    static constexpr qsizetype deferredDerivationLength = 32 * 1024;
    // Derives the fields of a note typed into with derivation deferred and
    // announces it; nothing when none waits.
    void settleTyping();
    // Every editor's edit: the note's whole new text, on the typing path. A
    // note whose text is not loaded is left as it is (and the refusal logged).
    void edit(const QUuid &id, const QString &text) { updateTextWhileTyping(id, text); }

    // Views showing a note hold it resident: its text stays pinned in the
    // body cache while any view counts it.
    void retainResident(const QUuid &id);
    void releaseResident(const QUuid &id);
    // Saves 0.6 s after the last request.
    void scheduleSave();
    // Writes what is pending in the open library at once.
    void saveNow();
    // Writes the dirty notes of a folder library.
    void saveFolderNotes();
    // Writes the pinned notes' relative paths of the open folder library.
    void savePins();
    // Seconds between the last edit and the save: 1.5 in the synced library.
    int saveDelayMs() const;

    // ---- The synced library ----

    // Opens the synced library kept in `store` (none: shown as an error and
    // the open library stays): every row becomes a note at once, and the
    // rows are observed from then on.
    void openSynced(std::shared_ptr<LocalStore> store);
    // Stops following the synced library; late results find it gone.
    void closeSyncedLibrary();
    const std::shared_ptr<SyncedLibraryState> &synced() const { return m_synced; }
    // The folders of the notes outside the Trash and the folders made by hand.
    void refreshSyncedFolders();
    // Brings the "note:" favourites in line with the rows' favourite flags.
    void mirrorSyncedFavorites();
    // The lower-cased relative paths of every note.
    QSet<QString> takenSyncedPaths() const;
    // A new row and its note in `folder` named `title` (".md"; "Untitled"
    // when none, " 2"... when taken); `markCreated` lets the name follow the
    // title at every save. None when nothing could be written.
    std::optional<Note> createSyncedNote(const QString &text, const QString &folder,
                                         const std::optional<QString> &title, bool markCreated);
    // Writes every dirty note, merged with what changed elsewhere, on the
    // save queue; `wait` returns once every save asked for so far is applied.
    void saveSyncedNotes(bool wait);
    // Applies the saves that finished, in the order they were asked for:
    // with `wait` all of them, else those up to `upTo` (done by then).
    void finishSyncedSaves(bool wait, const SyncedSaveBatch *upTo = nullptr);

    // Operations: each writes the rows, then brings the notes up to date.
    // Runs `change` in one write after saving; the notes of `ids` then take
    // their rows. False when the write failed (shown).
    bool updateSyncedNotes(const QList<QUuid> &ids, const std::function<void(DatabaseConnection &)> &change);
    void setSyncedPinned(const QUuid &id);
    bool setSyncedFavorite(const QUuid &id, bool on);
    void trashSyncedNotes(const QUuid &id, bool trashed);
    void deleteSyncedNotes(const QList<QUuid> &ids);
    void moveSyncedNote(const QUuid &id, const QString &folder);
    void renameSyncedNote(const QUuid &id, const QString &name);
    std::optional<QString> createSyncedFolder(const QString &name, const QString &parent);
    std::optional<QString> renameSyncedFolder(const QString &path, const QString &name);
    std::optional<QString> moveSyncedFolder(const QString &path, const QString &parent);
    std::optional<QString> moveSyncedFolderPath(const QString &oldPath, const QString &newPath);
    void deleteSyncedFolder(const QString &path);
    void saveSyncedEmptyFolders();

    // A note file is written back in the encoding it is stored in (ISO
    // Latin-1, UTF-16 or UTF-32 with their byte-order marks, UTF-8 with or
    // without one). An edit that adds a character that encoding can't hold
    // is not written: encodingQuestion asks once per note whether to convert
    // the file to UTF-8, and until the answer, or after a refusal, the file
    // stays as it is and the edit unsaved.
    // The encoding of the note's file as it is on disk now; nothing for a
    // note without a readable file.
    std::optional<TextEncoding> storedEncoding(const QUuid &id) const;
    // The user's answer: convert writes the note as UTF-8 at once; refusing
    // keeps its edits unsaved for this session, unless they come to fit.
    void answerEncodingQuestion(const QUuid &id, bool convert);
    // Whether the note holds edits kept from its file because the user
    // refused to convert it.
    bool isHeldByEncoding(const QUuid &id) const;

    // ---- Store search and index feeding ----

    // The notes of `candidates` that match `query` by name or text, best first.
    QList<Note> search(const QString &query, const QList<Note> &candidates);
    // The excerpt the last search found for a note. A search does not wait
    // for its excerpts (the note list shows none); the first ask does.
    std::optional<QString> searchSnippet(const QUuid &id);
    // Updates the search index 0.8 s after the last change of the notes.
    void scheduleIndexUpdate();
    // The words of a search text: folded, split at spaces.
    static QStringList searchTerms(const QString &query);
    // Whether a search of these words looks at texts: single characters
    // would match nearly every text, so alone they look at names only.
    static bool searchesText(const QStringList &terms);

    // The application's index at SearchIndex::defaultURL(), opened once per
    // process and warmed up 2 s later; none when it cannot be opened.
    static std::shared_ptr<SearchIndex> sharedSearchIndex();
    // The one serial queue every index update runs on.
    static QThreadPool &searchIndexQueue();
    // The open library's key in the index: "builtin", "synced" or "folder:<path>".
    QString searchKey() const;
    // A note's key in the index: its file's path, else its upper-case id.
    static QString noteKey(const Note &note);
    // What the index must hold for the note to answer for its text: the
    // modification date, the text's length, the file name, the locked state
    // and the text's hash. Equal stamps mean the indexed text is current.
    static QString indexStamp(const Note &note);
    // The note's title, then its file name without extension when it has a file.
    static QStringList nameLines(const Note &note);
    // The index's document for a note; `text` is one already read for it.
    static SearchIndex::Entry indexEntry(const Note &note, const std::optional<QString> &text = std::nullopt);
    // The entries of `notes`, each with its text from `texts` (by note key) when there.
    static QList<SearchIndex::Entry> indexEntries(const QList<Note> &notes, const QHash<QString, QString> &texts);
    // The text indexed for a note: empty for a locked note or a placeholder
    // (indexed by name only), else `text`, else its body read without
    // filling the body cache; nothing when it cannot be read.
    static std::optional<QString> indexBody(const Note &note, const std::optional<QString> &text);
    // Indexes a loaded folder's notes with the texts the load read; runs on
    // searchIndexQueue().
    static void indexFirstRead(SearchIndex &index, const QString &library, const QList<Note> &notes,
                               SearchFeed &feed);
    // Brings the library's rows in step with `entries`; runs on searchIndexQueue().
    static void applyIndexUpdate(SearchIndex &index, const QString &library, const QList<SearchIndex::Entry> &entries);
    // Non-overlapping occurrences of `term` in `text` (UTF-8 bytes), counted
    // up to `maximum`; 0 for an empty term.
    static int countOccurrences(QByteArrayView text, QByteArrayView term, int maximum);

    // ---- Cached queries ----

    // The notes of a place, searched and in list order. `folder` narrows
    // every place but a folder place to that folder and its subfolders.
    // Cached until the notes change.
    QList<Note> filtered(const SidebarItem &place, const QString &searchText, SortOrder order,
                         const std::optional<QString> &folder = std::nullopt,
                         const QDateTime &now = QDateTime::currentDateTime());
    // A search typed further, answered from the cached list of the same
    // place, order and scope for a shorter search it begins with: only its
    // notes can match the longer one. The same notes in the same order as
    // the search over the whole place; nothing when no such list is cached.
    // The search over notes held elsewhere for its length (the notes list or
    // a cached list), so that the candidates are not copied. Notes the
    // search holds equal keep the order of `places` (each candidate's place
    // in the notes list), or the candidates' own order without it. With
    // `places`, `foundPlaces` receives the places of the notes found.
    QList<Note> searchAmong(const QString &query, const QList<const Note *> &candidates,
                            const QList<qsizetype> &places = {}, QList<qsizetype> *foundPlaces = nullptr);
    std::optional<QList<Note>> narrowedSearch(const SidebarItem &place, const QString &searchText, SortOrder order,
                                              const QString &scope, const QDateTime &now,
                                              QList<qsizetype> &foundPlaces);
    // The uncached step behind filtered, without the folder scope; a search
    // gives the places of its notes in the notes list to `foundPlaces`.
    QList<Note> computeFilteredNotes(const SidebarItem &place, const QString &searchText, SortOrder order,
                                     const QDateTime &now = QDateTime::currentDateTime(),
                                     QList<qsizetype> *foundPlaces = nullptr);
    // How many notes the place holds within the folder scope; no search.
    int count(const SidebarItem &place, const std::optional<QString> &folder = std::nullopt,
              const QDateTime &now = QDateTime::currentDateTime());
    // The open to-dos of the live notes in the folder scope.
    int openTaskCount(const std::optional<QString> &folder = std::nullopt);
    // The tags of the live notes in the folder scope, as a tree.
    QList<TreeNode> tagTree(const std::optional<QString> &folder = std::nullopt);
    // The direct child folders of `folder` ("" is the root), in the file
    // manager's order of their names; cached until the folders change.
    QStringList subfolders(const QString &folder);
    QStringList computeSubfolders(const QString &folder) const;
    // The entries directly inside a folder: its live notes and its subfolders.
    int itemCount(const QString &folder);
    // Whether `note` belongs to the place (Today is the day of `now`).
    static bool matches(const SidebarItem &place, const Note &note,
                        const QDateTime &now = QDateTime::currentDateTime());
    // Whether `a` comes before `b` in a list sorted by `order`: pinned first.
    static bool listOrder(const Note &a, const Note &b, SortOrder order);

    // In-place updates of one note; an unknown identifier does nothing. Each
    // publishes the notes list and schedules the save.
    // The note's text becomes `text` (re-derived and marked for writing when
    // its stamp changed); `touch` also sets its modification date to `now`.
    void applyText(const QUuid &id, const QString &text, bool touch,
                   const QDateTime &now = QDateTime::currentDateTime());
    // Trashed and no longer pinned.
    void markTrashed(const QUuid &id);
    void flipPinned(const QUuid &id);
    // Archived or back; either way no longer pinned.
    void flipArchived(const QUuid &id);
    void markRestored(const QUuid &id);

    // ---- Tags, to-dos and favourites ----

    // Every edit here goes through updateText. A missing note, a text that
    // cannot be read or a line that does not exist leaves the note alone.
    // To-do edits and added tags set the note's modification date; renaming
    // and removing tags keep it. Line numbers follow TextLines.

    // Ticks or unticks the to-do on `line`; an open to-do that repeats stays
    // open and moves to its next occurrence after `now`'s day.
    void toggleTask(const QUuid &id, int line, const QDateTime &now = QDateTime::currentDateTime());
    // Moves the to-do block at `line` before, after or inside the block at
    // `target`; the line where the moved block now starts, nothing when nothing moved.
    std::optional<int> moveTask(const QUuid &id, int line, int target, TaskMove::Position position);
    // Indents (step >= 1) or outdents the to-do block at `line`; whether the text changed.
    bool shiftTask(const QUuid &id, int line, int step);
    // Rewrites the schedule markers of the to-do on `line`.
    void setTaskMarkers(const QUuid &id, int line, const TaskMarkers::When &when, const TaskMarkers::Stamp &remind,
                        const TaskMarkers::Stamp &due, const TaskMarkers::Repeat &repeat,
                        const QDateTime &now = QDateTime::currentDateTime());
    // Appends "- [ ] " and `text` (trimmed of spaces and tabs) as the note's last line.
    void appendTask(const QString &text, const QUuid &id);

    // Appends the tag `name` (a normalized name) on a line of its own to each
    // note that does not have it yet.
    void addTag(const QString &name, const QList<QUuid> &ids);
    // Renames the tag `oldName` and its sub-tags in every note to the name
    // the user typed (trimmed of "#" and spaces, lower-cased, empty "/"
    // segments dropped); nothing when that is empty or the same name.
    // Returns the name written; none when nothing was renamed (an empty or
    // unchanged name, or a name the notes' texts would not read back).
    std::optional<QString> renameTag(const QString &oldName, const QString &typed);
    // Removes the tag and its sub-tags from every note, or from the notes of `ids`.
    void deleteTag(const QString &name);
    void removeTag(const QString &name, const QList<QUuid> &ids);
    // The workers of renaming and removing, over the notes of `ids` (every
    // note when none), archived and trashed ones included. A rename whose
    // written form would not read back as the new name (or would change
    // how the text around it reads) is refused as a whole with a beep;
    // rewriteTag returns false then.
    bool rewriteTag(const QString &oldName, const std::optional<QSet<QUuid>> &ids, const QString &newName);
    void eraseTag(const QString &name, const std::optional<QSet<QUuid>> &ids);

    // Favourites are opaque keys in the user's order, kept under "favorites".
    // Adds `key` at the end (moving it there when present), or removes it.
    void setFavorite(const QString &key, bool on);
    bool isFavorite(const QString &key) const;
    // "file:" and the note's file path, or "note:" and its upper-case identifier.
    static QString favoriteKey(const Note &note);
    // Puts the favourites among `keys` first, in that order; the others
    // follow in their own order.
    void reorderFavorites(const QStringList &keys);

    // ---- Folder operations ----

    // A name typed for a note file or a folder, made safe for the library:
    // trimmed of blanks, "/" and control characters turned into "-", leading
    // dots dropped (a hidden name would vanish from the next scan), cut to
    // fit a file name. None when nothing is left.
    static std::optional<QString> cleanName(const QString &typed);
    // Whether a folder path from outside names a place inside the library:
    // "" (the root) or "/"-joined plain names, none of them empty, ".",
    // "..", hidden, holding control characters or longer than a file name.
    static bool isLibraryPath(const QString &folderPath);
    // The folder at `folderPath` (relative to the root; "" is the root);
    // none in the built-in library or for a path that is not a library path.
    std::optional<QString> folderURL(const QString &folderPath) const;
    // Makes a folder named `name` (or "name 2", "name 3", ...) in the parent
    // folder; its path, or none when nothing was made.
    std::optional<QString> createFolder(const QString &name, const QString &parentPath = {});
    // Makes the components of `folderPath` the library does not have yet,
    // under exactly those names (never "name 2"), and adds them to folders()
    // without a rescan. False in the built-in library, for a path that is
    // not a library path, or when a directory cannot be made; nothing shown.
    bool makeFolderPath(const QString &folderPath);
    // Renames a folder; its new path. A taken name beeps.
    std::optional<QString> renameFolder(const QString &folderPath, const QString &newName);
    // Moves a folder into another one (never into itself or its own
    // subfolders); its new path. A taken name beeps.
    std::optional<QString> moveFolder(const QString &folderPath, const QString &newParentPath);
    // Sends a folder with everything in it to the Trash.
    void trashFolder(const QString &folderPath);
    // Moves a folder inside the library and brings the store up to date; the
    // new folder path. A taken name beeps; failures are shown.
    std::optional<QString> moveFolderItem(const QString &oldURL, const QString &newURL);
    // After a file or folder moved from `oldURL` to `newURL`: rewrites the
    // paths the store knows (notes, favourites, pins) and rescans at once.
    void remap(const QString &oldURL, const QString &newURL);

    // ---- Note operations ----

    // A new note with `text` in the folder at `folderPath` (relative to the
    // root; the root when it is not a library path): in a folder library its
    // file is written at once under a free "Untitled" name, which follows the
    // note's title at every save.
    Note create(const QString &text, const QString &folderPath = {});
    // The first free path among base.ext, "base 2.ext", "base 3.ext", ... in
    // `folder`; without an extension for folders. `own`, a note's own file,
    // counts as free for that note.
    static QString uniqueFileURL(const QString &folder, const QString &base, const QString &extension,
                                 const QString &own = {});

    // A new note titled `title` (the text defaults to the title as a heading
    // and an empty line); its file is named after the title at once and keeps
    // that name.
    Note createNamed(const QString &title, const QString &folderPath = {},
                     const std::optional<QString> &text = std::nullopt);
    // Like createNamed, for a caller that counts what it could not write:
    // when the note's file cannot be written, nothing is made or shown.
    std::optional<Note> createNamedIfWritten(const QString &title, const QString &folderPath, const QString &text);
    // Like createNamedIfWritten in a folder library, for work that writes the
    // first file off the main thread (an import): the note is in the store at
    // once under its final file name, which the rescan and the save leave
    // alone until `finishNewFile`. Nothing in other libraries.
    std::optional<Note> createNamedUnwritten(const QString &title, const QString &folderPath, const QString &text);
    // Any thread: writes a new note's first file; false when it failed.
    static bool writeNewFile(const QString &file, const QString &text);
    // The outcome of that write: a written note is an ordinary one from now
    // on; one that was not written leaves the store (no file is touched).
    void finishNewFile(const QUuid &id, bool written);
    // The file name (without extension) a note titled `title` gets: "/" and
    // ":" as "-", then cleanName; "Untitled" when nothing is left.
    static QString namedFileStem(const QString &title);
    // Removes a note and its file for good. A file that cannot be removed is
    // shown as an error and the note stays.
    void deletePermanently(const QUuid &id);
    // A folder note's file goes to the Trash and the note leaves the store;
    // a built-in note is flagged trashed.
    void trash(const QUuid &id);
    void togglePin(const QUuid &id);
    // Built-in library only: folder libraries have no archive.
    void toggleArchive(const QUuid &id);
    void restore(const QUuid &id);
    // Removes the notes flagged trashed.
    void emptyTrash();
    // A new note with the same text in the same folder; none when its text
    // cannot be had.
    std::optional<Note> duplicate(const QUuid &id);
    // Moves a note's file into another folder of the library.
    void moveNote(const QUuid &id, const QString &folderPath);
    // Renames a note's file (its extension stays); a taken name beeps.
    void renameFile(const QUuid &id, const QString &newName);
    // The note's file keeps its name from now on.
    void stopAutoNaming(const QUuid &id);

    // A title and a note text made from selected text (without the line
    // feeds around it): the first line without heading, list, to-do or quote
    // marks, at most 60 characters (cut at a space with "…"), "Untitled"
    // when nothing is left; the text is a heading of the title, a blank line
    // and the selection, or the selection itself when it starts with a heading.
    struct TitledText {
        QString title;
        QString text;
        bool operator==(const TitledText &) const = default;
    };
    static TitledText titleFromSelection(const QString &selection);
    // The quick-capture note "Inbox" of a folder ("" is the root), made when
    // there is none.
    QUuid inboxNote(const QString &folderPath = {});

    // ---- Export and import ----

    // Some notes of a bulk export could not be read or written; the others
    // were written. Says how many, and why the first one failed.
    class ExportError : public Error {
    public:
        ExportError(int failed, int total, const QString &firstTitle, const QString &firstReason);
        int failed() const { return m_failed; }
        int total() const { return m_total; }

    private:
        int m_failed;
        int m_total;
    };

    // The content type a single exported note is offered as: the MIME type
    // of ".md" files, "text/plain" when the system knows none.
    static QString markdownType();
    // The suggested file name for exporting a note, without extension:
    // its file-safe title ("Untitled" for an unknown note).
    QString exportName(const QUuid &id) const;
    // Writes the note's text to `filePath` (UTF-8, atomically). Nothing for
    // an unknown note; throws FileError when its text can't be had or the
    // write fails.
    void exportNote(const QUuid &id, const QString &filePath);
    // Writes every note outside the Trash into `folder` as "<title>.md",
    // never replacing a file there. Throws ExportError when any note could
    // not be read or written; all the others are written.
    void exportAll(const QString &folder);
    // Brings files in: copies them into the root of a folder library, or
    // makes built-in notes of them. Unreadable files are skipped. Returns
    // the last built-in note made.
    std::optional<QUuid> importFiles(const QStringList &files, const QDateTime &now = QDateTime::currentDateTime());

    // ---- Scanning, reading and merging ----

    // A note file's text (see BodyLoader::readFile); nothing when unreadable.
    static std::optional<QString> readText(const QString &filePath);
    // How many note files readText has read in this process.
    static qint64 fileReads();

    // Reads the file at `index` of `files` into that slot of `results`
    // (under `lock`); an unreadable file leaves the slot empty.
    static void readNoteFile(qsizetype index, const QList<FileInfo> &files, const QString &rootPath,
                             const QHash<QString, QUuid> &idsByPath, const ReadCallback &callback,
                             const std::shared_ptr<BodyLoader> &bodies, QMutex &lock,
                             QList<std::optional<Note>> &results);
    // Reads all of `files` concurrently; the notes in the files' order,
    // without the files that gave none.
    static QList<Note> readFiles(const QList<FileInfo> &files, const QString &rootPath,
                                 const QHash<QString, QUuid> &idsByPath, const ReadCallback &callback,
                                 const std::shared_ptr<BodyLoader> &bodies);
    // Reads the files that are new or whose date moved since they were last read.
    static QList<Note> readChangedFiles(const QList<FileInfo> &files, const QHash<QString, QUuid> &idsByPath,
                                        const QHash<QUuid, QDateTime> &knownModified, const QString &root,
                                        const std::shared_ptr<BodyLoader> &bodies);
    // Folds a scan and the notes read from it into the notes held.
    void mergeScan(const ScanResult &scan, const QList<Note> &read);
    // Looks at the open folder library again: at once on this thread, or with
    // the scan and reads in the background.
    void rescan(bool synchronous);
    // One note per file path: the one `preferred` names for it, else the first.
    static QList<Note> dedupeByPath(const QList<Note> &notes, const QHash<QString, QUuid> &preferred);

    // ---- Launch snapshot ----

    // Writes the launch snapshot 3 s after the last change of the notes.
    void scheduleSnapshot();
    // Builds the snapshot of the open folder and writes it on the writer
    // queue; `synchronous` waits until it is written.
    void writeSnapshot(bool synchronous);


    // The date recorded for a file that is not on this machine yet: every
    // rescan looks at it again.
    static QDateTime distantPast();

Q_SIGNALS:
    // Before an observable property changes (held back during quiet edits).
    void willChange();
    // After every change of the notes list.
    void notesChanged();
    // A debounced follow-up of a notes change was armed.
    void searchIndexUpdateScheduled();
    void snapshotScheduled();
    // scanLimitNotice() was set or cleared.
    void scanLimitNoticeChanged();
    // A save found a character the note's file encoding can't hold (see
    // storedEncoding); sent once per note, from the event loop, never from
    // inside a save.
    void encodingQuestion(const QUuid &id, const QString &filePath, const QString &encodingName,
                          const QString &character);
    // isHeldByEncoding() may have changed for the note.
    void encodingHoldChanged(const QUuid &id);

private:
    // ---- Private parts of saving ----

    // Whether a file's date moved from the one the store knows by more than
    // file systems and copies blur: then someone else wrote the file.
    static bool dateMoved(const QDateTime &known, const QDateTime &onDisk);

    // Whether `text` would change the note: false when it is the note's text,
    // or when the note's text is not loaded (the refusal is logged).
    bool changesText(const Note &note, const QString &text) const;
    // A keystroke in a long note: the text at once, its fields at settleTyping.
    void typeDeferred(const QUuid &id, const QString &text);
    std::optional<QUuid> m_deferredNote;
    QDateTime m_deferredAt;

    // saveNow, optionally without waiting for the launch snapshot.
    void save(bool waitForSnapshot);

    // A new note in a folder library is written at once under the first
    // free name from `fileStem`. An unwritten file is shown and the note kept
    // dirty when `keepUnwritten`; otherwise nothing is made.
    std::optional<Note> makeNote(const QString &text, const QString &folderPath, const QString &fileStem,
                                 bool keepUnwritten);

    // Installs a change of the notes list made in place, announced as setNotes does.
    void changeNotes(const std::function<void(QList<Note> &)> &change);
    // The same, with `recache` in place of emptying the query caches: it
    // runs after the change and before anyone hears of it.
    void changeNotes(const std::function<void(QList<Note> &)> &change, const std::function<void()> &recache);
    // The position of the note in `notes` (the later one should two share an
    // identifier), or -1.
    qsizetype positionOf(const QUuid &id) const;
    // When another program changed the note's file since it was read, keeps
    // its bytes in a copy beside it before the note's `bytes` replace them.
    void keepForeignText(const Note &note, const QByteArray &bytes);
    // The bytes the note's file takes for `text`, in the file's encoding;
    // nothing while the encoding can't hold the text (the question is asked
    // once).
    std::optional<QByteArray> bytesForFile(const QUuid &id, const QString &text, const QString &path);
    // Notes the user allowed to convert to UTF-8, refused to, and asked about.
    QSet<QUuid> m_convertAllowed;
    QSet<QUuid> m_convertRefused;
    QSet<QUuid> m_encodingAsked;
    // Why notes.json must not be written in this session (it exists but could
    // not be read); none when it may be.
    std::optional<QString> m_heldLibraryFile;
    // notes.json is written only once the built-in library was read from it.
    bool m_builtInLoaded = false;

    // ---- Private parts of search ----

    void runIndexUpdate();
    // What the search needs of a note besides its text, made once per note
    // and kept while the note's names, dates, content and lock stay the
    // same: the search asks it of every candidate on every keystroke.
    struct SearchFacts {
        // What the facts were made from.
        QString title;
        std::optional<QString> path;
        QDateTime modified;
        ContentStamp content;
        bool locked = false;
        // The facts.
        QStringList foldedNames; // the name lines, folded
        QString key;             // noteKey
        QString stamp;           // indexStamp
        // The index's row that holds the note's current text (-1: none), as
        // of the index's holdings of that generation (0: never looked).
        quint64 vouchedAt = 0;
        qint64 row = -1;

        // Whether these are still the facts of `note`.
        bool describes(const Note &note) const;
    };
    // The row that holds the note's current text, or -1.
    static qint64 rowHolding(const SearchIndex::Holdings &holdings, const SearchFacts &facts);
    // The points the folded name lines earn for the folded query terms; 0
    // unless every term occurs in some line.
    static int nameScore(const QStringList &foldedNames, const QStringList &terms);

    // ---- Private parts of cached queries ----

    // The question behind a cached list or count, by its key (a key names
    // one question), so that an update of one note can carry the answer over.
    struct ListQuestion {
        SidebarItem place = SidebarItem::notes();
        SortOrder order = SortOrder::modified;
        QString scope;
        bool searched = false;
        // Today's bounds, in ms since the epoch.
        qint64 dayStart = 0;
        qint64 dayEnd = 0;
    };
    struct CountQuestion {
        SidebarItem place = SidebarItem::notes();
        QString scope;
        qint64 dayStart = 0;
        qint64 dayEnd = 0;
    };
    // The caches as they were before an update of a few notes.
    struct SavedQueries;
    // One note an update changed, added or removed: as it was (none when
    // added) and as it is (none when removed).
    struct NoteChange {
        std::optional<Note> before;
        const Note *after = nullptr;
    };

    // Changes one note in place, publishes the list and schedules the save.
    void changeOne(const QUuid &id, const std::function<void(Note &)> &change);
    // Publishes `change`, which changes or removes only the notes of `ids`
    // and may append notes of `ids`, leaving every other note as it was and
    // in its order. The cached answers are carried over to the changed notes
    // (a list moves each to its place by binary search) instead of computed
    // again; past a few notes they are dropped as by setNotes.
    void changeFew(const QList<QUuid> &ids, const std::function<void(QList<Note> &)> &change);
    void carryOver(SavedQueries &saved, const QList<NoteChange> &changes);
    // Moves, adds or drops the changed notes in one cached list; false when
    // the list cannot be carried over.
    bool carryOver(QList<Note> &list, const ListQuestion &question, const QList<NoteChange> &changes);

    QHash<QString, ListQuestion> m_listQuestions;
    QHash<QString, CountQuestion> m_countQuestions;
    // Per tag-tree scope: the notes version counted, how many live notes of
    // the scope carry each tag, and whether every such tag is in its
    // composed form (then one note's new or lost tags change the tree in
    // place, instead of building it again).
    struct TagCounts {
        int version = 0;
        QHash<QString, int> perTag;
        bool composed = true;
    };
    QHash<QString, TagCounts> m_tagCounts;

    // ---- Private parts of tags, to-dos and favourites ----

    // The text of the note `id` for an edit; nothing when there is no such
    // note or its text cannot be had.
    std::optional<QString> editableText(const QUuid &id) const;
    // The notes of `ids` (all when none) that have the tag `name` or one of its sub-tags.
    QList<Note> notesTagged(const QString &name, const std::optional<QSet<QUuid>> &ids) const;
    // Installs the favourites and writes them to the defaults.
    void storeFavorites(const QStringList &keys);

    // ---- Private parts of folder operations ----

    // Whether anything, even a dangling link, stands at `path`.
    static bool isTaken(const QString &path);

    // ---- Private parts of note operations ----


    // ---- Private parts of export and import ----

    // Observable properties: the change notice goes out before the value is stored.
    void setLoading(bool value);
    void setLibrary(const Library &value);
    void setBuiltInHasNotes(bool value);
    void setRecentFolders(const QStringList &value);
    void setFolders(const QSet<QString> &value);
    void setFavorites(const QStringList &value);

    // The first counted scan of an opening tells whether the cap left files
    // out: then the notice is set and logged.
    void takeScanLimit(const std::optional<int> &leftOut);
    void setScanLimitNotice(const std::optional<ScanLimitNotice> &value);

    // Remembers an opened folder as the most recent one and as the last folder.
    void rememberFolder(const QString &folder);
    bool isCurrent(const QString &folder, quint64 opening) const;
    // Runs `step` on the main thread, later, while the store exists. Safe
    // from any thread.
    static void onMainThread(QPointer<NoteStore> store, std::function<void(NoteStore &)> step);

    // ---- Private parts of the synced library ----

    void loadPendingSyncedChanges();
    void applySyncedChanges(const QList<SyncedLibrary::Signature> &needBody,
                            const QList<SyncedLibrary::Signature> &metaOnly, const QList<QUuid> &removed,
                            QHash<QUuid, Note> loaded, const QList<SyncedLibrary::Signature> &all);
    // Before a note's first edit since its last save: keeps its text as the
    // merge base and pins it in the body cache.
    void syncedWillEdit(const Note &note);
    void applySyncedSave(const SyncedSaveResult &result);
    // The note at `position` takes its row's signature.
    void applySyncedSignature(qsizetype position, const SyncedLibrary::Signature &signature);
    // A note's path relative to the synced root.
    static QString syncedRelPath(const Note &note);
    std::shared_ptr<SyncedLibraryState> m_synced;

    // In the order the store's parts describe them.
    bool m_isLoading = false;
    QList<Note> m_notes;
    int m_quietEdits = 0;
    bool m_quietPending = false;
    QTimer m_quietFlush;
    std::optional<QDateTime> m_quietSince;
    std::shared_ptr<BodyLoader> m_bodies;
    QHash<QUuid, int> m_residentCounts;
    Defaults *m_defaults = nullptr;
    std::shared_ptr<SearchIndex> m_searchIndex;
    QTimer m_searchIndexWork;
    QHash<QUuid, QString> m_searchSnippets;
    // Excerpts the index is still making, oldest first: each search's notes
    // (by id) and the index keys they were asked under.
    struct PendingExcerpts {
        struct Asked {
            QUuid id;
            QString key;
            qsizetype place = -1; // in the notes list when asked, if known
        };
        QFuture<QHash<QString, QString>> answer;
        QList<Asked> notes;
    };
    QList<PendingExcerpts> m_pendingExcerpts;
    // Takes the excerpts that have come (with `wait`, all of them) in the
    // order of their searches; a note locked since gets none.
    void takeExcerpts(bool wait);
    QHash<QUuid, SearchFacts> m_searchFacts;
    int m_notesVersion = 0;
    MenuModel m_menu;
    Library m_library;
    bool m_builtInHasNotes = false;
    QStringList m_recentFolders;
    QSet<QString> m_folders;
    QStringList m_favorites;
    QHash<QString, int> m_countCache;
    QHash<QString, QList<Note>> m_filterCache;
    // Where each note of a cached search's list stands in the notes list,
    // under the list's key: a search typed further breaks its ties by them
    // without looking each note up.
    QHash<QString, QList<qsizetype>> m_searchPlaces;
    QHash<QString, QList<TreeNode>> m_tagTreeCache;
    QHash<QString, QStringList> m_subfolderCache;
    std::optional<QStringList> m_sortedFoldersCache;
    std::optional<QHash<QString, int>> m_folderCountCache;
    mutable std::optional<QHash<QUuid, qsizetype>> m_indexCache;
    bool m_isScanning = false;
    // A rescan was asked for while one ran; it runs when that one is done.
    bool m_rescanAgain = false;
    std::optional<ScanLimitNotice> m_scanLimitNotice;
    // A scan of this opening counted the files past the cap.
    bool m_scanLimitChecked = false;
    QTimer m_saveWork;
    QString m_dataFolder;
    QString m_libraryURL;
    QSet<QUuid> m_dirty;
    // New notes whose first file is being written elsewhere (createNamedUnwritten).
    QSet<QUuid> m_unwritten;
    // Dirty notes whose every pending edit kept the modification date: their
    // files keep it too when written.
    QSet<QUuid> m_keepFileDate;
    QHash<QString, QUuid> m_idsByPath;
    QHash<QUuid, QDateTime> m_knownModified;
    QSet<QUuid> m_createdThisSession;
    std::unique_ptr<QTimer> m_pollTimer;
    std::unique_ptr<FolderWatcher> m_watcher;
    // A scan listed folders before the watcher watched all of them: what
    // changed there in between is looked for again once it does.
    bool m_scannedBeforeWatching = false;
    QTimer m_downloadCheck;
    QTimer m_snapshotWork;
    // Held for the store's life: one process per data folder.
    std::unique_ptr<QLockFile> m_ownership;
    // Raised by every library switch, so a late result of an earlier opening
    // (also of the same folder) is recognised and dropped.
    quint64 m_opening = 0;
};

} // namespace wenk
