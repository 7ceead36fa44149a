/*
 * Hands raw bytes to the request reader and checks what it parses or refuses, then checks the
 * bytes of a built response, all without a socket. The reader is driven as a connection would
 * drive it: feed() takes whatever arrived, and at status ready take() hands out one request while
 * later bytes stay in the reader. A failed status goes with an HTTP error number from
 * errorStatus().
 */
#include "Records/HttpMessage.h"

#include <gtest/gtest.h>

using namespace wenk;

TEST(HttpRequestReader, ReadsRequestsAsTheyComeAndKeepsWhatFollows)
{
    // Content-Length 5 covers exactly "hello", so the GET that follows in the same bytes must not
    // end up in the first body.
    const QByteArray two = "POST /v1/changes HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nAuthorization: Bearer k\r\n\r\nhello"
                           "GET /v1/account HTTP/1.1\r\nConnection: close\r\n\r\n";
    // Byte by byte and at once give the same requests.
    for (int step : {1, 7, int(two.size())}) {
        SCOPED_TRACE(step);
        HttpRequestReader reader;
        QList<HttpRequest> requests;
        for (qsizetype at = 0; at < two.size(); at += step) {
            // The last piece is cut to what is left, since sliced() must not reach past the end.
            auto status = reader.feed(QByteArrayView(two).sliced(at, std::min<qsizetype>(step, two.size() - at)));
            // One feed can complete several requests. When everything comes at once, the POST is
            // ready first, and feeding nothing makes the reader go on with the bytes it kept and
            // find the GET.
            while (status == HttpRequestReader::Status::ready) {
                requests.append(reader.take());
                status = reader.feed({});
            }
            ASSERT_NE(status, HttpRequestReader::Status::failed);
        }
        ASSERT_EQ(requests.size(), 2);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].target, "/v1/changes");
        EXPECT_EQ(requests[0].body, "hello");
        EXPECT_EQ(requests[0].header("authorization"), "Bearer k");
        EXPECT_TRUE(requests[0].keepAlive);
        EXPECT_EQ(requests[1].method, "GET");
        EXPECT_FALSE(requests[1].keepAlive);
        EXPECT_FALSE(reader.started());
    }
}

TEST(HttpRequestReader, RefusesBadOrOversizedRequestsBeforeTheirBodies)
{
    struct Case {
        const char *what;
        QByteArray bytes;
        int status;
    } cases[] = {
        {"a gigabyte announced", "PUT /v1/assets HTTP/1.1\r\nContent-Length: 1073741824\r\n\r\n", 413},
        {"a length beyond any number", "PUT / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n", 413},
        {"64 KB of headers", "GET / HTTP/1.1\r\nX-Pad: " + QByteArray(64 * 1024, 'a'), 431},
        {"too many headers", "GET / HTTP/1.1\r\n" + QByteArray("A: b\r\n").repeated(100) + "\r\n", 431},
        {"chunked body", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 501},
        {"two lengths", "POST / HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n", 400},
        {"signed length", "POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"no version", "GET /\r\n\r\n", 400},
        {"other version", "GET / HTTP/2.0\r\n\r\n", 505},
        {"folded header", "GET / HTTP/1.1\r\nA: b\r\n c\r\n\r\n", 400},
        {"NUL in a header", QByteArray("GET / HTTP/1.1\r\nA: b\0c\r\n\r\n", 29), 400},
        {"bare line feeds", "GET / HTTP/1.1\nA: b\n\n\r\n\r\n", 400},
        {"space in the method", "G T / HTTP/1.1\r\n\r\n", 400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        HttpRequestReader reader;
        // One feed must be enough to fail: the announced bodies are never sent.
        EXPECT_EQ(reader.feed(c.bytes), HttpRequestReader::Status::failed);
        EXPECT_EQ(reader.errorStatus(), c.status);
    }
}

TEST(HttpResponse, StatusLengthAndConnection)
{
    // The body "{}" is two bytes long, hence the Content-Length of 2 below.
    const QByteArray answer = httpResponse(429, "application/json", "{}", true, {{"Retry-After", "3"}});
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 429 Too Many Requests\r\n"));
    EXPECT_TRUE(answer.contains("Content-Length: 2\r\n"));
    EXPECT_TRUE(answer.contains("Connection: keep-alive\r\n"));
    EXPECT_TRUE(answer.contains("Retry-After: 3\r\n"));
    EXPECT_TRUE(answer.endsWith("\r\n\r\n{}"));
}
