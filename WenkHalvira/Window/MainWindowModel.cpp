// The main window's state: its fields, what it reads of the preferences and
// the system appearance, how it follows the store, and the editor column.
#include "Window/MainWindowModel.h"

#include "Appearance/Prefs.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"
#include "Events/TimingTrace.h"
#include "Window/NoteLocks.h"
#include "Platform/WindowClock.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cmath>
#include <limits>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Long before any key step, without overflowing differences.
constexpr qint64 distantPast = std::numeric_limits<qint64>::min() / 4;

// One value for the whole process, shared by every window model; empty until a model first sets
// its focus.
std::optional<ListFocus> &processListFocus()
{
    static std::optional<ListFocus> focus;
    return focus;
}

} // namespace

// Every service except the store has a fallback. The store is needed as early as the initialiser
// list, where the preferences are taken from it if none were given.
MainWindowModel::MainWindowModel(const Services &services, QObject *parent)
    : QObject(parent),
      m_store(services.store),
      m_defaults(services.defaults ? services.defaults : &services.store->defaults()),
      m_appearance(services.appearance ? services.appearance : &SystemAppearance::shared()),
      m_clock(services.clock ? services.clock : &WindowClock::system()),
      m_locks(services.locks ? services.locks : &NoteLocks::unavailable()),
      m_events(services.events ? services.events : &AppEvents::shared()),
      m_lastKeyStep(distantPast),
      m_previousKeyStep(distantPast)
{
    Q_ASSERT(m_store);
    // The starting values are noted before any signal is connected, so the first
    // storeMaybeChanged() reports only what moved since construction.
    m_seenLoading = isLoading();
    m_seenVersion = m_store->notesVersion();
    m_seenFolderLibrary = m_store->library().hasFolders();
    m_seenRoot = m_store->library().rootURL();

    connect(m_store, &NoteStore::notesChanged, this, &MainWindowModel::storeMaybeChanged);
    // willChange comes before the value is stored: look once it is.
    connect(m_store, &NoteStore::willChange, this, [this] {
        // Several announcements before the check runs share one queued check.
        if (m_storeCheckQueued) return;
        m_storeCheckQueued = true;
        later([this] {
            // Cleared before the check, so a change announced while it runs queues another one.
            m_storeCheckQueued = false;
            storeMaybeChanged();
        });
    });
    connect(m_defaults, &Defaults::changed, this, [this](const QString &key) {
        // The sort order touches the list but nothing in the editor's key, so no editor signal is
        // tried.
        if (key == Prefs::sortOrder) {
            Q_EMIT listChanged();
            Q_EMIT changed();
            return;
        }
        // Keys outside this list leave the window alone. A new preference that editorStyle() or
        // theme() reads must be added here, or the window keeps its old look until something else
        // redraws it.
        for (const QLatin1StringView styleKey : {Prefs::theme, Prefs::autoLightTheme, Prefs::autoDarkTheme,
                                                 Prefs::editorFont, Prefs::editorFontSize, Prefs::lineHeight,
                                                 Prefs::lineWidth, Prefs::hideMarkup, Prefs::spellcheck}) {
            if (key == styleKey) {
                Q_EMIT appearanceChanged();
                emitEditorIfChanged();
                Q_EMIT changed();
                return;
            }
        }
    });
    connect(m_appearance, &SystemAppearance::colorSchemeChanged, this, [this] {
        Q_EMIT appearanceChanged();
        emitEditorIfChanged();
        Q_EMIT changed();
    });
    connect(m_locks, &NoteLocks::changed, this, [this] {
        // The key knows whether a note is locked but not its open text. Forgetting the last key
        // forces editorChanged even when the new key would be equal.
        m_lastEditorKey.reset();
        emitEditorIfChanged();
    });

    // The notifications the window answers.
    connect(m_events, &AppEvents::keyHint, this, [this](const QVariant &text) {
        // Any payload that is not a string clears the hint.
        setKeyHint(text.typeId() == QMetaType::QString ? std::optional<QString>(text.toString()) : std::nullopt);
    });
}

MainWindowModel::~MainWindowModel()
{
    // Without this the clock could still run the pending work after the model is gone.
    if (m_editorWork) m_clock->cancel(m_editorWork);
}

void MainWindowModel::appear()
{
    // The note last open first: switching to the folder place would otherwise pick the first note.
    if (!m_selection) {
        // May find nothing; the selection then stays empty for the steps below.
        if (const auto restored = restoreLastOpenNote()) setSelection(restored);
    }
    // Only the plain notes place is swapped for the top folder; any other place is kept.
    if (hasFolders() && m_sidebar == SidebarItem::notes()) setSidebar(SidebarItem::folder({}));
    // A last resort, for when neither the restored note nor the change of place gave a selection.
    if (!m_selection) chooseSelection();
    setListFocus(ListFocus::list);
}

// A first load lists its notes before it has derived them all: from then
// on the window shows them, while the store is still loading.
bool MainWindowModel::isLoading() const { return m_store->isLoading() && m_store->notes().isEmpty(); }

bool MainWindowModel::hasFolders() const { return m_store->library().hasFolders(); }

std::optional<ListFocus> MainWindowModel::currentListFocus() { return processListFocus(); }

void MainWindowModel::setCurrentListFocus(std::optional<ListFocus> focus) { processListFocus() = focus; }

// Runs the work on a later turn of the event loop. Qt drops the queued call if this model is
// destroyed first, so the work may use `this`.
void MainWindowModel::later(std::function<void()> work)
{
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void MainWindowModel::afterTwoTurns(std::function<void()> work)
{
    // The second call is queued only while the first one runs, so it comes after everything
    // already waiting at that moment. The lambda is mutable because it moves the work out of its
    // capture.
    later([this, work = std::move(work)]() mutable { later(std::move(work)); });
}

// ---- Setters ----

void MainWindowModel::setSidebar(const SidebarItem &item)
{
    // The setters share this pattern: an equal value returns at once, so a view that writes back
    // what it was just told starts no loop of signals.
    if (m_sidebar == item) return;
    m_sidebar = item;
    // Runs before the signals, so listeners see the state it leaves behind.
    onSidebarChanged();
    Q_EMIT sidebarChanged();
    Q_EMIT listChanged();
    Q_EMIT changed();
}

void MainWindowModel::setSelection(const std::optional<QUuid> &id)
{
    if (m_selection == id) return;
    // Copied first, because onSelectionLeft() needs the old note after m_selection already holds
    // the new one.
    const auto old = m_selection;
    m_selection = id;
    onSelectionLeft(old);
    onSelectionChanged();
    Q_EMIT selectionChanged();
    // While m_editorNote is set the editor does not follow the selection, so this may well emit
    // nothing.
    emitEditorIfChanged();
    Q_EMIT changed();
}

void MainWindowModel::setMarked(const QSet<QUuid> &ids)
{
    if (m_marked == ids) return;
    m_marked = ids;
    Q_EMIT markedChanged();
    Q_EMIT changed();
}

void MainWindowModel::setSearch(const QString &text)
{
    if (m_search == text) return;
    m_search = text;
    if (timingTraceOn()) traceUntilDrawn(u"search '"_s + text + u'\'');
    Q_EMIT searchChanged();
    Q_EMIT listChanged();
    Q_EMIT changed();
}

void MainWindowModel::setScope(const std::optional<QString> &scope)
{
    if (m_scope == scope) return;
    m_scope = scope;
    Q_EMIT listChanged();
    Q_EMIT changed();
}

void MainWindowModel::setColumns(Columns columns)
{
    if (m_columns == columns) return;
    m_columns = columns;
    Q_EMIT columnsChanged();
    Q_EMIT changed();
}

Columns MainWindowModel::columnVisibility() const
{
    // detailOnly is kept from the view, which is told doubleColumn instead; the other values pass
    // unchanged.
    return m_columns == Columns::detailOnly ? Columns::doubleColumn : m_columns;
}

void MainWindowModel::setColumnVisibility(Columns columns)
{
    // The view can neither enter nor leave detailOnly from here; that takes setColumns().
    // Otherwise the doubleColumn reported above could come back and end the mode.
    if (m_columns == Columns::detailOnly || columns == Columns::detailOnly) return;
    setColumns(columns);
}

void MainWindowModel::setShowInfo(bool shown)
{
    if (m_showInfo == shown) return;
    m_showInfo = shown;
    // showInfo is part of the editor's key, so this emits editorChanged as well.
    emitEditorIfChanged();
    Q_EMIT changed();
}

void MainWindowModel::setShowQuickOpen(bool shown)
{
    if (m_showQuickOpen == shown) return;
    m_showQuickOpen = shown;
    Q_EMIT overlaysChanged();
    Q_EMIT changed();
}

void MainWindowModel::setQuickOpenQuery(const QString &query)
{
    if (m_quickOpenQuery == query) return;
    m_quickOpenQuery = query;
    Q_EMIT overlaysChanged();
    Q_EMIT changed();
}

void MainWindowModel::setKeyHint(const std::optional<QString> &hint)
{
    if (m_keyHint == hint) return;
    m_keyHint = hint;
    Q_EMIT overlaysChanged();
    Q_EMIT changed();
}

void MainWindowModel::setMoving(const std::optional<QList<QUuid>> &ids)
{
    if (m_moving == ids) return;
    m_moving = ids;
    Q_EMIT overlaysChanged();
    Q_EMIT changed();
}

void MainWindowModel::setListFocus(const std::optional<ListFocus> &focus)
{
    if (m_listFocus == focus) return;
    m_listFocus = focus;
    // The model whose focus changed last decides the value for the process.
    setCurrentListFocus(focus);
    if (timingTraceOn()) {
        const QString name = !focus                        ? u"none"_s
                             : *focus == ListFocus::search ? u"search"_s
                             : *focus == ListFocus::list   ? u"list"_s
                                                           : u"sidebar"_s;
        traceUntilDrawn(u"focus "_s + name);
    }
    Q_EMIT listFocusChanged();
    Q_EMIT changed();
}

// ---- Preferences and appearance ----

QString MainWindowModel::themeID() const { return Prefs::text(Prefs::theme, *m_defaults); }

SortOrder MainWindowModel::sortOrder() const { return Prefs::noteOrder(*m_defaults); }

Theme MainWindowModel::theme() const { return Theme::resolve(themeID(), m_appearance->colorScheme(), *m_defaults); }

EditorStyle MainWindowModel::editorStyle() const
{
    return EditorStyle::fromPreferences(m_appearance->colorScheme(), *m_defaults);
}

std::optional<ColorScheme> MainWindowModel::appearanceOverride() const
{
    // None lets the window follow the system. For any other theme the result depends on whether
    // that theme is dark: the scheme passed to resolve() is fixed, so the system's current one
    // plays no part.
    const QString id = themeID();
    if (id == u"system"_s) return std::nullopt;
    return Theme::resolve(id, ColorScheme::light, *m_defaults).isDark ? ColorScheme::dark : ColorScheme::light;
}

// ---- Derived ----

QList<Note> MainWindowModel::visibleNotes() const
{
    return m_store->filtered(m_sidebar, m_search, sortOrder(), m_scope);
}

QList<Note> MainWindowModel::todoNotes() const
{
    // Neither the sidebar's place nor the search applies here, only the scope, and the order is by
    // modification whatever the preference says.
    QList<Note> notes = m_store->filtered(SidebarItem::notes(), {}, SortOrder::modified, m_scope);
    // Tests the total, not what is left to do: a note with 3 of 3 done stays in the list.
    notes.removeIf([](const Note &note) { return note.todoTotal() == 0; });
    return notes;
}

std::optional<QUuid> MainWindowModel::firstVisible() const
{
    const QList<Note> notes = visibleNotes();
    if (notes.isEmpty()) return std::nullopt;
    return notes.first().id;
}

// ---- Following the store ----

void MainWindowModel::storeMaybeChanged()
{
    // Compares the store with what was last seen, so it may be called at any time and by several
    // signals for one change; a call that finds nothing moved emits nothing.
    const bool loading = isLoading();
    const int version = m_store->notesVersion();
    const bool folderLibrary = m_store->library().hasFolders();
    const auto root = m_store->library().rootURL();
    const bool loadingMoved = loading != m_seenLoading;
    const bool versionMoved = version != m_seenVersion;
    const bool libraryMoved = folderLibrary != m_seenFolderLibrary || root != m_seenRoot;
    // All four are stored before any handler runs. A handler that changes the store and ends up
    // here again then sees only its own change, not this one a second time.
    m_seenLoading = loading;
    m_seenVersion = version;
    m_seenFolderLibrary = folderLibrary;
    m_seenRoot = root;

    if (loadingMoved) {
        onLoadingChanged(loading);
        Q_EMIT loadingChanged();
    }
    // The handlers run before the shared signals below, which go out once even if loading, notes
    // and library all moved together.
    if (versionMoved) onNotesChanged();
    if (libraryMoved) onLibraryChanged();
    if (loadingMoved || versionMoved || libraryMoved) {
        Q_EMIT listChanged();
        emitEditorIfChanged();
        Q_EMIT changed();
    }
}

// ---- The editor ----

std::optional<QUuid> MainWindowModel::editorTarget() const { return m_editorNote ? m_editorNote : m_selection; }

MainWindowModel::EditorContent MainWindowModel::editorContent() const
{
    // Returned as it is when there is no target or the store no longer has the note.
    EditorContent content;
    const auto id = editorTarget();
    if (!id) return content;
    const auto note = m_store->note(*id);
    if (!note) return content;
    content.id = note->id;
    content.note = *note;
    if (note->isLocked()) {
        // Goes through the model's own unlockedText(), so an edit that could not be saved is shown
        // in place of the older saved text.
        const auto open = unlockedText(note->id);
        if (!open) {
            content.kind = EditorContent::Kind::locked;
            // Also makes canMakeNoteFromSelection() false for a closed note.
            content.readOnly = true;
            return content;
        }
        content.kind = EditorContent::Kind::editor;
        content.text = *open;
        return content;
    }
    // A note in the Trash stays editable; the pane's banner says where it is.
    content.kind = EditorContent::Kind::editor;
    content.text = note->text();
    return content;
}

MainWindowModel::EditorKey MainWindowModel::editorKey() const
{
    // Gathers what the editor column depends on, without the text itself: a change of text counts
    // through the modified date. Anything new that the column shows must join this key, or its
    // change raises no editorChanged.
    EditorKey key;
    key.style = editorStyle();
    key.focus = m_focus;
    key.reveal = m_reveal;
    key.showInfo = m_showInfo;
    // Without a note these fields keep their defaults, so losing the note changes the key too.
    if (const auto id = editorTarget()) {
        if (const auto note = m_store->note(*id)) {
            key.id = note->id;
            key.modified = note->modified;
            key.pinned = note->pinned;
            key.trashed = note->trashed;
            key.archived = note->archived;
            // A renamed or moved file changes the key even if the modified date stays the same.
            key.file = note->filePath();
            key.locked = note->isLocked() && !m_locks->isUnlocked(note->id);
        }
    }
    return key;
}

void MainWindowModel::emitEditorIfChanged()
{
    const EditorKey key = editorKey();
    if (m_lastEditorKey == key) return;
    // Stored before the signal, so a listener that leads back here finds an equal key and the
    // signal is not repeated.
    m_lastEditorKey = key;
    Q_EMIT editorChanged();
}

void MainWindowModel::edit(const QUuid &id, const QString &text)
{
    // The id comes with the edit, so text reaches the note it was typed in even when the selection
    // has moved on. An edit of a note the store no longer has is dropped.
    const auto note = m_store->note(id);
    if (!note) return;
    if (!note->isLocked()) {
        m_store->updateTextWhileTyping(id, text);
        return;
    }
    // A locked note's plain text must never reach its file unsealed.
    if (!m_locks->isUnlocked(id)) return;
    try {
        m_locks->saveUnlockedEdit(id, text);
        // A successful save makes any text kept from an earlier failure obsolete.
        m_keptLockedEdits.remove(id);
    } catch (const Error &error) {
        // The typed text stays in memory when sealing or writing fails. unlockedText() prefers it,
        // so the editor does not fall back to the last saved version, and the next successful edit
        // removes it.
        m_keptLockedEdits.insert(id, text);
        Platform::presentError(error);
    }
}

bool MainWindowModel::canMakeNoteFromSelection() const
{
    const EditorContent content = editorContent();
    return content.kind == EditorContent::Kind::editor && !content.readOnly;
}

std::optional<QString> MainWindowModel::unlockedText(const QUuid &id) const
{
    const auto kept = m_keptLockedEdits.constFind(id);
    // The kept edit is newer than what the locks hold, so it is looked up first.
    return kept != m_keptLockedEdits.cend() ? std::optional<QString>(*kept) : m_locks->unlockedText(id);
}

std::optional<MainWindowModel::NoteFigures> MainWindowModel::figures(const QUuid &id) const
{
    const auto note = m_store->note(id);
    if (!note) return std::nullopt;
    const auto open = note->isLocked() ? unlockedText(id) : std::nullopt;
    // A closed locked note gives no figures at all rather than zeros, so a caller can tell it from
    // an empty note.
    if (note->isLocked() && !open) return std::nullopt;
    return NoteFigures::of(*note, open);
}

} // namespace wenk
