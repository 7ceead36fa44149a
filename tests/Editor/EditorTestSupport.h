#pragma once

#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Events/AppEvents.h"
#include "Shell/AppKeys.h"
#include "Store/NoteStoreFixture.h"
#include "Platform/WindowClock.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace wenk::test {

// The application's key chain, as the program runs it: the editor's chords
// come from its table. Installed once per test process.
inline void installAppKeys()
{
    // Kept for the whole process, past the application object's end.
    static AppEvents *events = new AppEvents;
    static AppKeys *keys = [] {
        auto *made = new AppKeys(*events, WindowClock::system());
        made->install();
        return made;
    }();
    (void)keys;
}

// A shown window holding a text view with the keyboard, as a user has it.
struct ViewWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownTextView *view = new MarkdownTextView(window.get());

    explicit ViewWindow(const QString &text = {})
    {
        installAppKeys();
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(view);
        window->resize(900, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        view->setFocus();
        view->loadText(text);
    }

    // Puts the caret (or a selection) at a note position.
    void select(qsizetype location, qsizetype length = 0) { view->setSelectedRange({location, length}); }
    void type(const QString &keys) { QTest::keyClicks(view, keys); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(view, key, modifiers); }
};

// An editor of one note in a shown window, with the keyboard. The note is
// not in the library: the store only serves the editor.
class EditorFixture : public NoteStoreFixture {
protected:
    std::unique_ptr<QWidget> window;
    EditorView *editor = nullptr;
    QUuid noteID = QUuid::createUuid();
    QString edited; // the last text the editor handed on

    void TearDown() override
    {
        window.reset();
        NoteStoreFixture::TearDown();
    }

    EditorInput input(const QString &text, EditorStyle style = {}) const
    {
        EditorInput in;
        in.noteID = noteID;
        in.text = text;
        in.style = std::move(style);
        in.onEdit = [this](const QUuid &, const QString &now) { const_cast<EditorFixture *>(this)->edited = now; };
        return in;
    }

    void showNote(const QString &text, EditorStyle style = {}, bool readOnly = false)
    {
        installAppKeys();
        window.reset(); // the last editor goes before its store
        makeStore();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        EditorInput in = input(text, std::move(style));
        in.readOnly = readOnly;
        editor = new EditorView(*store, in, window.get());
        layout->addWidget(editor);
        window->resize(900, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        editor->textView()->setFocus();
    }

    MarkdownTextView &view() const { return *editor->textView(); }

    // The note ranges of one kind of mark.
    QList<TextRange> marked(MarkdownTextView::Marks source) const
    {
        QList<TextRange> ranges;
        for (const QTextEdit::ExtraSelection &mark : view().marks(source)) {
            const qsizetype start = view().documentText().toNote(mark.cursor.selectionStart());
            ranges.append({start, view().documentText().toNote(mark.cursor.selectionEnd()) - start});
        }
        return ranges;
    }
};

} // namespace wenk::test
