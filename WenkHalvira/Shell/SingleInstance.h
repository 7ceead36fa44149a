#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

namespace wenk {

// One running program per user. The first launch listens on a local socket
// named for the user; a later launch hands its argument over and exits.
//
//   SingleInstance instance;
//   if (instance.handOver(argument)) return 0;   // the running one took it
//   instance.listen();                           // this is the running one
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket name for the current user: "wenk-halvira-<uid>".
    static QString userServerName();

    explicit SingleInstance(QString serverName = userServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Sends `argument` (already absolute, or empty for none) to the running
    // instance and waits until it has it. False when no instance runs.
    bool handOver(const QString &argument, int timeoutMs = 3000) const;

    // Becomes the running instance. A socket left by a process that died is
    // replaced; false when the socket can't be made.
    bool listen();
    bool isListening() const;

Q_SIGNALS:
    // A later launch's argument (absolute); empty when it gave none and only
    // wants the window in front.
    void argumentReceived(const QString &argument);

private:
    void takeConnection();

    QString m_serverName;
    QLocalServer *m_server = nullptr;
};

} // namespace wenk
