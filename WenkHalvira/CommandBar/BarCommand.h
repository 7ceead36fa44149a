#pragma once

#include "Model/SidebarItem.h"

#include <QList>
#include <QString>

#include <functional>

namespace wenk {

class AppEvents;
class Defaults;
class NoteStore;

// What a command of the bar may reach when it is carried out. Services the
// program does not have yet stay empty; a row that needs one then does nothing.
struct BarContext {
    NoteStore *store = nullptr;
    Defaults *defaults = nullptr;
    AppEvents *events = nullptr;
    // Gives the selector to the focused note editor; false when no editor has the focus.
    std::function<bool(const QString &selector)> sendToFocusedEditor;
    std::function<void()> openSettings;
    std::function<void(const QString &window)> openWindow;
    std::function<void()> openFolder;
    std::function<void()> exportAll;
    std::function<void()> importReminders;
    std::function<void()> cleanUpImages;
};

// One row of the command bar's table: plain data, rebuilt for every query.
struct BarCommand {
    struct Action {
        enum class Kind { command, format, section, run, prefill };
        Kind kind = Kind::command;
        QString text; // command name, selector or prefilled query
        SidebarItem place = SidebarItem::notes();
        std::function<void(const BarContext &)> run;
    };

    QString title; // also the row's identity
    QString symbol;
    QString shortcut; // display text only
    bool common = false;
    Action action;

    // Format actions wait this long between tries while the editor takes the focus.
    static constexpr int retryMs = 30;
    static constexpr int retries = 10;

    // The whole table for the store's library and the preferences now.
    static QList<BarCommand> all(NoteStore &store, const Defaults &defaults);

    // Carries the action out; a prefill is the bar's own to apply.
    void perform(const BarContext &context) const;

    static BarCommand command(const QString &title, const QString &symbol, const QString &shortcut,
                              const QString &name, bool common = false);
};

} // namespace wenk
