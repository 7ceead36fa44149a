#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <memory>

namespace wenk::test {

// A web server on the loopback interface, answering each path as told on
// the thread that made it; unknown paths get a 404.
class LoopbackServer {
public:
    struct Answer {
        QByteArray head; // status line and headers, without the blank line
        QByteArray body;
        bool silent = false;   // never answers
        bool streamed = false; // the body goes out in pieces as the client takes them
    };

    explicit LoopbackServer(const QHostAddress &address = QHostAddress(QHostAddress::LocalHost))
    {
        server.listen(address);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { serve(socket); });
            }
        });
    }

    QUrl url(const QString &path) const
    {
        QUrl url(QStringLiteral("http://host") + path);
        url.setHost(server.serverAddress().toString());
        url.setPort(server.serverPort());
        return url;
    }

    void answer(const QByteArray &path, const QByteArray &contentType, const QByteArray &body)
    {
        answers.insert(path, {"HTTP/1.1 200 OK\r\nContent-Type: " + contentType + "\r\nContent-Length: "
                                  + QByteArray::number(body.size()),
                              body});
    }
    void ok(const QByteArray &path, const QByteArray &body) { answer(path, "image/png", body); }
    void page(const QByteArray &path, const QByteArray &html) { answer(path, "text/html; charset=utf-8", html); }

    QTcpServer server;
    QHash<QByteArray, Answer> answers;
    int requests = 0;
    QHash<QByteArray, int> requestsByPath;
    QHash<QByteArray, qint64> bytesSent; // of streamed answers

private:
    void serve(QTcpSocket *socket)
    {
        QByteArray &request = m_pending[socket];
        request += socket->readAll();
        if (!request.contains("\r\n\r\n")) return;
        const QByteArray path = request.split(' ').value(1);
        m_pending.remove(socket);
        ++requests;
        ++requestsByPath[path];
        const Answer answer = answers.value(path, {"HTTP/1.1 404 Not Found\r\nContent-Length: 0", {}});
        if (answer.silent) return;
        socket->write(answer.head + "\r\nConnection: close\r\n\r\n");
        if (!answer.streamed) {
            socket->write(answer.body);
            socket->disconnectFromHost();
            return;
        }
        // One piece at a time, the next when the last has left: a client
        // that stops reading stops the stream.
        auto offset = std::make_shared<qint64>(0);
        auto next = [this, socket, offset, path, body = answer.body] {
            if (socket->bytesToWrite() > 0) return;
            if (*offset >= body.size() || socket->state() != QAbstractSocket::ConnectedState) {
                socket->disconnectFromHost();
                return;
            }
            const QByteArray piece = body.mid(*offset, 64 * 1024);
            *offset += piece.size();
            bytesSent[path] += piece.size();
            socket->write(piece);
        };
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket, next);
        next();
    }

    QHash<QTcpSocket *, QByteArray> m_pending;
};

} // namespace wenk::test
