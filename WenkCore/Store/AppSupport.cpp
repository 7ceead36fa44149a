#include "Store/AppSupport.h"

#include "Platform/Defaults.h"
#include "Platform/FileIO.h"

#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include <mutex>

namespace wenk::AppSupport {

namespace {

QString dataFolder(const QString &applicationSupport)
{
    return applicationSupport + u"/Wenk Halvira";
}

bool isExcluded(const QString &key)
{
    // The sync state belongs to the device that made it.
    static const QSet<QString> syncState = {QStringLiteral("syncLastSuccess"),
                                            QStringLiteral("settingsSyncSeeded"),
                                            QStringLiteral("favoritesSyncSeeded")};
    if (syncState.contains(key)) return true;
    // Pins of folders in the temporary directories are gone with them.
    return key.startsWith(u"pins:/tmp") || key.startsWith(u"pins:/private/tmp");
}

} // namespace

QString applicationSupport()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

void migrate(Defaults &defaults, const std::optional<QVariantMap> &predecessor,
             const QString &applicationSupport)
{
    const QString folder = dataFolder(applicationSupport);
    try {
        FileIO::createDirectory(folder);
    } catch (const FileError &) {
        // Whoever writes into the folder later meets the error itself.
    }
    const QString flag = QString::fromUtf16(migratedKey);
    if (defaults.boolValue(flag)) return;

    if (predecessor) {
        for (auto it = predecessor->begin(); it != predecessor->end(); ++it) {
            if (defaults.contains(it.key())) continue; // our own value wins
            if (isExcluded(it.key())) continue;
            defaults.set(it.key(), it.value());
        }
    }

    const QString source = applicationSupport + u"/Plavo/notes.json";
    const QString destination = folder + u"/notes.json";
    if (QFileInfo::exists(source) && !QFileInfo::exists(destination)) {
        try {
            FileIO::copy(source, destination);
        } catch (const FileError &) {
            // Leave the flag unset: the notes are tried again on the next launch
            // rather than given up for good.
            return;
        }
    }
    defaults.set(flag, true);
}

void migrateIfNeeded()
{
    migrate(Defaults::standard(), Defaults::persistentDomain(QString::fromUtf16(predecessorDomain)),
            applicationSupport());
}

QString directory()
{
    static std::once_flag once;
    std::call_once(once, migrateIfNeeded);
    return dataFolder(applicationSupport());
}

} // namespace wenk::AppSupport
