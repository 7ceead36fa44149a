#include "Sync/LoopbackServer.h"

#include "Database/SyncZone.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString shareRecordName = u"cloudkit.zoneshare"_s;
const QString shareType = u"Share"_s;

// The zone name of a key as its owner spells it; nothing without "|".
std::optional<QString> zoneName(const QString &zone)
{
    const auto parts = SyncZone::split(zone);
    if (!parts) return std::nullopt;
    return parts->first;
}

[[noreturn]] void refuse(const QString &why)
{
    throw SyncFailure(SyncError::other(why));
}

// Whether every piece of `text` is a decimal digit, after an optional sign.
std::optional<qint64> decimal(const QString &text)
{
    QStringView digits = text;
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) digits = digits.sliced(1);
    if (digits.isEmpty() || !std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.unicode() >= u'0' && c.unicode() <= u'9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 number = text.toLongLong(&ok);
    if (!ok) return std::nullopt;
    return number;
}

} // namespace

size_t qHash(const LoopbackServer::ZoneKey &key, size_t seed)
{
    return qHashMulti(seed, key.owner, key.name);
}

bool LoopbackServer::textBefore(const QString &a, const QString &b)
{
    const QList<uint> x = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> y = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(x.cbegin(), x.cend(), y.cbegin(), y.cend());
}

// MARK: - Shares

void LoopbackServer::share(const QString &zone, const QString &owner, const QString &member, bool readWrite)
{
    const std::lock_guard lock(m_lock);
    const auto name = zoneName(zone);
    if (!name) return;
    const ZoneKey key{owner, *name};
    const qint64 seq = ++m_seq;
    QHash<QString, bool> &members = m_members[key];
    members.insert(member, readWrite);
    QStringList names = members.keys();
    std::sort(names.begin(), names.end(), textBefore);
    SyncRecord record(shareRecordName, shareType,
                      {{u"title"_s, SyncValue::string(m_shareTitles.value(key, u"Shared Folder"_s))},
                       {u"permission"_s, SyncValue::string(readWrite ? u"readWrite"_s : u"readOnly"_s)},
                       {u"participants"_s, SyncValue::string(names.join(u'\n'))}});
    m_entries[key].insert(shareRecordName, Entry{std::move(record), seq});
}

void LoopbackServer::unshare(const QString &zone, const QString &owner, const QString &member)
{
    const std::lock_guard lock(m_lock);
    const auto name = zoneName(zone);
    if (!name) return;
    const auto members = m_members.find(ZoneKey{owner, *name});
    if (members != m_members.end()) members->remove(member);
}

void LoopbackServer::setShareTitle(const QString &title, const QString &zone, const QString &owner)
{
    const std::lock_guard lock(m_lock);
    if (const auto name = zoneName(zone)) m_shareTitles.insert(ZoneKey{owner, *name}, title);
}

// MARK: - Tokens

QByteArray LoopbackTransport::Token::encoded() const
{
    QJsonObject object{{u"seq"_s, double(seq)}, {u"zones"_s, QJsonArray::fromStringList(zones)}};
    if (!positions.isEmpty()) {
        QJsonObject at;
        for (auto it = positions.cbegin(); it != positions.cend(); ++it) at.insert(it.key(), double(*it));
        object.insert(u"positions"_s, at);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<LoopbackTransport::Token> LoopbackTransport::Token::decode(const QByteArray &bytes)
{
    const auto number = [](const QJsonValue &value) -> std::optional<qint64> {
        const double n = value.toDouble(std::nan(""));
        if (!value.isDouble() || !(std::abs(n) <= 9e15) || n != std::trunc(n)) return std::nullopt;
        return qint64(n);
    };
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    Token token;
    const auto seq = number(object.value(u"seq"_s));
    if (!seq || !object.value(u"zones"_s).isArray()) return std::nullopt;
    token.seq = *seq;
    for (const QJsonValue &zone : object.value(u"zones"_s).toArray()) {
        if (!zone.isString()) return std::nullopt;
        token.zones.append(zone.toString());
    }
    if (object.contains(u"positions"_s)) {
        if (!object.value(u"positions"_s).isObject()) return std::nullopt;
        const QJsonObject at = object.value(u"positions"_s).toObject();
        for (auto it = at.constBegin(); it != at.constEnd(); ++it) {
            const auto position = number(*it);
            if (!position) return std::nullopt;
            token.positions.insert(it.key(), *position);
        }
    }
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

void LoopbackTransport::setReachable(bool reachable)
{
    const std::lock_guard lock(m_server->m_lock);
    m_reachable = reachable;
}

LoopbackServer::ZoneKey LoopbackTransport::zoneKey(const QString &zone) const
{
    if (zone.isEmpty()) return {m_user, SyncZone::defaultZoneName.toString()};
    const auto parts = SyncZone::split(zone);
    if (!parts) return {m_user, zone};
    return {parts->second == SyncZone::defaultOwner ? m_user : parts->second, parts->first};
}

QString LoopbackTransport::zoneString(const LoopbackServer::ZoneKey &key) const
{
    if (key.owner == m_user && key.name == SyncZone::defaultZoneName) return {};
    return SyncZone::key(key.name, key.owner == m_user ? SyncZone::defaultOwner : QStringView(key.owner));
}

std::optional<bool> LoopbackTransport::memberAccess(const LoopbackServer::ZoneKey &key) const
{
    const auto members = m_server->m_members.constFind(key);
    if (members == m_server->m_members.cend()) return std::nullopt;
    const auto access = members->constFind(m_user);
    if (access == members->cend()) return std::nullopt;
    return *access;
}

bool LoopbackTransport::canSee(const LoopbackServer::ZoneKey &key) const
{
    return key.owner == m_user || memberAccess(key).has_value();
}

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

    ++m_sendCalls;
    SyncSendResult result;
    for (const SyncRecord &record : records) {
        const SyncRef ref{record.name, record.zone};
        const LoopbackServer::ZoneKey key = zoneKey(record.zone);
        if (key.owner != m_user) {
            const auto access = memberAccess(key);
            if (!access || !*access) {
                result.failed.insert(ref, SyncError::of(access ? SyncError::Kind::PermissionFailure
                                                               : SyncError::Kind::ZoneNotFound));
                continue;
            }
        }
        const LoopbackServer::Entry *entry = nullptr;
        if (const auto zone = server.m_entries.constFind(key); zone != server.m_entries.cend())
            if (const auto found = zone->constFind(record.name); found != zone->cend()) entry = &*found;
        const bool live = entry && entry->record;
        if (live && entry->record->changeTag != record.changeTag) {
            result.failed.insert(ref, SyncError::serverRecordChanged(*entry->record));
            continue;
        }
        if (!live && record.changeTag) {
            result.failed.insert(ref, SyncError::of(SyncError::Kind::UnknownItem));
            continue;
        }
        const qint64 seq = ++server.m_seq;
        SyncRecord stored = record;
        stored.changeTag = u"t"_s + QString::number(seq);
        stored.systemFields.reset();
        server.m_entries[key].insert(record.name, LoopbackServer::Entry{stored, seq});
        result.saved.append(std::move(stored));
    }
    for (const SyncDelete &deletion : deletes) {
        const SyncRef ref{deletion.name, deletion.zone};
        const LoopbackServer::ZoneKey key = zoneKey(deletion.zone);
        if (key.owner != m_user) {
            const auto access = memberAccess(key);
            if (!access) {
                // Nothing is left to delete where the user cannot see.
                result.deleted.append(ref);
                continue;
            }
            if (!*access) {
                result.failed.insert(ref, SyncError::of(SyncError::Kind::PermissionFailure));
                continue;
            }
        }
        LoopbackServer::Entry *entry = nullptr;
        if (const auto zone = server.m_entries.find(key); zone != server.m_entries.end())
            if (const auto found = zone->find(deletion.name); found != zone->end()) entry = &*found;
        if (!entry || !entry->record) {
            result.deleted.append(ref);
            continue;
        }
        if (deletion.changeTag && deletion.changeTag != entry->record->changeTag) {
            result.failed.insert(ref, SyncError::serverRecordChanged(*entry->record));
            continue;
        }
        *entry = LoopbackServer::Entry{std::nullopt, ++server.m_seq};
        result.deleted.append(ref);
    }
    return result;
}

SyncFetchResult LoopbackTransport::fetch(const std::optional<QByteArray> &tokenBytes)
{
    LoopbackServer &server = *m_server;
    const std::lock_guard lock(server.m_lock);
    if (!m_reachable) throw SyncFailure(SyncError::of(SyncError::Kind::NetworkUnavailable));
    ++m_fetchCalls;

    Token token;
    if (tokenBytes) {
        if (const auto decoded = Token::decode(*tokenBytes)) token = *decoded;
        else token.seq = decimal(QString::fromUtf8(*tokenBytes)).value_or(0);
    }
    const qint64 since = token.seq;

    struct Item {
        qint64 seq;
        LoopbackServer::ZoneKey key;
        QString zone;
        QString name;
        const LoopbackServer::Entry *entry;
    };
    QList<Item> items;
    QStringList visible;
    QStringList fresh; // visible zones the token does not know yet
    for (auto zone = server.m_entries.cbegin(); zone != server.m_entries.cend(); ++zone) {
        if (!canSee(zone.key())) continue;
        const QString key = zoneString(zone.key());
        visible.append(key);
        const bool isNew = tokenBytes && !key.isEmpty() && !token.zones.contains(key);
        if (isNew) fresh.append(key);
        const qint64 after = isNew ? token.positions.value(key, 0) : since;
        for (auto entry = zone->cbegin(); entry != zone->cend(); ++entry)
            if (entry->seq > after) items.append(Item{entry->seq, zone.key(), key, entry.key(), &*entry});
    }
    std::sort(items.begin(), items.end(), [](const Item &a, const Item &b) { return a.seq < b.seq; });

    SyncFetchResult result;
    const qsizetype count = std::min<qsizetype>(items.size(), m_pageSize);
    for (qsizetype i = 0; i < count; ++i) {
        const Item &item = items[i];
        if (item.entry->record) {
            SyncRecord record = *item.entry->record;
            record.zone = item.zone;
            // The share record is written with the permission of the last
            // share call; each member reads its own.
            if (record.type == shareType)
                if (const auto access = memberAccess(item.key))
                    record.setField(u"permission"_s, SyncValue::string(*access ? u"readWrite"_s : u"readOnly"_s));
            result.changed.append(std::move(record));
        } else {
            result.deleted.append(SyncRef{item.name, item.zone});
        }
    }
    // Zones the token knew, or had begun to deliver, that the user no longer sees.
    for (const QString &zone : std::as_const(token.zones))
        if (!visible.contains(zone)) result.removedZones.append(zone);
    for (auto it = token.positions.cbegin(); it != token.positions.cend(); ++it)
        if (!visible.contains(it.key()) && !token.zones.contains(it.key())) result.removedZones.append(it.key());

    Token next;
    result.moreComing = count < items.size();
    if (!result.moreComing) {
        next.seq = std::max(since, server.m_seq);
        next.zones = visible;
        std::sort(next.zones.begin(), next.zones.end(), LoopbackServer::textBefore);
    } else {
        // Every collected change up to the page's last one was delivered;
        // the known zones never go back, the new ones keep their place. A
        // zone reported removed is forgotten, so that it comes whole if it
        // is seen again.
        const qint64 last = items[count - 1].seq;
        next.seq = std::max(since, last);
        for (const QString &zone : std::as_const(token.zones))
            if (visible.contains(zone)) next.zones.append(zone);
        for (const QString &zone : std::as_const(fresh))
            next.positions.insert(zone, std::max(token.positions.value(zone, 0), last));
    }
    result.token = next.encoded();
    return result;
}

// MARK: - Inspection

std::optional<SyncRecord> LoopbackTransport::storedRecord(const QString &name, const QString &zone) const
{
    const std::lock_guard lock(m_server->m_lock);
    const auto entries = m_server->m_entries.constFind(zoneKey(zone));
    if (entries == m_server->m_entries.cend()) return std::nullopt;
    const auto entry = entries->constFind(name);
    if (entry == entries->cend()) return std::nullopt;
    return entry->record;
}

qsizetype LoopbackTransport::storedRecordCount() const
{
    const std::lock_guard lock(m_server->m_lock);
    qsizetype count = 0;
    for (auto zone = m_server->m_entries.cbegin(); zone != m_server->m_entries.cend(); ++zone) {
        if (!canSee(zone.key())) continue;
        for (const LoopbackServer::Entry &entry : *zone)
            if (entry.record && entry.record->type != shareType) ++count;
    }
    return count;
}

QList<SyncRecord> LoopbackTransport::storedRecords(const QString &zone) const
{
    const std::lock_guard lock(m_server->m_lock);
    QList<SyncRecord> records;
    const auto entries = m_server->m_entries.constFind(zoneKey(zone));
    if (entries == m_server->m_entries.cend()) return records;
    for (const LoopbackServer::Entry &entry : *entries)
        if (entry.record && entry.record->type != shareType) records.append(*entry.record);
    return records;
}

} // namespace wenk
