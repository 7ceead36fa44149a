/*
 * Answers every service call in this process by passing it to a shared RecordRules object, with
 * the user name given at construction put in front of the arguments. Results and exceptions come
 * back as the rules give them. The class adds no locking, caching or checks, and several services
 * can share one rules object, each acting for a different user.
 */
#include "Cloud/CkService.h"

namespace wenk {

// The rules must not be null, since all calls but userName() go through the pointer.
InProcessCkService::InProcessCkService(std::shared_ptr<RecordRules> rules, QString user)
    : m_rules(std::move(rules)), m_user(std::move(user))
{
}

// Gives back the stored name without asking the rules, so this backend reports the same account
// for its whole life.
QString InProcessCkService::userName()
{
    return m_user;
}

void InProcessCkService::saveZones(const QList<ZoneId> &zones)
{
    m_rules->saveZones(m_user, zones);
}

void InProcessCkService::deleteZones(const QList<ZoneId> &zones, const QString &reason)
{
    m_rules->deleteZones(m_user, zones, reason);
}

ModifyResult InProcessCkService::modify(RecordScope scope, const QList<RecordSave> &saves,
                                        const QList<RecordDeletion> &deletions, SavePolicy policy)
{
    return m_rules->modify(m_user, scope, saves, deletions, policy);
}

ServerRecord InProcessCkService::record(RecordScope scope, const ZoneId &zone, const QString &name)
{
    return m_rules->record(m_user, scope, zone, name);
}

ChangesPage InProcessCkService::changes(RecordScope scope, const QByteArray &token, int limit)
{
    return m_rules->changes(m_user, scope, token, limit);
}

// Holds the calling thread until the rules return. The sync engine calls it from its polling
// thread while its other thread may be using the same rules.
bool InProcessCkService::waitForChanges(RecordScope scope, const QByteArray &token, int timeoutMs)
{
    return m_rules->waitForChanges(m_user, scope, token, timeoutMs);
}

QString InProcessCkService::putAsset(const QByteArray &bytes)
{
    return m_rules->putAsset(m_user, bytes);
}

QByteArray InProcessCkService::asset(const QString &digest)
{
    return m_rules->asset(m_user, digest);
}

ServerRecord InProcessCkService::createShare(const ZoneId &zone, const QString &title)
{
    return m_rules->createShare(m_user, zone, title);
}

std::optional<ServerRecord> InProcessCkService::share(RecordScope scope, const ZoneId &zone)
{
    return m_rules->share(m_user, scope, zone);
}

// Two user names go to the rules, first the one who acts, then the one invited. Both are QString,
// so a swap would still compile.
QString InProcessCkService::invite(const ZoneId &zone, const QString &user, bool readWrite)
{
    return m_rules->invite(m_user, zone, user, readWrite);
}

ShareMetadata InProcessCkService::shareMetadata(const QString &address)
{
    return m_rules->shareMetadata(m_user, address);
}

ZoneId InProcessCkService::accept(const QString &address)
{
    return m_rules->accept(m_user, address);
}

void InProcessCkService::leave(const ZoneId &zone)
{
    m_rules->leave(m_user, zone);
}

void InProcessCkService::stopSharing(const ZoneId &zone)
{
    m_rules->stopSharing(m_user, zone);
}

void InProcessCkService::removeParticipant(const ZoneId &zone, const QString &user)
{
    m_rules->removeParticipant(m_user, zone, user);
}

void InProcessCkService::setParticipantPermission(const ZoneId &zone, const QString &user, bool readWrite)
{
    m_rules->setParticipantPermission(m_user, zone, user, readWrite);
}

} // namespace wenk
