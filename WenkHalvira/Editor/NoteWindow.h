#pragma once

#include "Editor/KeepsNoteResident.h"

#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>

class QLabel;
class QStackedLayout;

namespace wenk {

class Defaults;
class EditorView;
class NoteStore;
struct EditorStyle;

// A window holding only the editor of one note, beside the main window.
// It follows the store (the note's text, title and existence) and the
// editor preferences, and sends edits to the store like the main window.
class NoteWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr QSize defaultSize{720, 760};
    static constexpr QSize minimumContentSize{420, 320};

    NoteWindow(NoteStore &store, Defaults &defaults, const QUuid &id, QWidget *parent = nullptr);
    ~NoteWindow() override;

    const QUuid &noteID() const { return m_resident.id(); }
    EditorView *editor() const;
    // The message shown in place of the editor; empty while the editor shows.
    QString message() const;

    // Builds the content again from the store and the preferences.
    void refresh();

private:
    EditorStyle currentStyle() const;
    void showMessage(const QString &text, const QColor &background, const QColor &colour);

    NoteStore &m_store;
    Defaults &m_defaults;
    KeepsNoteResident m_resident;
    QStackedLayout *m_stack = nullptr;
    QPointer<EditorView> m_editor;
    QLabel *m_message = nullptr;
};

} // namespace wenk
