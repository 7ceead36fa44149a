/*
 * Turns command names sent through AppEvents into calls on the window model, its store and its
 * note locks. A command is a plain word or a prefix followed by a payload, such as "tag:work".
 * handle() offers the name to the global commands, then to navigation, then to its own list, and
 * last to the commands that need a selected note; the first taker ends the search. Three further
 * signals, for showing a note, a task's line or a note by title, have their own slots. The router
 * holds only a reference to the model, which must outlive it.
 */
#include "Window/CommandRouter.h"

#include "Kitchen/Recipe.h"
#include "Kitchen/ShoppingList.h"
#include "Model/NoteLink.h"
#include "Platform/Blanks.h"
#include "Platform/Platform.h"
#include "Store/NoteStore.h"
#include "Events/AppEvents.h"
#include "Events/TimingTrace.h"
#include "Window/MainWindowModel.h"
#include "Window/NoteLocks.h"

#include <QHash>

#include <optional>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// A payload that is a note identifier in its standard form.
std::optional<QUuid> noteID(QStringView text)
{
    // The standard form is 36 characters with dashes and no braces. QUuid::fromString also reads
    // the 38-character form in braces, so the length test is what keeps that out. Unparsable text
    // gives a null id and is refused below.
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    if (id.isNull()) return std::nullopt;
    return id;
}

// A decimal integer with an optional sign, nothing else.
std::optional<int> number(const QString &text)
{
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    // toInt skips white space around the digits, so the comparison with the trimmed text is needed
    // to refuse " 3". A sign is fine: "+3" gives 3.
    if (!ok || text.trimmed() != text) return std::nullopt;
    return value;
}

// Writes rest only on a match, so callers can try several prefixes with one variable. The match is
// case-sensitive, and a bare prefix counts as a match with an empty payload.
bool cut(const QString &name, QLatin1StringView prefix, QString &rest)
{
    if (!name.startsWith(prefix)) return false;
    rest = name.mid(prefix.size());
    return true;
}

const QHash<QString, SidebarItem> &goWords()
{
    static const QHash<QString, SidebarItem> words = {
        {u"todo"_s, SidebarItem::todo()},       {u"notes"_s, SidebarItem::notes()},
        {u"recent"_s, SidebarItem::recent()},   {u"archive"_s, SidebarItem::archive()},
        {u"trash"_s, SidebarItem::trash()},
    };
    return words;
}

// The notes a bulk command acts on: the marked ones when at least two, else the selected one.
QList<QUuid> markedOrSelected(const MainWindowModel &model)
{
    if (model.marked().size() >= 2) return QList<QUuid>(model.marked().cbegin(), model.marked().cend());
    if (model.selection()) return {*model.selection()};
    return {};
}

} // namespace

// The connections use this object as receiver or context, so they end when the router is
// destroyed. A null id for selectNote is dropped before the search is cleared, so it leaves the
// window as it was.
CommandRouter::CommandRouter(MainWindowModel &model, QObject *parent) : QObject(parent), m_model(model)
{
    AppEvents &events = model.events();
    connect(&events, &AppEvents::command, this, &CommandRouter::handle);
    connect(&events, &AppEvents::selectNote, this, [this](const QUuid &id) {
        if (id.isNull()) return;
        m_model.setSearch({});
        m_model.showNote(id);
    });
    connect(&events, &AppEvents::revealTask, this, &CommandRouter::onRevealTask);
    connect(&events, &AppEvents::openNoteTitled, this, &CommandRouter::onOpenNoteTitled);
}

QString CommandRouter::shoppingListText() { return ShoppingList::templateText(); }

QString CommandRouter::recipeText() { return Recipe::templateText(); }

// The handlers do not read this list or the one in prefixes(); they compare names themselves. A
// new command needs a branch in a handler and an entry here.
QStringList CommandRouter::names()
{
    return {u"quickOpen"_s,   u"search"_s,       u"quickReminder"_s, u"showShortcuts"_s, u"goInbox"_s,
            u"goHome"_s,      u"revealInTree"_s, u"locBack"_s,       u"back"_s,          u"locForward"_s,
            u"forward"_s,     u"moveMarked"_s,   u"moveSelected"_s,  u"clearScope"_s,    u"upFolder"_s,
            u"newFolder"_s,   u"saveArticle"_s,  u"addTagMarked"_s,  u"new"_s,           u"newShoppingList"_s,
            u"newRecipe"_s,   u"next"_s,         u"prev"_s,          u"swipeHide"_s,     u"swipeReveal"_s,
            u"layout1"_s,     u"layout2"_s,      u"layout3"_s,       u"focusList"_s,     u"lockAll"_s,
            u"focusSidebar"_s, u"focusNext"_s,   u"focusPrev"_s,     u"focusEditor"_s,   u"pin"_s,
            u"archive"_s,     u"trash"_s,        u"duplicate"_s,     u"export"_s,        u"exportHTML"_s,
            u"print"_s,       u"reveal"_s,       u"info"_s,          u"toggleLock"_s};
}

// The colon is part of each prefix and keeps similar ones apart: "renameFolderTo:" does not start
// with "renameFolder:", nor "favoriteIndex:" with "favorite:". The order of their branches
// therefore does not matter.
QStringList CommandRouter::prefixes()
{
    return {u"tag:"_s,          u"go:"_s,           u"openFolder:"_s,    u"moveNote:"_s,  u"newFolderIn:"_s,
            u"renameFolder:"_s, u"renameFolderTo:"_s, u"addTag:"_s,      u"renameFile:"_s, u"favoriteIndex:"_s,
            u"favorite:"_s,     u"section:"_s};
}

// Each helper returns true once it has claimed a name, even if there was nothing to do. Names no
// branch claims, and some prefix commands with an unusable payload, run on to handleOnNote(),
// which ignores what it does not know.
void CommandRouter::handle(const QString &name)
{
    if (handleGlobal(name)) return;
    if (handleNavigation(name)) return;

    MainWindowModel &m = m_model;
    QString rest;
    if (cut(name, "section:"_L1, rest)) {
        const auto n = number(rest);
        if (!n) return;
        const QList<SidebarItem> items = m.store().libraryItems();
        // The payload counts from 0, so "section:2" picks the third library item. An index outside
        // the list changes no selection, but the columns are still opened below if only the detail
        // column was showing.
        if (*n >= 0 && *n < items.size()) m.setSidebar(items[*n]);
        if (m.columns() == Columns::detailOnly) m.setColumns(Columns::all);
        return;
    }
    if (name == u"new"_s) return m.newNote();
    if (name == u"newShoppingList"_s) return m.createNoteWithText(shoppingListText());
    if (name == u"newRecipe"_s) return m.createNoteWithText(recipeText());
    if (name == u"next"_s) return m.stepSelection(+1);
    if (name == u"prev"_s) return m.stepSelection(-1);
    if (name == u"swipeHide"_s) return m.cycleColumns(Columns::doubleColumn, Columns::detailOnly);
    if (name == u"swipeReveal"_s) return m.cycleColumns(Columns::detailOnly, Columns::doubleColumn);
    if (name == u"layout1"_s) return m.setColumns(Columns::all);
    if (name == u"layout2"_s) return m.setColumns(Columns::doubleColumn);
    if (name == u"layout3"_s) return m.setColumns(Columns::detailOnly);
    if (name == u"focusList"_s) return m.focusList();
    if (name == u"lockAll"_s) return m.locks().lockAll();
    if (name == u"focusSidebar"_s) return m.focusPane(0);
    if (name == u"focusNext"_s) {
        traceUntilDrawn(u"focusNext"_s);
        return m.cyclePane(+1);
    }
    if (name == u"focusPrev"_s) return m.cyclePane(-1);
    if (name == u"focusEditor"_s) return m.focusEditor();
    handleOnNote(name);
}

// Commands that work without a selected note. The return value says whether the name was
// recognised, not whether anything changed.
bool CommandRouter::handleGlobal(const QString &name)
{
    MainWindowModel &m = m_model;
    QString rest;
    // This one toggles the panel, while "search" and "quickReminder" leave it open if it already
    // is. The query is set before the panel is shown, so it opens with the right text.
    if (name == u"quickOpen"_s) {
        m.setQuickOpenQuery({});
        m.setShowQuickOpen(!m.showQuickOpen());
    } else if (name == u"search"_s) {
        m.setQuickOpenQuery({});
        m.setShowQuickOpen(true);
    } else if (name == u"quickReminder"_s) {
        m.setQuickOpenQuery(u"remind me "_s);
        m.setShowQuickOpen(true);
    } else if (name == u"showShortcuts"_s) {
        // The window actions are optional callbacks; when this one is not set, the command is
        // claimed and does nothing.
        if (m.actions().openWindow) m.actions().openWindow(u"shortcuts"_s);
    } else if (name == u"goInbox"_s) {
        m.showNote(m.store().inboxNote());
        m.focusList();
    } else if (name == u"goHome"_s) {
        m.setSearch({});
        // With folders in the library, home is the top folder, written as an empty path; otherwise
        // it is the plain notes list.
        m.setSidebar(m.store().library().hasFolders() ? SidebarItem::folder({}) : SidebarItem::notes());
        m.focusList();
    } else if (name == u"revealInTree"_s) {
        m.revealInTree();
    } else if (cut(name, "tag:"_L1, rest)) {
        m.setSearch({});
        m.setSidebar(SidebarItem::tag(rest));
        m.focusList();
    } else if (cut(name, "go:"_L1, rest)) {
        const auto word = goWords().constFind(rest);
        // A word missing from the table and a place the library does not list at present are
        // treated alike: a beep, with search and sidebar untouched. Returning true keeps the name
        // from being tried further on.
        if (word == goWords().cend() || !m.store().libraryItems().contains(*word)) {
            Platform::beep();
            return true;
        }
        m.setSearch({});
        m.setSidebar(*word);
        m.focusList();
    } else {
        return false;
    }
    return true;
}

// Commands for places, folders, tags, renaming and favorites. Folder moves and new folders are
// claimed but do nothing when the library has no folders, so callers need not check first.
bool CommandRouter::handleNavigation(const QString &name)
{
    MainWindowModel &m = m_model;
    const bool folders = m.store().library().hasFolders();
    QString rest;
    if (cut(name, "openFolder:"_L1, rest)) {
        m.setSearch({});
        m.setSidebar(SidebarItem::folder(rest));
        return true;
    }
    if (name == u"locBack"_s || name == u"back"_s) {
        m.stepPlaceHistory(true);
        return true;
    }
    if (name == u"locForward"_s || name == u"forward"_s) {
        m.stepPlaceHistory(false);
        return true;
    }
    if (cut(name, "moveNote:"_L1, rest)) {
        // With a payload that is not a note id the command is not claimed: control leaves the
        // block, no later branch matches, and the function returns false. renameFile and
        // favoriteIndex treat a bad payload the same way.
        if (const auto id = noteID(rest)) {
            if (folders) m.setMoving(QList<QUuid>{*id});
            return true;
        }
    }
    if (name == u"moveMarked"_s || name == u"moveSelected"_s) {
        const QList<QUuid> ids = markedOrSelected(m);
        if (folders && !ids.isEmpty()) m.setMoving(ids);
        return true;
    }
    if (name == u"clearScope"_s) {
        m.setScope(std::nullopt);
        return true;
    }
    if (name == u"upFolder"_s) {
        const SidebarItem &place = m.sidebar();
        if (place.kind() == SidebarItem::Kind::folder && !place.path().isEmpty()) {
            // Cuts the path at its last slash: "Work/Plans/May" becomes "Work/Plans", then "Work",
            // then the empty top path, where the test above stops it.
            const qsizetype slash = place.path().lastIndexOf(u'/');
            m.setSidebar(SidebarItem::folder(slash < 0 ? QString() : place.path().left(slash)));
        }
        return true;
    }
    // For "newFolder" the second test is not run, so rest stays empty and the parent comes from
    // the sidebar: the folder shown there, or the top level when another kind of place is open.
    if (name == u"newFolder"_s || cut(name, "newFolderIn:"_L1, rest)) {
        if (!folders) return true;
        QString parent = rest;
        if (name == u"newFolder"_s)
            parent = m.sidebar().kind() == SidebarItem::Kind::folder ? m.sidebar().path() : QString();
        m.openPrompt(WindowPrompt::newFolder(parent), u"New Folder"_s);
        return true;
    }
    if (cut(name, "renameFolder:"_L1, rest)) {
        // Only opens the prompt, filled with the last part of the path: "Work/Plans" offers
        // "Plans". The rename itself is the next command.
        m.openPrompt(WindowPrompt::renameFolder(rest), rest.section(u'/', -1));
        return true;
    }
    if (cut(name, "renameFolderTo:"_L1, rest)) {
        // The payload is the old path, a line feed and the new name: "Work/Plans\nIdeas" calls
        // renameFolder("Work/Plans", "Ideas"). The first line feed splits it, so the old path
        // cannot contain one; without any, the command is not claimed.
        const qsizetype lineFeed = rest.indexOf(u'\n');
        if (lineFeed < 0) return false;
        m.renameFolder(rest.left(lineFeed), rest.mid(lineFeed + 1));
        return true;
    }
    if (name == u"saveArticle"_s) {
        // The clipboard text goes into the prompt only when it starts with a web scheme in lower
        // case, so other copied text does not end up there. The prompt opens either way.
        const QString pasted = m.actions().clipboardText ? m.actions().clipboardText().trimmed() : QString();
        const bool web = pasted.startsWith(u"http://"_s) || pasted.startsWith(u"https://"_s);
        m.openPrompt(WindowPrompt::saveArticle(), web ? pasted : QString());
        return true;
    }
    if (name == u"addTagMarked"_s || cut(name, "addTag:"_L1, rest)) {
        QList<QUuid> ids;
        // A usable id in "addTag:" means that one note. In all other cases, "addTagMarked"
        // included, the marked or selected notes are taken, and with none of those no prompt
        // opens.
        if (const auto id = name == u"addTagMarked"_s ? std::nullopt : noteID(rest)) ids = {*id};
        else ids = markedOrSelected(m);
        if (!ids.isEmpty()) m.openPrompt(WindowPrompt::addTag(ids), {});
        return true;
    }
    if (cut(name, "renameFile:"_L1, rest)) {
        if (const auto id = noteID(rest)) {
            const auto note = m.store().note(*id);
            // The field starts empty when the store has no such note or the note has no file stem.
            m.openPrompt(WindowPrompt::renameFile(*id), note ? note->fileStem().value_or(QString()) : QString());
            return true;
        }
    }
    if (cut(name, "favoriteIndex:"_L1, rest)) {
        if (const auto n = number(rest)) {
            const QStringList &favorites = m.store().favorites();
            if (*n >= 0 && *n < favorites.size()) m.openFavorite(favorites[*n]);
            return true;
        }
    }
    if (cut(name, "favorite:"_L1, rest)) {
        m.openFavorite(rest);
        return true;
    }
    return false;
}

// Commands on the selected note. Without a selection nothing runs, not even the bulk forms. With
// two or more marked notes, trash, pin and archive act on the marked ones; the other commands
// still act on the selected note alone.
void CommandRouter::handleOnNote(const QString &name)
{
    MainWindowModel &m = m_model;
    NoteStore &store = m.store();
    if (!m.selection()) return;
    const QUuid id = *m.selection();

    if (m.marked().size() >= 2 && (name == u"trash"_s || name == u"pin"_s || name == u"archive"_s)) {
        // The marked notes are copied out first, so the pin and archive loops walk a list that the
        // store's changes cannot alter.
        QList<Note> marked;
        for (const Note &note : store.notes())
            if (m.marked().contains(note.id)) marked.append(note);
        if (name == u"trash"_s) {
            for (const QUuid &each : m.marked()) store.trash(each);
        } else if (name == u"pin"_s) {
            // Only notes whose pin state equals allPinned are toggled. With two pinned and one
            // not, allPinned is false and just the third is toggled, so all three end up pinned;
            // the same command on three pinned notes unpins them all.
            const bool allPinned = std::all_of(marked.cbegin(), marked.cend(), [](const Note &n) { return n.pinned; });
            for (const Note &note : marked)
                if (note.pinned == allPinned) store.togglePin(note.id);
        } else {
            // Unlike pin, the bulk archive goes one way: notes already archived are skipped, since
            // toggling would bring them back.
            for (const Note &note : marked)
                if (!note.archived) store.toggleArchive(note.id);
        }
        m.setMarked({});
        return;
    }

    if (name == u"pin"_s) return store.togglePin(id);
    if (name == u"archive"_s) return store.toggleArchive(id);
    if (name == u"trash"_s) return store.trash(id);
    if (name == u"duplicate"_s) {
        if (const auto copy = store.duplicate(id)) m.setSelection(copy->id);
        return;
    }
    // Calling an empty std::function throws, so the test turns an action that is not set into a
    // command that does nothing.
    const auto run = [&](const std::function<void(const QUuid &)> &action) {
        if (action) action(id);
    };
    if (name == u"export"_s) return run(m.actions().exportMarkdown);
    if (name == u"exportHTML"_s) return run(m.actions().exportHTML);
    if (name == u"print"_s) return run(m.actions().print);
    if (name == u"reveal"_s) return run(m.actions().revealInFileManager);
    if (name == u"info"_s) return m.setShowInfo(!m.showInfo());
    // Three cases: a note that is not locked gets a lock, one that is locked but open now closes
    // through lockAll(), which is not limited to this note, and a closed one goes to unlock().
    if (name == u"toggleLock"_s) {
        const auto note = store.note(id);
        if (!note) return;
        if (!note->isLocked()) return m.locks().lock(*note);
        if (m.locks().isUnlocked(id)) return m.locks().lockAll();
        return m.locks().unlock(*note);
    }
}

// Expects a map with "id", as a QUuid or its text, and "line", as an integer. If either is missing
// or of another type, the event is dropped before the window changes.
void CommandRouter::onRevealTask(const QVariant &object)
{
    if (object.typeId() != QMetaType::QVariantMap) return;
    const QVariantMap map = object.toMap();
    const QVariant idValue = map.value(u"id"_s);
    const QVariant lineValue = map.value(u"line"_s);
    QUuid id;
    if (idValue.typeId() == QMetaType::QUuid) id = idValue.toUuid();
    else if (idValue.typeId() == QMetaType::QString) id = QUuid::fromString(idValue.toString());
    // The stored type is checked because toInt() would also convert text or a fraction, and would
    // give 0 for a missing value, which could pass for a real line.
    const bool integer = lineValue.typeId() == QMetaType::Int || lineValue.typeId() == QMetaType::LongLong;
    if (id.isNull() || !integer) return;
    // The line is revealed last, once the note it belongs to is shown and selected.
    m_model.showNote(id);
    m_model.setSelection(id);
    m_model.revealLine(lineValue.toInt());
}

// Shows the note a link text points to, at its heading if it names one, or creates a note when
// none matches.
void CommandRouter::onOpenNoteTitled(const QString &title)
{
    // The text of a wiki link: "Note", "Note#Heading", "Note|shown", "Folder/Note".
    if (!Blanks::trimmed(title).isEmpty()) {
        if (const auto note = NoteLink::noteLinked(m_model.store().notes(), title)) {
            m_model.showNote(note->id);
            const auto heading = NoteLink::linkHeading(title);
            // A title that holds "#" itself names no heading.
            if (heading && NoteLink::key(note->title()) != NoteLink::key(title)) {
                // Each step may come back empty: the text may not load, or no line may carry the
                // heading. The note is already shown by then, so a failure just leaves it without
                // a jump.
                if (const auto text = note->loadText(true))
                    if (const auto line = NoteLink::headingLine(*text, *heading)) m_model.revealLine(*line);
            }
            return;
        }
    }
    // Reached for a blank title as well as for one that matches no note; the return above keeps a
    // found note from being created again.
    m_model.createNoteTitled(NoteLink::newNoteTitle(title));
}

} // namespace wenk
