/*
 * Decides what a user may see and change in a RecordStore, and carries it out in that store's
 * transactions. Zones come in as the caller names them, stored() gives the store's form, access()
 * the permission, and shown() turns them back on the way out. Changes to zones, records, assets
 * and shares go through write(), which joins waiting callers into one transaction; account changes
 * go to the store directly. A record change takes a number from its zone, which makes the record's
 * tag and is the position change tokens count by.
 */
#include "Records/RecordRules.h"

#include "Platform/Seal.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <chrono>

using namespace Qt::StringLiterals;

namespace wenk {

// The Error base is built before m_problem, so it gets the message while the problem is still
// whole; the move comes after.
RecordFailure::RecordFailure(RecordProblem problem) : Error(problem.message), m_problem(std::move(problem)) {}

RecordFailure::RecordFailure(int code, const QString &message) : RecordFailure(RecordProblem{code, message, {}, 0}) {}

namespace {

// These words go into the member rows and the share record as they stand, and access() and
// modify() compare against them, so another spelling would no longer match rows already stored.
const QString readOnly = u"readOnly"_s;
const QString readWrite = u"readWrite"_s;
const QString invited = u"invited"_s;
const QString accepted = u"accepted"_s;

// The zone as the store keys it: the current user's own name for "__defaultOwner__".
ZoneId stored(const QString &user, const ZoneId &zone)
{
    // For user u1, {Notes, __defaultOwner__} becomes {Notes, u1}; another owner's name passes
    // unchanged. Lookups and comparisons with zone.owner need this form.
    return {zone.name, zone.owner == currentUserOwner ? user : zone.owner};
}

// And as the user names it.
ZoneId shown(const QString &user, const ZoneId &zone)
{
    // The alias replaces the user's own name alone: a zone shared by u2 still carries u2, and the
    // client can hand it in again as it is.
    return {zone.name, zone.owner == user ? currentUserOwner : zone.owner};
}

RecordProblem problem(int code, const QString &message, std::optional<ServerRecord> serverRecord = {})
{
    return {code, message, std::move(serverRecord), 0};
}

// The change number in base 36: 35 gives tz and 36 gives t10. A save takes a new number and so
// gives the record a new tag, which the tag comparison in modify() rests on.
QString tagFor(qint64 seq)
{
    return u"t"_s + QString::number(seq, 36);
}

// Used for the limit on a single record and for the storage an account uses. Keys and strings
// count by their UTF-8 length, so ü takes two bytes; other values count by their byteSize().
qint64 recordSize(const ServerRecord &record)
{
    qint64 size = RecordNames::utf8Size(record.name) + RecordNames::utf8Size(record.type) + record.tag.size();
    for (const RecordFields *map : {&record.fields, &record.encrypted})
        for (auto it = map->begin(); it != map->end(); ++it) {
            size += RecordNames::utf8Size(it.key());
            const RecordValue &value = it.value();
            if (const QString *text = value.get<QString>()) size += RecordNames::utf8Size(*text);
            else size += value.byteSize();
        }
    return size;
}

// Whether the user sees the (stored) zone in the scope, and with which
// permission: nothing when not; "owner", "readWrite" or "readOnly".
std::optional<QString> access(RecordTransaction &txn, const QString &user, RecordScope scope, const ZoneId &zone)
{
    // A deleted zone may still have a state, with its flag set, so both have to be asked.
    const auto state = txn.zone(zone);
    if (!state || state->deleted) return std::nullopt;
    if (scope == RecordScope::Private) {
        if (zone.owner != user) return std::nullopt;
        return u"owner"_s;
    }
    // Owners don't see their own zone in the shared scope, so a zone shows up in one scope at
    // most. A member who is invited but has not accepted gets nothing either.
    if (zone.owner == user) return std::nullopt;
    for (const ZoneMember &member : txn.members(zone))
        if (member.user == user && member.status == accepted) return member.permission;
    return std::nullopt;
}

// Sorted, so that changes() walks the zones in the same order from page to page, whatever order
// the store lists them in. For the shared scope access() drops zones where the user is merely
// invited.
QList<ZoneId> visibleZones(RecordTransaction &txn, const QString &user, RecordScope scope)
{
    QList<ZoneId> zones;
    if (scope == RecordScope::Private) {
        for (const ZoneId &zone : txn.ownedZones(user)) {
            const auto state = txn.zone(zone);
            if (state && !state->deleted) zones.append(zone);
        }
    } else {
        for (const ZoneId &zone : txn.memberZones(user))
            if (access(txn, user, scope, zone)) zones.append(zone);
    }
    std::sort(zones.begin(), zones.end());
    return zones;
}

// A change token: the scope, and per zone its epoch and the last change
// delivered. Base64url of a small JSON object; opaque to clients.
struct Token {
    RecordScope scope = RecordScope::Private;
    // The epoch tells one life of a zone from the next after a deletion; a seq has a meaning just
    // within its epoch.
    struct Position {
        qint64 epoch = 0;
        qint64 seq = 0;
    };
    QMap<ZoneId, Position> zones;

    QByteArray encoded() const
    {
        QJsonArray list;
        for (auto it = zones.begin(); it != zones.end(); ++it)
            list.append(QJsonArray{it.key().owner, it.key().name, double(it->epoch), double(it->seq)});
        const QJsonObject object{{u"s"_s, scope == RecordScope::Private ? u"p"_s : u"s"_s}, {u"z"_s, list}};
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding
                                                                             | QByteArray::OmitTrailingEquals);
    }

    // Gives nothing for anything malformed, which readToken() turns into a failure. The size is
    // checked before decoding, so a token over 8 MiB is not parsed at all.
    static std::optional<Token> decode(const QByteArray &bytes)
    {
        if (bytes.size() > (8 << 20)) return std::nullopt;
        const auto json = QByteArray::fromBase64Encoding(
            bytes, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!json) return std::nullopt;
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(*json, &error);
        if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
        const QJsonObject object = document.object();
        Token token;
        const QString scope = object.value(u"s"_s).toString();
        if (scope != u"p"_s && scope != u"s"_s) return std::nullopt;
        token.scope = scope == u"p"_s ? RecordScope::Private : RecordScope::Shared;
        if (!object.value(u"z"_s).isArray()) return std::nullopt;
        for (const QJsonValue &item : object.value(u"z"_s).toArray()) {
            const QJsonArray entry = item.toArray();
            if (entry.size() != 4 || !entry[0].isString() || !entry[1].isString() || !entry[2].isDouble()
                || !entry[3].isDouble())
                return std::nullopt;
            // The numbers travel through JSON as doubles. Below 9e15 whole numbers are still
            // exact, as 2^53 is about 9.007e15.
            const double epoch = entry[2].toDouble(), seq = entry[3].toDouble();
            if (!(epoch >= 0 && seq >= 0 && epoch < 9e15 && seq < 9e15)) return std::nullopt;
            // The entry holds the owner before the name, ZoneId the name before the owner. A zone
            // listed twice keeps the later position.
            token.zones.insert({entry[1].toString(), entry[0].toString()}, {qint64(epoch), qint64(seq)});
        }
        return token;
    }
};

// An empty token means from the beginning: it knows no zone, so changes() starts each visible one
// at 0. A token of the other scope is refused like a broken one, because its zones are not visible
// here and would be reported as deleted.
Token readToken(const QByteArray &bytes, RecordScope scope)
{
    if (bytes.isEmpty()) return Token{scope, {}};
    auto token = Token::decode(bytes);
    if (!token || token->scope != scope)
        throw RecordFailure(RecordCode::changeTokenExpired, u"The change token is not one of this server's."_s);
    return *token;
}

// Escapes / and # as well, so the separators that Invitation::parse looks for stay the address's
// own: a/b becomes a%2Fb. The result is ASCII, so Latin-1 loses nothing.
QString percent(const QString &text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

} // namespace

RecordRules::RecordRules(std::shared_ptr<RecordStore> store, RecordLimits limits)
    : m_store(std::move(store)), m_limits(limits)
{
}

// One caller's place in the queue. It lives on that caller's stack and points to the caller's
// block, which holds because write() doesn't return before `done` is set. The leading thread fills
// in the rest, and the caller reads it after seeing `done` under m_commitLock.
struct RecordRules::PendingWrite {
    const std::function<void(RecordTransaction &, QList<ZoneId> &)> *block;
    QList<ZoneId> changed;
    std::exception_ptr error;
    bool done = false;
};

// Runs the block in a transaction shared with other callers. Whoever finds no commit under way
// leads, and runs the others' blocks on its own thread while they wait. So a block must not call
// write() itself, which would wait for the commit it is part of, and must reset what it captured,
// as it may run again. Returns after the commit, or throws what the block or the commit threw.
void RecordRules::write(const std::function<void(RecordTransaction &, QList<ZoneId> &)> &block)
{
    PendingWrite own{&block, {}, nullptr, false};
    std::unique_lock lock(m_commitLock);
    m_queue.push_back(&own);
    // With 300 callers queued a leader takes the first 256. A caller further back, even the leader
    // itself, goes round again until its own write is done.
    while (!own.done) {
        if (m_committing) {
            m_commitDone.wait(lock);
            continue;
        }
        // This one leads: everything queued goes in one transaction.
        m_committing = true;
        std::vector<PendingWrite *> batch;
        while (!m_queue.empty() && batch.size() < 256) {
            batch.push_back(m_queue.front());
            m_queue.pop_front();
        }
        // Unlocked while the store works, so new callers can queue up for the next batch.
        lock.unlock();
        try {
            m_store->write([&](RecordTransaction &txn) {
                for (PendingWrite *write : batch) {
                    write->changed.clear(); // a store may run the block again
                    write->error = nullptr;
                    // The mark bounds one caller's work: if its block throws, just its changes are
                    // undone and the rest of the batch can still commit.
                    txn.mark();
                    try {
                        (*write->block)(txn, write->changed);
                        txn.keepSinceMark();
                    } catch (...) {
                        txn.undoSinceMark();
                        write->changed.clear();
                        write->error = std::current_exception();
                    }
                }
            });
        } catch (...) {
            // The commit itself failed: none of them was kept.
            for (PendingWrite *write : batch) {
                write->changed.clear();
                write->error = std::current_exception();
            }
        }
        lock.lock();
        // Set under the lock together with m_committing, then all are woken: the finished callers
        // return, and one of those still queued leads the next batch.
        for (PendingWrite *write : batch) write->done = true;
        m_committing = false;
        m_commitDone.notify_all();
    }
    lock.unlock();
    // Thrown here, on the thread of the caller it concerns, and not on the leader's. A failed
    // write wakes no waiter and calls no hook.
    if (own.error) std::rethrow_exception(own.error);
    if (own.changed.isEmpty()) return;
    {
        // Raised after the commit, so a woken waiter that looks again finds the change, and under
        // m_waitLock, or a waiter between its test and its sleep could miss it.
        std::lock_guard guard(m_waitLock);
        ++m_generation;
    }
    m_waitCondition.notify_all();
    // Runs on the writer's thread with neither lock held, and gets this caller's zones in the
    // store's form, not the user's.
    if (m_commitHook) m_commitHook(own.changed);
}

// Makes the waiters look again without a commit. One that finds nothing new goes back to sleep
// until its own deadline.
void RecordRules::wake()
{
    {
        std::lock_guard lock(m_waitLock);
        ++m_generation;
    }
    m_waitCondition.notify_all();
}

// write() reads the hook without a lock, so it has to be set before other threads start to write.
void RecordRules::setCommitHook(std::function<void(const QList<ZoneId> &)> hook)
{
    m_commitHook = std::move(hook);
}

// Accounts

QByteArray RecordRules::keyHash(QByteArrayView key)
{
    // Device keys and invitation secrets go into the store as this hash, so a stored one can be
    // compared but not read back.
    return QCryptographicHash::hash(key, QCryptographicHash::Sha256);
}

// Gives the form in which accounts are stored and found, or an empty string for a refusal.
// Capitals and outer blanks don't count. addUser() and invite() both go through it, or the same
// e-mail written differently would not match.
QString RecordRules::normalizedEmail(const QString &email)
{
    // One "@" between a local part and a dotted domain, no spaces or
    // controls: enough to tell an e-mail from a user name, which has no "@".
    const QString text = email.trimmed().toLower();
    const qsizetype at = text.indexOf(u'@');
    // A position of 0 or less covers both a missing "@" and an empty part before it; a second "@"
    // shows as a different last index.
    if (text.size() > 254 || at <= 0 || at != text.lastIndexOf(u'@')) return {};
    const QString domain = text.mid(at + 1);
    if (domain.size() < 3 || !domain.contains(u'.') || domain.startsWith(u'.') || domain.endsWith(u'.')) return {};
    for (QChar c : text)
        if (c.isSpace() || c.category() == QChar::Other_Control || c == u'/' || c == u'"' || c == u'<' || c == u'>')
            return {};
    return text;
}

// Returns the new device key, the one time it can be had, as the account holds its hash. What is
// hashed is the key's Base64url text of 43 characters, not the 32 raw bytes, so authenticate()
// must be given that text. A quota of 0 sets no limit.
QString RecordRules::addUser(const QString &name, std::optional<int> expiresDays, qint64 quota, const QString &email)
{
    // The name must not be the alias that stored() replaces, nor hold an "@", by which invite()
    // tells an e-mail from a name.
    if (!RecordNames::isName(name) || name == currentUserOwner || name.contains(u'/') || name.contains(u'@'))
        throw RecordFailure(RecordCode::invalidArguments, u"That is no user name: "_s + name);
    const QString mail = email.isEmpty() ? QString() : normalizedEmail(email);
    if (!email.isEmpty() && mail.isEmpty())
        throw RecordFailure(RecordCode::invalidArguments, u"That is no e-mail: "_s + email);
    const auto random = Seal::randomBytes(32);
    if (!random) throw RecordFailure(RecordCode::internalError, u"No device key could be made."_s);
    const QString key = QString::fromLatin1(random->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    UserAccount account{name, keyHash(key.toLatin1()), std::nullopt, quota, false, mail};
    // Widened before multiplying: 30 days are 2,592,000,000 ms, more than a 32-bit int holds. With
    // 0 days the key is expired from the start.
    if (expiresDays) account.expiresMs = QDateTime::currentMSecsSinceEpoch() + qint64(*expiresDays) * 86400000;
    m_store->write([&](RecordTransaction &txn) {
        // These checks belong in the transaction that writes the account: made earlier, another
        // call could take the name or e-mail in between.
        if (txn.user(name)) throw RecordFailure(RecordCode::invalidArguments, u"That user exists already: "_s + name);
        if (!mail.isEmpty() && txn.userByEmail(mail))
            throw RecordFailure(RecordCode::invalidArguments, u"Another user has that e-mail: "_s + mail);
        txn.putUser(account);
    });
    return key;
}

// The account stays in the store and authenticate() refuses it from then on. As it is still found
// by name, addUser() won't give the name to someone else.
void RecordRules::revokeUser(const QString &name)
{
    m_store->write([&](RecordTransaction &txn) {
        auto account = txn.user(name);
        if (!account) throw RecordFailure(RecordCode::unknownItem, u"No such user: "_s + name);
        account->revoked = true;
        txn.putUser(*account);
    });
}

// An unknown, a revoked and an expired key get the same answer, so the caller can't tell which it
// was. An empty key or one over 256 bytes is not looked up. The moment of expiry already counts as
// expired.
QString RecordRules::authenticate(QByteArrayView key) const
{
    std::optional<UserAccount> account;
    if (!key.isEmpty() && key.size() <= 256)
        m_store->read([&](RecordTransaction &txn) { account = txn.userByKeyHash(keyHash(key)); });
    if (!account || account->revoked
        || (account->expiresMs && *account->expiresMs <= QDateTime::currentMSecsSinceEpoch()))
        throw RecordFailure(RecordCode::notAuthenticated, u"The device key is not valid."_s);
    return account->name;
}

// Zones

void RecordRules::saveZones(const QString &user, const QList<ZoneId> &zones)
{
    if (zones.size() > m_limits.maxBatch) throw RecordFailure(RecordCode::limitExceeded, u"Too many zones at once."_s);
    // All or nothing: a throw undoes the zones this call has made so far. A live zone is passed
    // over, so a repeated call succeeds; a deleted one is created anew.
    write([&](RecordTransaction &txn, QList<ZoneId> &) {
        for (const ZoneId &given : zones) {
            const ZoneId zone = stored(user, given);
            if (zone.owner != user)
                throw RecordFailure(RecordCode::permissionFailure, u"Zones are made in one's own database only."_s);
            if (!RecordNames::isName(zone.name))
                throw RecordFailure(RecordCode::invalidArguments, u"That is no zone name."_s);
            const auto state = txn.zone(zone);
            if (state && !state->deleted) continue;
            if (txn.ownedZones(user).size() >= m_limits.maxZones)
                throw RecordFailure(RecordCode::limitExceeded, u"Too many zones."_s);
            txn.createZone(zone);
        }
    });
}

// The reason goes to the store with the deletion and comes out again in changes(), so it must be
// one of the known words. A single missing zone undoes the whole call.
void RecordRules::deleteZones(const QString &user, const QList<ZoneId> &zones, const QString &reason)
{
    static const QStringList reasons{u"deleted"_s, u"purged"_s, u"encryptedDataReset"_s};
    if (!reasons.contains(reason)) throw RecordFailure(RecordCode::invalidArguments, u"That is no reason."_s);
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        for (const ZoneId &given : zones) {
            const ZoneId zone = stored(user, given);
            if (!access(txn, user, RecordScope::Private, zone))
                throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
            qint64 freed = 0;
            // Reads the zone in steps of 500, going on after the last seq: 1200 entries come as
            // 500, 500 and 200. A step that isn't full ends the loop, so last() is not asked of an
            // empty list. Entries without a record are deletions and free nothing.
            for (qint64 after = 0;;) {
                const auto entries = txn.entriesAfter(zone, after, 500);
                for (const RecordEntry &entry : entries)
                    if (entry.record) freed += recordSize(*entry.record);
                if (entries.size() < 500) break;
                after = entries.last().seq;
            }
            txn.deleteZone(zone, reason);
            txn.addUsage(user, -freed);
            changed.append(zone);
        }
    });
}

QList<ZoneId> RecordRules::zones(const QString &user, RecordScope scope) const
{
    QList<ZoneId> result;
    m_store->read([&](RecordTransaction &txn) {
        result.clear();
        for (const ZoneId &zone : visibleZones(txn, user, scope)) result.append(shown(user, zone));
    });
    return result;
}

// Records

ModifyResult RecordRules::modify(const QString &user, RecordScope scope, const QList<RecordSave> &saves,
                                 const QList<RecordDeletion> &deletions, SavePolicy policy)
{
    if (saves.size() + deletions.size() > m_limits.maxBatch)
        throw RecordFailure(RecordCode::limitExceeded, u"Too many records in one request."_s);
    // Saves go first, then deletions, in one transaction. `saved` and `saveProblems` get one entry
    // per save and `deleteProblems` one per deletion, in the order given, so the caller matches
    // them by index. A refused item doesn't stop the others.
    ModifyResult result;
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        result = {};
        // Asked once per zone and request. Nothing in this block changes members or zones, so the
        // answer holds to its end.
        QHash<ZoneId, std::optional<QString>> accessOf;
        const auto accessTo = [&](const ZoneId &zone) {
            auto it = accessOf.find(zone);
            if (it == accessOf.end()) it = accessOf.insert(zone, access(txn, user, scope, zone));
            return *it;
        };
        qint64 quota = -1, usage = 0;
        for (const RecordSave &save : saves) {
            const ZoneId zone = stored(user, save.zone);
            const auto permission = accessTo(zone);
            const auto fail = [&](RecordProblem p) {
                result.saved.append(std::nullopt);
                result.saveProblems.append(std::move(p));
            };
            if (!permission) {
                fail(problem(RecordCode::zoneNotFound, u"No such zone."_s));
                continue;
            }
            // The share record is written by the share methods below, which build it from the
            // member rows; a client's save could contradict those rows.
            if (*permission == readOnly || save.record.name == shareRecordName || save.record.type == shareRecordType) {
                fail(problem(RecordCode::permissionFailure, u"No permission to change this record."_s));
                continue;
            }
            if (!RecordNames::isName(save.record.name) || save.record.type.isEmpty()
                || !RecordNames::isName(save.record.type)) {
                fail(problem(RecordCode::invalidArguments, u"That is no record name or type."_s));
                continue;
            }
            const qint64 size = recordSize(save.record);
            if (size > m_limits.maxRecordBytes) {
                fail(problem(RecordCode::limitExceeded, u"The record is too large."_s));
                continue;
            }
            const auto current = txn.entry(zone, save.record.name);
            // An entry without a record marks a deletion: the name was used once but counts as
            // free.
            const bool live = current && current->record;
            if (policy == SavePolicy::IfServerRecordUnchanged) {
                // The client must have seen the latest version. Tag t5 against a stored t7 fails,
                // and so does an empty tag, as a record believed to be new has. The server's copy
                // goes back with the problem.
                if (live && save.record.tag != current->record->tag) {
                    ServerRecord server = *current->record;
                    fail(problem(RecordCode::serverRecordChanged, u"The record was changed on the server."_s,
                                 std::move(server)));
                    continue;
                }
                // A tag here means the client edits a record that is gone, so the save doesn't
                // quietly bring it back. Without a tag it is created.
                if (!live && !save.record.tag.isEmpty()) {
                    fail(problem(RecordCode::unknownItem, u"The record is not on the server."_s));
                    continue;
                }
            }
            bool assetsKnown = true;
            // The store must already hold each asset the record names, so putAsset() has to come
            // before the save.
            for (const QString &digest : save.record.assetDigests()) assetsKnown = assetsKnown && txn.hasAsset(digest);
            if (!assetsKnown) {
                fail(problem(RecordCode::invalidArguments, u"An asset of the record was not uploaded."_s));
                continue;
            }
            // The difference is what counts: replacing 100 bytes by 130 adds 30, and by 60 gives
            // back 40.
            const qint64 delta = size - (live ? recordSize(*current->record) : 0);
            if (quota < 0) {
                const auto owner = txn.user(zone.owner);
                quota = owner ? owner->quota : 0;
                usage = txn.usage(zone.owner);
            }
            // With a quota of 1000 and 990 in use, 10 more bytes pass and 11 fail. A save that
            // doesn't grow its record passes even when the account is full.
            if (zone.owner == user && quota > 0 && delta > 0 && usage + delta > quota) {
                fail(problem(RecordCode::quotaExceeded, u"The account's storage is full."_s));
                continue;
            }
            // The number is taken first because the tag is made from it; that tag replaces the one
            // the client sent. Tokens whose position lies before the number will fetch the entry.
            RecordEntry entry{save.record.name, save.record.type, txn.takeChange(zone), save.record};
            entry.record->tag = tagFor(entry.seq);
            txn.putEntry(zone, entry);
            if (delta != 0) txn.addUsage(zone.owner, delta);
            if (zone.owner == user) usage += delta;
            if (!changed.contains(zone)) changed.append(zone);
            result.saved.append(entry.record);
            result.saveProblems.append(std::nullopt);
        }
        for (const RecordDeletion &deletion : deletions) {
            const ZoneId zone = stored(user, deletion.zone);
            const auto permission = accessTo(zone);
            if (!permission) {
                result.deleteProblems.append(problem(RecordCode::zoneNotFound, u"No such zone."_s));
                continue;
            }
            if (*permission == readOnly || deletion.name == shareRecordName) {
                result.deleteProblems.append(problem(RecordCode::permissionFailure, u"No permission to delete."_s));
                continue;
            }
            const auto current = txn.entry(zone, deletion.name);
            // Without a tag the deletion is unconditional. The saves of this request are already
            // in, so an older tag for a name just saved conflicts here.
            if (policy == SavePolicy::IfServerRecordUnchanged && current && current->record && deletion.tag
                && *deletion.tag != current->record->tag) {
                result.deleteProblems.append(problem(RecordCode::serverRecordChanged,
                                                     u"The record was changed on the server."_s, current->record));
                continue;
            }
            // The entry stays as a marker under a new change number, which is how changes() tells
            // other clients. Deleting what is already gone succeeds and takes no number.
            if (current && current->record) {
                const qint64 size = recordSize(*current->record);
                txn.putEntry(zone, RecordEntry{deletion.name, current->type, txn.takeChange(zone), std::nullopt});
                txn.addUsage(zone.owner, -size);
                if (!changed.contains(zone)) changed.append(zone);
            }
            result.deleteProblems.append(std::nullopt);
        }
    });
    return result;
}

ServerRecord RecordRules::record(const QString &user, RecordScope scope, const ZoneId &given, const QString &name) const
{
    std::optional<ServerRecord> found;
    m_store->read([&](RecordTransaction &txn) {
        const ZoneId zone = stored(user, given);
        if (!access(txn, user, scope, zone)) throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        const auto entry = txn.entry(zone, name);
        if (!entry || !entry->record) throw RecordFailure(RecordCode::unknownItem, u"No such record."_s);
        found = entry->record;
    });
    return *found;
}

// Changes

ChangesPage RecordRules::changes(const QString &user, RecordScope scope, const QByteArray &tokenBytes, int limit) const
{
    Token token = readToken(tokenBytes, scope);
    // A limit of 0 or less still gives one entry, or paging would not move on.
    limit = std::clamp(limit, 1, m_limits.maxPage);
    ChangesPage page;
    m_store->read([&](RecordTransaction &txn) {
        page = {};
        Token next = token;
        const QList<ZoneId> visible = visibleZones(txn, user, scope);
        // Zones the token knew that are gone, or live again after a deletion.
        for (auto it = token.zones.begin(); it != token.zones.end(); ++it) {
            const auto state = txn.zone(it.key());
            const bool seen = visible.contains(it.key());
            // Still visible and in the same epoch: the position holds. Otherwise the zone is
            // reported as gone, and taking it out of `next` lets a recreated one start at 0 in the
            // loop below, on this same page.
            if (seen && state && state->epoch == it->epoch) continue;
            // This word also stands for a zone that still exists but is no longer shared with the
            // user. A zone that is deleted at present gives the reason recorded with it.
            QString reason = u"deleted"_s;
            if (state && state->epoch != it->epoch && !state->reason.isEmpty()) reason = state->reason;
            if (state && state->deleted) reason = state->reason;
            page.deletedZones.append({shown(user, it.key()), reason});
            next.zones.remove(it.key());
        }
        int room = limit;
        for (const ZoneId &zone : visible) {
            const auto state = txn.zone(zone);
            auto position = next.zones.value(zone, {state->epoch, 0});
            position.epoch = state->epoch;
            // The page is full. The remaining zones are just asked whether they hold more, so the
            // client isn't sent for another page in vain.
            if (room == 0) {
                if (position.seq < state->counter) {
                    page.moreComing = true;
                    break;
                }
                continue;
            }
            // Asks for one more than fits, to see whether the zone goes on: with room for 100, a
            // result of 101 means 100 are taken and moreComing is set.
            const auto entries = txn.entriesAfter(zone, position.seq, room + 1);
            const qsizetype taken = std::min<qsizetype>(entries.size(), room);
            for (qsizetype i = 0; i < taken; ++i) {
                const RecordEntry &entry = entries[i];
                page.changes.append({shown(user, zone), entry.name, entry.type, entry.record});
                // The token stops at the last entry delivered, so the one read in excess comes
                // first on the next page. This needs the entries in rising order of seq.
                position.seq = entry.seq;
            }
            room -= int(taken);
            next.zones.insert(zone, position);
            if (entries.size() > taken) {
                page.moreComing = true;
                break;
            }
        }
        page.token = next.encoded();
    });
    return page;
}

// Compares as changes() does, but reads no entries. A visible zone the token doesn't know counts
// as a change even when it is empty, and so does a known one that is out of sight.
bool RecordRules::hasChanges(const QString &user, RecordScope scope, const QByteArray &tokenBytes) const
{
    const Token token = readToken(tokenBytes, scope);
    bool changed = false;
    m_store->read([&](RecordTransaction &txn) {
        const QList<ZoneId> visible = visibleZones(txn, user, scope);
        changed = false;
        for (auto it = token.zones.begin(); it != token.zones.end() && !changed; ++it)
            changed = !visible.contains(it.key());
        for (const ZoneId &zone : visible) {
            if (changed) break;
            const auto state = txn.zone(zone);
            const auto position = token.zones.find(zone);
            // Comparing with the counter works because the methods here store an entry under the
            // number they take, and changes() then moves the token up to it. A number taken
            // without an entry would leave this true for good.
            changed = position == token.zones.end() ? true
                                                    : position->epoch != state->epoch || position->seq < state->counter;
        }
    });
    return changed;
}

// Gives true once the token is behind and false at the deadline. A negative timeout counts as 0: a
// look without sleeping.
bool RecordRules::waitForChanges(const QString &user, RecordScope scope, const QByteArray &token, int timeoutMs) const
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    for (;;) {
        quint64 generation;
        {
            std::lock_guard lock(m_waitLock);
            // Read before looking: a commit between the look and the sleep then differs from this
            // number and ends the wait at once. Read afterwards, that commit would go unnoticed
            // until the next one.
            generation = m_generation;
        }
        if (hasChanges(user, scope, token)) return true;
        std::unique_lock lock(m_waitLock);
        // A commit in any zone may end the wait, so the loop looks again and can sleep on, up to
        // the same deadline.
        if (!m_waitCondition.wait_until(lock, deadline, [&] { return m_generation != generation; })) return false;
    }
}

// Assets

QString RecordRules::putAsset(const QString &user, const QByteArray &bytes)
{
    if (bytes.size() > m_limits.maxAssetBytes) throw RecordFailure(RecordCode::limitExceeded, u"The asset is too large."_s);
    const QString digest = RecordNames::digest(bytes);
    write([&](RecordTransaction &txn, QList<ZoneId> &) {
        // Assets are kept under the digest of their bytes, so the same content is stored once. A
        // further upload changes nothing and is not charged, even when it comes from another user.
        if (txn.hasAsset(digest)) return;
        const auto account = txn.user(user);
        if (account && account->quota > 0 && txn.usage(user) + bytes.size() > account->quota)
            throw RecordFailure(RecordCode::quotaExceeded, u"The account's storage is full."_s);
        txn.putAsset(digest, bytes, user);
        txn.addUsage(user, bytes.size());
    });
    return digest;
}

QByteArray RecordRules::asset(const QString &user, const QString &digest) const
{
    std::optional<QByteArray> bytes;
    // A zone that names the digest must be visible to the user, so even the uploader can't read an
    // asset before that. Missing and hidden assets give the same failure.
    if (RecordNames::isDigest(digest)) {
        m_store->read([&](RecordTransaction &txn) {
            bool visible = false;
            for (const ZoneId &zone : txn.zonesNaming(digest)) {
                visible = access(txn, user, zone.owner == user ? RecordScope::Private : RecordScope::Shared, zone)
                              .has_value();
                if (visible) break;
            }
            if (visible) bytes = txn.asset(digest);
        });
    }
    if (!bytes) throw RecordFailure(RecordCode::unknownItem, u"No such asset."_s);
    return *bytes;
}

// Shares

void RecordRules::writeShareRecord(RecordTransaction &txn, const ZoneId &zone, const QString &title)
{
    // Builds the record anew from the member rows, the owner first, so callers change the rows
    // before calling it. The title has to be handed in, as nothing is carried over from the old
    // record. The new change number makes clients fetch the new list.
    QJsonArray list{QJsonObject{{u"user"_s, zone.owner}, {u"permission"_s, u"owner"_s}, {u"status"_s, accepted}}};
    for (const ZoneMember &member : txn.members(zone))
        list.append(QJsonObject{{u"user"_s, member.user}, {u"permission"_s, member.permission}, {u"status"_s, member.status}});
    ServerRecord share{shareRecordName, shareRecordType, {}, {}, {}};
    share.fields.insert(u"title"_s, RecordValue::string(title));
    share.fields.insert(u"publicPermission"_s, RecordValue::integer(1));
    share.fields.insert(u"participants"_s,
                        RecordValue::string(QString::fromUtf8(QJsonDocument(list).toJson(QJsonDocument::Compact))));
    RecordEntry entry{shareRecordName, shareRecordType, txn.takeChange(zone), share};
    entry.record->tag = tagFor(entry.seq);
    txn.putEntry(zone, entry);
}

// Reads back the list that writeShareRecord() wrote, the owner included. A field that is missing,
// no string or no JSON array gives an empty list.
QList<ShareParticipant> RecordRules::participants(const ServerRecord &share)
{
    QList<ShareParticipant> list;
    // Held in a variable because `text` points into it.
    const RecordValue value = share.fields.value(u"participants"_s);
    const QString *text = value.get<QString>();
    if (!text) return list;
    for (const QJsonValue &item : QJsonDocument::fromJson(text->toUtf8()).array()) {
        const QJsonObject object = item.toObject();
        list.append({object.value(u"user"_s).toString(), object.value(u"permission"_s).toString(),
                     object.value(u"status"_s).toString()});
    }
    return list;
}

// A zone already shared keeps its share and title, and the title given is dropped. After
// stopSharing() the entry has no record, so a new one is written.
ServerRecord RecordRules::createShare(const QString &owner, const ZoneId &given, const QString &title)
{
    const ZoneId zone = stored(owner, given);
    ServerRecord result;
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        if (!access(txn, owner, RecordScope::Private, zone))
            throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        if (title.size() > 1000) throw RecordFailure(RecordCode::invalidArguments, u"The title is too long."_s);
        const auto current = txn.entry(zone, shareRecordName);
        if (!current || !current->record) {
            writeShareRecord(txn, zone, title);
            changed.append(zone);
        }
        result = *txn.entry(zone, shareRecordName)->record;
    });
    return result;
}

// Nothing means the zone is visible but not shared; a zone the user can't see is a failure
// instead.
std::optional<ServerRecord> RecordRules::share(const QString &user, RecordScope scope, const ZoneId &given) const
{
    std::optional<ServerRecord> result;
    m_store->read([&](RecordTransaction &txn) {
        const ZoneId zone = stored(user, given);
        if (!access(txn, user, scope, zone)) throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        const auto entry = txn.entry(zone, shareRecordName);
        result = entry ? entry->record : std::nullopt;
    });
    return result;
}

namespace {

// An invitation address: "wenk-share:" owner "/" zone "#" secret, the names
// percent-encoded.
struct Invitation {
    ZoneId zone;
    QByteArray secret;

    static std::optional<Invitation> parse(const QString &address)
    {
        static const QString scheme = u"wenk-share:"_s;
        if (address.size() > 2048 || !address.startsWith(scheme)) return std::nullopt;
        const QString rest = address.mid(scheme.size());
        // In user/Notes#key the slash is at 4 and the hash at 10, so the zone's name is the 5
        // characters from place 5 on. The test below refuses a missing separator and an empty
        // owner or name.
        const qsizetype slash = rest.indexOf(u'/'), hash = rest.indexOf(u'#');
        if (slash <= 0 || hash <= slash + 1) return std::nullopt;
        // Decoded after splitting, so an encoded / or # inside a name doesn't split it. The
        // decoded names still have to pass isName.
        Invitation invitation{{QUrl::fromPercentEncoding(rest.mid(slash + 1, hash - slash - 1).toLatin1()),
                               QUrl::fromPercentEncoding(rest.left(slash).toLatin1())},
                              rest.mid(hash + 1).toLatin1()};
        if (!RecordNames::isName(invitation.zone.name) || !RecordNames::isName(invitation.zone.owner)
            || invitation.secret.isEmpty())
            return std::nullopt;
        return invitation;
    }
};

// The invited user's row of the invitation, checked: the caller is the
// invitee and the secret is the one given to them. Else 11 (as if there
// were no such share: an invitation tells others nothing).
ZoneMember invitedMember(RecordTransaction &txn, const QString &user, const QString &address, ZoneId &zone)
{
    const auto invitation = Invitation::parse(address);
    const RecordFailure unknown(RecordCode::unknownItem, u"No such share."_s);
    if (!invitation) throw unknown;
    zone = invitation->zone;
    const auto state = txn.zone(zone);
    if (!state || state->deleted) throw unknown;
    // The status is not asked, so an address already accepted still matches. One whose row was
    // removed or given a new secret does not.
    for (const ZoneMember &member : txn.members(zone))
        if (member.user == user && member.secretHash == RecordRules::keyHash(invitation->secret)) return member;
    throw unknown;
}

} // namespace

// Writes the invitee's member row and returns the address to hand to them. The store gets the
// secret's hash, so this address can't be made again later: inviting the same user once more makes
// a new secret, and the earlier address stops working.
QString RecordRules::invite(const QString &owner, const ZoneId &given, const QString &invitee, bool canWrite)
{
    const ZoneId zone = stored(owner, given);
    const auto secret = Seal::randomBytes(24);
    if (!secret) throw RecordFailure(RecordCode::internalError, u"No invitation could be made."_s);
    const QByteArray secretText = secret->toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        if (!access(txn, owner, RecordScope::Private, zone))
            throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        const auto share = txn.entry(zone, shareRecordName);
        if (!share || !share->record) throw RecordFailure(RecordCode::unknownItem, u"The zone is not shared."_s);
        // A user name has no "@"; anything with one is looked up as an e-mail.
        const auto account = invitee.contains(u'@') ? txn.userByEmail(normalizedEmail(invitee)) : txn.user(invitee);
        if (!account || account->name == owner)
            throw RecordFailure(RecordCode::invalidArguments, u"No such user to invite."_s);
        // Someone who has accepted stays accepted when invited again, perhaps with another
        // permission, and doesn't lose sight of the zone.
        QString status = invited;
        for (const ZoneMember &member : txn.members(zone))
            if (member.user == account->name) status = member.status;
        txn.putMember(zone, {account->name, canWrite ? readWrite : readOnly, status, keyHash(secretText)});
        const RecordValue title = share->record->fields.value(u"title"_s);
        writeShareRecord(txn, zone, title.get<QString>() ? *title.get<QString>() : QString());
        changed.append(zone);
    });
    return u"wenk-share:"_s + percent(zone.owner) + u'/' + percent(zone.name) + u'#' + QString::fromLatin1(secretText);
}

// Lets the invitee see what is offered before accepting. The right to look comes from the secret
// in the address, as access() gives a merely invited member nothing.
ShareMetadata RecordRules::shareMetadata(const QString &user, const QString &address) const
{
    ShareMetadata metadata;
    m_store->read([&](RecordTransaction &txn) {
        ZoneId zone;
        const ZoneMember member = invitedMember(txn, user, address, zone);
        const auto share = txn.entry(zone, shareRecordName);
        const RecordValue title = share && share->record ? share->record->fields.value(u"title"_s) : RecordValue();
        metadata = {shown(user, zone), title.get<QString>() ? *title.get<QString>() : QString(), member.permission,
                    member.status};
    });
    return metadata;
}

ZoneId RecordRules::accept(const QString &user, const QString &address)
{
    ZoneId zone;
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        ZoneMember member = invitedMember(txn, user, address, zone);
        // A repeated accept takes no change number and wakes no waiter; the caller still gets the
        // zone, which invitedMember() has filled in.
        if (member.status == accepted) return;
        member.status = accepted;
        txn.putMember(zone, member);
        const auto share = txn.entry(zone, shareRecordName);
        const RecordValue title = share && share->record ? share->record->fields.value(u"title"_s) : RecordValue();
        writeShareRecord(txn, zone, title.get<QString>() ? *title.get<QString>() : QString());
        changed.append(zone);
    });
    return shown(user, zone);
}

// For members who have accepted: the owner and the merely invited get zoneNotFound. The zone and
// its records stay. A token of the leaver's that knew the zone gets it among the deletedZones of
// changes().
void RecordRules::leave(const QString &user, const ZoneId &given)
{
    const ZoneId zone = stored(user, given);
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        if (!access(txn, user, RecordScope::Shared, zone)) throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        txn.removeMember(zone, user);
        const auto share = txn.entry(zone, shareRecordName);
        const RecordValue title = share && share->record ? share->record->fields.value(u"title"_s) : RecordValue();
        writeShareRecord(txn, zone, title.get<QString>() ? *title.get<QString>() : QString());
        changed.append(zone);
    });
}

// The common frame of the two methods below: checks the owner, the share and the participant, lets
// `change` alter the member row, then rewrites the share record from the rows. `change` runs
// inside the transaction and may run again with it.
void RecordRules::changeParticipant(const QString &owner, const ZoneId &given, const QString &participant,
                                    const std::function<void(RecordTransaction &, const ZoneMember &)> &change)
{
    const ZoneId zone = stored(owner, given);
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        if (!access(txn, owner, RecordScope::Private, zone)) {
            // A member already knows of the zone and is told that the right is missing; others
            // hear that there is no such zone.
            if (access(txn, owner, RecordScope::Shared, zone))
                throw RecordFailure(RecordCode::permissionFailure, u"Only the owner changes who shares the folder."_s);
            throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        }
        const auto share = txn.entry(zone, shareRecordName);
        if (!share || !share->record) throw RecordFailure(RecordCode::unknownItem, u"The zone is not shared."_s);
        if (participant == owner)
            throw RecordFailure(RecordCode::invalidArguments, u"The owner is no participant of their own share."_s);
        std::optional<ZoneMember> found;
        for (const ZoneMember &member : txn.members(zone))
            if (member.user == participant) found = member;
        if (!found) throw RecordFailure(RecordCode::unknownItem, u"No such participant."_s);
        change(txn, *found);
        const RecordValue title = share->record->fields.value(u"title"_s);
        writeShareRecord(txn, zone, title.get<QString>() ? *title.get<QString>() : QString());
        changed.append(zone);
    });
}

// Works for any status. For someone merely invited the secret's hash goes with the row, so the
// address they hold no longer matches.
void RecordRules::removeParticipant(const QString &owner, const ZoneId &zone, const QString &participant)
{
    changeParticipant(owner, zone, participant,
                      [&](RecordTransaction &txn, const ZoneMember &member) { txn.removeMember(stored(owner, zone), member.user); });
}

void RecordRules::setParticipantPermission(const QString &owner, const ZoneId &zone, const QString &participant,
                                           bool canWrite)
{
    // Takes the member as a copy, so the status and the secret's hash stay as they were. modify()
    // asks for the permission anew with each request, so a request that begins after this commit
    // meets the new one.
    changeParticipant(owner, zone, participant, [&](RecordTransaction &txn, ZoneMember member) {
        member.permission = canWrite ? readWrite : readOnly;
        txn.putMember(stored(owner, zone), member);
    });
}

// Removes the members, the invited ones too, so addresses handed out before no longer match. A
// deletion marker then takes the share record's place, for the owner's clients to fetch. On a zone
// that isn't shared no change number is taken.
void RecordRules::stopSharing(const QString &owner, const ZoneId &given)
{
    const ZoneId zone = stored(owner, given);
    write([&](RecordTransaction &txn, QList<ZoneId> &changed) {
        if (!access(txn, owner, RecordScope::Private, zone))
            throw RecordFailure(RecordCode::zoneNotFound, u"No such zone."_s);
        for (const ZoneMember &member : txn.members(zone)) txn.removeMember(zone, member.user);
        const auto share = txn.entry(zone, shareRecordName);
        if (share && share->record)
            txn.putEntry(zone, RecordEntry{shareRecordName, shareRecordType, txn.takeChange(zone), std::nullopt});
        changed.append(zone);
    });
}

} // namespace wenk
