/*
 * Carries the client's record requests to the record service and turns the answers back into the
 * client's own types. On the way out, files behind assets are read and uploaded, and the record
 * names them by digest; on the way in, the bytes are fetched and written as new files in a private
 * folder. The private and the shared database use one service and one asset folder, each with its
 * own scope. Service failures surface as CkError, thrown for a whole request or, when records are
 * modified, listed beside the record they concern.
 */
#include "Cloud/CkContainer.h"

#include "Platform/FileIO.h"

#include <QDir>
#include <QUuid>

#include <cerrno>
#include <map>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk {

const QString CkContainer::defaultIdentifier = u"fm.dask.wenkhalvira"_s;

// Carries no server record: a conflict on a single record arrives as a RecordProblem instead and
// goes through CkDatabase::ckError, which attaches it.
CkError ckErrorOf(const RecordFailure &failure)
{
    return CkError(failure.code(), failure.description(), std::nullopt, failure.problem().retryAfterSeconds);
}

namespace {

// Runs a service call, its failure as the client's error.
template <typename Call>
auto call(Call &&run) -> decltype(run())
{
    // Only RecordFailure is translated. A CkError, or any other exception, passes through
    // unchanged.
    try {
        return run();
    } catch (const RecordFailure &failure) {
        throw ckErrorOf(failure);
    }
}

// An owner may write, so "owner" folds into readWrite; ckShare keeps ownership as a separate flag.
// Text not listed here gives unknown instead of an error.
CkShareParticipant::Permission permissionOf(const QString &text)
{
    if (text == u"readOnly"_s) return CkShareParticipant::Permission::readOnly;
    if (text == u"readWrite"_s || text == u"owner"_s) return CkShareParticipant::Permission::readWrite;
    return CkShareParticipant::Permission::unknown;
}

CkShareParticipant::AcceptanceStatus statusOf(const QString &text)
{
    if (text == u"accepted"_s) return CkShareParticipant::AcceptanceStatus::accepted;
    if (text == u"invited"_s) return CkShareParticipant::AcceptanceStatus::pending;
    return CkShareParticipant::AcceptanceStatus::unknown;
}

// The service's largest asset; files beyond it are not read.
constexpr qint64 maxAssetBytes = RecordLimits{}.maxAssetBytes;

} // namespace

// The asset folder

CkAssetFolder::CkAssetFolder(QString path) : m_path(std::move(path)) {}

void CkAssetFolder::check() const
{
    // An existing folder is fine at this point, since the checks below decide whether it is
    // acceptable. mkdir makes the last path component only, so a missing parent folder ends in the
    // error.
    const QByteArray native = QFile::encodeName(m_path);
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw CkError(RecordCode::internalError, u"The folder for synced files could not be made: "_s + m_path);
    struct stat info {};
    // lstat looks at the path itself, so a symbolic link to a folder is refused too. The mask 077
    // covers all group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves 0 and
    // passes.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()
        || (info.st_mode & 077) != 0)
        throw CkError(RecordCode::internalError,
                      u"The folder for synced files must be a folder only you may use: "_s + m_path);
}

QString CkAssetFolder::write(const QByteArray &bytes, const QString &suffix) const
{
    check();
    // The new file is created relative to this open folder, so renaming or replacing the path
    // afterwards cannot send it elsewhere. O_NOFOLLOW makes the open fail if the folder's path is
    // now a link.
    const int dir = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dir < 0) throw CkError(RecordCode::internalError, u"The folder for synced files could not be opened."_s);
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + suffix;
    // O_EXCL with O_CREAT fails when the name already exists, even as a dangling link, so an
    // existing file is never overwritten. The file descriptor stays valid after the folder's is
    // closed.
    const int fd = ::openat(dir, QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    ::close(dir);
    if (fd < 0) throw CkError(RecordCode::internalError, u"A synced file could not be made."_s);
    qint64 written = 0;
    // write may take fewer bytes than offered: of 10 bytes a first call may take 6, and the next
    // one starts at offset 6 with 4 left. An interrupted call is repeated; any other failure
    // leaves the loop and shows up as a short count. Empty input skips the loop and yields an
    // empty file.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += n;
    }
    ::close(fd);
    const QString path = m_path + u'/' + name;
    // A partial file is removed before throwing, so a returned path stands for the complete bytes.
    if (written != bytes.size()) {
        QFile::remove(path);
        throw CkError(RecordCode::internalError, u"A synced file could not be written."_s);
    }
    return path;
}

// The database

CkDatabase::CkDatabase(std::shared_ptr<CkService> service, RecordScope scope, std::shared_ptr<CkAssetFolder> assets)
    : m_service(std::move(service)), m_scope(scope), m_assets(std::move(assets))
{
}

// Not a pure conversion: each asset, plain or encrypted, is read and uploaded here, so its digest
// is known before the record itself is sent. Throws CkError when a file cannot be read or an
// upload fails.
ServerRecord CkDatabase::serverRecord(const CkRecord &record)
{
    ServerRecord result{record.recordID().recordName, record.recordType(), record.recordChangeTag().value_or(QString()),
                        {}, {}};
    const auto convert = [&](const CkValue &value) -> RecordValue {
        // The branches match exact types and the last one takes whatever is left as an asset. An
        // alternative added to CkValue needs a branch of its own, or it ends up there and fails to
        // compile for want of a fileURL.
        return std::visit(
            [&](const auto &v) -> RecordValue {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>) return RecordValue::string(v);
                else if constexpr (std::is_same_v<T, qint64>) return RecordValue::integer(v);
                else if constexpr (std::is_same_v<T, double>) return RecordValue::real(v);
                else if constexpr (std::is_same_v<T, bool>) return RecordValue::boolean(v);
                else if constexpr (std::is_same_v<T, QDateTime>) return RecordValue::date(v);
                else if constexpr (std::is_same_v<T, QByteArray>) return RecordValue::bytes(v);
                else {
                    FileIO::Refusal why{};
                    const auto bytes = FileIO::readRegularFile(v.fileURL, maxAssetBytes, &why);
                    // The reason tells an oversized file, reported as limitExceeded, from every
                    // other refusal, reported as 16.
                    if (!bytes)
                        throw CkError(why == FileIO::Refusal::tooLarge ? RecordCode::limitExceeded : 16,
                                      u"The file of an asset could not be read: "_s + v.fileURL);
                    const QString digest = call([&] { return m_service->putAsset(*bytes); });
                    return RecordValue::asset({digest, bytes->size()});
                }
            },
            value);
    };
    for (auto it = record.fields().begin(); it != record.fields().end(); ++it)
        result.fields.insert(it.key(), convert(it.value()));
    for (auto it = record.encryptedFields().begin(); it != record.encryptedFields().end(); ++it)
        result.encrypted.insert(it.key(), convert(it.value()));
    return result;
}

// The reverse of serverRecord. Every asset is fetched and written under a fresh name, so
// converting the same record twice leaves two separate files.
CkRecord CkDatabase::ckRecord(const ServerRecord &record, const CkRecordZoneID &zone)
{
    CkRecord result(record.type, {record.name, zone});
    // An empty tag means the record has none; serverRecord maps it the other way.
    if (!record.tag.isEmpty()) result.setRecordChangeTag(record.tag);
    const auto convert = [&](const RecordValue &value) -> CkValue {
        return std::visit(
            [&](const auto &v) -> CkValue {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, AssetRef>) {
                    const QByteArray bytes = call([&] { return m_service->asset(v.digest); });
                    return CkAsset{m_assets->write(bytes)};
                } else {
                    return v;
                }
            },
            value.payload());
    };
    for (auto it = record.fields.begin(); it != record.fields.end(); ++it) result.setValue(it.key(), convert(it.value()));
    for (auto it = record.encrypted.begin(); it != record.encrypted.end(); ++it)
        result.setEncryptedValue(it.key(), convert(it.value()));
    return result;
}

CkShare CkDatabase::ckShare(const ServerRecord &record, const CkRecordZoneID &zone)
{
    CkShare share;
    share.record = ckRecord(record, zone);
    // A missing title, or one that is not a string, leaves the share's title at its default.
    const RecordValue title = record.fields.value(u"title"_s);
    if (const QString *text = title.get<QString>()) share.title = *text;
    // Asked once per database object and kept, because the service's participant list does not say
    // which entry is the signed-in user.
    if (m_user.isEmpty()) m_user = call([&] { return m_service->userName(); });
    for (const ShareParticipant &p : RecordRules::participants(record)) {
        // Ownership is taken from the service's text, since permissionOf gives an owner and a
        // writing member the same value.
        CkShareParticipant participant{p.user, permissionOf(p.permission), statusOf(p.status), p.permission == u"owner"_s};
        share.participants.append(participant);
        if (p.user == m_user) share.currentUserParticipant = participant;
    }
    return share;
}

CkError CkDatabase::ckError(const RecordProblem &problem, const CkRecordZoneID &zone)
{
    std::optional<CkRecord> server;
    // This conversion can download assets, so building the error may itself throw a CkError.
    if (problem.serverRecord) server = ckRecord(*problem.serverRecord, zone);
    return CkError(problem.code, problem.message, std::move(server), problem.retryAfterSeconds);
}

void CkDatabase::modifyRecordZones(const QList<CkRecordZoneID> &saving, const QList<CkRecordZoneID> &deleting)
{
    // An empty request is let through in the shared scope too, where it does nothing.
    if (m_scope != RecordScope::Private && !(saving.isEmpty() && deleting.isEmpty()))
        throw CkError(RecordCode::permissionFailure, u"Zones are made in the private database only."_s);
    call([&] {
        // Saving goes first; if it fails, the exception leaves the deletions unsent.
        if (!saving.isEmpty()) m_service->saveZones(saving);
        if (!deleting.isEmpty()) m_service->deleteZones(deleting, u"deleted"_s);
    });
}

CkDatabase::ModifyResult CkDatabase::modifyRecords(const QList<CkRecord> &saving, const QList<CkRecordID> &deleting,
                                                   SavePolicy policy, const QHash<CkRecordID, QString> &deletionTags)
{
    ModifyResult result;
    QList<RecordSave> saves;
    QList<qsizetype> sent; // which of `saving` went to the service
    std::map<qsizetype, CkError> unsent;
    for (qsizetype i = 0; i < saving.size(); ++i) {
        // A record that cannot be converted, for example because its asset file is unreadable,
        // fails alone and the others still go out. With A, B and C where B fails, `saves` holds A
        // and C, and `unsent` holds B's error under index 1.
        try {
            saves.append({saving[i].recordID().zoneID, serverRecord(saving[i])});
            sent.append(i);
        } catch (const CkError &error) {
            unsent.emplace(i, error);
        }
    }
    QList<RecordDeletion> deletions;
    for (const CkRecordID &id : deleting) {
        // No tag at all becomes nullopt, which stays distinct from a tag that is present but
        // empty.
        const auto tag = deletionTags.constFind(id);
        deletions.append({id.zoneID, id.recordName,
                          tag == deletionTags.cend() ? std::nullopt : std::optional<QString>(tag.value())});
    }
    // The qualified name is needed because a plain ModifyResult means the class's own nested
    // struct here.
    const wenk::ModifyResult answer = call([&] { return m_service->modify(m_scope, saves, deletions, policy); });
    // The loops below index these lists by position, so a wrong length must be caught first.
    if (answer.saved.size() != saves.size() || answer.saveProblems.size() != saves.size()
        || answer.deleteProblems.size() != deletions.size())
        throw CkError(RecordCode::internalError, u"The sync server's answer does not match the request."_s);
    qsizetype next = 0;
    for (qsizetype i = 0; i < saving.size(); ++i) {
        const CkRecordID &id = saving[i].recordID();
        if (const auto it = unsent.find(i); it != unsent.end()) {
            result.saveResults.append({id, it->second});
            continue;
        }
        // Counts only the records that were sent, to line up with the answer. In the example above
        // A reads answer 0, B is skipped, and C, at index 2 of `saving`, reads answer 1.
        const qsizetype at = next++;
        if (answer.saved[at]) {
            // The record as sent, with the service's new tag: its asset
            // files stay the caller's own.
            CkRecord saved = saving[i];
            saved.setRecordChangeTag(answer.saved[at]->tag);
            result.saveResults.append({id, saved});
        } else {
            // With neither a saved record nor a problem in the answer, the record is still
            // reported as an error, built from a default problem.
            const RecordProblem problem = answer.saveProblems[at].value_or(RecordProblem{});
            result.saveResults.append({id, ckError(problem, id.zoneID)});
        }
    }
    for (qsizetype i = 0; i < deleting.size(); ++i) {
        std::optional<CkError> error;
        // Every deletion was sent, so request and answer share the same index.
        if (answer.deleteProblems[i]) error = ckError(*answer.deleteProblems[i], deleting[i].zoneID);
        result.deleteResults.append({deleting[i], error});
    }
    return result;
}

CkRecord CkDatabase::record(const CkRecordID &id)
{
    const ServerRecord found = call([&] { return m_service->record(m_scope, id.zoneID, id.recordName); });
    return ckRecord(found, id.zoneID);
}

CkDatabase::Changes CkDatabase::fetchChanges(const QByteArray &token, int limit)
{
    const ChangesPage page = call([&] { return m_service->changes(m_scope, token, limit); });
    Changes changes;
    for (const RecordChange &change : page.changes) {
        // A change without a record is a deletion. Shares are told apart by record type and also
        // need their participants read. If a conversion throws, the caller gets no new token and
        // can ask for the same page again.
        if (!change.record) changes.deletions.append({{change.name, change.zone}, change.type});
        else if (change.type == shareRecordType) changes.shares.append(ckShare(*change.record, change.zone));
        else changes.modifications.append(ckRecord(*change.record, change.zone));
    }
    changes.zoneDeletions = page.deletedZones;
    changes.token = page.token;
    changes.moreComing = page.moreComing;
    return changes;
}

bool CkDatabase::waitForChanges(const QByteArray &token, int timeoutMs)
{
    return call([&] { return m_service->waitForChanges(m_scope, token, timeoutMs); });
}

CkShare CkDatabase::saveShare(const CkRecordZoneID &zone, const QString &title)
{
    // The service call takes no scope, so the restriction to the owner's database is made here.
    if (m_scope != RecordScope::Private)
        throw CkError(RecordCode::permissionFailure, u"Only the owner of a zone shares it."_s);
    return ckShare(call([&] { return m_service->createShare(zone, title); }), zone);
}

std::optional<CkShare> CkDatabase::share(const CkRecordZoneID &zone)
{
    const auto found = call([&] { return m_service->share(m_scope, zone); });
    if (!found) return std::nullopt;
    return ckShare(*found, zone);
}

void CkDatabase::deleteShare(const CkRecordZoneID &zone)
{
    call([&] {
        // The scope decides the meaning: in the private database the user owns the zone and ends
        // the share for everyone, in the shared one only their own membership ends.
        if (m_scope == RecordScope::Private) m_service->stopSharing(zone);
        else m_service->leave(zone);
    });
}

QString CkDatabase::invite(const CkRecordZoneID &zone, const QString &userName, CkShareParticipant::Permission permission)
{
    return call([&] {
        // Any permission other than readWrite, unknown included, is passed as false.
        return m_service->invite(zone, userName, permission == CkShareParticipant::Permission::readWrite);
    });
}

void CkDatabase::removeParticipant(const CkRecordZoneID &zone, const QString &userName)
{
    call([&] { m_service->removeParticipant(zone, userName); });
}

void CkDatabase::setParticipantPermission(const CkRecordZoneID &zone, const QString &userName,
                                          CkShareParticipant::Permission permission)
{
    call([&] {
        m_service->setParticipantPermission(zone, userName, permission == CkShareParticipant::Permission::readWrite);
    });
}

// The container

CkContainer::CkContainer(QString identifier, std::shared_ptr<CkService> service, const QString &assetFolder)
    : m_identifier(std::move(identifier)), m_service(std::move(service))
{
    // The folder is not touched here; it is made and checked whenever an asset is written.
    auto assets = std::make_shared<CkAssetFolder>(assetFolder);
    m_private = std::make_shared<CkDatabase>(m_service, RecordScope::Private, assets);
    m_shared = std::make_shared<CkDatabase>(m_service, RecordScope::Shared, assets);
}

CkContainer::Account CkContainer::accountStatus()
{
    // Asking for the user name doubles as the test of the account. Not being signed in is a normal
    // answer without an error; other service failures are returned with their error, not thrown.
    try {
        return {CkAccountStatus::available, m_service->userName(), std::nullopt};
    } catch (const RecordFailure &failure) {
        if (failure.code() == RecordCode::notAuthenticated) return {CkAccountStatus::noAccount, {}, std::nullopt};
        return {CkAccountStatus::couldNotDetermine, {}, ckErrorOf(failure)};
    }
}

CkShareMetadata CkContainer::shareMetadata(const QString &address)
{
    const ShareMetadata metadata = call([&] { return m_service->shareMetadata(address); });
    // The share itself stays empty until the invitation is accepted.
    return {address, metadata.zone, metadata.title, permissionOf(metadata.permission), statusOf(metadata.status),
            std::nullopt};
}

CkShareMetadata CkContainer::accept(const CkShareMetadata &metadata)
{
    CkShareMetadata accepted = metadata;
    // Accepting must come first, as the share is then looked up among the zones shared with the
    // user, under the zone the service returned. If that lookup throws, the invitation has already
    // been accepted.
    accepted.zoneID = call([&] { return m_service->accept(metadata.address); });
    accepted.participantStatus = CkShareParticipant::AcceptanceStatus::accepted;
    accepted.share = m_shared->share(accepted.zoneID);
    return accepted;
}

} // namespace wenk
