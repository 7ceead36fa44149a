// Sharing a folder end to end, each user's device a process of its own
// (ControllerDevice.h) over one wenk-sync-server on 127.0.0.1. The folder
// menu's items and the opening of an address run as the application runs
// them, their alerts answered by the test.
#include "ControllerDevice.h"

#include "Lock/LockedBox.h"

#include <QDirIterator>
#include <QTemporaryDir>

#include <cstdio>

#include <gtest/gtest.h>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A file's bytes; "<none>" while there is none (the mirror writes it anew).
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<none>");
}

// Every file under a folder by its path, hidden ones left out.
QHash<QString, QByteArray> filesUnder(const QString &folder)
{
    QHash<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = QDir(folder).relativeFilePath(it.next());
        if (path.startsWith(u'.') || path.contains(u"/."_s)) continue;
        files.insert(path, bytesOf(it.filePath()));
    }
    return files;
}

QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

class Sharing {
public:
    explicit Sharing(const QString &folder) : server(folder + u"/server"_s, {}), m_folder(folder) {}

    std::unique_ptr<ControllerDevice> device(const QString &user, const QStringList &options = {})
    {
        const QByteArray key = syncServerAddUser(server.data(), user, options);
        auto device = std::make_unique<ControllerDevice>(m_folder + u'/' + user, user, user);
        m_devices.push_back(device.get());
        device->turnOn(server.url(), key, true);
        return device;
    }

    // Passes on each device in turn (a retry's wait skipped) until `done`.
    bool settleUntil(const std::function<bool()> &done, int ms = 40000)
    {
        return waitUntil(
            [&] {
                for (ControllerDevice *device : m_devices) {
                    device->ask(u"advance\t25000"_s);
                    device->ask(u"settle"_s);
                }
                return done();
            },
            ms);
    }

    // The edits are made while the server is away, so that each device holds
    // its own when they meet.
    void editApart(const std::function<void()> &edits, const std::vector<ControllerDevice *> &editors)
    {
        server.kill();
        edits();
        for (ControllerDevice *editor : editors)
            EXPECT_TRUE(editor->waitForStatus([](const QStringList &status) { return status.value(1) != u"0"_s; }))
                << editor->name().toStdString() << " never saw its edit";
        server.start();
    }

    ServerProcess server;
    const std::vector<ControllerDevice *> &devices() const { return m_devices; }

private:
    QString m_folder;
    std::vector<ControllerDevice *> m_devices;
};

// "ok" and the alerts shown, a title and a message each.
struct Answer {
    QString status;
    QStringList alerts;
};
Answer asked(ControllerDevice &device, const QString &command)
{
    QStringList fields = device.ask(command);
    Answer answer{fields.value(0), {}};
    for (const QString &field : fields.mid(1)) answer.alerts.append(decodedField(field));
    return answer;
}

int conflictCopies(ControllerDevice &device)
{
    const QStringList titles = device.titles();
    return int(std::count_if(titles.begin(), titles.end(), [](const QString &path) {
        return path.contains(u"Trip/Day 3"_s) && path.contains(u"conflict"_s);
    }));
}

// The note whose text holds `text`: its path, or nothing.
std::optional<QString> noteHolding(ControllerDevice &device, const QString &text)
{
    const QJsonObject notes = device.snapshot().value(u"notes"_s).toObject();
    for (auto it = notes.begin(); it != notes.end(); ++it)
        if (it.value().toString().section(u'\n', 1).contains(text)) return it.value().toString().section(u'\n', 0, 0);
    return std::nullopt;
}

// The owner shares "Trip" (three notes, an image and a locked note) from
// the folder menu past the locked-note warning, and invites the writer by
// e-mail to edit and the reader by name to view; both open their address
// and hold the owner's files byte for byte. Edits travel, merge or give one
// conflict copy everywhere; the reader's stays a copy of their own. A
// stranger's address opens nothing; a removed member loses the folder; the
// reader leaves and the others keep it; the owner stops, and the writer's
// unsent edit stays their own note. No log holds an address.
TEST(SharingProcesses, OwnerWriterAndReaderShareTripThroughTheirOwnDevices)
{
    QTemporaryDir folder;
    Sharing world(folder.path());
    std::unique_ptr<ControllerDevice> owner = world.device(u"owner"_s);
    std::unique_ptr<ControllerDevice> writer = world.device(u"writer"_s, {u"--email"_s, u"writer@example.org"_s});
    std::unique_ptr<ControllerDevice> reader = world.device(u"reader"_s);
    std::unique_ptr<ControllerDevice> stranger = world.device(u"stranger"_s);
    if (::testing::Test::HasFatalFailure()) return;

    const QString trip = owner->folder() + u"/Trip/"_s;
    for (const QString &day : {u"Day 1"_s, u"Day 2"_s, u"Day 3"_s})
        writeFile(trip + day + u".md"_s, "# " + day.toUtf8() + "\n\nline one\nline two\nline three\n");
    QByteArray image("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 3000; ++i) image.append(char(i * 13 % 256));
    writeFile(trip + u"assets/Day 1/map.png"_s, image);
    writeFile(trip + u"Safe.md"_s, LockedBox::seal(LockedBox::newKey(), u"the code is 1234"_s, u"Safe"_s).toUtf8());
    writeFile(owner->folder() + u"/Packing.md"_s, "# Packing\n\nnot shared\n");
    // The images are found when sync turns on, as at the application's start.
    ASSERT_EQ(owner->ask(u"off"_s).value(0), u"ok"_s);
    ASSERT_EQ(owner->ask(u"on"_s).value(0), u"ok"_s);
    ASSERT_TRUE(world.settleUntil([&] {
        const QJsonObject snapshot = owner->snapshot();
        return snapshot.value(u"notes"_s).toObject().size() == 5 && snapshot.value(u"files"_s).toObject().size() == 1
               && snapshot.value(u"pending"_s).toInt() == 0;
    })) << owner->titles().join(u", "_s).toStdString();

    // "Share Folder…" warns of the locked note; cancelled, nothing is shared.
    const QStringList warning = {u"1 locked note in this folder"_s,
                                 u"People you share the folder with will see it but can’t open it: its key stays on "
                                 u"this computer."_s};
    for (const auto &[button, shares] : {std::pair{u"Cancel"_s, 0}, std::pair{u"Share Anyway"_s, 1}}) {
        const Answer shared = asked(*owner, u"menu\tshare\tTrip\t"_s + encodedField(button));
        EXPECT_EQ(shared.status, u"ok"_s);
        EXPECT_EQ(shared.alerts, warning) << button.toStdString();
        EXPECT_EQ(owner->shares().size(), shares) << button.toStdString();
    }
    const auto invite = [&](const QString &user, const QString &permission) {
        const QStringList answer = owner->ask(u"invite\tTrip\t"_s + encodedField(user) + u'\t' + permission);
        EXPECT_EQ(answer.value(0), u"ok"_s) << decodedField(answer.value(1)).toStdString();
        return decodedField(answer.value(1));
    };
    const QString writersAddress = invite(u"Writer@Example.org"_s, u"rw"_s);
    const QString readersAddress = invite(u"reader"_s, u"ro"_s);
    ASSERT_TRUE(writersAddress.startsWith(u"wenk-share:"_s) && readersAddress.startsWith(u"wenk-share:"_s));
    EXPECT_EQ(owner->ask(u"invite\tTrip\tnobody%40example.org\trw"_s).value(0), u"failed"_s) << "no such user";
    for (const auto &[member, address] : {std::pair{writer.get(), writersAddress}, std::pair{reader.get(), readersAddress}}) {
        const Answer opened = asked(*member, u"open\t"_s + encodedField(address));
        EXPECT_EQ(opened.status, u"ok"_s);
        EXPECT_EQ(opened.alerts, QStringList()) << member->name().toStdString();
    }
    const QHash<QString, QByteArray> owners = filesUnder(trip);
    ASSERT_EQ(sorted(owners.keys()),
              (QStringList{u"Day 1.md"_s, u"Day 2.md"_s, u"Day 3.md"_s, u"Safe.md"_s, u"assets/Day 1/map.png"_s}));
    EXPECT_TRUE(world.settleUntil([&] {
        return filesUnder(writer->folder() + u"/Shared/Trip"_s) == owners
               && filesUnder(reader->folder() + u"/Shared/Trip"_s) == owners;
    })) << sorted(filesUnder(reader->folder()).keys()).join(u", "_s).toStdString();
    for (ControllerDevice *member : {writer.get(), reader.get()}) {
        EXPECT_FALSE(QFileInfo::exists(member->folder() + u"/Packing.md"_s)) << member->name().toStdString();
        const auto shares = member->shares();
        ASSERT_EQ(shares.size(), 1) << member->name().toStdString();
        EXPECT_EQ(shares[0].mount, u"Shared/Trip"_s);
        EXPECT_EQ(shares[0].permission, member == writer.get() ? u"readWrite"_s : u"readOnly"_s);
    }

    // The writer's edit reaches the owner and the reader.
    const QString writersTrip = writer->folder() + u"/Shared/Trip/"_s;
    const QString readersTrip = reader->folder() + u"/Shared/Trip/"_s;
    const QByteArray edited = "# Day 1\n\nline one, by the writer\nline two\nline three\n";
    writeFile(writersTrip + u"Day 1.md"_s, edited);
    EXPECT_TRUE(world.settleUntil([&] {
        return bytesOf(trip + u"Day 1.md"_s) == edited && bytesOf(readersTrip + u"Day 1.md"_s) == edited;
    })) << bytesOf(trip + u"Day 1.md"_s).toStdString();

    // Edits on lines apart merge; on one line they give one conflict copy,
    // the same on every device.
    world.editApart(
        [&] {
            writeFile(trip + u"Day 3.md"_s, "# Day 3, by the owner\n\nline one\nline two\nline three\n");
            writeFile(writersTrip + u"Day 3.md"_s, "# Day 3\n\nline one\nline two\nline three, the writer's\n");
        },
        {owner.get(), writer.get()});
    const QByteArray merged = "# Day 3, by the owner\n\nline one\nline two\nline three, the writer's\n";
    EXPECT_TRUE(world.settleUntil([&] {
        return bytesOf(trip + u"Day 3.md"_s) == merged && bytesOf(writersTrip + u"Day 3.md"_s) == merged
               && bytesOf(readersTrip + u"Day 3.md"_s) == merged;
    })) << bytesOf(trip + u"Day 3.md"_s).toStdString() << bytesOf(writersTrip + u"Day 3.md"_s).toStdString();
    world.editApart(
        [&] {
            writeFile(trip + u"Day 3.md"_s, "# Day 3, by the owner\n\nline one, the owner's\nline two\nline three, the writer's\n");
            writeFile(writersTrip + u"Day 3.md"_s,
                      "# Day 3, by the owner\n\nline one, the writer's\nline two\nline three, the writer's\n");
        },
        {owner.get(), writer.get()});
    EXPECT_TRUE(world.settleUntil([&] {
        return conflictCopies(*owner) == 1 && conflictCopies(*writer) == 1 && conflictCopies(*reader) == 1
               && filesUnder(writersTrip) == filesUnder(trip) && filesUnder(readersTrip) == filesUnder(trip);
    }));
    for (ControllerDevice *device : {owner.get(), writer.get(), reader.get()})
        EXPECT_EQ(conflictCopies(*device), 1) << device->name().toStdString() << ": "
                                              << device->titles().join(u", "_s).toStdString();

    // The reader's edit becomes a copy of their own at the top of their
    // library; the shared file goes back to the owner's text.
    const QByteArray day2 = bytesOf(trip + u"Day 2.md"_s);
    writeFile(readersTrip + u"Day 2.md"_s, "# Day 2\n\nthe reader's line\n");
    EXPECT_TRUE(world.settleUntil([&] {
        const auto copy = noteHolding(*reader, u"the reader's line"_s);
        return bytesOf(readersTrip + u"Day 2.md"_s) == day2 && copy && !copy->contains(u'/')
               && copy->contains(u"(not saved to shared folder, "_s);
    })) << reader->titles().join(u", "_s).toStdString();
    EXPECT_EQ(bytesOf(trip + u"Day 2.md"_s), day2);
    EXPECT_EQ(noteHolding(*owner, u"the reader's line"_s), std::nullopt);

    // An uninvited user's open is refused, the address shown nowhere.
    const Answer refused = asked(*stranger, u"open\t"_s + encodedField(writersAddress));
    ASSERT_EQ(refused.alerts.size(), 2);
    EXPECT_EQ(refused.alerts[0], u"Couldn’t open the shared folder"_s);
    const QString notice = stranger->status().value(2);
    EXPECT_TRUE(notice.startsWith(u"Couldn’t open the shared folder: "_s)) << notice.toStdString();
    for (const QString &shown : {notice, refused.alerts[1]})
        EXPECT_FALSE(shown.contains(u"wenk-share:"_s) || shown.contains(writersAddress.section(u':', 1)))
            << shown.toStdString();
    EXPECT_TRUE(stranger->shares().isEmpty());

    // Only the owner changes who takes part. A member made a viewer edits
    // in vain; one removed loses the folder, and their address opens nothing.
    const QStringList notOwner = reader->ask(u"removeuser\tShared%2FTrip\twriter"_s);
    EXPECT_EQ(notOwner.value(0), u"failed"_s);
    EXPECT_TRUE(decodedField(notOwner.value(1)).endsWith(u"(sync server error 10)"_s))
        << decodedField(notOwner.value(1)).toStdString();
    const QString strangersAddress = invite(u"stranger"_s, u"rw"_s);
    EXPECT_EQ(asked(*stranger, u"open\t"_s + encodedField(strangersAddress)).alerts, QStringList());
    EXPECT_EQ(owner->ask(u"permission\tTrip\tstranger\tro"_s).value(0), u"ok"_s);
    const QString strangersTrip = stranger->folder() + u"/Shared/Trip/"_s;
    ASSERT_TRUE(world.settleUntil([&] {
        const auto shares = stranger->shares();
        return filesUnder(strangersTrip) == filesUnder(trip) && shares.size() == 1
               && shares[0].permission == u"readOnly"_s;
    }));
    writeFile(strangersTrip + u"Day 2.md"_s, "# Day 2\n\nthe stranger's line\n");
    EXPECT_TRUE(world.settleUntil([&] {
        const auto copy = noteHolding(*stranger, u"the stranger's line"_s);
        return bytesOf(strangersTrip + u"Day 2.md"_s) == day2 && copy && !copy->contains(u'/');
    }));
    EXPECT_EQ(owner->ask(u"removeuser\tTrip\tstranger"_s).value(0), u"ok"_s);
    EXPECT_TRUE(world.settleUntil([&] { return stranger->shares().isEmpty() && filesUnder(strangersTrip).isEmpty(); }));
    EXPECT_EQ(asked(*stranger, u"open\t"_s + encodedField(strangersAddress)).alerts.value(0),
              u"Couldn’t open the shared folder"_s);

    // The reader leaves: the folder goes there, the others keep it.
    const Answer left = asked(*reader, u"menu\tstop\tShared%2FTrip\tLeave"_s);
    EXPECT_EQ(left.status, u"ok"_s);
    EXPECT_EQ(left.alerts.value(0), u"Leave “Trip”?"_s);
    EXPECT_TRUE(world.settleUntil([&] { return reader->shares().isEmpty() && filesUnder(readersTrip).isEmpty(); }))
        << sorted(filesUnder(readersTrip).keys()).join(u", "_s).toStdString();
    EXPECT_TRUE(noteHolding(*reader, u"the reader's line"_s)) << "the reader's own copy stays";
    EXPECT_EQ(filesUnder(writersTrip), filesUnder(trip));
    EXPECT_EQ(owner->shares().value(0).participants, QStringList{u"writer"_s});

    // The owner stops sharing while the writer's device is held inside the
    // send of an edit: once back, the writer's notes of the folder detach,
    // and the edit it never sent stays its own note.
    ASSERT_EQ(writer->ask(u"stall\tsend\t1"_s).value(0), u"ok"_s);
    writeFile(writersTrip + u"Day 2.md"_s, "# Day 2\n\nthe writer's line, not sent\n");
    ASSERT_TRUE(waitUntil([&] { return writer->ask(u"wait"_s, 2000).value(0) == u"stalled"_s; }, 20000));
    const Answer stopped = asked(*owner, u"menu\tstop\tTrip\tStop%20Sharing"_s);
    EXPECT_EQ(stopped.status, u"ok"_s);
    EXPECT_EQ(stopped.alerts.value(0), u"Stop sharing “Trip”?"_s);
    // The list of shared folders follows the database by an observation,
    // which lands a moment after the stop's write.
    EXPECT_TRUE(waitUntil([&] { return owner->shares().isEmpty(); }, 5000));
    writer->restart();
    EXPECT_TRUE(world.settleUntil([&] {
        return writer->shares().isEmpty() && !QFileInfo::exists(writersTrip + u"Day 1.md"_s);
    })) << sorted(filesUnder(writer->folder()).keys()).join(u", "_s).toStdString();
    EXPECT_TRUE(noteHolding(*writer, u"the writer's line, not sent"_s));
    EXPECT_EQ(bytesOf(trip + u"Day 1.md"_s), edited) << "the owner keeps the folder's notes";
    EXPECT_EQ(bytesOf(trip + u"Day 2.md"_s), day2);

    // The addresses went to the test alone.
    for (ControllerDevice *device : world.devices()) {
        const QByteArray log = bytesOf(device->dataFolder() + u"/sync.log"_s);
        EXPECT_FALSE(log.isEmpty()) << device->name().toStdString();
        EXPECT_FALSE(log.contains("wenk-share:")) << device->name().toStdString() << " logged an address";
        for (const QString &address : {writersAddress, readersAddress, strangersAddress})
            EXPECT_FALSE(log.contains(address.section(u':', 1).toUtf8())) << device->name().toStdString();
    }
    // A failed run's folders stay for a look at each device's "sync.log".
    if (::testing::Test::HasFailure()) {
        folder.setAutoRemove(false);
        std::printf("[ kept ] %s\n", qPrintable(folder.path()));
    }
}

} // namespace
