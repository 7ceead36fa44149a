/*
 * Works out what an editor pane shows for one note: the view that stands for it, the banner, the
 * word-count badge and the toolbar. setInputs() and refresh() both lead to compute(), which builds
 * a fresh State from the inputs, the store and the open text of a locked note; `changed` goes out
 * only when that State differs from the held one. The note operations write to the store or to the
 * pane's own set of lists shown as text and then refresh, so they never patch the State by hand.
 * The info panel is not part of the State: info() builds it on request from the held note.
 */
#include "Window/EditorPaneModel.h"

#include "Keys/KeyChord.h"
#include "Kitchen/KitchenNotes.h"
#include "Model/SortOrder.h"
#include "Platform/Text.h"
#include "Store/NoteStore.h"

#include <QDir>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

// ---- Figures ----

int NoteFigures::readingMinutesFor(int words)
{
    // lround takes halves away from zero: 344 words give 1.496 and so 1 minute, 345 give exactly
    // 1.5 and so 2. An empty note rounds to 0 and is lifted to 1.
    return std::max(1, int(std::lround(double(words) / 230.0)));
}

NoteFigures NoteFigures::of(const Note &note, const std::optional<QString> &unlocked)
{
    NoteFigures figures;
    if (note.isLocked()) {
        // The sealed form is no content: only the open text counts.
        if (unlocked) {
            // A temporary unsealed note with the same id and dates, so the open text is counted
            // and previewed by the same code as an ordinary note.
            const Note plain(note.id, *unlocked, note.created, note.modified);
            figures.words = plain.wordCount();
            figures.characters = int(Text::characterCount(*unlocked));
            figures.preview = plain.snippet();
        }
    } else {
        figures.words = note.wordCount();
        // A text that cannot be loaded counts as zero characters.
        figures.characters = int(Text::characterCount(note.loadText().value_or(QString())));
        figures.preview = note.snippet();
    }
    // Also reached by a closed locked note, which therefore reports 0 words and 1 minute.
    figures.readingMinutes = readingMinutesFor(figures.words);
    return figures;
}

// ---- The model ----

EditorPaneModel::EditorPaneModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    // store() dereferences this pointer without a check, so it must be set. The two callbacks may
    // be empty; their callers test them first.
    Q_ASSERT(m_services.store);
}

bool EditorPaneModel::setInputs(const Inputs &inputs)
{
    // A change of style or showInfo alone makes refresh() return false, because compute() reads
    // neither.
    m_inputs = inputs;
    return refresh();
}

bool EditorPaneModel::refresh()
{
    State next = compute();
    if (next == m_state) {
        // Equality compares only some fields of the note, so the newer copy is kept without a
        // signal; info() then reads current data.
        m_state.note = next.note;
        return false;
    }
    // Stored before the signal, so a listener that calls state() gets the new one.
    m_state = std::move(next);
    Q_EMIT changed();
    return true;
}

std::optional<QString> EditorPaneModel::unlocked(const Note &note) const
{
    // None also for a note that is not locked, so in compute() a set value means "locked and
    // open".
    if (!note.isLocked() || !m_services.unlockedText) return std::nullopt;
    return m_services.unlockedText(note.id);
}

QString EditorPaneModel::wordCountText(int words)
{
    return QString::number(words) + (words == 1 ? u" word"_s : u" words"_s);
}

EditorPaneModel::State EditorPaneModel::compute() const
{
    State state;
    // The store's current version; the window's copy while the store has none.
    state.note = store().note(m_inputs.note.id).value_or(m_inputs.note);
    const Note &note = state.note;
    const std::optional<QString> open = unlocked(note);

    // The Trash wins when a note is both trashed and archived.
    if (note.trashed) state.banner = Banner{u"This note is in the Trash."_s, u"Restore"_s, Banner::Action::restore};
    else if (note.archived) state.banner = Banner{u"This note is archived."_s, u"Unarchive"_s, Banner::Action::unarchive};

    // The order matters: a placeholder is settled before anything is read, and a locked note
    // before loadText(), so its sealed form never becomes the pane's text. Where no editor is
    // shown, `text` stays empty.
    if (note.placeholder()) {
        state.content = Content::placeholder;
    } else if (note.isLocked()) {
        state.content = open ? Content::editor : Content::locked;
        if (open) state.text = *open;
    } else if (isShoppingListNote(note) && !m_listAsText.contains(note.id)) {
        state.content = Content::shoppingList;
    } else if (const auto text = note.loadText()) {
        state.content = Content::editor;
        state.text = *text;
    } else {
        state.content = Content::unreadable;
    }

    // A closed locked note shows no count; an open one counts its open text.
    if (m_inputs.showWordCount && (!note.isLocked() || open))
        state.badge = wordCountText(open ? NoteFigures::of(note, open).words : note.wordCount());

    // The help texts name the chords of the menu commands.
    const auto help = [](const QString &text, const QString &command) {
        // A command without a valid chord keeps its plain help text, with no empty brackets.
        const KeyChord chord = KeyTable::chordFor({KeyAction::Kind::command, command});
        return chord.isValid() ? text + u" ("_s + chord.text() + u')' : text;
    };
    // The same condition guards togglePin(), so the button and the operation must change together.
    const bool pinEnabled = !note.trashed && !note.archived;
    if (isRecipeNote(note))
        state.toolbar.append({u"cook"_s, u"Cook"_s, u"frying.pan"_s, u"Cooking mode: step by step"_s, true});
    if (isShoppingListNote(note))
        state.toolbar.append(m_listAsText.contains(note.id)
                                 ? ToolbarItem{u"list"_s, u"Show as List"_s, u"checklist"_s, u"Show as a shopping list"_s, true}
                                 : ToolbarItem{u"list"_s, u"Edit as Text"_s, u"text.alignleft"_s, u"Edit the list as text"_s, true});
    // Pin, Info and More come for every note, after Cook and the list button where those apply.
    state.toolbar += QList<ToolbarItem>{
        note.pinned ? ToolbarItem{u"pin"_s, u"Unpin"_s, u"pin.fill"_s, help(u"Unpin"_s, u"pin"_s), pinEnabled}
                    : ToolbarItem{u"pin"_s, u"Pin"_s, u"pin"_s, help(u"Pin to Top"_s, u"pin"_s), pinEnabled},
        {u"info"_s, u"Info"_s, u"info.circle"_s, help(u"Note Info"_s, u"info"_s), true},
        {u"more"_s, u"More"_s, u"ellipsis.circle"_s, u"More"_s, true},
    };
    return state;
}

NoteInfo EditorPaneModel::info() const
{
    const Note &note = m_state.note;
    NoteInfo info;
    info.title = note.title();
    info.figures = NoteFigures::of(note, unlocked(note));
    if (note.todoTotal() >= 1)
        info.facts.append({u"To-dos"_s, u"%1 of %2 done"_s.arg(note.todoDone()).arg(note.todoTotal())});
    info.facts.append({u"Created"_s, dateTimeLabel(note.created)});
    info.facts.append({u"Edited"_s, dateTimeLabel(note.modified)});
    // A synced note's path names no file on this computer.
    const bool onDisk = !m_services.store || !m_services.store->library().isSynced();
    if (const auto &file = note.filePath(); file && onDisk) {
        const QString home = QDir::homePath();
        // The slash is part of the test: with the home /home/u, the file /home/u2/a.md must not
        // count as inside it.
        const bool inHome = file->startsWith(home + u'/');
        // Cutting only the home path keeps the slash, so /home/u/a.md becomes ~/a.md.
        info.facts.append({u"File"_s, inHome ? u'~' + file->mid(home.size()) : *file});
        info.canReveal = true;
    }
    if (!note.tags().isEmpty()) {
        QStringList tags;
        for (const QString &tag : note.tags()) tags.append(u'#' + tag);
        info.facts.append({u"Tags"_s, tags.join(u"  "_s)});
    }
    return info;
}

// ---- Operations ----

void EditorPaneModel::runBanner()
{
    if (!m_state.banner) return;
    const QUuid id = m_state.note.id;
    // The only other banner belongs to an archived note, so the toggle can only take it out of the
    // archive.
    if (m_state.banner->action == Banner::Action::restore) store().restore(id);
    else store().toggleArchive(id);
    refresh();
}

void EditorPaneModel::togglePin()
{
    if (m_state.note.trashed || m_state.note.archived) return;
    store().togglePin(m_state.note.id);
    refresh();
}

void EditorPaneModel::toggleInfo()
{
    // Only asks the window. The held showInfo stays as it is until the next setInputs() brings the
    // new value.
    if (m_services.setShowInfo) m_services.setShowInfo(!m_inputs.showInfo);
}

void EditorPaneModel::toggleListAsText()
{
    const QUuid id = m_state.note.id;
    // remove() returns false when the id was not in the set, which makes this one line a toggle.
    if (!m_listAsText.remove(id)) m_listAsText.insert(id);
    refresh();
}

void EditorPaneModel::editAsText()
{
    // Inserting an id twice has no effect, so a repeated call stays on the text.
    m_listAsText.insert(m_state.note.id);
    refresh();
}

void EditorPaneModel::setCooking(bool cooking)
{
    if (cooking == m_cooking) return;
    m_cooking = cooking;
    Q_EMIT cookingChanged(cooking);
}

} // namespace wenk
