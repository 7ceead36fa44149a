#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

// A small HTTP/1.1 layer for the sync server: a request reader that takes
// bytes as they come and keeps every size bounded, and the writing of an
// answer. Bodies travel with Content-Length only.
namespace wenk {

struct HttpRequest {
    QByteArray method;
    QByteArray target;
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;
    bool keepAlive = true;

    // The first header of that (lower-case) name; empty when none.
    QByteArray header(QByteArrayView name) const;
};

class HttpRequestReader {
public:
    struct Limits {
        int maxHeaderBytes = 16 * 1024; // request line and headers
        int maxHeaders = 64;
        qint64 maxBodyBytes = 300ll << 20;
    };
    enum class Status { needMore, ready, failed };

    HttpRequestReader() : HttpRequestReader(Limits()) {}
    explicit HttpRequestReader(Limits limits) : m_limits(limits) {}

    // Takes more bytes. `ready`: a whole request is there (take() it);
    // `failed`: the bytes are no request we take, and errorStatus() is
    // the answer (400, 413, 431, 501, 505). Refusals come as soon as the
    // headers say so, before any of the body is read.
    Status feed(QByteArrayView bytes);
    // The finished request; bytes after it stay for the next one.
    HttpRequest take();
    // Whether part of a request has come (a request is under way).
    bool started() const { return !m_buffer.isEmpty() || m_headersDone; }
    int errorStatus() const { return m_error; }

private:
    Status parse();
    Status fail(int status);

    Limits m_limits;
    QByteArray m_buffer;
    HttpRequest m_request;
    bool m_headersDone = false;
    qint64 m_bodyLength = 0;
    int m_error = 0;
};

// An answer: status line, the headers given, Content-Length, and the body.
QByteArray httpResponse(int status, QByteArrayView contentType, QByteArrayView body, bool keepAlive,
                        const QList<std::pair<QByteArray, QByteArray>> &headers = {});
QByteArray httpReason(int status);

} // namespace wenk
