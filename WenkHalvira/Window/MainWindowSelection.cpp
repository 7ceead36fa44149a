// How the main window reacts to a new place, selection, store or library;
// the editor's deferred load; the small note operations; the place history.
#include "Window/MainWindowModel.h"
#include "Events/TimingTrace.h"

#include "Model/TagParser.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Store/NoteStore.h"
#include "Platform/WindowClock.h"

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Holds a note's file path when it has one, else its identifier; onSelectionChanged() writes it.
const QString lastOpenNoteKey = u"lastOpenNote"_s;

// The identifier in a text, when it is one.
std::optional<QUuid> parseID(const QString &text)
{
    const QUuid id = QUuid::fromString(text);
    if (id.isNull()) return std::nullopt;
    return id;
}

} // namespace

// ---- Choosing a note ----

std::optional<QUuid> MainWindowModel::restoreLastOpenNote() const
{
    const auto stored = m_defaults->stringValue(lastOpenNoteKey);
    if (!stored) return std::nullopt;
    // The stored text is tried as an identifier first; a path does not parse as one and falls
    // through to the search by file.
    if (const auto id = parseID(*stored); id && m_store->note(*id)) return id;
    for (const Note &note : m_store->notes())
        if (note.filePath() == *stored && note.isActive()) return note.id;
    return std::nullopt;
}

void MainWindowModel::chooseSelection()
{
    auto chosen = restoreLastOpenNote();
    if (!chosen) chosen = firstVisible();
    setSelection(chosen);
}

void MainWindowModel::onLoadingChanged(bool loading)
{
    if (loading) return;
    // A place chosen while another library was loading belongs to this one.
    applyPendingFile();
    // Only when the pending place left nothing selected does the last open note get its turn, so a
    // note asked for explicitly wins.
    if (!m_selection) chooseSelection();
}

void MainWindowModel::onSidebarChanged()
{
    if (timingTraceOn()) traceUntilDrawn(u"sidebar "_s + m_sidebar.key());
    setMarked({});
    // A folder sets the scope and its root clears it, as do notes, archive and Trash. Other kinds
    // leave it alone: going from folder Work to the to-do list keeps the scope Work.
    switch (m_sidebar.kind()) {
    case SidebarItem::Kind::folder:
        setScope(m_sidebar.path().isEmpty() ? std::nullopt : std::optional<QString>(m_sidebar.path()));
        break;
    case SidebarItem::Kind::notes:
    case SidebarItem::Kind::archive:
    case SidebarItem::Kind::trash: setScope(std::nullopt); break;
    default: break;
    }
    recordPlaceSoon();
    // A selection that still exists is kept even when the new list does not contain it.
    if (!m_selection || !m_store->note(*m_selection)) setSelection(firstVisible());
}

void MainWindowModel::onSelectionLeft(const std::optional<QUuid> &old)
{
    discardEmptyNewNote(old);
    setShowInfo(false);
}

void MainWindowModel::discardEmptyNewNote(const std::optional<QUuid> &id)
{
    // Only a note made in this session, not in the Trash and still without content is removed; an
    // older empty note stays.
    if (!id || !m_store->createdThisSession().contains(*id)) return;
    const auto note = m_store->note(*id);
    if (!note || note->trashed || !note->isEffectivelyEmpty()) return;
    // Its failures are shown by the store; the selection moves on regardless.
    m_store->deletePermanently(*id);
}

void MainWindowModel::onSelectionChanged()
{
    traceUntilDrawn(u"selection"_s);
    if (m_selection) {
        // With nothing selected the stored value is left as it was, so the last note can still be
        // restored.
        if (const auto note = m_store->note(*m_selection))
            m_defaults->set(lastOpenNoteKey, note->filePath().value_or(note->id.toString(QUuid::WithoutBraces).toUpper()));
    }
    recordPlaceSoon();
    // A load still waiting belongs to an earlier selection; cancelling it leaves at most one
    // scheduled.
    if (m_editorWork) {
        m_clock->cancel(m_editorWork);
        m_editorWork = 0;
    }
    const qint64 now = m_clock->now();
    const qint64 sinceStep = now - m_lastKeyStep;
    const qint64 stepGap = m_lastKeyStep - m_previousKeyStep;
    // Quick stepping puts off the editor's load. Steps at 1000 and 1400 with the selection at 1405
    // give 5 and 400, both under their limits, so the load waits. Steps at 1000 and 2000 give a
    // gap of 1000, and the note loads at once unless the key is repeating.
    const bool fast = (sinceStep < keyStepWindowMs && stepGap < keyRepeatGapMs) || m_stepIsRepeat;
    // Used up by one selection, so that a later click is not taken for a repeated key.
    m_stepIsRepeat = false;
    if (!fast) {
        setEditorNote(m_selection);
        return;
    }
    // Reads the selection when the timer fires. The handle is zeroed first, so a finished timer is
    // not cancelled later.
    m_editorWork = m_clock->schedule(editorDelayMs, [this] {
        m_editorWork = 0;
        setEditorNote(m_selection);
    });
}

void MainWindowModel::setEditorNote(const std::optional<QUuid> &id)
{
    if (m_editorNote == id) return;
    m_editorNote = id;
    emitEditorIfChanged();
    Q_EMIT changed();
}

void MainWindowModel::onNotesChanged()
{
    // A kept edit of a note that is gone or no longer locked has nothing left to keep.
    for (auto it = m_keptLockedEdits.begin(); it != m_keptLockedEdits.end();) {
        const auto note = m_store->note(it.key());
        if (!note || !note->isLocked()) it = m_keptLockedEdits.erase(it);
        else ++it;
    }
    if (!m_selection) return;
    const auto note = m_store->note(*m_selection);
    if (!note) {
        setSelection(firstVisible());
        return;
    }
    const bool inTrash = m_sidebar.kind() == SidebarItem::Kind::trash;
    const bool inArchive = m_sidebar.kind() == SidebarItem::Kind::archive;
    // A trashed note fits only the Trash, even if it is also archived; otherwise an archived note
    // fits only the archive, and a plain one any place but these two.
    const bool fits = note->trashed ? inTrash : !inTrash && note->archived == inArchive;
    if (!fits) setSelection(firstVisible());
}

void MainWindowModel::onLibraryChanged()
{
    // Recorded places name notes and folders of the library just left.
    m_nav = PlaceHistory();
    Q_EMIT historyChanged();
    setScope(std::nullopt);
    const SidebarItem target = hasFolders() ? SidebarItem::folder({}) : SidebarItem::notes();
    // The forced move to the new library's first place must not enter the fresh history, so
    // recording is held for two turns.
    if (m_sidebar != target) {
        m_navigatingHistory = true;
        afterTwoTurns([this] { endHistoryNavigation(); });
    }
    setSidebar(target);
    setSearch({});
    setSelection(firstVisible());
    // The notes of a folder library arrive later (the store says it is
    // loading only after announcing the library): a pending file or note is
    // looked for once they have loaded, never among the old library's notes.
    if (m_pendingFilePath || m_pendingNote) {
        later([this] {
            if (!isLoading()) applyPendingFile();
        });
    }
}

void MainWindowModel::applyPendingFile()
{
    if (m_pendingNote) {
        const QUuid id = *m_pendingNote;
        // Cleared before it is used, so that a call made in reaction to the new place does not
        // apply it again.
        m_pendingNote.reset();
        showNote(id);
    }
    if (!m_pendingFilePath) return;
    const QString path = *m_pendingFilePath;
    m_pendingFilePath.reset();
    for (const Note &note : m_store->notes()) {
        if (note.filePath() == path) {
            setSidebar(SidebarItem::folder(note.folderPath));
            setSelection(note.id);
            return;
        }
    }
    // The file is not among the loaded notes, so the first visible one stands in.
    setSelection(firstVisible());
}

// ---- Note operations ----

void MainWindowModel::showNote(const QUuid &id)
{
    const auto note = m_store->note(id);
    if (!note) return;
    bool listed = false;
    // A note already in the list is selected without touching the place or the search. Otherwise
    // the search is cleared, as it could hide the note in its new place too.
    for (const Note &shown : visibleNotes()) {
        if (shown.id == id) {
            listed = true;
            break;
        }
    }
    if (!listed) {
        setSearch({});
        if (note->filePath() && hasFolders()) setSidebar(SidebarItem::folder(note->folderPath));
        else if (note->trashed) setSidebar(SidebarItem::trash());
        else if (note->archived) setSidebar(SidebarItem::archive());
        else setSidebar(SidebarItem::notes());
    }
    setSelection(id);
}

void MainWindowModel::requestEditorFocus(bool caretAtTitle)
{
    // The higher token makes a repeated request differ from the last one, so the editor's key
    // changes and the editor acts again even with the same caret choice.
    m_focus = {m_focus.token + 1, caretAtTitle};
    emitEditorIfChanged();
    Q_EMIT changed();
}

void MainWindowModel::revealLine(int line)
{
    m_reveal = {m_reveal.token + 1, line};
    emitEditorIfChanged();
    Q_EMIT changed();
}

void MainWindowModel::focusEditor()
{
    if (m_selection) requestEditorFocus(false);
}

void MainWindowModel::newNote()
{
    QString folder = m_scope.value_or(QString());
    QString text = u"# "_s;
    switch (m_sidebar.kind()) {
    case SidebarItem::Kind::tag: text = u"# \n\n"_s + TagParser::literal(m_sidebar.path()); break;
    case SidebarItem::Kind::folder: folder = m_sidebar.path(); break;
    case SidebarItem::Kind::archive:
    // A new note does not fit the archive or the Trash, and onNotesChanged() would move the
    // selection off it there.
    case SidebarItem::Kind::trash: setSidebar(SidebarItem::notes()); break;
    case SidebarItem::Kind::todo: text = u"# \n\n- [ ] "_s; break;
    default: break;
    }
    setSearch({});
    const Note note = m_store->create(text, folder);
    setSelection(note.id);
    requestEditorFocus(true);
}

void MainWindowModel::createNoteTitled(const QString &title)
{
    QString folder;
    if (m_sidebar.kind() == SidebarItem::Kind::folder) {
        folder = m_sidebar.path();
    } else if (hasFolders() && m_selection) {
        // Outside a folder place, the new note joins the selected one in its folder.
        if (const auto selected = m_store->note(*m_selection)) folder = selected->folderPath;
    }
    const QString text = title.isEmpty() ? u"# "_s : u"# "_s + title + u"\n\n"_s;
    const Note note = m_store->create(text, folder);
    showNote(note.id);
    requestEditorFocus(true);
}

void MainWindowModel::createNoteWithText(const QString &text)
{
    setSearch({});
    QString folder;
    if (m_scope) folder = *m_scope;
    else if (m_sidebar.kind() == SidebarItem::Kind::folder) folder = m_sidebar.path();
    const Note note = m_store->create(text, folder);
    setSelection(note.id);
}

void MainWindowModel::selectTask(const QUuid &id, int line)
{
    // The selection comes first, so that the line is requested for this note and openTask() finds
    // something to focus.
    setSelection(id);
    revealLine(line);
}

void MainWindowModel::openTask(const QUuid &id, int line)
{
    selectTask(id, line);
    focusEditor();
}

void MainWindowModel::noteKeyStep(bool autoRepeat)
{
    // The old time is shifted before it is overwritten; onSelectionChanged() takes the gap between
    // the two.
    m_previousKeyStep = m_lastKeyStep;
    m_lastKeyStep = m_clock->now();
    m_stepIsRepeat = autoRepeat;
}

void MainWindowModel::stepSelection(int delta)
{
    const QList<Note> notes = visibleNotes();
    if (notes.isEmpty()) return;
    qsizetype index = -1;
    if (m_selection) {
        for (qsizetype i = 0; i < notes.size(); ++i) {
            if (notes[i].id == *m_selection) {
                index = i;
                break;
            }
        }
    }
    // With nothing found, the start lies just outside the list: of 5 notes, delta 1 gives 0, the
    // first, and delta -1 gives 4, the last. The clamp below stops at the ends instead of
    // wrapping.
    if (index < 0) index = delta > 0 ? -1 : notes.size();
    const qsizetype target = std::max<qsizetype>(0, std::min<qsizetype>(index + delta, notes.size() - 1));
    setSelection(notes[target].id);
}

// ---- Place history ----

void MainWindowModel::recordPlaceSoon()
{
    if (m_navigatingHistory) return;
    // Deferred, so that a place and the selection set right after it are read together.
    // recordPlace() checks the flag again, as navigation may have begun meanwhile.
    later([this] { recordPlace(); });
}

void MainWindowModel::recordPlace()
{
    if (m_navigatingHistory) return;
    m_nav.record(Place{m_sidebar, m_selection});
    Q_EMIT historyChanged();
}

bool MainWindowModel::isPlaceValid(const Place &place) const
{
    if (place.note && !m_store->note(*place.note)) return false;
    // The root has an empty path and is valid without a lookup; a named folder must still exist.
    if (place.list.kind() == SidebarItem::Kind::folder && !place.list.path().isEmpty()
        && !m_store->folders().contains(place.list.path()))
        return false;
    return true;
}

void MainWindowModel::stepPlaceHistory(bool backwards)
{
    const auto valid = [this](const Place &place) { return isPlaceValid(place); };
    const auto place = backwards ? m_nav.goBack(valid) : m_nav.goForward(valid);
    Q_EMIT historyChanged();
    if (!place) {
        Platform::beep();
        return;
    }
    // Raised before the place changes, since onSidebarChanged() and onSelectionChanged() would
    // otherwise record the step itself as a new visit.
    m_navigatingHistory = true;
    setSearch({});
    if (m_sidebar != place->list) setSidebar(place->list);
    // Compared after the sidebar change, which may have chosen another note. A place without a
    // note keeps the current selection.
    if (place->note && place->note != m_selection) setSelection(place->note);
    afterTwoTurns([this] { endHistoryNavigation(); });
}

void MainWindowModel::endHistoryNavigation() { m_navigatingHistory = false; }

} // namespace wenk
