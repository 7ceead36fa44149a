#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace wenk {

// The editor's own undo history, in units of the note's text. The document's
// history cannot serve: applying styles changes the document too, and those
// changes must never be undone.
//
// Typing coalesces into one step, as desktop editors do: characters typed one
// after another, or deleted one after another, join the step before them
// until the caret moves elsewhere, typing pauses or a command runs.
class EditorUndo {
public:
    using Clock = std::chrono::steady_clock;

    // What a step does besides its text change, run after the text is
    // taken back or made again (a note made by the step, for one).
    struct Effects {
        std::function<void()> undone;
        std::function<void()> redone;
    };

    // One change: `removed` at `position` replaced by `inserted`.
    struct Step {
        qsizetype position = 0;
        QString removed;
        QString inserted;
        QString name; // what the Edit menu calls it; empty for typing and most commands
        std::shared_ptr<const Effects> effects;
        bool operator==(const Step &) const = default;
    };

    enum class Kind { typing, command };

    // A pause longer than this starts a new step.
    static constexpr std::chrono::milliseconds pause{1500};

    void record(const Step &step, Kind kind, Clock::time_point now = Clock::now());
    // The next typing starts a step of its own.
    void breakTyping() { m_open = false; }
    void clear();

    // Names the last step (a command just recorded).
    void nameLast(const QString &name);
    // Gives the last step (a command just recorded) effects of its own.
    void attachLast(std::shared_ptr<const Effects> effects);
    QString undoName() const { return m_done.empty() ? QString() : m_done.back().name; }
    QString redoName() const { return m_undone.empty() ? QString() : m_undone.back().name; }

    bool canUndo() const { return !m_done.empty(); }
    bool canRedo() const { return !m_undone.empty(); }
    // The step to take back (apply: `inserted` at `position` becomes `removed`).
    std::optional<Step> undo();
    // The step to make again (apply: `removed` at `position` becomes `inserted`).
    std::optional<Step> redo();

private:
    // Joins `step` onto the last one when it continues it; false when it does not.
    bool extend(const Step &step);

    std::vector<Step> m_done;
    std::vector<Step> m_undone;
    bool m_open = false; // the last step is typing that may go on
    Clock::time_point m_last{};
};

} // namespace wenk
