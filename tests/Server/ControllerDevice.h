#pragma once

// A device process as the application runs sync (wenk-sync-controller-device:
// the sync controller, its own home, XDG folders, data folder and keyring
// stand-in, a synced folder mirrored), and the files of a folder.

#include "DeviceProcess.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

namespace wenk::test {

// A device process running the sync controller, its synced folder "Notes"
// in its home.
class ControllerDevice : public DeviceProcess {
public:
    ControllerDevice(const QString &home, const QString &user, const QString &name)
        : DeviceProcess(home, user, QStringLiteral(WENK_SYNC_CONTROLLER_DEVICE_PATH), {u"%data"_s, name}, name)
    {
    }
    QString folder() const { return home() + u"/Notes"_s; }

    // What the Sync tab does: address and key typed, the folder chosen, on.
    void turnOn(const QString &url, const QByteArray &key, bool withFolder)
    {
        ASSERT_EQ(ask(u"signin\t"_s + url + u'\t' + QString::fromLatin1(key)).value(0), u"ok"_s);
        if (withFolder) {
            ASSERT_EQ(ask(u"folder\t"_s + encodedField(folder())).value(0), u"ok"_s);
        }
        ASSERT_EQ(ask(u"on"_s).value(0), u"ok"_s);
        ASSERT_TRUE(waitForStatus([](const QStringList &status) {
            return decodedField(status.value(3)).startsWith(u"Synced"_s);
        })) << name().toStdString() << " never synced: " << status().join(u' ').toStdString();
    }

    // pending, notice, summary, mirroring, delayed pass (ms or -1)
    QStringList status()
    {
        QStringList fields = ask(u"status"_s);
        for (QString &field : fields) field = decodedField(field);
        return fields;
    }
    bool waitForStatus(const std::function<bool(const QStringList &)> &done, int ms = 30000)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < ms) {
            if (done(status())) return true;
            QThread::msleep(100);
        }
        return false;
    }

    QJsonObject snapshot()
    {
        const QStringList answer = ask(u"snapshot"_s);
        EXPECT_EQ(answer.value(0), u"ok"_s) << name().toStdString();
        return QJsonDocument::fromJson(answer.value(1).toUtf8()).object();
    }
    // The shared folders this device holds.
    struct Share {
        QString zone, mount;
        bool isOwner = false;
        QString permission;
        QStringList participants;
        // The zone's name, the same for its owner and its members.
        QString name() const { return zone.section(u'|', 0, -2); }
    };
    QList<Share> shares()
    {
        const QStringList answer = ask(u"shares"_s);
        QList<Share> shares;
        if (answer.value(0) != u"ok"_s) return shares;
        for (const QString &line : decodedField(answer.value(1)).split(u'\n', Qt::SkipEmptyParts)) {
            const QStringList fields = line.split(u'\t');
            shares.append({fields.value(0), fields.value(1), fields.value(2) == u"1"_s, fields.value(3),
                           fields.value(4).split(u',', Qt::SkipEmptyParts)});
        }
        return shares;
    }

    // The paths of the notes not in the trash, sorted.
    QStringList titles()
    {
        QStringList titles;
        const QJsonObject notes = snapshot().value(u"notes"_s).toObject();
        for (auto it = notes.begin(); it != notes.end(); ++it) {
            const QString head = it.value().toString().section(u'\n', 0, 0);
            if (!head.endsWith(u" (trashed)"_s)) titles.append(head);
        }
        titles.sort();
        return titles;
    }
};

// The note files under a folder by their path, with their texts.
inline QHash<QString, QString> folderFiles(const QString &folder)
{
    QHash<QString, QString> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(folder).relativeFilePath(it.next());
        if (path.startsWith(u'.') || path.contains(u"/."_s)) continue;
        QFile file(it.filePath());
        if (file.open(QIODevice::ReadOnly)) files.insert(path, QString::fromUtf8(file.readAll()));
    }
    return files;
}

} // namespace wenk::test
