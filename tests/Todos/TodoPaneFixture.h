/*
 * Builds the pane's model over the files a test names and turns its rows into strings that can be
 * compared whole. makePane opens the library, hands the model its services and keeps a log of what
 * it selects and opens; key then drives it, and shownRows and visibleTexts read the result. Call
 * makePane first: those three go straight through pane, which is null until then.
 */
#pragma once

// The To-dos pane's model over a folder library, at a fixed moment in Berlin,
// with time for its delays stepped by hand.

#include "Todos/TodoListModel.h"
#include "Todos/TodoTestSupport.h"
#include "Window/WindowFixture.h"

#include <memory>

namespace wenk::test {

class TodoPaneFixture : public WindowFixture {
protected:
    Calendar berlin = zone("Europe/Berlin");
    QDateTime fixedNow = localAt(berlin, 2026, 12, 16, 10, 0);
    std::unique_ptr<TodoListModel> pane;
    QList<std::pair<QUuid, int>> selects;
    QList<std::pair<QUuid, int>> opens;
    std::optional<ListFocus> focus = ListFocus::list;

    // The model was given a raw pointer to store and the address of clock, so it goes before the
    // base fixture takes its own things down.
    void TearDown() override
    {
        pane.reset();
        WindowFixture::TearDown();
    }

    TodoListModel &makePane(const QMap<QString, QString> &files)
    {
        folderLibrary(files);
        TodoListModel::Services services;
        services.store = store.get();
        services.clock = &clock;
        // The services capture this and read the members at each call, so a test can change
        // fixedNow, berlin or focus after the pane is made.
        services.now = [this] { return fixedNow; };
        services.calendar = [this] { return berlin; };
        services.onSelect = [this](const Note &note, int line) { selects.append({note.id, line}); };
        services.onOpen = [this](const QUuid &id, int line) { opens.append({id, line}); };
        services.listFocus = [this] { return focus; };
        services.setListFocus = [this](ListFocus value) { focus = value; };
        pane = std::make_unique<TodoListModel>(services);
        return *pane;
    }

    QString textOf(const QString &relative) const { return store->note(idOf(relative))->text(); }

    QString rowID(const QString &relative, int line) const
    {
        return TodoItem::noteKey(idOf(relative)) + u'#' + QString::number(line);
    }

    // Each drawn row: "# Title count" for headers, "## Title" for
    // sub-headers, the text indented by level for to-dos ("[x]" when ticked).
    QStringList shownRows() const
    {
        QStringList out;
        for (const TodoRow &row : pane->rows()) {
            switch (row.kind) {
            case TodoRow::Kind::empty: out << u"(empty)"_s; break;
            case TodoRow::Kind::header:
            case TodoRow::Kind::completedHeader: out << u"# "_s + row.title + u' ' + QString::number(row.count); break;
            case TodoRow::Kind::subHeader:
            case TodoRow::Kind::noteHeader: out << u"## "_s + row.title; break;
            case TodoRow::Kind::task:
                // Two spaces for each level, then the tick: a ticked to-do at level 1 reads "  [x]
                // text".
                out << QString(row.level * 2, u' ') + (row.ticked ? u"[x] "_s : QString()) + row.item().task.text;
                break;
            }
        }
        return out;
    }

    QStringList visibleTexts() const
    {
        QStringList out;
        for (const TodoItem &item : pane->visibleItems()) out << item.task.text;
        return out;
    }

    bool key(int code, Qt::KeyboardModifiers modifiers = {}) { return pane->handleKey(code, modifiers); }
};

} // namespace wenk::test
