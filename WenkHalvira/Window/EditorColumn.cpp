#include "Window/EditorColumn.h"

#include "Editor/EditorView.h"
#include "Window/MainWindowModel.h"

#include <QVBoxLayout>

namespace wenk {

namespace {

EditorInput inputFor(MainWindowModel &model, const MainWindowModel::EditorContent &content)
{
    const auto focus = model.focusRequest();
    const auto reveal = model.revealRequest();
    EditorInput input;
    input.noteID = content.id;
    input.text = content.text;
    input.style = model.editorStyle();
    input.focus = {focus.token, focus.caretAtTitle};
    input.reveal = {reveal.token, reveal.line};
    input.readOnly = content.readOnly;
    MainWindowModel *target = &model;
    input.onEdit = [target](const QUuid &id, const QString &text) { target->edit(id, text); };
    input.onEscape = [target] { target->leaveEditor(); };
    return input;
}

} // namespace

EditorColumn::EditorColumn(MainWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_resident(model.store(), {})
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    connect(&m_model, &MainWindowModel::editorChanged, this, &EditorColumn::refresh);
    refresh();
}

EditorColumn::~EditorColumn() = default;


void EditorColumn::refresh()
{
    const auto content = m_model.editorContent();
    m_resident.setID(content.id);
    // Empty and locked are the window's own views; the editor keeps its last
    // note meanwhile, so coming back to it costs no new view.
    if (content.kind != MainWindowModel::EditorContent::Kind::editor) return;
    const EditorInput next = inputFor(m_model, content);
    if (m_editor) {
        m_editor->update(next);
        return;
    }
    m_editor = new EditorView(m_model.store(), next, this);
    layout()->addWidget(m_editor);
    // Shown now, not on the layout's next turn, so a focus request the
    // editor queued finds it on screen.
    m_editor->show();
}

} // namespace wenk
