#pragma once

#include "Records/HttpMessage.h"
#include "Records/RecordRules.h"

#include <QByteArray>
#include <QList>

#include <optional>
#include <utility>

namespace wenk {

// The endpoints of the sync server over the record rules, without the
// network: a request (with its authenticated user) in, an answer out.
namespace ServerApi {

struct Answer {
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
    QList<std::pair<QByteArray, QByteArray>> headers;
};

// A long poll the connection holds open: answer when the user's scope has
// changes after the token, or with {"changed": false} at the deadline.
struct Wait {
    QString user;
    RecordScope scope = RecordScope::Private;
    QByteArray token;
    int timeoutMs = 0;
};

// The user a request's "Authorization: Bearer <key>" names; an error answer
// (401, code 9) otherwise.
std::variant<QString, Answer> authenticate(const RecordRules &rules, const HttpRequest &request);

// Answers the request of `user`, or says to wait.
std::variant<Answer, Wait> handle(RecordRules &rules, const QString &user, const HttpRequest &request, int longPollMaxMs);

// The answer to a wait that ended.
Answer waited(bool changed);
// An error answer: the HTTP status of the code and {"error": …}.
Answer failure(const RecordProblem &problem);
int httpStatus(int code);

} // namespace ServerApi
} // namespace wenk
