#pragma once

#include "EditorTestSupport.h"

#include "Store/NoteStore.h"

#include <QDir>

namespace wenk::test {

// An editor on one note of a folder library in a shown window, with the
// keyboard, its edits counted and handed to the store as the windows do.
class LibraryEditorFixture : public EditorFixture {
protected:
    int edits = 0;

    // Writes `files` (relative path, text) into the library, opens it and
    // shows the note at `current`; with no such note, the editor's note is
    // one the library does not hold. `root`, a folder of the library, opens
    // that folder as the library instead.
    void openLibrary(const QList<std::pair<QString, QString>> &files, const QString &current,
                     const QString &shownText = {}, const QString &root = {})
    {
        m_root = root.isEmpty() ? QString() : root + u'/';
        for (const auto &[name, text] : files) writeFile(path(m_root + name), text.toUtf8());
        installAppKeys();
        window.reset();
        makeStore();
        open(root.isEmpty() ? QString() : path(root));
        showEditor(current, shownText);
    }

    void showEditor(const QString &current, const QString &shownText = {})
    {
        window.reset();
        const Note *note = current.isEmpty() ? nullptr : noteAt(m_root + current);
        noteID = note ? note->id : QUuid::createUuid();
        EditorInput in =
            input(note && shownText.isEmpty() ? QString::fromUtf8(readFile(path(m_root + current))) : shownText);
        in.onEdit = [this](const QUuid &id, const QString &text) {
            ++edits;
            edited = text;
            if (store->note(id)) forwardEditToStore(*store, id, text);
        };
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        editor = new EditorView(*store, in, window.get());
        layout->addWidget(editor);
        window->resize(900, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        editor->textView()->setFocus();
    }

    const Note &noteNamed(const QString &relative) const
    {
        const Note *note = noteAt(m_root + relative);
        EXPECT_NE(note, nullptr) << relative.toStdString();
        static const Note none;
        return note ? *note : none;
    }

    // Puts `before` and `after` in the editor, with the caret between them,
    // by typing the last character of `before` as the user would.
    void typeAt(const QString &before, const QString &after = {})
    {
        view().loadText(before.chopped(1) + after);
        view().setSelectedRange({before.size() - 1, 0});
        QTest::keyClicks(&view(), before.right(1));
    }

private:
    QString m_root;
};

} // namespace wenk::test
