// One device of the synced library as a process of its own, for tests that
// kill and restart devices: its library in a data folder it owns (one
// process per folder, "Library.lock"), the transport over a sync server and
// the sync engine, driven by commands on standard input, one a line, fields
// separated by tabs, texts percent-encoded. Each command answers one line:
// "ok" and its fields, or "failed" and the reason.
//   wenk-sync-device URL KEY DATA-FOLDER NAME
// Commands:
//   create ID PATH TEXT | append ID WORD | replace ID WORD (answers the
//   line it replaced) | remove ID (answers the body) | trash ID | move ID PATH
//   | pin ID 0/1 | set KEY VALUE | attach PATH BYTES | ids | pass
//   | stall fetch|send N (the N-th such request from now never ends: the
//   device prints "stalled" and waits to be killed) | snapshot | quit
#include "Cloud/CloudKitTransport.h"
#include "Cloud/HttpCkService.h"
#include "Database/LocalStore.h"
#include "Database/LocalStoreRecords.h"
#include "Sync/SyncEngine.h"

#include "FaultyCkService.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QTextStream>
#include <QUrl>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QString decoded(const QString &field)
{
    return QUrl::fromPercentEncoding(field.toUtf8());
}

QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Answers go to the first standard output; the sync log's lines, which
// are printed there too, go to standard error instead.
FILE *answers = stdout;

void answer(const QString &line)
{
    std::fputs(line.toUtf8().constData(), answers);
    std::fputc('\n', answers);
    std::fflush(answers);
}

QDateTime now()
{
    return QDateTime::currentDateTimeUtc();
}

class Device {
public:
    Device(const QUrl &server, const QByteArray &key, const QString &folder, const QString &name)
        : m_attachments(folder + u"/files"_s)
    {
        QDir().mkpath(m_attachments);
        m_service = std::make_shared<test::FaultyCkService>(std::make_shared<HttpCkService>(server, key));
        m_service->before = [this](test::FaultyCkService::Op op, RecordScope, qsizetype) {
            const bool fetch = op == test::FaultyCkService::Op::changes;
            const bool send = op == test::FaultyCkService::Op::modify;
            if ((fetch && m_stallFetch > 0 && --m_stallFetch == 0) || (send && m_stallSend > 0 && --m_stallSend == 0)) {
                answer(u"stalled"_s);
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }
        };
        m_store = LocalStore::open(folder + u"/Synced.sqlite"_s);
        CloudKitTransport::Options options;
        options.automaticallySync = false;
        // Small pages and batches: a fetch and a send take several requests.
        options.pageSize = 5;
        m_transport = std::make_shared<CloudKitTransport>(m_store, m_service, CkContainer::defaultIdentifier, options);
        m_engine = std::make_unique<SyncEngine>(m_store, m_transport, name, 5, m_attachments);
    }
    ~Device()
    {
        m_engine.reset();
        m_transport->stop();
    }

    QString run(const QStringList &fields)
    {
        const QString &command = fields.value(0);
        const auto id = [&] { return QUuid::fromString(fields.value(1)); };
        if (command == u"create"_s) {
            m_store->createNote(decoded(fields.value(3)), decoded(fields.value(2)), id(), now());
        } else if (command == u"append"_s || command == u"replace"_s) {
            const auto note = m_store->note(id());
            if (!note) return u"ok\t"_s;
            QStringList lines = note->body.split(u'\n');
            if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
            QString replaced;
            if (command == u"replace"_s && lines.size() > 1) replaced = std::exchange(lines.last(), decoded(fields.value(2)));
            else lines.append(decoded(fields.value(2)));
            m_store->saveBody(note->id, lines.join(u'\n') + u'\n', now(), 0, now());
            return u"ok\t"_s + encoded(replaced);
        } else if (command == u"remove"_s) {
            const auto note = m_store->note(id());
            if (!note) return u"ok\t"_s;
            m_store->removeNote(note->id, now());
            return u"ok\t"_s + encoded(note->body);
        } else if (command == u"trash"_s) {
            if (const auto note = m_store->note(id())) m_store->setTrashed(note->id, !note->isTrashed, now());
        } else if (command == u"move"_s) {
            if (m_store->note(id())) m_store->setRelPath(id(), decoded(fields.value(2)), now());
        } else if (command == u"pin"_s) {
            if (m_store->note(id())) m_store->setPinned(id(), fields.value(2) == u"1"_s, now());
        } else if (command == u"set"_s) {
            m_store->setSetting(fields.value(1), decoded(fields.value(2)), now());
        } else if (command == u"attach"_s) {
            const QString path = decoded(fields.value(1));
            const QByteArray bytes = decoded(fields.value(2)).toUtf8();
            QDir().mkpath(QFileInfo(m_attachments + u'/' + path).path());
            QSaveFile file(m_attachments + u'/' + path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                return u"failed\tcannot write "_s + path;
            m_store->recordAttachment(path, bytes);
        } else if (command == u"ids"_s) {
            QStringList ids;
            for (const StoredNote &note : m_store->allNotes()) ids.append(note.id.toString(QUuid::WithoutBraces));
            return u"ok\t"_s + ids.join(u' ');
        } else if (command == u"pass"_s) {
            try {
                m_engine->runPass();
            } catch (const std::exception &error) {
                const Error *ours = dynamic_cast<const Error *>(&error);
                return u"failed\t"_s + encoded(ours ? ours->description() : QString::fromLocal8Bit(error.what()));
            }
            const SyncStatus status = m_engine->status();
            return u"ok\t%1\t%2\t%3"_s.arg(status.sent).arg(status.received).arg(status.pending);
        } else if (command == u"stall"_s) {
            (fields.value(1) == u"fetch"_s ? m_stallFetch : m_stallSend) = fields.value(2).toInt();
        } else if (command == u"snapshot"_s) {
            return u"ok\t"_s + QString::fromUtf8(QJsonDocument(snapshot()).toJson(QJsonDocument::Compact));
        } else {
            return u"failed\tno such command: "_s + command;
        }
        return u"ok"_s;
    }

private:
    // What the device holds, in a form two devices of one user compare equal.
    QJsonObject snapshot() const
    {
        QJsonObject notes, flags, settings, files;
        for (const StoredNote &note : m_store->allNotes())
            notes.insert(note.id.toString(QUuid::WithoutBraces),
                         QString(note.relPath + (note.isTrashed ? u" (trashed)\n"_s : u"\n"_s) + note.body));
        m_store->read([&](DatabaseConnection &db) {
            for (const NoteMeta &meta : LocalStoreRecord::fetchAll<NoteMeta>(db))
                flags.insert(meta.noteID.toString(QUuid::WithoutBraces), QString::number(meta.pinned));
            for (const StoredSetting &setting : LocalStoreRecord::fetchAll<StoredSetting>(db))
                settings.insert(setting.key, setting.value);
            for (const StoredAttachment &attachment : LocalStoreRecord::fetchAll<StoredAttachment>(db)) {
                QFile file(m_attachments + u'/' + attachment.relPath);
                files.insert(attachment.relPath,
                             file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : u"(missing)"_s);
            }
            return 0;
        });
        return {{u"notes"_s, notes}, {u"flags"_s, flags}, {u"settings"_s, settings}, {u"files"_s, files},
                {u"pending"_s, double(m_store->pendingUploadCount())}};
    }

    QString m_attachments;
    std::shared_ptr<test::FaultyCkService> m_service;
    std::shared_ptr<LocalStore> m_store;
    std::shared_ptr<CloudKitTransport> m_transport;
    std::unique_ptr<SyncEngine> m_engine;
    std::atomic<int> m_stallFetch{0};
    std::atomic<int> m_stallSend{0};
};

} // namespace

int main(int argc, char **argv)
{
    answers = ::fdopen(::dup(STDOUT_FILENO), "w");
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: wenk-sync-device URL KEY DATA-FOLDER NAME\n", stderr);
        return 2;
    }
    const QString folder = arguments[3];
    QDir().mkpath(folder);
    // One process per data folder; a lock left by a killed device is taken over.
    QLockFile ownership(folder + u"/Library.lock"_s);
    ownership.setStaleLockTime(0);
    if (!ownership.tryLock(0)) {
        answer(u"failed\tthe data folder is in use"_s);
        return 1;
    }
    try {
        Device device(QUrl(arguments[1]), arguments[2].toLatin1(), folder, arguments[4]);
        answer(u"ready"_s);
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList fields = QString::fromStdString(line).split(u'\t');
            if (fields.value(0) == u"quit"_s) break;
            QString reply;
            try {
                reply = device.run(fields);
            } catch (const std::exception &error) {
                const Error *ours = dynamic_cast<const Error *>(&error);
                reply = u"failed\t"_s + encoded(ours ? ours->description() : QString::fromLocal8Bit(error.what()));
            }
            answer(reply);
        }
    } catch (const std::exception &error) {
        answer(u"failed\t"_s + QString::fromLocal8Bit(error.what()));
        return 1;
    }
    return 0;
}
