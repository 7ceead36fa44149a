#pragma once

#include "Editor/KeepsNoteResident.h"

#include <QWidget>

namespace wenk {

class EditorView;
class MainWindowModel;

// The main window's editor: an EditorView fed from the window's model. The
// window itself shows its empty and locked views in the same column; this
// widget is shown whenever the model has text to edit. It holds the note it
// shows resident in the store's body cache, and hands every edit and Escape
// back to the model.
class EditorColumn : public QWidget {
    Q_OBJECT
public:
    explicit EditorColumn(MainWindowModel &model, QWidget *parent = nullptr);
    ~EditorColumn() override;

    // Made for the first note with text to edit, then reused for every note.
    EditorView *editor() const { return m_editor; }

    // Brings the editor in step with the model.
    void refresh();

private:
    MainWindowModel &m_model;
    KeepsNoteResident m_resident;
    EditorView *m_editor = nullptr; // a child
};

} // namespace wenk
