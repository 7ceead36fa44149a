#pragma once

#include "Cloud/CkService.h"

#if __has_include("SyncServerPath.h")
#include "SyncServerPath.h"
#endif

#include <QList>
#include <QString>

#include <memory>

class QProcess;

// The backends the conformance suite runs on. A backend makes one service
// per user and can restart (the stores kept, the process state not).
namespace wenk::test {

enum class CkBackendKind { InProcessMemory, InProcessSqlite, ServerSqlite, ServerPostgres };

class CkBackend {
public:
    virtual ~CkBackend() = default;
    // `email`: one others may invite the user by (none when empty).
    virtual void addUser(const QString &name, const QString &email = {}) = 0;
    virtual std::shared_ptr<CkService> service(const QString &user) = 0;
    virtual void restart() = 0;
};

QList<CkBackendKind> ckBackendKinds();
QString ckBackendName(CkBackendKind kind);
// Nothing when the backend cannot run here (ckBackendMissing says why).
std::unique_ptr<CkBackend> makeCkBackend(CkBackendKind kind, const QString &folder);
QString ckBackendMissing(CkBackendKind kind);

#ifdef WENK_SYNC_SERVER_PATH
// A wenk-sync-server started with the arguments; `port` is where it listens.
std::unique_ptr<QProcess> startSyncServer(const QStringList &arguments, quint16 *port);
// The device key of a new user of the data folder.
QByteArray syncServerAddUser(const QString &data, const QString &name, const QStringList &options = {});
#endif

} // namespace wenk::test
