// Keyboard focus between the panes, the layout cycle, prompts, favourites,
// folder renames, articles, revealing in the tree and moving notes.
#include "Window/MainWindowModel.h"

#include "Database/SyncedLibrary.h"
#include "Platform/Platform.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"

#include <QFileInfo>

namespace wenk {

using namespace Qt::StringLiterals;

// ---- Focus between panes ----

int MainWindowModel::currentPane() const
{
    // The editor is asked first, since the list focus alone cannot tell that the editor has the
    // keyboard. Without a probe the answer is never 2; search focus or none counts as the list.
    if (m_probe.editorHasFocus && m_probe.editorHasFocus()) return 2;
    return m_listFocus == ListFocus::sidebar ? 0 : 1;
}

void MainWindowModel::cyclePane(int delta)
{
    // Adding 3 keeps a step back from going negative: pane 0 with delta -1 gives 2, and pane 2
    // with delta 1 gives 0.
    const int target = (currentPane() + delta + 3) % 3;
    if (target != 2) {
        focusPane(target);
        return;
    }
    // With no note to show, the editor is stepped over: from the list, delta 1 gives 6 % 3, the
    // sidebar; from the sidebar, delta -1 gives 4 % 3, the list.
    const auto id = editorTarget();
    if ((id && m_store->note(*id)) || !visibleNotes().isEmpty()) focusPane(2);
    else focusPane((delta + 5) % 3);
}

void MainWindowModel::focusPane(int pane)
{
    switch (pane) {
    case 1:
        // Two of the layouts include the list, so only the lone editor is widened here; the
        // sidebar needs all three columns.
        if (m_columns == Columns::detailOnly) setColumns(Columns::doubleColumn);
        later([this] { setListFocus(ListFocus::list); });
        break;
    case 0:
        if (m_columns != Columns::all) setColumns(Columns::all);
        later([this] { setListFocus(ListFocus::sidebar); });
        break;
    default:
        // focusEditor() does nothing without a selection, so one is made first where the list has
        // a note.
        if (!m_selection) setSelection(firstVisible());
        focusEditor();
        break;
    }
}

void MainWindowModel::focusList()
{
    if (m_columns == Columns::detailOnly) setColumns(Columns::doubleColumn);
    // Dropped first, so that setting it again reaches the list.
    setListFocus(std::nullopt);
    later([this] {
        later([this] {
            setListFocus(ListFocus::list);
            later([this] {
                // If the list did not keep the focus and no text field has the keyboard, only the
                // process-wide copy is set, so that key handlers still see the list as focused.
                if (m_listFocus == ListFocus::list) return;
                if (m_probe.textHasFocus && m_probe.textHasFocus()) return;
                setCurrentListFocus(ListFocus::list);
            });
        });
    });
}

void MainWindowModel::leaveEditor()
{
    if (m_probe.clearFocus) m_probe.clearFocus();
    focusList();
}

void MainWindowModel::cycleColumns(Columns first, Columns second)
{
    // Runs first, second, all and round again; a layout that is neither first nor second leads to
    // first.
    if (m_columns == first) setColumns(second);
    else if (m_columns == second) setColumns(Columns::all);
    else setColumns(first);
}

// ---- Prompts ----

void MainWindowModel::openPrompt(const WindowPrompt &prompt, const QString &text)
{
    m_promptText = text;
    m_prompt = prompt;
    Q_EMIT promptChanged();
    Q_EMIT changed();
}

void MainWindowModel::setPromptText(const QString &text)
{
    m_promptText = text;
}

void MainWindowModel::cancelPrompt()
{
    if (!m_prompt) return;
    m_prompt.reset();
    Q_EMIT promptChanged();
    Q_EMIT changed();
}

void MainWindowModel::confirmPrompt()
{
    if (!m_prompt) return;
    // Copied because cancelPrompt() empties m_prompt and a following question may overwrite the
    // text.
    const WindowPrompt prompt = *m_prompt;
    const QString text = m_promptText;
    // Closed first: an operation may open the next question.
    cancelPrompt();
    switch (prompt.kind) {
    case WindowPrompt::Kind::newFolder:
        if (const auto path = m_store->createFolder(text, prompt.path)) setSidebar(SidebarItem::folder(*path));
        break;
    case WindowPrompt::Kind::renameFolder: renameFolder(prompt.path, text); break;
    case WindowPrompt::Kind::renameFile: m_store->renameFile(prompt.note, text); break;
    case WindowPrompt::Kind::addTag: m_store->addTag(text, prompt.notes); break;
    case WindowPrompt::Kind::saveArticle: saveArticle(text); break;
    }
}

// ---- Favourites ----

void MainWindowModel::openFavorite(const QString &key)
{
    if (m_columns == Columns::detailOnly) setColumns(Columns::doubleColumn);
    if (key.startsWith(u"note:"_s)) {
        const QUuid id = QUuid::fromString(QStringView(key).mid(5));
        if (id.isNull()) return;
        if (m_store->library().isFolder()) {
            // Shown once the built-in library is the open one.
            m_pendingNote = id;
            m_store->switchToBuiltIn();
            // When the switch is already complete the note is shown here; otherwise the pending id
            // waits for onLibraryChanged() or onLoadingChanged(). Applying clears it, so a second
            // attempt does nothing.
            if (!isLoading() && !m_store->library().isFolder()) applyPendingFile();
            return;
        }
        showNote(id);
        return;
    }
    const bool isFolder = key.startsWith(u"folder:"_s);
    const QString path = FolderScan::standardized(key.mid(isFolder ? 7 : 5));
    const auto root = m_store->library().rootURL();
    // The added slash keeps siblings out: with root /a/Notes, /a/Notes/x is inside and /a/Notes2/x
    // is not.
    const bool inside = root && (path == *root || path.startsWith(*root + u'/'));
    if (!inside) {
        // A place in the synced library names nothing on disk to open.
        if (path == SyncedLibrary::rootPath || path.startsWith(SyncedLibrary::rootPath + u'/')) return;
        if (isFolder) {
            m_store->openFolder(path);
        } else {
            // Set before the folder opens, so that the reaction to the new library finds it.
            m_pendingFilePath = path;
            m_store->openFolder(QFileInfo(path).absolutePath());
        }
        return;
    }
    setSearch({});
    if (isFolder) {
        // Drops the root and its slash: /a/Notes has 8 characters, so /a/Notes/Work/Old from
        // position 9 is Work/Old. The root itself becomes the empty path.
        setSidebar(SidebarItem::folder(path == *root ? QString() : path.mid(root->size() + 1)));
        return;
    }
    for (const Note &note : m_store->notes()) {
        if (note.filePath() == path) {
            setSidebar(SidebarItem::folder(note.folderPath));
            setSelection(note.id);
            return;
        }
    }
}

// ---- Folders ----

void MainWindowModel::renameFolder(const QString &path, const QString &name)
{
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == path.section(u'/', -1)) return;
    // A name is one path component: a separator or a line break in it would
    // make another folder than the one asked for.
    if (trimmed.contains(u'/') || trimmed.contains(u'\n') || trimmed.contains(u'\r')) {
        Platform::beep();
        return;
    }
    const auto newPath = m_store->renameFolder(path, trimmed);
    if (!newPath) return;
    const QString current = m_sidebar.kind() == SidebarItem::Kind::folder ? m_sidebar.path() : QString();
    if (current != path && !current.startsWith(path + u'/')) return;
    // Held while the sidebar follows the rename, so that the same folder under its new name is not
    // recorded as another place.
    m_navigatingHistory = true;
    // Keeps the part below the renamed folder: when Work becomes Jobs, an open Work/Old keeps /Old
    // and turns into Jobs/Old.
    setSidebar(SidebarItem::folder(*newPath + current.mid(path.size())));
    afterTwoTurns([this] { endHistoryNavigation(); });
}

// ---- Articles ----

void MainWindowModel::saveArticle(const QString &typed)
{
    QString text = typed.trimmed();
    if (!text.isEmpty() && !text.contains(u"://"_s)) text.prepend(u"https://"_s);
    const QUrl url(text, QUrl::StrictMode);
    if (text.isEmpty() || !url.isValid() || url.host().isEmpty()) {
        Platform::alert(u"Not a web address"_s, u"Paste a link like https://example.com/blog/an-article."_s);
        return;
    }
    if (!m_actions.clipArticle) {
        Platform::alert(u"Couldn’t save the article"_s,
                        u"Saving web pages as notes isn’t available in this version of Wenk Halvira yet."_s);
        return;
    }
    m_savingArticle = url.host();
    Q_EMIT overlaysChanged();
    // The window may be gone by the time the page is saved; the guarded pointer then makes the
    // callback do nothing.
    m_actions.clipArticle(url, [self = QPointer<MainWindowModel>(this)](std::optional<QUuid> note, QString reason) {
        if (!self) return;
        self->m_savingArticle.reset();
        Q_EMIT self->overlaysChanged();
        if (note) self->showNote(*note);
        else Platform::alert(u"Couldn’t save the article"_s, reason);
    });
}

// ---- Reveal in the tree ----

void MainWindowModel::revealInTree()
{
    const auto note = m_selection ? m_store->note(*m_selection) : std::nullopt;
    if (!note || !hasFolders()) {
        Platform::beep();
        return;
    }
    const QStringList parts = note->folderPath.split(u'/', Qt::SkipEmptyParts);
    // The sidebar goes two levels above the note's folder and the rest is unfolded: A/B/C gives
    // base A and opens A/B and A/B/C; A gives the root and opens A; a note in the root opens
    // nothing.
    const qsizetype n = parts.size();
    const QString base = parts.first(std::max<qsizetype>(n - 2, 0)).join(u'/');
    QStringList open;
    if (n >= 2) open = {parts.first(n - 1).join(u'/'), parts.join(u'/')};
    else if (n == 1) open = {parts.first()};
    setSearch({});
    setSidebar(SidebarItem::folder(base));
    focusList();
    later([this, open, id = note->id] { Q_EMIT m_events->revealInTree(open, id); });
}

// ---- Moving ----

void MainWindowModel::moveMovingNotes(const QString &folder)
{
    // A copy, so that a change of m_moving during the moves cannot disturb the loop.
    const QList<QUuid> ids = m_moving.value_or(QList<QUuid>());
    // Each failure is shown by the store as it happens.
    for (const QUuid &id : ids) m_store->moveNote(id, folder);
    setMoving(std::nullopt);
    setMarked({});
}

} // namespace wenk
