#include "Shell/SingleInstance.h"

#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {
// One line each way: the argument in UTF-8, then the receipt.
constexpr char receipt[] = "ok\n";
constexpr qint64 longestArgument = 64 * 1024;
} // namespace

namespace {

// A folder that is this user's alone: a real folder (no link), owned by this
// user, that no one else may enter or write to.
bool isPrivateFolder(const QString &path)
{
    struct stat st {};
    if (path.isEmpty() || ::lstat(QFile::encodeName(path).constData(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

} // namespace

QString SingleInstance::userServerName()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.startsWith(u'/') && isPrivateFolder(runtime)) return runtime + u"/wenk-halvira.socket"_s;
    // The shared temporary folder is anyone's: the socket goes into a
    // folder of our own there, made (or found) private.
    // (Not the name the socket itself once had there, which may be left over.)
    const QString own = QDir::tempPath() + u"/wenk-halvira-"_s + QString::number(::geteuid()) + u"-run"_s;
    if (::mkdir(QFile::encodeName(own).constData(), 0700) != 0 && errno != EEXIST) return {};
    if (!isPrivateFolder(own)) return {};
    return own + u"/wenk-halvira.socket"_s;
}

bool SingleInstance::isSameUser(qintptr socketDescriptor)
{
    struct ucred peer {};
    socklen_t size = sizeof peer;
    if (::getsockopt(int(socketDescriptor), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer)
        return false;
    return peer.uid == ::geteuid();
}

SingleInstance::SingleInstance(QString serverName, QObject *parent)
    : QObject(parent)
    , m_serverName(std::move(serverName))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::handOver(const QString &argument, int timeoutMs) const
{
    if (m_serverName.isEmpty()) return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs)) return false;
    // The paths a user opens go to no one else's program.
    if (!m_peerCheck || !m_peerCheck(socket.socketDescriptor())) return false;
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
    if (m_serverName.isEmpty()) return false;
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
        // Only a launch of this user may hand over a path.
        if (!m_peerCheck || !m_peerCheck(socket->socketDescriptor())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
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
