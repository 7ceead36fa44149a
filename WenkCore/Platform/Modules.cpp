/*
 * Finds a module's shared library in a list of folders, loads it as a Qt plugin and remembers the
 * outcome by name. load() looks in the hash held by state() and walks searchPath() for a name it
 * has not met, so a failure is kept too. setSearchPath() swaps the folders and empties that hash,
 * after which the next load() searches again.
 */
#include "Platform/Modules.h"

#include "Platform/Platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QPluginLoader>

#include <optional>

using namespace Qt::StringLiterals;

namespace wenk::Modules {

namespace {

struct State {
    std::optional<QStringList> folders;
    QHash<QString, Loaded> loaded;
};

State &state()
{
    static State held;
    return held;
}

} // namespace

QStringList searchPath()
{
    // A list that was set counts even when empty: no folder is searched then.
    if (state().folders) return *state().folders;
    const QString program = QCoreApplication::applicationDirPath();
    // WENK_MODULE_FOLDER is the module folder relative to the bin folder of
    // an installed program.
    return {program, QDir::cleanPath(program + u'/' + QString::fromUtf8(WENK_MODULE_FOLDER))};
}

void setSearchPath(const QStringList &folders)
{
    state().folders = folders;
    // Loaded modules stay loaded (their objects may be in use); they are
    // only looked up afresh.
    state().loaded.clear();
}

const Loaded &load(const QString &name)
{
    State &held = state();
    if (const auto found = held.loaded.constFind(name); found != held.loaded.cend()) return *found;

    const QString file = u"wenk-"_s + name + u".so"_s;
    Loaded result;
    QStringList tried;
    for (const QString &folder : searchPath()) {
        const QString path = QDir(folder).filePath(file);
        if (!QFileInfo(path).isFile()) {
            tried.append(folder);
            continue;
        }
        // The first folder that holds the file decides: if loading fails there, later folders are
        // not tried. The loader going out of scope does not unload the plugin.
        QPluginLoader loader(path);
        if (QObject *instance = loader.instance()) {
            result = {instance, {}};
            break;
        }
        result.error = u"The module “%1” could not be loaded: %2"_s.arg(file, loader.errorString());
        break;
    }
    if (!result.instance && result.error.isEmpty())
        result.error = u"The module “%1” is missing (looked in %2)."_s.arg(file, tried.join(u", "_s));
    if (!result.instance) Platform::systemLog(u"Wenk Halvira: "_s + result.error);
    // The reference points into the hash, so loading another name later may invalidate it.
    return *held.loaded.insert(name, result);
}

} // namespace wenk::Modules
