/*
 * Keeps a complete record service in the process: rules over an in-memory store, reached by
 * transports that each act for one user. Transports translate zone keys, records and errors
 * between the engine's form and the rules' form, and split every send and fetch into a private
 * scope for the user's own zones and a shared scope for the zones of others. The entry points of
 * server and transports take the server's one lock, so calls from different users run one after
 * another, while helpers such as ensureZone, fetchScope and liveRecords expect the caller to hold
 * it. A fetch token holds one position per scope and is the only place where a transport's
 * progress is kept.
 */
#include "Sync/LoopbackServer.h"

#include "Database/SyncZone.h"
#include "Records/SqliteRecordStore.h"
#include "Sync/ServerCodes.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <climits>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString shareType = u"Share"_s;

// The zone name of a key as its owner spells it; nothing without "|".
std::optional<QString> zoneName(const QString &zone)
{
    // "Notes|anna" gives "Notes". The owner half is dropped because the callers get the owner as
    // an argument of its own.
    const auto parts = SyncZone::split(zone);
    if (!parts) return std::nullopt;
    return parts->first;
}

[[noreturn]] void refuse(const QString &why)
{
    throw SyncFailure(SyncError::other(why));
}

// The rules report trouble as RecordFailure, but callers of a transport or of the server are to
// see SyncFailure only, so the catch blocks end here.
[[noreturn]] void fail(const RecordFailure &failure)
{
    throw SyncFailure(syncErrorForCode(failure.code(), failure.problem().message));
}

// The limits of the service are the transports' own here: each transport
// checks its batch and asks for its page size.
RecordLimits loopbackLimits()
{
    RecordLimits limits;
    limits.maxBatch = INT_MAX / 2;
    // The cast has to come before the shift: 1 is a 32-bit int, and shifting that by 40 is
    // undefined. The result is 1 TiB.
    limits.maxRecordBytes = qint64(1) << 40;
    limits.maxPage = INT_MAX / 2;
    limits.maxZones = INT_MAX / 2;
    return limits;
}

RecordValue recordValue(const SyncValue &value)
{
    // The kind must name the alternative the payload holds, since std::get throws on a mismatch.
    switch (value.kind()) {
    case SyncValue::Kind::String: return RecordValue::string(std::get<QString>(value.payload()));
    case SyncValue::Kind::Int: return RecordValue::integer(std::get<qint64>(value.payload()));
    case SyncValue::Kind::Double: return RecordValue::real(std::get<double>(value.payload()));
    case SyncValue::Kind::Bool: return RecordValue::boolean(std::get<bool>(value.payload()));
    case SyncValue::Kind::Date: return RecordValue::date(std::get<QDateTime>(value.payload()));
    case SyncValue::Kind::Data: return RecordValue::bytes(std::get<QByteArray>(value.payload()));
    }
    return {};
}

// The way back from recordValue. The pointers from get() are dereferenced unchecked, which relies
// on the kind matching the stored type. An empty result makes syncRecord leave the field out.
std::optional<SyncValue> syncValue(const RecordValue &value)
{
    switch (value.kind()) {
    case RecordValue::Kind::String: return SyncValue::string(*value.get<QString>());
    case RecordValue::Kind::Int: return SyncValue::integer(*value.get<qint64>());
    case RecordValue::Kind::Double: return SyncValue::real(*value.get<double>());
    case RecordValue::Kind::Bool: return SyncValue::boolean(*value.get<bool>());
    case RecordValue::Kind::Date: return SyncValue::date(*value.get<QDateTime>());
    case RecordValue::Kind::Bytes: return SyncValue::data(*value.get<QByteArray>());
    case RecordValue::Kind::Asset: return std::nullopt; // never saved through a transport
    }
    return std::nullopt;
}

ServerRecord serverRecord(const SyncRecord &record)
{
    // A missing change tag is stored as an empty string, and syncRecord turns an empty tag back
    // into none. The record's zone is not carried here; send puts it beside the record in
    // RecordSave.
    ServerRecord stored{record.name, record.type, record.changeTag.value_or(QString()), {}, {}};
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it) stored.fields.insert(it.key(), recordValue(*it));
    return stored;
}

} // namespace

// Compares by code point after composing, so "é" as one character or as "e" plus an accent counts
// as the same text. Comparing UTF-16 units would differ above U+FFFF: U+1F600 starts with the unit
// D83D and would sort before U+FF21, while here it sorts after it.
bool LoopbackServer::textBefore(const QString &a, const QString &b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend());
}

LoopbackServer::LoopbackServer()
    : m_rules(std::make_shared<RecordRules>(SqliteRecordStore::inMemory(), loopbackLimits()))
{
}

// The rules are called as the owner and so get the zone under currentUserOwner, but m_madeZones is
// shared by all users and needs the real owner name. The zone is remembered only after saveZones
// returns, so a failed attempt is made again next time.
void LoopbackServer::ensureZone(const QString &owner, const QString &name)
{
    const ZoneId zone{name, owner};
    if (m_madeZones.contains(zone)) return;
    m_rules->saveZones(owner, {ZoneId{name, currentUserOwner}});
    m_madeZones.insert(zone);
}

// m_users spares the store lookup after the first call. A name enters it only once the store has
// the user, so a failure in addUser is not remembered as success.
void LoopbackServer::ensureUser(const QString &name)
{
    if (m_users.contains(name)) return;
    bool known = false;
    m_rules->store().read([&](RecordTransaction &txn) { known = txn.user(name).has_value(); });
    if (!known) m_rules->addUser(name);
    m_users.insert(name);
}

// MARK: - Shares

void LoopbackServer::share(const QString &zone, const QString &owner, const QString &member, bool readWrite)
{
    const std::lock_guard lock(m_lock);
    const auto name = zoneName(zone);
    if (!name) return;
    const ZoneId own{*name, currentUserOwner};
    try {
        // The zone and the member have to exist before a share on the one and an invitation for
        // the other can be made.
        ensureZone(owner, *name);
        ensureUser(member);
        // The title is read at this moment, so setShareTitle has to be called before share for its
        // title to be used here.
        m_rules->createShare(owner, own, m_shareTitles.value(ZoneId{*name, owner}, u"Shared Folder"_s));
        // The invitation is accepted on the spot, so the member takes part as soon as share
        // returns.
        m_rules->accept(member, m_rules->invite(owner, own, member, readWrite));
    } catch (const RecordFailure &failure) {
        fail(failure);
    }
}

void LoopbackServer::unshare(const QString &zone, const QString &owner, const QString &member)
{
    const std::lock_guard lock(m_lock);
    const auto name = zoneName(zone);
    if (!name) return;
    try {
        // This runs as the member, who sees the zone as someone else's, so it carries the real
        // owner and not currentUserOwner.
        m_rules->leave(member, ZoneId{*name, owner});
    } catch (const RecordFailure &failure) {
        // A zone the member does not see counts as already left, which makes this failure harmless
        // to a caller who only wants the member out.
        if (failure.code() != RecordCode::zoneNotFound) fail(failure);
    }
}

void LoopbackServer::setShareTitle(const QString &title, const QString &zone, const QString &owner)
{
    const std::lock_guard lock(m_lock);
    if (const auto name = zoneName(zone)) m_shareTitles.insert(ZoneId{*name, owner}, title);
}

// MARK: - Tokens

QByteArray LoopbackTransport::Token::encoded() const
{
    // A scope without a position is left out instead of written as an empty string. With only a
    // private position "abc" the token is {"private":"abc"}, with none it is {}.
    QJsonObject object;
    if (!privateScope.isEmpty()) object.insert(u"private"_s, QString::fromLatin1(privateScope));
    if (!sharedScope.isEmpty()) object.insert(u"shared"_s, QString::fromLatin1(sharedScope));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Accepts just the shape encoded() writes. Anything else gives nothing, and fetch then reads both
// scopes from the start.
std::optional<LoopbackTransport::Token> LoopbackTransport::Token::decode(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Token token;
    for (auto [key, scope] : {std::pair{u"private"_s, &token.privateScope}, std::pair{u"shared"_s, &token.sharedScope}}) {
        const QJsonValue value = object.value(key);
        // An absent key is valid and means that this scope has not been read yet.
        if (value.isUndefined()) continue;
        if (!value.isString() || value.toString().isEmpty()) return std::nullopt;
        const QString text = value.toString();
        // The service's tokens are base64url: Latin-1 keeps them as they are.
        if (std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.unicode() > 0x7f; })) return std::nullopt;
        *scope = text.toLatin1();
    }
    // Catches keys other than the two known ones: {"private":"a","x":1} has two members but fills
    // one scope, so 2 != 1 and it is refused.
    if (object.size() != int(!token.privateScope.isEmpty()) + int(!token.sharedScope.isEmpty())) return std::nullopt;
    return token;
}

// MARK: - Transport

LoopbackTransport::LoopbackTransport(std::shared_ptr<LoopbackServer> server, QString user, int maxBatchSize,
                                     int pageSize)
    : m_server(std::move(server)), m_user(std::move(user)), m_maxBatchSize(std::max(1, maxBatchSize)),
      m_pageSize(std::max(1, pageSize))
{
}

bool LoopbackTransport::reachable() const
{
    const std::lock_guard lock(m_server->m_lock);
    return m_reachable;
}

// The flag belongs to this transport but sits under the server's lock, so a change waits for a
// running send or fetch and counts from the next call on.
void LoopbackTransport::setReachable(bool reachable)
{
    const std::lock_guard lock(m_server->m_lock);
    m_reachable = reachable;
}

// Puts a zone key into the view of this user. For the user "anna", "Notes|anna" and a key with the
// default owner both become Notes under currentUserOwner, while "Notes|ben" keeps "ben". The
// choice between private and shared scope in send rests on this.
ZoneId LoopbackTransport::zoneId(const QString &zone) const
{
    if (zone.isEmpty()) return {SyncZone::defaultZoneName.toString(), currentUserOwner};
    const auto parts = SyncZone::split(zone);
    if (!parts) return {zone, currentUserOwner};
    const bool own = parts->second == SyncZone::defaultOwner || parts->second == m_user;
    return {parts->first, own ? currentUserOwner : parts->second};
}

// The reverse of zoneId, but not letter for letter: "Notes|anna" comes back to anna with the
// default owner. Only the user's own default zone becomes the empty key; the default zone of
// another user keeps its full key.
QString LoopbackTransport::zoneString(const ZoneId &zone) const
{
    const bool own = zone.owner == currentUserOwner || zone.owner == m_user;
    if (own && zone.name == SyncZone::defaultZoneName) return {};
    return SyncZone::key(zone.name, own ? SyncZone::defaultOwner : QStringView(zone.owner));
}

// The caller passes the zone key, so the results of send carry it exactly as the engine spelled
// it, and the engine can match them to its own records.
SyncRecord LoopbackTransport::syncRecord(const ServerRecord &record, const QString &zone) const
{
    const std::optional<QString> tag = record.tag.isEmpty() ? std::nullopt : std::optional(record.tag);
    if (record.type == shareRecordType) {
        // The engine's form of a share: the fetching user's own permission
        // and the other accepted participants, one a line.
        QString permission = u"readWrite"_s;
        QStringList names;
        // Only "readOnly" replaces the preset, so an owner, whose permission is "owner", reads as
        // "readWrite". If anna owns the share, ben has accepted and cara has not, anna gets
        // "readWrite" and the single name "ben".
        for (const ShareParticipant &participant : RecordRules::participants(record)) {
            if (participant.user == m_user) {
                if (participant.permission == u"readOnly") permission = participant.permission;
            } else if (participant.status == u"accepted") {
                names.append(participant.user);
            }
        }
        std::sort(names.begin(), names.end(), LoopbackServer::textBefore);
        // The value needs a name of its own: get() returns a pointer into it, which would dangle
        // if it pointed into a temporary.
        const RecordValue titleValue = record.fields.value(u"title"_s);
        const QString *title = titleValue.get<QString>();
        return SyncRecord(record.name, shareType,
                          {{u"title"_s, SyncValue::string(title && !title->isEmpty() ? *title : u"Shared Folder"_s)},
                           {u"permission"_s, SyncValue::string(permission)},
                           {u"participants"_s, SyncValue::string(names.join(u'\n'))}},
                          tag, std::nullopt, zone);
    }
    QMap<QString, SyncValue> fields;
    for (auto it = record.fields.cbegin(); it != record.fields.cend(); ++it)
        if (const auto value = syncValue(*it)) fields.insert(it.key(), *value);
    return SyncRecord(record.name, record.type, fields, tag, std::nullopt, zone);
}

// Sorts the items into the two scopes, calls modify once for each scope that has any, then walks
// the input again to pair items with outcomes. The pairing is by position alone, so both walks
// must go through the input in the same order and choose the same scope.
SyncSendResult LoopbackTransport::send(const QList<SyncRecord> &records, const QList<SyncDelete> &deletes)
{
    LoopbackServer &server = *m_server;
    const std::lock_guard lock(server.m_lock);
    if (!m_reachable) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
    // Caller errors the engine never makes: refused before anything changes.
    if (records.size() + deletes.size() > m_maxBatchSize) refuse(u"batch over the transport's limit"_s);
    const auto wellFormed = [](const QString &zone) { return zone.isEmpty() || zone.contains(u'|'); };
    if (!std::all_of(records.cbegin(), records.cend(), [&](const SyncRecord &r) { return wellFormed(r.zone); }) ||
        !std::all_of(deletes.cbegin(), deletes.cend(), [&](const SyncDelete &d) { return wellFormed(d.zone); }))
        refuse(u"zone key without an owner"_s);
    // Counted after the checks: unreachable or refused calls do not count, but a call that fails
    // in the rules does.
    ++m_sendCalls;

    // Each item goes to the scope of its zone: the user's own, or shared.
    const auto scopeOf = [](const ZoneId &zone) { return zone.owner == currentUserOwner ? 0 : 1; };
    // Index 0 is the private scope and 1 the shared one, as scopeOf returns them.
    QList<RecordSave> saves[2];
    QList<RecordDeletion> deletions[2];
    for (const SyncRecord &record : records) {
        const ZoneId zone = zoneId(record.zone);
        // Zones of other users are never made here, and the deletions below make no zone at all.
        if (scopeOf(zone) == 0) {
            // An own zone is made by the first save into it.
            try {
                server.ensureZone(m_user, zone.name);
            } catch (const RecordFailure &) {
                // A name the service refuses: the save fails on its zone.
            }
        }
        // The append happens even when the zone could not be made; skipping it would shift the
        // positions of all later records in the scope.
        saves[scopeOf(zone)].append(RecordSave{zone, serverRecord(record)});
    }
    for (const SyncDelete &deletion : deletes) {
        const ZoneId zone = zoneId(deletion.zone);
        // Without a tag the engine saw no version: one on the server meets it.
        deletions[scopeOf(zone)].append(RecordDeletion{zone, deletion.name, deletion.changeTag.value_or(QString())});
    }
    ModifyResult outcome[2];
    // A failure thrown here ends the whole call. Trouble with a single item comes back in
    // saveProblems or deleteProblems instead and leaves the other results usable.
    try {
        for (int scope : {0, 1})
            if (!saves[scope].isEmpty() || !deletions[scope].isEmpty())
                outcome[scope] = server.m_rules->modify(m_user, scope == 0 ? RecordScope::Private : RecordScope::Shared,
                                                        saves[scope], deletions[scope]);
    } catch (const RecordFailure &failure) {
        fail(failure);
    }

    SyncSendResult result;
    // Next position to read in each scope. For records in an own, a shared and again an own zone,
    // the lookups are scope 0 at 0, scope 1 at 0, scope 0 at 1.
    qsizetype next[2] = {0, 0};
    for (const SyncRecord &record : records) {
        const int scope = scopeOf(zoneId(record.zone));
        const qsizetype at = next[scope]++;
        const SyncRef ref{record.name, record.zone};
        if (const auto &saved = outcome[scope].saved.value(at)) {
            result.saved.append(syncRecord(*saved, record.zone));
            continue;
        }
        const RecordProblem problem = outcome[scope].saveProblems.value(at).value_or(RecordProblem{});
        // On a conflict the error carries the server's version of the record. Without that version
        // the general mapping by code applies.
        if (problem.code == RecordCode::serverRecordChanged && problem.serverRecord)
            result.failed.insert(ref, SyncError::serverRecordChanged(syncRecord(*problem.serverRecord, record.zone)));
        else if (problem.code == RecordCode::permissionFailure)
            result.failed.insert(ref, SyncError::of(SyncError::Kind::PermissionFailure));
        else
            result.failed.insert(ref, syncErrorForCode(problem.code, problem.message));
    }
    // Deletions have lists of their own, so their positions start again at 0.
    next[0] = next[1] = 0;
    for (const SyncDelete &deletion : deletes) {
        const int scope = scopeOf(zoneId(deletion.zone));
        const SyncRef ref{deletion.name, deletion.zone};
        const auto &problem = outcome[scope].deleteProblems.value(next[scope]++);
        // Nothing is left to delete where the user sees no zone.
        if (!problem || problem->code == RecordCode::zoneNotFound)
            result.deleted.append(ref);
        else if (problem->code == RecordCode::serverRecordChanged && problem->serverRecord)
            result.failed.insert(ref, SyncError::serverRecordChanged(syncRecord(*problem->serverRecord, deletion.zone)));
        else if (problem->code == RecordCode::permissionFailure)
            result.failed.insert(ref, SyncError::of(SyncError::Kind::PermissionFailure));
        else
            result.failed.insert(ref, syncErrorForCode(problem->code, problem->message));
    }
    return result;
}

// Moves the members of one share to another zone of the same user, then ends the first share.
// stopSharing comes last, so if moving a member throws, the dropped zone is still shared.
void LoopbackTransport::releaseShare(const QString &droppedZone, const QString &keptZone, const QString &keptTitle)
{
    LoopbackServer &server = *m_server;
    const std::lock_guard lock(server.m_lock);
    if (!m_reachable) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
    const ZoneId dropped = zoneId(droppedZone);
    const ZoneId kept = zoneId(keptZone);
    // Only the user's own zones have shares the user may end.
    if (dropped.owner != currentUserOwner || kept.owner != currentUserOwner) return;
    // The set knows zones by real owner name, so the user's name takes the place of
    // currentUserOwner for the lookup.
    if (!server.m_madeZones.contains(ZoneId{dropped.name, m_user})) return;
    try {
        const auto share = server.m_rules->share(m_user, RecordScope::Private, dropped);
        if (!share) return;
        QList<ShareParticipant> members;
        for (const ShareParticipant &participant : RecordRules::participants(*share))
            if (participant.permission != u"owner") members.append(participant);
        // With no members to move, the kept zone is neither made nor shared; the dropped share
        // just ends.
        if (!members.isEmpty()) {
            server.ensureZone(m_user, kept.name);
            const QList<ShareParticipant> there =
                RecordRules::participants(server.m_rules->createShare(m_user, kept, keptTitle));
            for (const ShareParticipant &member : std::as_const(members)) {
                // Someone who already takes part in the kept share is passed over and keeps the
                // permission held there.
                if (std::any_of(there.cbegin(), there.cend(),
                                [&](const ShareParticipant &p) { return p.user == member.user; }))
                    continue;
                const QString address =
                    server.m_rules->invite(m_user, kept, member.user, member.permission == u"readWrite");
                // The state of each member carries over: one who had accepted with "readOnly" is
                // invited read-only and accepted at once, one who had not accepted is only invited
                // again.
                if (member.status == u"accepted") server.m_rules->accept(member.user, address);
            }
        }
        server.m_rules->stopSharing(m_user, dropped);
    } catch (const RecordFailure &failure) {
        fail(failure);
    }
}

// Zones of others, zones not yet made and zones without a share are passed over quietly, so the
// caller need not check for a share first.
void LoopbackTransport::endShare(const QString &zone)
{
    LoopbackServer &server = *m_server;
    const std::lock_guard lock(server.m_lock);
    if (!m_reachable) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
    const ZoneId id = zoneId(zone);
    if (id.owner != currentUserOwner || !server.m_madeZones.contains(ZoneId{id.name, m_user})) return;
    try {
        if (server.m_rules->share(m_user, RecordScope::Private, id)) server.m_rules->stopSharing(m_user, id);
    } catch (const RecordFailure &failure) {
        fail(failure);
    }
}

// Reads one page of one scope and appends it to result. token and room are changed in place: the
// token moves past the page, and room shrinks by what was read. Returns whether this scope has
// more.
bool LoopbackTransport::fetchScope(RecordScope scope, QByteArray &token, int &room, SyncFetchResult &result) const
{
    const RecordRules &rules = *m_server->m_rules;
    ChangesPage page;
    // Has to be noted before the read, because token is overwritten with the new position at the
    // end.
    bool fromStart = token.isEmpty();
    try {
        try {
            page = rules.changes(m_user, scope, token, room);
        } catch (const RecordFailure &failure) {
            // An expired token is no error for the caller: the scope is read again from the start
            // within the same call. Other failures go on to the outer catch, which turns them into
            // a SyncFailure.
            if (failure.code() != RecordCode::changeTokenExpired) throw;
            page = rules.changes(m_user, scope, {}, room);
            fromStart = true;
        }
    } catch (const RecordFailure &failure) {
        fail(failure);
    }
    for (const ZoneDeletion &deletion : std::as_const(page.deletedZones)) result.removedZones.append(zoneString(deletion.zone));
    for (const RecordChange &change : std::as_const(page.changes)) {
        const QString zone = zoneString(change.zone);
        if (change.record) result.changed.append(syncRecord(*change.record, zone));
        else result.deleted.append(SyncRef{change.name, zone});
    }
    // Also set after an expired token, since that page begins a new full listing instead of
    // continuing the old one.
    if (scope == RecordScope::Shared && fromStart) result.sharedZonesFromStart = true;
    // Removed zones take no room, only record changes do. With a page size of 100 and 30 private
    // changes, the shared scope may still return 70.
    room -= int(page.changes.size());
    token = page.token;
    return page.moreComing;
}

SyncFetchResult LoopbackTransport::fetch(const std::optional<QByteArray> &tokenBytes)
{
    const std::lock_guard lock(m_server->m_lock);
    if (!m_reachable) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
    ++m_fetchCalls;

    Token token;
    // An unreadable token is treated like a missing one, so the user gets everything again instead
    // of an error.
    if (tokenBytes) token = Token::decode(*tokenBytes).value_or(Token{});
    SyncFetchResult result;
    int room = m_pageSize;
    // The own zones first, then the shared ones with the room left.
    result.moreComing = fetchScope(RecordScope::Private, token.privateScope, room, result);
    // While the private scope has more, the shared one is not touched and its position goes into
    // the new token unchanged.
    if (!result.moreComing) {
        if (room > 0) {
            result.moreComing = fetchScope(RecordScope::Shared, token.sharedScope, room, result);
        } else {
            // No room: a listing from the start begins here, and ends here when no zone is shared.
            if (token.sharedScope.isEmpty()) result.sharedZonesFromStart = true;
            // Happens when the private changes fill the page exactly, such as 100 of 100. Asking
            // for a page of size 0 is avoided; hasChanges only tells whether another fetch is
            // needed, and the shared position stays where it was.
            try {
                result.moreComing = m_server->m_rules->hasChanges(m_user, RecordScope::Shared, token.sharedScope);
            } catch (const RecordFailure &) {
                result.moreComing = true; // a token it does not know: the next page reads from the start
            }
        }
    }
    result.token = token.encoded();
    return result;
}

// MARK: - Inspection

QList<SyncRecord> LoopbackTransport::liveRecords(const ZoneId &shown) const
{
    // The store is read directly here, past the rules, and knows zones by real owner name, so
    // currentUserOwner has to be replaced first.
    const ZoneId zone{shown.name, shown.owner == currentUserOwner ? m_user : shown.owner};
    QList<SyncRecord> records;
    m_server->m_rules->store().read([&](RecordTransaction &txn) {
        // Starting from an empty list keeps the result free of duplicates even if the function is
        // run more than once.
        records.clear();
        for (const RecordEntry &entry : txn.entriesAfter(zone, 0, INT_MAX))
            if (entry.record && entry.type != shareRecordType) records.append(syncRecord(*entry.record, zoneString(shown)));
    });
    return records;
}

std::optional<SyncRecord> LoopbackTransport::storedRecord(const QString &name, const QString &zone) const
{
    const std::lock_guard lock(m_server->m_lock);
    const ZoneId shown = zoneId(zone);
    const ZoneId stored{shown.name, shown.owner == currentUserOwner ? m_user : shown.owner};
    std::optional<RecordEntry> entry;
    m_server->m_rules->store().read([&](RecordTransaction &txn) { entry = txn.entry(stored, name); });
    // An entry can exist without a record, and that counts as not stored, just like no entry at
    // all. Unlike liveRecords, this lookup also returns a share record.
    if (!entry || !entry->record) return std::nullopt;
    return syncRecord(*entry->record, zone);
}

// Counts what this user can see, so a record in a shared zone counts for its owner and for each
// member. Shares themselves are not counted, because liveRecords leaves them out.
qsizetype LoopbackTransport::storedRecordCount() const
{
    const std::lock_guard lock(m_server->m_lock);
    qsizetype count = 0;
    for (RecordScope scope : {RecordScope::Private, RecordScope::Shared})
        for (const ZoneId &zone : m_server->m_rules->zones(m_user, scope)) count += liveRecords(zone).size();
    return count;
}

// Reads the store whether or not the transport is reachable, and moves no token or call counter.
QList<SyncRecord> LoopbackTransport::storedRecords(const QString &zone) const
{
    const std::lock_guard lock(m_server->m_lock);
    return liveRecords(zoneId(zone));
}

} // namespace wenk
