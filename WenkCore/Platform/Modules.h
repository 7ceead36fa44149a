#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

namespace wenk {

// The parts of the program that need large libraries (the web engine for
// diagrams and clips, multimedia for alarm sounds, the keyring for locked
// notes) are modules of their own, loaded when first asked for, so that a
// start that needs none of them does not load those libraries. A module is
// the file "wenk-<name>.so" beside the program, or in the installed
// layout's module folder. Main thread only.
namespace Modules {

struct Loaded {
    QObject *instance = nullptr; // the module's object; none when it did not load
    QString error;               // why not, for the feature's own message
};

// The module `name`, loaded once; a module that failed to load is not tried
// again in this process.
const Loaded &load(const QString &name);

// The module's object as `Interface`, or nothing; `error` then says why.
template <typename Interface>
Interface *interface(const QString &name, QString *error = nullptr)
{
    const Loaded &loaded = load(name);
    auto *found = qobject_cast<Interface *>(loaded.instance);
    if (!found && error)
        *error = loaded.error.isEmpty() ? QStringLiteral("The module “wenk-%1” is of another kind.").arg(name)
                                        : loaded.error;
    return found;
}

// The folders looked in, in order: the program's own, then the installed
// module folder beside its bin folder.
QStringList searchPath();
// Replaces the folders looked in and forgets what was loaded or refused
// (for tests).
void setSearchPath(const QStringList &folders);

} // namespace Modules

} // namespace wenk
