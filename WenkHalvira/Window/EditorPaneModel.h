#pragma once

#include "Appearance/EditorStyle.h"
#include "Model/Note.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

class NoteStore;

// Figures of a note shown to the user: words, characters (graphemes) and
// minutes of reading. A locked note counts only its open text, never its
// sealed form.
struct NoteFigures {
    int words = 0;
    int characters = 0;
    int readingMinutes = 1;
    QString preview;
    bool operator==(const NoteFigures &) const = default;

    // From the note, or from `unlocked` (its open text) for a locked note;
    // a locked note that is not open counts nothing.
    static NoteFigures of(const Note &note, const std::optional<QString> &unlocked);
    // Words at 230 a minute, halves rounded up, at least one minute.
    static int readingMinutesFor(int words);
};

// What the note info panel shows, worked out without widgets.
struct NoteInfo {
    struct Fact {
        QString label;
        QString value;
        bool operator==(const Fact &) const = default;
    };
    QString title;
    NoteFigures figures;
    QList<Fact> facts;
    bool canReveal = false; // the note has a file
    bool operator==(const NoteInfo &) const = default;
};

// The editor pane's state without widgets: which view stands for the note,
// the banner above it, the word-count badge and the toolbar's buttons, all
// read from the store's current version of the note and from the open
// texts of locked notes. Its operations are the banner's and toolbar's. It
// also keeps the shopping lists the user switched to their text and whether
// the cooking mode is open, for as long as the pane lives.
class EditorPaneModel : public QObject {
    Q_OBJECT
public:
    // Set by the window on every redraw of its editor column.
    struct Inputs {
        Note note; // as the window last read it
        EditorStyle style;
        bool showInfo = false;
        bool showWordCount = true;
    };
    // The services the pane reads; tests replace them.
    struct Services {
        NoteStore *store = nullptr;
        // The open text of a locked note; none while it is closed.
        std::function<std::optional<QString>(const QUuid &)> unlockedText;
        // Flips the window's note info state.
        std::function<void(bool)> setShowInfo;
    };

    enum class Content { editor, locked, placeholder, unreadable, shoppingList };

    struct Banner {
        enum class Action { restore, unarchive };
        QString message;
        QString button;
        Action action = Action::restore;
        bool operator==(const Banner &) const = default;
    };

    struct ToolbarItem {
        QString id; // "cook", "list", "pin", "info", "more"
        QString title;
        QString symbol;
        QString help;
        bool enabled = true;
        bool operator==(const ToolbarItem &) const = default;
    };

    struct State {
        Content content = Content::unreadable;
        Note note;    // the store's current version
        QString text; // what the editor shows
        std::optional<Banner> banner;
        std::optional<QString> badge;
        QList<ToolbarItem> toolbar;
        bool operator==(const State &other) const
        {
            return content == other.content && note.id == other.note.id && note.modified == other.note.modified
                   && note.pinned == other.note.pinned && note.trashed == other.note.trashed
                   && note.archived == other.note.archived && text == other.text && banner == other.banner
                   && badge == other.badge && toolbar == other.toolbar;
        }
    };

    explicit EditorPaneModel(Services services, QObject *parent = nullptr);

    // Whether the state changed (and `changed` was emitted).
    bool setInputs(const Inputs &inputs);
    const Inputs &inputs() const { return m_inputs; }
    // Reads the note and the open texts again: after a change in the store
    // or among the open locked notes.
    bool refresh();
    const State &state() const { return m_state; }
    // The info panel of the current note.
    NoteInfo info() const;

    // "1 word", "0 words", "2 words".
    static QString wordCountText(int words);

    // ---- Operations ----
    void runBanner();
    void togglePin();
    void toggleInfo();
    // The list/text button: a shopping list shown as a list goes to its
    // text, and back.
    void toggleListAsText();
    // The shopping list's own way to its text: only ever to the text.
    void editAsText();
    const QSet<QUuid> &listAsText() const { return m_listAsText; }
    // The Cook button opens the cooking mode; its close action ends it.
    void setCooking(bool cooking);
    bool cooking() const { return m_cooking; }

    NoteStore &store() const { return *m_services.store; }

Q_SIGNALS:
    // The state differs from the last one read.
    void changed();
    void cookingChanged(bool cooking);

private:
    State compute() const;
    std::optional<QString> unlocked(const Note &note) const;

    Services m_services;
    Inputs m_inputs;
    State m_state;
    QSet<QUuid> m_listAsText;
    bool m_cooking = false;
};

} // namespace wenk
