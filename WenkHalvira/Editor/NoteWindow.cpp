/*
 * Shows one note in its own window, as either an editor or a centred message in the same stacked
 * layout. Store changes, preference changes and colour scheme changes all end in refresh(), which
 * reads the note again and picks the page to show. The constructor calls it last, once both the
 * layout and the message label exist. Edits travel the other way, through the input's callback.
 * The editor is made at the first readable text and reused from then on.
 */
#include "Editor/NoteWindow.h"

#include "Appearance/ThemePalette.h"
#include "Appearance/ColorScheme.h"
#include "Appearance/EditorStyle.h"
#include "Editor/EditorView.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"

#include <QLabel>
#include <QStackedLayout>

using namespace Qt::StringLiterals;

namespace wenk {

NoteWindow::NoteWindow(NoteStore &store, Defaults &defaults, const QUuid &id, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_store(store)
    , m_defaults(defaults)
    , m_resident(store, id)
{
    // The window deletes itself when closed, so it must be made with new, and a plain pointer to
    // it dangles afterwards.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(u"Note"_s);
    resize(defaultSize);
    setMinimumSize(minimumContentSize);
    m_stack = new QStackedLayout(this);
    m_stack->setContentsMargins(0, 0, 0, 0);
    m_message = new QLabel(this);
    m_message->setAlignment(Qt::AlignCenter);
    m_message->setAutoFillBackground(true);
    m_stack->addWidget(m_message);

    connect(&m_store, &NoteStore::notesChanged, this, &NoteWindow::refresh);
    connect(&m_store, &NoteStore::willChange, this, [this] {
        // The store announces before it changes: look once it has.
        QMetaObject::invokeMethod(this, &NoteWindow::refresh, Qt::QueuedConnection);
    });
    connect(&m_defaults, &Defaults::changed, this, &NoteWindow::refresh);
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &NoteWindow::refresh);
    refresh();
}

NoteWindow::~NoteWindow() = default;

// Here, where EditorView is complete: QPointer's conversion needs the whole type.
EditorView *NoteWindow::editor() const
{
    return m_editor;
}

EditorStyle NoteWindow::currentStyle() const
{
    return EditorStyle::fromPreferences(SystemAppearance::shared().colorScheme(), m_defaults);
}

QString NoteWindow::message() const
{
    return m_stack->currentWidget() == m_message ? m_message->text() : QString();
}

void NoteWindow::showMessage(const QString &text, const QColor &background, const QColor &colour)
{
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::Window, background);
    palette.setColor(QPalette::WindowText, colour);
    m_message->setPalette(palette);
    m_message->setText(text);
    m_stack->setCurrentWidget(m_message);
    // The title of a note shown earlier may still stand here.
    setWindowTitle(u"Note"_s);
}

void NoteWindow::refresh()
{
    const EditorStyle style = currentStyle();
    const auto note = m_store.note(noteID());
    // A placeholder is not loaded at all; it ends like a load that gives no text, with the message
    // for a note that exists but can't be read.
    const std::optional<QString> text = note ? (note->placeholder() ? std::nullopt : note->loadText(true))
                                             : std::nullopt;
    if (!note || !text) {
        showMessage(note ? u"This note couldn’t be read."_s : u"This note no longer exists."_s,
                    style.theme.editorBG, secondaryText(style.theme));
        return;
    }
    EditorInput input;
    input.noteID = note->id;
    input.text = *text;
    input.style = style;
    // The callback is handed to the editor, so it holds a guarded pointer: once the window is
    // gone, an edit does nothing here.
    QPointer<NoteWindow> self(this);
    input.onEdit = [self](const QUuid &id, const QString &edited) {
        if (self) forwardEditToStore(self->m_store, id, edited);
    };
    input.onEscape = [] {};
    // A locked note's sealed form is never offered for editing: an edit would destroy it.
    input.readOnly = note->isLocked();
    // Updating keeps the same editor widget across refreshes, even after a message has covered it.
    if (m_editor) {
        m_editor->update(input);
    } else {
        m_editor = new EditorView(m_store, input, this);
        m_stack->addWidget(m_editor);
    }
    m_stack->setCurrentWidget(m_editor);
    setWindowTitle(note->title());
}

} // namespace wenk
