#include "Shell/SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {
// One line each way: the argument in UTF-8, then the receipt.
constexpr char receipt[] = "ok\n";
constexpr qint64 longestArgument = 64 * 1024;
} // namespace

QString SingleInstance::userServerName()
{
    return u"wenk-halvira-"_s + QString::number(::getuid());
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QString &argument, int timeoutMs) const
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(argument.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs)) return false;
    // Exit only once the running instance has the argument.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(timeoutMs)) return false;
    }
    return socket.readLine() == receipt;
}

bool SingleInstance::listen()
{
    if (m_server) return m_server->isListening();
    m_server = new QLocalServer(this);
    // Only this user may connect.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::takeConnection);
    if (m_server->listen(m_serverName)) return true;
    // No one answered handOver, so the socket is a dead process's.
    QLocalServer::removeServer(m_serverName);
    return m_server->listen(m_serverName);
}

bool SingleInstance::isListening() const
{
    return m_server && m_server->isListening();
}

void SingleInstance::takeConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket = QPointer(socket)] {
            if (!socket) return;
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > longestArgument) socket->abort();
                return;
            }
            QByteArray line = socket->readLine();
            line.chop(1);
            socket->write(receipt);
            socket->flush();
            socket->disconnectFromServer();
            Q_EMIT argumentReceived(QString::fromUtf8(line));
        });
    }
}

} // namespace wenk
