/*
 * Maps one HTTP request to a finished answer or to a description of a long poll, without touching
 * a socket. The caller first gets a user from authenticate() and then passes it to handle(), which
 * picks the endpoint by method and path, decodes the arguments with RecordWire and calls the
 * matching rule. Rules report refusals by throwing RecordFailure, which handle() and
 * authenticate() turn into JSON error answers. No state is kept between calls, so a Wait carries
 * all the caller needs to finish the poll later with waited().
 */
#include "ServerApi.h"

#include "Records/RecordWire.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace wenk::ServerApi {

namespace {

Answer json(const QJsonObject &object)
{
    return {200, "application/json", QJsonDocument(object).toJson(QJsonDocument::Compact), {}};
}

// Goes through failure() with a retry time of 0, so the answer is a 400 without a Retry-After
// header.
Answer bad(const QString &message)
{
    return failure({RecordCode::invalidArguments, message, std::nullopt, 0});
}

// The request body as a JSON object; bodies nest at most a few levels, so
// anything deeper is refused before it is parsed.
std::optional<QJsonObject> body(const HttpRequest &request)
{
    // Text that is not UTF-8 is refused, not repaired into other names.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    utf8.decode(request.body);
    if (utf8.hasError()) return std::nullopt;
    // Measures bracket nesting without building anything. Brackets inside strings do not count,
    // hence the quote tracking: {"a":"[["} has a depth of 1. An unmatched closing bracket can take
    // the depth below zero; the parser rejects such text afterwards.
    int depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : request.body) {
        if (inString) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') inString = false;
            continue;
        }
        if (c == '"') inString = true;
        else if (c == '{' || c == '[') deepest = std::max(deepest, ++depth);
        else if (c == '}' || c == ']') --depth;
        // Twelve open levels pass; the thirteenth bracket ends the scan at once.
        if (deepest > 12) return std::nullopt;
    }
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(request.body, &error);
    // A top-level array parses without error but is still refused, because the endpoints look
    // their arguments up by name.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

} // namespace

// Several codes can share one status (unknownItem and zoneNotFound are both 404), so clients must
// read the code in the body to tell them apart. Codes without a case, internalError among them,
// become 500.
int httpStatus(int code)
{
    switch (code) {
    case RecordCode::requestRateLimited: return 429;
    case RecordCode::notAuthenticated: return 401;
    case RecordCode::permissionFailure: return 403;
    case RecordCode::unknownItem: return 404;
    case RecordCode::zoneNotFound: return 404;
    case RecordCode::invalidArguments: return 400;
    case RecordCode::serverRecordChanged: return 409;
    case RecordCode::changeTokenExpired: return 410;
    case RecordCode::quotaExceeded: return 507;
    case RecordCode::limitExceeded: return 413;
    default: return 500;
    }
}

Answer failure(const RecordProblem &problem)
{
    Answer answer{httpStatus(problem.code), "application/json",
                  QJsonDocument(QJsonObject{{u"error"_s, RecordWire::problem(problem)}}).toJson(QJsonDocument::Compact), {}};
    if (problem.retryAfterSeconds > 0) answer.headers.append({"Retry-After", QByteArray::number(problem.retryAfterSeconds)});
    return answer;
}

// Both outcomes are a 200: a poll that ran out is a normal result, not an error.
Answer waited(bool changed)
{
    return json({{u"changed"_s, changed}});
}

// The scheme must match "Bearer " exactly, including case and the space; otherwise the rules are
// not even asked. mid(7) drops those seven characters. ServerConnection::serve() cuts the key out
// the same way for its rate limit, so change both together.
std::variant<QString, Answer> authenticate(const RecordRules &rules, const HttpRequest &request)
{
    const QByteArray authorization = request.header("authorization");
    if (!authorization.startsWith("Bearer "))
        return failure({RecordCode::notAuthenticated, u"A device key is needed."_s, std::nullopt, 0});
    try {
        return rules.authenticate(authorization.mid(7).trimmed());
    } catch (const RecordFailure &f) {
        return failure(f.problem());
    }
}

std::variant<Answer, Wait> handle(RecordRules &rules, const QString &user, const HttpRequest &request, int longPollMaxMs)
{
    const QByteArray &path = request.target;
    try {
        if (request.method == "GET" && path.startsWith("/v1/assets/")) {
            // The prefix "/v1/assets/" is 11 characters long; what follows it is the digest.
            const QString digest = QString::fromLatin1(path.mid(11));
            return Answer{200, "application/octet-stream", rules.asset(user, digest), {}};
        }
        if (request.method == "PUT" && path == "/v1/assets")
            return json({{u"digest"_s, rules.putAsset(user, request.body)}});
        if (request.method == "GET" && path == "/v1/account") return json({{u"user"_s, user}});
        // An unmatched GET or PUT ends here with 400, whereas a POST to an unknown path can reach
        // the 404 at the end.
        if (request.method != "POST") return failure({RecordCode::invalidArguments, u"No such request."_s, std::nullopt, 0});

        if (path == "/v1/records/modify") {
            // The largest bodies: read straight from the text (as strictly as
            // body() reads the others), without a tree of Qt's first.
            const auto modify = RecordWire::modifyRequest(request.body);
            if (!modify) return bad(u"That is no modify request."_s);
            // Entries of result.saved may be empty; the loop leaves those alone, so the list keeps
            // its length and order.
            ModifyResult result = rules.modify(user, modify->scope, modify->saves, modify->deletions, modify->policy);
            // The sender has the values: a saved record comes back as its name, type and new tag.
            for (auto &saved : result.saved)
                if (saved) saved = ServerRecord{saved->name, saved->type, saved->tag, {}, {}};
            return Answer{200, "application/json", RecordWire::modifyAnswer(result), {}};
        }

        // The body is parsed before the remaining paths are compared, so an unknown path with a
        // broken body gets 400, not 404.
        const auto object = body(request);
        if (!object) return bad(u"The request body is no JSON object."_s);
        // Either may be missing here; each endpoint below checks the ones it uses.
        const auto scope = RecordWire::scope(object->value(u"scope"_s));
        const auto zone = RecordWire::zone(object->value(u"zone"_s));

        if (path == "/v1/zones/save" || path == "/v1/zones/delete") {
            const auto zones = RecordWire::zones(object->value(u"zones"_s));
            if (!zones) return bad(u"No zones."_s);
            // A deletion is not refused for lack of a reason: when text() yields none, "deleted"
            // is used.
            if (path == "/v1/zones/save") rules.saveZones(user, *zones);
            else rules.deleteZones(user, *zones, RecordWire::text(*object, u"reason"_s, 64).value_or(u"deleted"_s));
            return json({});
        }
        if (path == "/v1/records/get") {
            const auto name = RecordWire::text(*object, u"name"_s, 255);
            if (!scope || !zone || !name || !RecordNames::isName(*name)) return bad(u"That is no record request."_s);
            return json({{u"record"_s, rules.record(user, *scope, *zone, *name).toJson()}});
        }
        if (path == "/v1/changes" || path == "/v1/wait") {
            const auto token = RecordWire::text(*object, u"token"_s, 8 << 20);
            // Both endpoints need a number, only under different names. toInt() gives 0 for a
            // number that is not whole, so a timeoutMs of 2.5 means no waiting.
            const QJsonValue number = object->value(path == "/v1/changes" ? u"limit"_s : u"timeoutMs"_s);
            if (!scope || !token || !number.isDouble()) return bad(u"That is no changes request."_s);
            if (path == "/v1/changes")
                return Answer{200, "application/json",
                              RecordWire::changesAnswer(rules.changes(user, *scope, token->toLatin1(), number.toInt())), {}};
            // Nothing is looked up yet; the connection does that. With a longPollMaxMs of 30000, a
            // request for 60000 waits 30000 and one for -5 waits 0. std::clamp requires
            // longPollMaxMs to be at least 0.
            return Wait{user, *scope, token->toLatin1(), std::clamp(number.toInt(), 0, longPollMaxMs)};
        }
        if (path == "/v1/shares/create") {
            const auto title = RecordWire::text(*object, u"title"_s, 1000);
            if (!zone || !title) return bad(u"That is no share request."_s);
            return json({{u"share"_s, rules.createShare(user, *zone, *title).toJson()}});
        }
        if (path == "/v1/shares/get") {
            if (!scope || !zone) return bad(u"That is no share request."_s);
            const auto share = rules.share(user, *scope, *zone);
            // An unshared zone is no error: the answer is an empty object.
            return json(share ? QJsonObject{{u"share"_s, share->toJson()}} : QJsonObject{});
        }
        if (path == "/v1/shares/invite") {
            const auto invitee = RecordWire::text(*object, u"user"_s, 255);
            const QJsonValue readWrite = object->value(u"readWrite"_s);
            // Only a real JSON boolean counts. toBool() would silently turn "true" or 1 into
            // false, so other types are refused first.
            if (!zone || !invitee || !readWrite.isBool()) return bad(u"That is no invitation request."_s);
            return json({{u"address"_s, rules.invite(user, *zone, *invitee, readWrite.toBool())}});
        }
        if (path == "/v1/shares/remove" || path == "/v1/shares/permission") {
            const auto participant = RecordWire::text(*object, u"user"_s, 255);
            const QJsonValue readWrite = object->value(u"readWrite"_s);
            // Removal does not use readWrite, so only the permission change insists on it.
            if (!zone || !participant || (path == "/v1/shares/permission" && !readWrite.isBool()))
                return bad(u"That is no participant request."_s);
            if (path == "/v1/shares/remove") rules.removeParticipant(user, *zone, *participant);
            else rules.setParticipantPermission(user, *zone, *participant, readWrite.toBool());
            return json({});
        }
        if (path == "/v1/shares/metadata" || path == "/v1/shares/accept") {
            const auto address = RecordWire::text(*object, u"address"_s, 2048);
            if (!address) return bad(u"That is no invitation."_s);
            if (path == "/v1/shares/metadata") return json(RecordWire::shareMetadata(rules.shareMetadata(user, *address)));
            return json({{u"zone"_s, RecordWire::zone(rules.accept(user, *address))}});
        }
        if (path == "/v1/shares/leave" || path == "/v1/shares/stop") {
            if (!zone) return bad(u"That is no share request."_s);
            if (path == "/v1/shares/leave") rules.leave(user, *zone);
            else rules.stopSharing(user, *zone);
            return json({});
        }
        // Built by hand because failure() would give invalidArguments the status 400.
        return Answer{404, "application/json",
                      QJsonDocument(QJsonObject{{u"error"_s, RecordWire::problem({RecordCode::invalidArguments,
                                                                                   u"No such request."_s, std::nullopt, 0})}})
                          .toJson(QJsonDocument::Compact),
                      {}};
    } catch (const RecordFailure &f) {
        return failure(f.problem());
    } catch (const Error &) {
        // The store's own trouble: nothing of it goes to the caller.
        return failure({RecordCode::internalError, u"The sync server could not answer."_s, std::nullopt, 0});
    }
}

} // namespace wenk::ServerApi
