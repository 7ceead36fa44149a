#pragma once

// What the device programs for process tests share: the command reader
// (one command a line on standard input, fields separated by tabs, texts
// percent-encoded; one answer line each on the first standard output), the
// edits and the snapshot over a synced library's database, and the stall of
// a fetch or send that a test kills a device in.

#include "Database/LocalStore.h"
#include "Database/LocalStoreRecords.h"
#include "Platform/Error.h"

#include "FaultyCkService.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace wenk::test::device {

using namespace Qt::StringLiterals;

inline QString decoded(const QString &field)
{
    return QUrl::fromPercentEncoding(field.toUtf8());
}

inline QString encoded(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// The reason of a failure, as an answer's field.
inline QString reason(const std::exception &error)
{
    const Error *ours = dynamic_cast<const Error *>(&error);
    return encoded(ours ? ours->description() : QString::fromLocal8Bit(error.what()));
}

// Answers go to the first standard output, whole lines from any thread;
// everything else printed (the sync log) goes to standard error instead.
class Answers {
public:
    static void open()
    {
        stream() = ::fdopen(::dup(STDOUT_FILENO), "w");
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    static void line(const QString &text)
    {
        static std::mutex lock;
        std::lock_guard guard(lock);
        std::fputs(text.toUtf8().constData(), stream());
        std::fputc('\n', stream());
        std::fflush(stream());
    }

private:
    static FILE *&stream()
    {
        static FILE *file = stdout;
        return file;
    }
};

// Makes the N-th fetch or send from when it is set never end: the device
// says "stalled" and waits to be killed.
class Staller {
public:
    void attach(FaultyCkService &service)
    {
        std::lock_guard guard(service.hookLock);
        service.before = [this](FaultyCkService::Op op, RecordScope, qsizetype) {
            const bool fetch = op == FaultyCkService::Op::changes;
            const bool send = op == FaultyCkService::Op::modify;
            if ((fetch && m_fetch > 0 && --m_fetch == 0) || (send && m_send > 0 && --m_send == 0)) {
                Answers::line(u"stalled"_s);
                for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
            }
        };
    }
    // "stall fetch|send N"
    void arm(const QStringList &fields) { (fields.value(1) == u"fetch"_s ? m_fetch : m_send) = fields.value(2).toInt(); }

private:
    std::atomic<int> m_fetch{0};
    std::atomic<int> m_send{0};
};

// The edits a test makes through the synced library's database, and what a
// device holds, in a form two devices of one user compare equal:
//   create ID PATH TEXT | append ID WORD | replace ID WORD (answers the
//   line it replaced) | remove ID (answers the body) | trash ID | move ID
//   PATH | pin ID 0/1 | set KEY VALUE | attach PATH BYTES | ids | snapshot
// An edit of a note the sync took away meanwhile answers "gone": its word
// was never written.
class StoreCommands {
public:
    StoreCommands(std::function<std::shared_ptr<LocalStore>()> store, QString attachments)
        : m_store(std::move(store)), m_attachments(std::move(attachments))
    {
    }

    // The answer, or nothing when the command is not one of these.
    std::optional<QString> run(const QStringList &fields)
    {
        const QString &command = fields.value(0);
        const auto id = [&] { return QUuid::fromString(fields.value(1)); };
        static const QStringList known = {u"create"_s, u"append"_s, u"replace"_s, u"remove"_s, u"trash"_s,
                                          u"move"_s,   u"pin"_s,    u"set"_s,     u"attach"_s, u"ids"_s,
                                          u"snapshot"_s};
        if (!known.contains(command)) return std::nullopt;
        const std::shared_ptr<LocalStore> store = m_store();
        if (!store) return u"failed\tno database"_s;
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QString gone = u"gone"_s;
        if (command == u"create"_s) {
            store->createNote(decoded(fields.value(3)), decoded(fields.value(2)), id(), now);
        } else if (command == u"append"_s || command == u"replace"_s) {
            // Read and written in one transaction: a change the sync applies
            // meanwhile is never overwritten unseen (an editor merges those).
            const auto replaced = store->write([&](DatabaseConnection &db) -> std::optional<QString> {
                const auto note = LocalStore::note(db, id());
                if (!note) return std::nullopt;
                QStringList lines = note->body.split(u'\n');
                if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
                QString old;
                if (command == u"replace"_s && lines.size() > 1) old = std::exchange(lines.last(), decoded(fields.value(2)));
                else lines.append(decoded(fields.value(2)));
                LocalStore::saveBody(db, note->id, lines.join(u'\n') + u'\n', now, 0, now);
                return old;
            });
            return replaced ? u"ok\t"_s + encoded(*replaced) : gone;
        } else if (command == u"remove"_s) {
            const auto body = store->write([&](DatabaseConnection &db) -> std::optional<QString> {
                const auto note = LocalStore::note(db, id());
                if (!note) return std::nullopt;
                LocalStore::removeNote(db, note->id, true, now);
                return note->body;
            });
            return body ? u"ok\t"_s + encoded(*body) : gone;
        } else if (command == u"trash"_s) {
            if (const auto note = store->note(id())) store->setTrashed(note->id, !note->isTrashed, now);
        } else if (command == u"move"_s) {
            if (store->note(id())) store->setRelPath(id(), decoded(fields.value(2)), now);
        } else if (command == u"pin"_s) {
            if (store->note(id())) store->setPinned(id(), fields.value(2) == u"1"_s, now);
        } else if (command == u"set"_s) {
            store->setSetting(fields.value(1), decoded(fields.value(2)), now);
        } else if (command == u"attach"_s) {
            const QString path = decoded(fields.value(1));
            const QByteArray bytes = decoded(fields.value(2)).toUtf8();
            QDir().mkpath(QFileInfo(m_attachments + u'/' + path).path());
            QSaveFile file(m_attachments + u'/' + path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
                return u"failed\tcannot write "_s + path;
            store->recordAttachment(path, bytes);
        } else if (command == u"ids"_s) {
            QStringList ids;
            for (const StoredNote &note : store->allNotes()) ids.append(note.id.toString(QUuid::WithoutBraces));
            return u"ok\t"_s + ids.join(u' ');
        } else if (command == u"snapshot"_s) {
            return u"ok\t"_s + QString::fromUtf8(QJsonDocument(snapshot(*store)).toJson(QJsonDocument::Compact));
        }
        return u"ok"_s;
    }

private:
    QJsonObject snapshot(LocalStore &store) const
    {
        QJsonObject notes, flags, settings, files;
        for (const StoredNote &note : store.allNotes())
            notes.insert(note.id.toString(QUuid::WithoutBraces),
                         QString(note.relPath + (note.isTrashed ? u" (trashed)\n"_s : u"\n"_s) + note.body));
        store.read([&](DatabaseConnection &db) {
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
                {u"pending"_s, double(store.pendingUploadCount())}};
    }

    std::function<std::shared_ptr<LocalStore>()> m_store;
    QString m_attachments;
};

// Reads commands on a thread of its own and hands them, one at a time and
// in order, to `handle` on the main thread, which answers each (at once or
// later) through the function it is given. Runs the event loop until
// "quit" or the end of the input.
using Reply = std::function<void(const QString &answer)>;
inline int serveCommands(QCoreApplication &app, std::function<void(const QStringList &fields, Reply reply)> handle)
{
    struct Queue {
        std::deque<QStringList> lines;
        bool busy = false;
        std::function<void()> next;
    };
    auto queue = std::make_shared<Queue>();
    queue->next = [queue, handle, &app] {
        if (queue->busy || queue->lines.empty()) return;
        const QStringList fields = queue->lines.front();
        queue->lines.pop_front();
        if (fields.value(0) == u"quit"_s) return app.quit();
        queue->busy = true;
        auto answered = std::make_shared<bool>(false);
        const Reply reply = [queue, answered](const QString &answer) {
            if (std::exchange(*answered, true)) return;
            Answers::line(answer);
            queue->busy = false;
            QMetaObject::invokeMethod(qApp, [queue] { queue->next(); }, Qt::QueuedConnection);
        };
        try {
            handle(fields, reply);
        } catch (const std::exception &error) {
            reply(u"failed\t"_s + reason(error));
        }
    };
    std::thread([queue, &app] {
        std::string line;
        while (std::getline(std::cin, line)) {
            const QStringList fields = QString::fromStdString(line).split(u'\t');
            QMetaObject::invokeMethod(&app, [queue, fields] {
                queue->lines.push_back(fields);
                queue->next();
            }, Qt::QueuedConnection);
        }
        QMetaObject::invokeMethod(&app, [queue] {
            queue->lines.push_back({u"quit"_s});
            queue->next();
        }, Qt::QueuedConnection);
    }).detach();
    return app.exec();
}

// A device program's commands past the shared ones.
class CommandHandler {
public:
    virtual ~CommandHandler() = default;
    virtual void run(const QStringList &fields, const Reply &reply) = 0;
};

// A device program's main: the answers channel, the data folder (argument
// `folderArgument`) owned, the device made, "ready", then its commands;
// the device is let go before the application.
inline int runDevice(int argc, char **argv, int argumentCount, int folderArgument, const char *usage,
                     const std::function<std::unique_ptr<CommandHandler>(const QStringList &arguments)> &make)
{
    Answers::open();
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (arguments.size() != argumentCount) {
        std::fputs(usage, stderr);
        return 2;
    }
    const QString folder = arguments[folderArgument];
    QDir().mkpath(folder);
    // One process per data folder; a lock left by a killed device is taken over.
    QLockFile ownership(folder + u"/Library.lock"_s);
    ownership.setStaleLockTime(0);
    if (!ownership.tryLock(0)) {
        Answers::line(u"failed\tthe data folder is in use"_s);
        return 1;
    }
    try {
        const std::unique_ptr<CommandHandler> device = make(arguments);
        Answers::line(u"ready"_s);
        return serveCommands(app, [&](const QStringList &fields, const Reply &reply) { device->run(fields, reply); });
    } catch (const std::exception &error) {
        Answers::line(u"failed\t"_s + reason(error));
        return 1;
    }
}

} // namespace wenk::test::device
