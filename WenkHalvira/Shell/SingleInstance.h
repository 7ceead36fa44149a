#pragma once

#include <QObject>
#include <QString>

#include <functional>

class QLocalServer;

namespace wenk {

// One running program per user. The first launch listens on a local socket
// in a folder only this user can enter; a later launch hands its argument
// over and exits.
//
//   SingleInstance instance;
//   if (instance.handOver(argument)) return 0;   // the running one took it
//   instance.listen();                           // this is the running one
//
// Both ends talk only to a process of this user: the peer's user id, as the
// kernel gives it for the connection, is checked on each side.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    // The socket for the current user: "wenk-halvira.socket" in
    // $XDG_RUNTIME_DIR when that is this user's own folder (0700), else in a
    // folder of our own, "wenk-halvira-<uid>-run" in the temporary folder, made
    // 0700 and checked to be this user's; empty when neither can be had.
    static QString userServerName();

    // Whether the process at the other end of a connected local socket
    // runs as this user.
    using PeerCheck = std::function<bool(qintptr socketDescriptor)>;
    static bool isSameUser(qintptr socketDescriptor);

    explicit SingleInstance(QString serverName = userServerName(), QObject *parent = nullptr);
    ~SingleInstance() override;

    // Tests put another check in place of isSameUser.
    void setPeerCheck(PeerCheck check) { m_peerCheck = std::move(check); }

    // Sends `argument` (already absolute, or empty for none) to the running
    // instance and waits until it has it. False when no instance of this
    // user runs: nothing is sent to a listener that is not.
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
    PeerCheck m_peerCheck = &SingleInstance::isSameUser;
    QLocalServer *m_server = nullptr;
};

} // namespace wenk
