// One device of the synced library as a process of its own, for tests that
// kill and restart devices: its library in a data folder it owns (one
// process per folder, "Library.lock"), the transport over a sync server and
// the sync engine, driven by commands on standard input (DeviceCommands.h).
//   wenk-sync-device URL KEY DATA-FOLDER NAME
// Commands: the library's edits and "snapshot" (StoreCommands), and
//   pass | stall fetch|send N (the N-th such request from now never ends:
//   the device prints "stalled" and waits to be killed) | quit
#include "Cloud/CloudKitTransport.h"
#include "Cloud/HttpCkService.h"
#include "Sync/SyncEngine.h"

#include "DeviceCommands.h"

using namespace wenk;
using namespace wenk::test::device;
using namespace Qt::StringLiterals;

namespace {

class Device : public CommandHandler {
public:
    Device(const QUrl &server, const QByteArray &key, const QString &folder, const QString &name)
        : m_store(LocalStore::open(folder + u"/Synced.sqlite"_s)),
          m_commands([this] { return m_store; }, folder + u"/files"_s)
    {
        const QString attachments = folder + u"/files"_s;
        QDir().mkpath(attachments);
        m_service = std::make_shared<test::FaultyCkService>(std::make_shared<HttpCkService>(server, key));
        m_staller.attach(*m_service);
        CloudKitTransport::Options options;
        options.automaticallySync = false;
        // Small pages and batches: a fetch and a send take several requests.
        options.pageSize = 5;
        m_transport = std::make_shared<CloudKitTransport>(m_store, m_service, CkContainer::defaultIdentifier, options);
        m_engine = std::make_unique<SyncEngine>(m_store, m_transport, name, 5, attachments);
    }
    ~Device() override
    {
        m_engine.reset();
        m_transport->stop();
    }

    void run(const QStringList &fields, const Reply &reply) override { reply(answer(fields)); }

private:
    QString answer(const QStringList &fields)
    {
        if (auto answer = m_commands.run(fields)) return *answer;
        const QString &command = fields.value(0);
        if (command == u"pass"_s) {
            try {
                m_engine->runPass();
            } catch (const std::exception &error) {
                return u"failed\t"_s + reason(error);
            }
            const SyncStatus status = m_engine->status();
            return u"ok\t%1\t%2\t%3"_s.arg(status.sent).arg(status.received).arg(status.pending);
        }
        if (command == u"stall"_s) {
            m_staller.arm(fields);
            return u"ok"_s;
        }
        return u"failed\tno such command: "_s + command;
    }

    std::shared_ptr<LocalStore> m_store;
    StoreCommands m_commands;
    Staller m_staller;
    std::shared_ptr<test::FaultyCkService> m_service;
    std::shared_ptr<CloudKitTransport> m_transport;
    std::unique_ptr<SyncEngine> m_engine;
};

} // namespace

int main(int argc, char **argv)
{
    return runDevice(argc, argv, 5, 3, "usage: wenk-sync-device URL KEY DATA-FOLDER NAME\n",
                     [](const QStringList &arguments) -> std::unique_ptr<CommandHandler> {
                         return std::make_unique<Device>(QUrl(arguments[1]), arguments[2].toLatin1(), arguments[3],
                                                         arguments[4]);
                     });
}
