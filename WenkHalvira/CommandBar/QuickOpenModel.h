#pragma once

#include "CommandBar/BarCommand.h"
#include "Model/Note.h"
#include "Model/TreeNode.h"

#include <QDateTime>
#include <QHash>
#include <QStringList>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

class Defaults;
class NoteStore;

// What the command bar lists for a query, without widgets: the query's mode,
// the notes, folders and commands it finds with their caps, and the rows in
// display order with their identities.
class QuickOpenModel {
public:
    enum class Mode { empty, commands, tags, reminder, search };

    static constexpr qsizetype recentNotes = 5;
    static constexpr qsizetype titleNotes = 6;
    static constexpr qsizetype allNotes = 9;
    static constexpr qsizetype folderCap = 4;
    static constexpr qsizetype commandCap = 6;
    static constexpr qsizetype tagQueryCap = 50;
    static constexpr qsizetype tagListCap = 200;

    struct Results {
        QStringList folders;
        QList<Note> notes;
        QList<BarCommand> commands;
        QHash<QUuid, QString> snippets;
        bool commandsFirst = false;
    };

    struct Item {
        enum class Kind { folder, note, command };
        Kind kind = Kind::folder;
        QString folder;
        Note note;
        BarCommand command;
        // "folder:<path>", "note:<ID>" or "cmd:<title>": kinds never share one.
        QString id() const;
    };

    QuickOpenModel(NoteStore &store, Defaults &defaults);

    // The clock the reminder row reads; the current time unless a test fixes it.
    void setNow(std::function<QDateTime()> now) { m_now = std::move(now); }

    // Without spaces and tabs at either end (line breaks stay).
    static QString trimmed(const QString &text);
    static Mode mode(const QString &query);
    // The task phrase of a reminder query, or nothing when the query is no
    // reminder phrase (reminder words alone are none).
    static std::optional<QString> reminderPhrase(const QString &query);

    Results results(const QString &query);
    static QList<Item> items(const Results &results);

    // The tag rows of a "#" query.
    QList<BarCommand> tagCommands(const QString &query);
    // The one reminder row of a reminder query, or nothing.
    std::optional<BarCommand> reminderCommand(const QString &query) const;
    // The note that a "#tag" query with no matching tag creates, and its selection.
    static QString newNoteText(const QString &query);

private:
    const QStringList &sortedTagPaths();

    NoteStore &m_store;
    Defaults &m_defaults;
    std::function<QDateTime()> m_now;
    QList<TreeNode> m_tagTree;
    QStringList m_tagPaths;
    bool m_tagsRead = false;
};

} // namespace wenk
