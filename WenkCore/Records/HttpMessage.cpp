/*
 * Turns a stream of bytes into HTTP requests and builds the bytes of an answer. feed() adds to one
 * buffer and parses it: the header block once it is complete, then a wait until the buffer holds
 * the declared body. After `ready`, take() hands the request over and resets the reader, leaving
 * later bytes in the buffer. A refusal is final for the reader: the error status stays set and
 * further bytes are dropped.
 */
#include "Records/HttpMessage.h"

namespace wenk {

namespace {

bool isTokenChar(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
           || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
}

bool isToken(QByteArrayView text)
{
    if (text.isEmpty()) return false;
    for (char c : text)
        if (!isTokenChar(c)) return false;
    return true;
}

// Visible characters, spaces and tabs; no other control character.
bool isFieldValue(QByteArrayView text)
{
    for (char c : text) {
        // Unsigned, so bytes of 0x80 and up pass; as a signed char they would compare below 0x20.
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u == 0x7f) return false;
    }
    return true;
}

} // namespace

QByteArray HttpRequest::header(QByteArrayView name) const
{
    for (const auto &[key, value] : headers)
        if (key == name) return value;
    return {};
}

HttpRequestReader::Status HttpRequestReader::fail(int status)
{
    m_error = status;
    m_buffer.clear();
    return Status::failed;
}

HttpRequestReader::Status HttpRequestReader::feed(QByteArrayView bytes)
{
    if (m_error) return Status::failed;
    m_buffer.append(bytes);
    return parse();
}

HttpRequestReader::Status HttpRequestReader::parse()
{
    if (!m_headersDone) {
        const qsizetype end = m_buffer.indexOf("\r\n\r\n");
        if (end < 0) {
            // Blank lines before a request are allowed; the headers' size is not open-ended.
            return m_buffer.size() > m_limits.maxHeaderBytes ? fail(431) : Status::needMore;
        }
        // Checked again here, as the end can arrive in the same feed() that passes the limit.
        if (end + 4 > m_limits.maxHeaderBytes) return fail(431);
        const QList<QByteArray> lines = m_buffer.left(end).split('\n');
        // The request line is one of the lines, so the headers number one less.
        if (lines.size() - 1 > m_limits.maxHeaders) return fail(431);
        QList<QByteArray> parts;
        // The split is at LF alone, so a line without its CR is refused; the last one lost its CR
        // to the cut at `end`.
        for (qsizetype i = 0; i < lines.size(); ++i)
            if (!lines[i].endsWith('\r') && i + 1 < lines.size()) return fail(400);
        const QByteArray requestLine = lines[0].endsWith('\r') ? lines[0].chopped(1) : lines[0];
        parts = requestLine.split(' ');
        if (parts.size() != 3 || !isToken(parts[0]) || parts[1].isEmpty() || !isFieldValue(parts[1]))
            return fail(400);
        if (parts[2] != "HTTP/1.1" && parts[2] != "HTTP/1.0") return fail(parts[2].startsWith("HTTP/") ? 505 : 400);
        m_request = {};
        m_request.method = parts[0];
        m_request.target = parts[1];
        // HTTP/1.1 keeps the connection unless told otherwise, HTTP/1.0 closes it; a Connection
        // header below can change either.
        m_request.keepAlive = parts[2] == "HTTP/1.1";
        std::optional<qint64> length;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].endsWith('\r') ? lines[i].chopped(1) : lines[i];
            const qsizetype colon = line.indexOf(':');
            if (colon <= 0 || !isToken(line.left(colon))) return fail(400); // no folded lines either
            const QByteArray name = line.left(colon).toLower();
            const QByteArray value = line.mid(colon + 1).trimmed();
            if (!isFieldValue(value)) return fail(400);
            if (name == "content-length") {
                // Eighteen digits always fit a qint64 (its maximum has nineteen), so toLongLong()
                // cannot overflow.
                if (value.isEmpty() || value.size() > 18) return value.size() > 18 ? fail(413) : fail(400);
                for (char c : value)
                    if (c < '0' || c > '9') return fail(400);
                const qint64 n = value.toLongLong();
                // A repeated length is taken if equal; two that differ leave the body's end in
                // doubt.
                if (length && *length != n) return fail(400);
                length = n;
            } else if (name == "transfer-encoding") {
                // Only Content-Length marks a body's end here, so a chunked body could not be told
                // from the next request.
                return fail(501);
            } else if (name == "connection") {
                const QByteArray lower = value.toLower();
                if (lower.contains("close")) m_request.keepAlive = false;
                else if (lower.contains("keep-alive")) m_request.keepAlive = true;
            }
            m_request.headers.append({name, value});
        }
        m_bodyLength = length.value_or(0);
        if (m_bodyLength > m_limits.maxBodyBytes) return fail(413);
        // The buffer now starts at the body, and later calls go straight to the length check.
        m_buffer.remove(0, end + 4);
        m_headersDone = true;
    }
    if (m_buffer.size() < m_bodyLength) return Status::needMore;
    return Status::ready;
}

// Call only after `ready`. A next request already in the buffer is parsed by the next feed(),
// which may be given no bytes.
HttpRequest HttpRequestReader::take()
{
    HttpRequest request = std::move(m_request);
    request.body = m_buffer.left(m_bodyLength);
    m_buffer.remove(0, m_bodyLength);
    m_request = {};
    m_headersDone = false;
    m_bodyLength = 0;
    return request;
}

QByteArray httpReason(int status)
{
    switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 422: return "Unprocessable Content";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    case 507: return "Insufficient Storage";
    // Keeps the status line whole for a status not listed.
    default: return "Status";
    }
}

QByteArray httpResponse(int status, QByteArrayView contentType, QByteArrayView body, bool keepAlive,
                        const QList<std::pair<QByteArray, QByteArray>> &headers)
{
    QByteArray out;
    out.reserve(160 + body.size());
    out += "HTTP/1.1 " + QByteArray::number(status) + ' ' + httpReason(status) + "\r\n";
    if (!contentType.isEmpty()) out += "Content-Type: " + contentType.toByteArray() + "\r\n";
    // Written for an empty body too, as 0, so the other end of a kept connection knows where the
    // answer ends.
    out += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    out += keepAlive ? "Connection: keep-alive\r\n" : "Connection: close\r\n";
    for (const auto &[name, value] : headers) out += name + ": " + value + "\r\n";
    out += "\r\n";
    out += body;
    return out;
}

} // namespace wenk
