/*
 * Keeps recorded edits on two stacks, one for undo and one for redo, and joins typing steps that
 * follow closely into one. undo and redo move the top step across and return it as recorded;
 * nothing here changes the text itself.
 */
#include "Editor/EditorUndo.h"

namespace wenk {

void EditorUndo::record(const Step &step, Kind kind, Clock::time_point now)
{
    if (step.removed.isEmpty() && step.inserted.isEmpty()) return;
    m_undone.clear();
    // extend comes last because it alters the newest step, so the kind, the open state and the
    // pause must have passed first.
    const bool continues = kind == Kind::typing && m_open && now - m_last <= pause && extend(step);
    if (!continues) m_done.push_back(step);
    m_open = kind == Kind::typing;
    m_last = now;
}

bool EditorUndo::extend(const Step &step)
{
    if (m_done.empty()) return false;
    Step &last = m_done.back();
    const bool lastInserts = last.removed.isEmpty() || !last.inserted.isEmpty();
    if (step.removed.isEmpty() && lastInserts) {
        // More typing right after what the step typed.
        if (step.position != last.position + last.inserted.size()) return false;
        last.inserted += step.inserted;
        return true;
    }
    if (!step.inserted.isEmpty() || !last.inserted.isEmpty()) return false;
    // Deleting on: Backspace reaches back before the step, Delete forward from it.
    if (step.position + step.removed.size() == last.position) {
        // Backspace in "abc" removes "c" at 2, then "b" at 1; 1 + 1 equals 2, so the step becomes
        // "bc" at 1.
        last.removed.prepend(step.removed);
        last.position = step.position;
        return true;
    }
    if (step.position == last.position) {
        last.removed += step.removed;
        return true;
    }
    return false;
}

void EditorUndo::clear()
{
    m_done.clear();
    m_undone.clear();
    m_open = false;
}

std::optional<EditorUndo::Step> EditorUndo::undo()
{
    if (m_done.empty()) return std::nullopt;
    Step step = m_done.back();
    m_done.pop_back();
    m_undone.push_back(step);
    // Typing after an undo starts a new step.
    m_open = false;
    return step;
}

std::optional<EditorUndo::Step> EditorUndo::redo()
{
    if (m_undone.empty()) return std::nullopt;
    Step step = m_undone.back();
    m_undone.pop_back();
    m_done.push_back(step);
    m_open = false;
    return step;
}

void EditorUndo::nameLast(const QString &name)
{
    if (!m_done.empty()) m_done.back().name = name;
}

void EditorUndo::attachLast(std::shared_ptr<const Effects> effects)
{
    if (!m_done.empty()) m_done.back().effects = std::move(effects);
}

} // namespace wenk
