/*
 * Pins down how CloudKitTransport translates between the app's sync records and CloudKit's
 * records, errors and zone identifiers, and what it keeps in the local store from one run to the
 * next. The first two tests call static functions alone. The core fixture keeps one store and one
 * service per test and builds transports over them, so a second transport sees what an earlier one
 * saved, as after a restart. The mapping fixture needs no store: it sends a record through
 * makeCKRecord and back through makeSyncRecord, with an asset folder on disk in between.
 */
#include "Cloud/CloudKitTransport.h"

#include "Database/LocalStoreFixture.h"
#include "FaultyCkService.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>

#include <stdexcept>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(CloudKitTransport, ErrorsMapByTheirCodes)
{
    using Kind = SyncError::Kind;
    // Codes that share a kind are expected to give equal errors: the expected value is built from
    // the kind alone, so the code and its text do not survive the mapping.
    struct Case {
        int code;
        Kind kind;
    } cases[] = {
        {3, Kind::NetworkUnavailable},  {4, Kind::NetworkUnavailable},  {6, Kind::NetworkUnavailable},
        {7, Kind::NetworkUnavailable},  {20, Kind::NetworkUnavailable}, {23, Kind::NetworkUnavailable},
        {34, Kind::NetworkUnavailable}, {9, Kind::NotAuthenticated},    {10, Kind::NotAuthenticated},
        {36, Kind::NotAuthenticated},   {11, Kind::UnknownItem},        {25, Kind::QuotaExceeded},
        {26, Kind::ZoneNotFound},       {28, Kind::ZoneNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(CloudKitTransport::syncError(CkError(c.code, u"whatever"_s)), SyncError::of(c.kind));
    }
    // Every other code, also the per-record ones, is `other` with its number.
    for (int code : {1, 2, 12, 14, 15, 21, 27, 35, 37, 99}) {
        SCOPED_TRACE(code);
        // The number is kept in the text, so code 12 becomes "Sync server error 12: Went wrong."
        EXPECT_EQ(CloudKitTransport::syncError(CkError(code, u"Went wrong."_s)),
                  SyncError::other(u"Sync server error %1: Went wrong."_s.arg(code)));
    }
    // A failure that already carries a SyncError passes through unchanged instead of being wrapped
    // as `other`.
    EXPECT_EQ(CloudKitTransport::syncError(SyncFailure(SyncError::of(SyncError::Kind::QuotaExceeded))),
              SyncError::of(SyncError::Kind::QuotaExceeded));
    // An exception with no code keeps just its what() text, without the "Sync server error"
    // prefix.
    EXPECT_EQ(CloudKitTransport::syncError(std::runtime_error("plain failure")), SyncError::other(u"plain failure"_s));
}

TEST(CloudKitTransport, ZoneKeysAndIdentifiers)
{
    // The user's own zone is the one whose key is the empty string; its name and owner are not
    // spelled out in the key.
    const CkRecordZoneID own{u"WenkZone"_s, u"__defaultOwner__"_s};
    EXPECT_EQ(CloudKitTransport::defaultZoneID(), own);
    struct Case {
        CkRecordZoneID zone;
        QString key;
    } cases[] = {
        {own, u""_s},
        {{u"WenkZone"_s, u"_abc"_s}, u"WenkZone|_abc"_s},
        {{u"Share-1"_s, u"_abc"_s}, u"Share-1|_abc"_s},
        {{u"Share-2"_s, u"__defaultOwner__"_s}, u"Share-2|__defaultOwner__"_s},
        {{u"a|b"_s, u"owner"_s}, u"a|b|owner"_s}, // split at the last bar
    };
    // Each pair is checked in both directions. For "a|b|owner" that needs the split at the last
    // bar: zone "a|b" with owner "owner", where the first bar would give zone "a" with owner
    // "b|owner".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.key.toStdString());
        EXPECT_EQ(CloudKitTransport::zoneKey(c.zone), c.key);
        EXPECT_EQ(CloudKitTransport::zoneID(c.key), c.zone);
    }
    // A key without a bar falls back to the own zone. This does not round-trip, as zoneKey writes
    // that zone as an empty key.
    EXPECT_EQ(CloudKitTransport::zoneID(u"NoBar"_s), own);
    EXPECT_EQ(CloudKitTransport::zoneIDs({u""_s, u"S|o"_s}), (QList<CkRecordZoneID>{own, {u"S"_s, u"o"_s}}));
    // Two of the five keys qualify. The empty key and "NoBar" both read as the own zone, which is
    // no share, and "Share-2|_abc" belongs to another owner.
    const QSet<QString> keys{u""_s, u"Share-1|__defaultOwner__"_s, u"Share-2|_abc"_s, u"NoBar"_s,
                             u"x|y|__defaultOwner__"_s};
    EXPECT_EQ(CloudKitTransport::ownedShareZoneKeys(keys),
              (QSet<QString>{u"Share-1|__defaultOwner__"_s, u"x|y|__defaultOwner__"_s}));
}

// The transport's own pieces: saved state, zone flag, asset files, mapping.
namespace {

using namespace wenk::test;

// Writes one engine's state as a JSON object by itself, without the structure States::json puts
// around the private and the shared state.
QByteArray bareState(const QByteArray &bytes)
{
    return QJsonDocument(CkSyncEngine::StateSerialization{bytes}.toJson().toObject()).toJson(QJsonDocument::Compact);
}

// GoogleTest builds a new fixture for each test, so stored state does not leak between tests.
// `temp` has to be declared first: the store's file lies in it, and members are destroyed in
// reverse order.
class TransportCoreTest : public ::testing::Test {
protected:
    TempDir temp;
    std::shared_ptr<LocalStore> store = LocalStore::open(temp.file(u"Synced.sqlite"_s));
    // The wrapper passes requests on to an in-process service signed in as alice and counts them,
    // which the zone test relies on.
    std::shared_ptr<FaultyCkService> service =
        std::make_shared<FaultyCkService>(std::make_shared<InProcessCkService>(memoryRules({u"alice"_s}), u"alice"_s));

    // Each call builds a new transport over the same store and service. What a transport reads at
    // construction must therefore be in the store, or in the assets folder, before the call.
    std::unique_ptr<CloudKitTransport> transport()
    {
        CloudKitTransport::Options options;
        options.assetFolder = temp.file(u"assets"_s);
        options.automaticallySync = false;
        return std::make_unique<CloudKitTransport>(store, service, CkContainer::defaultIdentifier, options);
    }
};

TEST_F(TransportCoreTest, SavedStatesResumeTheirEngines)
{
    const CkSyncEngine::StateSerialization one{"private bytes"}, two{"shared bytes"};
    using States = CloudKitTransport::States;
    // `saved` is what the store holds when a transport is made, and `decoded` is what must come of
    // it. No value in `decoded` means that both engines start from nothing.
    const struct {
        const char *what;
        std::optional<QByteArray> saved;
        std::optional<States> decoded;
    } cases[] = {
        {"nothing saved", std::nullopt, std::nullopt},
        {"both states", States{one, two}.json(), States{one, two}},
        {"the shared one alone", States{std::nullopt, two}.json(), States{std::nullopt, two}},
        {"a bare state is the private one", bareState("private bytes"), States{one, std::nullopt}},
        {"an empty object is no state", QByteArray("{}"), std::nullopt},
        {"no JSON at all", QByteArray("\x01\x02"), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(States::decode(c.saved), c.decoded);
        // The store is shared by all rows, so each row overwrites the state of the one before it.
        store->saveSyncState(CloudKitTransport::stateKey, c.saved);
        const auto made = transport();
        EXPECT_EQ(made->engine(CloudKitTransport::Database::Private)->configuration().stateSerialization,
                  c.decoded ? c.decoded->privateState : std::nullopt);
        EXPECT_EQ(made->engine(CloudKitTransport::Database::Shared)->configuration().stateSerialization,
                  c.decoded ? c.decoded->sharedState : std::nullopt);
        // A new transport already reports the state it resumed from, before any fetch or send.
        EXPECT_EQ(made->latestState(), c.decoded);
    }
    // Together with the "{}" row this means an empty States does not round-trip: it is written as
    // "{}" and read back as no state at all.
    EXPECT_EQ(States{}.json(), "{}");
}

TEST_F(TransportCoreTest, TheZoneIsMadeOncePerLibraryUntilAReset)
{
    // The presence of the flag decides, not its content, so a stored zero byte counts as ready.
    const struct {
        const char *what;
        std::optional<QByteArray> flag;
        bool ready;
    } cases[] = {
        {"no flag", std::nullopt, false},
        {"a one byte", QByteArray(1, '\x01'), true},
        {"even a zero byte", QByteArray(1, '\x00'), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        store->saveSyncState(CloudKitTransport::zoneReadyKey, c.flag);
        EXPECT_EQ(transport()->zoneReady(), c.ready);
    }

    // The last row left a flag in the store. Without clearing it the first send would take the
    // zone as made, and no zone request would be counted.
    store->saveSyncState(CloudKitTransport::zoneReadyKey, std::nullopt);
    const auto made = transport();
    const SyncRecord note(u"Note:1"_s, std::nullopt, {{u"title"_s, SyncValue::string(u"One"_s)}});
    made->send({note}, {});
    // A new name makes this a second record, so the second send has something new to save.
    SyncRecord second = note;
    second.name = u"Note:2"_s;
    made->send({second}, {});
    EXPECT_EQ(service->saveZonesCalls, 1) << "two sends, one zone request";
    // The flag is in the store as well as in the transport, so a later transport skips the zone
    // request too.
    EXPECT_EQ(store->syncState(CloudKitTransport::zoneReadyKey), QByteArray(1, '\x01'));

    // A reset has to clear both the running transport's answer and the stored flag. The new
    // transport at the end would still find the zone ready if the stored one remained.
    made->resetEngineState();
    EXPECT_FALSE(made->zoneReady());
    EXPECT_EQ(store->syncState(CloudKitTransport::zoneReadyKey), std::nullopt);
    EXPECT_FALSE(transport()->zoneReady());
}

TEST_F(TransportCoreTest, AssetFilesOverAnHourOldGoWhenATransportIsMade)
{
    // This must be the folder that transport() passes as assetFolder, or the cleanup would look
    // elsewhere.
    const QString folder = temp.file(u"assets"_s);
    // Writes the file first and backdates it afterwards, since writing sets the modification time
    // to now. setFileTime works on an open file, hence the handle. An age of 61 minutes gives an
    // offset of -3660 seconds.
    const auto file = [&](const QString &name, int minutesOld) {
        const QString path = folder + u'/' + name;
        writeFile(path, "bytes");
        QFile handle(path);
        handle.open(QIODevice::ReadWrite);
        handle.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesOld), QFileDevice::FileModificationTime);
        return path;
    };
    const QString uuid = QUuid::createUuid().toString(QUuid::WithoutBraces);
    // 59 and 61 minutes lie on either side of the one-hour limit. A bare UUID and a UUID with
    // ".txt" are names the cleanup takes as its own; any age leaves notes.md alone.
    const struct {
        QString name;
        int minutes;
        bool stays;
    } cases[] = {
        {QUuid::createUuid().toString(QUuid::WithoutBraces), 59, true},
        {QUuid::createUuid().toString(QUuid::WithoutBraces), 61, false},
        {QUuid::createUuid().toString(QUuid::WithoutBraces) + u".txt"_s, 61, false},
        {u"notes.md"_s, 600, true}, // not one of ours
    };
    QStringList paths;
    for (const auto &c : cases) paths.append(file(c.name, c.minutes));
    // Construction alone does the cleanup; the transport is dropped at once.
    transport();
    for (qsizetype i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(cases[i].name.toStdString());
        EXPECT_EQ(QFile::exists(paths[i]), cases[i].stays);
    }
    // A folder that is not there is no error.
    CloudKitTransport::removeOldAssetFiles(temp.file(u"missing"_s));
}

// `assets` is initialised from `temp`, so the two must stay in this order.
class TransportMappingTest : public ::testing::Test {
protected:
    TempDir temp;
    CkAssetFolder assets{temp.file(u"assets"_s)};

    static SyncRecord note(QMap<QString, SyncValue> fields)
    {
        return SyncRecord(u"Note:A"_s, std::nullopt, std::move(fields));
    }
};

TEST_F(TransportMappingTest, LongBodiesAndFilesTravelAsAssetFiles)
{
    // The limit counts UTF-8 bytes, not characters, and 819,200 still fits inline. The 300,000
    // euro signs are fewer characters than that but take 900,000 bytes, so they go to a file.
    const struct {
        const char *what;
        QString body;
        bool asset;
    } cases[] = {
        {"819,200 bytes", QString(819200, u'a'), false},
        {"819,201 bytes", QString(819201, u'a'), true},
        {"300,000 three-byte characters", QString(300000, QChar(0x20AC)), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        std::optional<QString> file;
        const CkRecord made = CloudKitTransport::makeCKRecord(note({{u"body"_s, SyncValue::string(c.body)}}),
                                                              CloudKitTransport::defaultZoneID(), assets, &file);
        EXPECT_EQ(file.has_value(), c.asset);
        // The body is in one place or the other: sealed under "body", or as a plain asset under
        // "bodyAsset".
        EXPECT_EQ(made.encryptedValue(u"body"_s).has_value(), !c.asset);
        EXPECT_EQ(made.value(u"bodyAsset"_s).has_value(), c.asset);
        if (file) {
            EXPECT_TRUE(file->endsWith(u".txt"_s));
            EXPECT_EQ(readFile(*file), c.body.toUtf8());
        }
        // Reading hides the difference, so the rest of the app finds the text under "body" either
        // way.
        EXPECT_EQ(CloudKitTransport::makeSyncRecord(made).text(u"body"_s), c.body);
    }

    std::optional<QString> file;
    // Unlike a body, the "file" field goes out as an asset whatever its size, here nine bytes.
    const CkRecord withFile = CloudKitTransport::makeCKRecord(
        SyncRecord(u"Attachment:x"_s, std::nullopt, {{u"file"_s, SyncValue::data("png bytes")}}),
        CloudKitTransport::defaultZoneID(), assets, &file);
    ASSERT_TRUE(file);
    EXPECT_FALSE(withFile.value(u"file"_s));
    EXPECT_EQ(CloudKitTransport::makeSyncRecord(withFile).bytes(u"file"_s), QByteArray("png bytes"));
}

TEST_F(TransportMappingTest, AnAssetFileThatCannotBeWrittenKeepsTheRecordBack)
{
    // A plain file stands where the asset folder's parent would be, so the folder cannot be
    // created and each write into it fails.
    writeFile(temp.file(u"plain"_s), "a file, not a folder");
    const CkAssetFolder blocked(temp.file(u"plain/assets"_s));
    // Covers both ways a record comes to need a file: a body one byte over the limit, and a "file"
    // field.
    for (const SyncRecord &record : {note({{u"body"_s, SyncValue::string(QString(819201, u'a'))}}),
                                     note({{u"file"_s, SyncValue::data("bytes")}})}) {
        std::optional<QString> file;
        try {
            CloudKitTransport::makeCKRecord(record, CloudKitTransport::defaultZoneID(), blocked, &file);
            ADD_FAILURE() << "a record went without its bytes";
        } catch (const SyncFailure &failure) {
            EXPECT_EQ(failure.error().kind, SyncError::Kind::Other);
            EXPECT_TRUE(failure.error().message.startsWith(u"couldn't write asset file"_s));
        }
        // After the failure no path is reported, so the caller is not handed a file that does not
        // exist.
        EXPECT_FALSE(file);
    }
}

TEST_F(TransportMappingTest, FetchedAssetsThatCannotBeReadFailTheRecord)
{
    CkRecord fetched(u"Note"_s, {u"Note:A"_s, CloudKitTransport::defaultZoneID()});
    // Nothing was written at this path, as with an asset whose download is missing.
    fetched.setValue(u"bodyAsset"_s, CkAsset{temp.file(u"gone.txt"_s)});
    EXPECT_THROW(CloudKitTransport::makeSyncRecord(fetched), SyncFailure) << "no note goes on bodiless";

    // An inline body wins over an asset; bytes that are no UTF-8 read with U+FFFD.
    fetched.setEncryptedValue(u"body"_s, QString(u"inline"_s));
    // The asset still points to the missing file, so this passes because the inline body is taken
    // without the asset being read.
    EXPECT_EQ(CloudKitTransport::makeSyncRecord(fetched).text(u"body"_s), u"inline"_s);
    // The literal is split because "\xffb" would be read as one longer hex escape.
    writeFile(temp.file(u"bad.txt"_s), "a\xff" "b");
    // The inline body has to go first, or it would win again and the bad bytes would not be read.
    fetched.setEncryptedValue(u"body"_s, std::nullopt);
    fetched.setValue(u"bodyAsset"_s, CkAsset{temp.file(u"bad.txt"_s)});
    EXPECT_EQ(CloudKitTransport::makeSyncRecord(fetched).text(u"body"_s), u"a\uFFFDb"_s);
}

TEST_F(TransportMappingTest, ValuesComeBackByKindAndName)
{
    // The field's name decides whether a number comes back as a boolean. "pinned" turns 2.0 into
    // true and "favorite" turns 0 into false, while "isOwner" is not such a name and comes back as
    // the integer 1.
    const struct {
        QString name;
        SyncValue sent;
        SyncValue back;
    } cases[] = {
        {u"isTrashed"_s, SyncValue::boolean(true), SyncValue::boolean(true)},
        {u"isOwner"_s, SyncValue::boolean(true), SyncValue::integer(1)},
        {u"pinned"_s, SyncValue::real(2.0), SyncValue::boolean(true)},
        {u"favorite"_s, SyncValue::integer(0), SyncValue::boolean(false)},
        {u"count"_s, SyncValue::integer(7), SyncValue::integer(7)},
        {u"ratio"_s, SyncValue::real(2.0), SyncValue::real(2.0)},
        {u"relPath"_s, SyncValue::string(u"a/b.md"_s), SyncValue::string(u"a/b.md"_s)},
        {u"modifiedAt"_s, SyncValue::date(at(1000)), SyncValue::date(at(1000))},
        {u"blob"_s, SyncValue::data("xy"), SyncValue::data("xy")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const CkRecord made =
            CloudKitTransport::makeCKRecord(note({{c.name, c.sent}}), CloudKitTransport::defaultZoneID(), assets, nullptr);
        EXPECT_EQ(CloudKitTransport::makeSyncRecord(made).field(c.name), c.back);
    }
    // A plain "title" on a fetched record gives way to the sealed one.
    const CkRecord made = CloudKitTransport::makeCKRecord(note({{u"title"_s, SyncValue::string(u"T"_s)}}),
                                                          CloudKitTransport::defaultZoneID(), assets, nullptr);
    // The title is written sealed, with no plain copy beside it.
    EXPECT_FALSE(made.value(u"title"_s));
    CkRecord fetched = made;
    fetched.setValue(u"title"_s, QString(u"plain"_s));
    EXPECT_EQ(CloudKitTransport::makeSyncRecord(fetched).text(u"title"_s), u"T"_s);
    // An asset under a name without special handling has no SyncValue, so the result is empty.
    EXPECT_FALSE(CloudKitTransport::syncValue(CkAsset{u"/x"_s}, u"other"_s));
}

TEST_F(TransportMappingTest, SystemFieldsAndTombstones)
{
    CkRecord saved(u"Note"_s, {u"Note:A"_s, CloudKitTransport::defaultZoneID()});
    saved.setRecordChangeTag(u"t7"_s);
    const QByteArray fields = saved.encodeSystemFields();
    const CkRecordZoneID other{u"Share-1"_s, u"_abc"_s};

    // The system fields carry the change tag, but they count only if they describe the same name
    // and zone as the record being made. The tag t7 survives in the default zone, and is dropped
    // first for another zone and then for another name.
    SyncRecord record = note({});
    record.systemFields = fields;
    EXPECT_EQ(CloudKitTransport::makeCKRecord(record, CloudKitTransport::defaultZoneID(), assets, nullptr).recordChangeTag(),
              u"t7"_s);
    EXPECT_EQ(CloudKitTransport::makeCKRecord(record, other, assets, nullptr).recordChangeTag(), std::nullopt)
        << "another zone's fields make a new record";
    record.name = u"Note:B"_s;
    EXPECT_EQ(CloudKitTransport::makeCKRecord(record, CloudKitTransport::defaultZoneID(), assets, nullptr).recordChangeTag(),
              std::nullopt);

    CkRecord untagged(u"Note"_s, {u"Note:A"_s, CloudKitTransport::defaultZoneID()});
    // The record type is the part of the name before the colon, so a name without one has an empty
    // type.
    CkRecord plainName(u""_s, {u"plain"_s, CloudKitTransport::defaultZoneID()});
    plainName.setRecordChangeTag(u"t1"_s);
    // No value in `type` means that no tombstone can be made: the name gives no type and there are
    // no system fields to take one from.
    const struct {
        const char *what;
        SyncDelete deletion;
        std::optional<QString> type;
    } cases[] = {
        {"a note", {u"Note:A"_s, u"t7"_s, fields, {}}, u"Note"_s},
        {"a name without a colon", {u"plain"_s, u"t1"_s, plainName.encodeSystemFields(), {}}, u""_s},
        // Without a version seen, a new record: one on the server meets it.
        {"no system fields", {u"Note:A"_s, u"t7"_s, std::nullopt, {}}, u"Note"_s},
        {"fields without a tag", {u"Note:A"_s, std::nullopt, untagged.encodeSystemFields(), {}}, u"Note"_s},
        {"no type and no version seen", {u"plain"_s, std::nullopt, std::nullopt, {}}, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const auto tombstone = CloudKitTransport::makeTombstone(c.deletion, CloudKitTransport::defaultZoneID());
        ASSERT_EQ(tombstone.has_value(), c.type.has_value());
        if (!tombstone) continue;
        EXPECT_EQ(tombstone->recordType(), *c.type);
        // The tag comes from the system fields, not from the deletion's own changeTag. The row "no
        // system fields" has the tag t7 and still gives an untagged tombstone.
        EXPECT_EQ(tombstone->recordChangeTag(), c.deletion.systemFields ? c.deletion.changeTag : std::nullopt);
        EXPECT_TRUE(CloudKitTransport::isTombstone(CloudKitTransport::makeSyncRecord(*tombstone)));
    }
    // A fetched record always carries its system fields; its zone key is the owner's spelling.
    const SyncRecord back = CloudKitTransport::makeSyncRecord(CkRecord(u"Note"_s, {u"Note:C"_s, other}));
    EXPECT_TRUE(back.systemFields);
    EXPECT_EQ(back.zone, u"Share-1|_abc"_s);
}

TEST_F(TransportMappingTest, SharesBecomeShareRecords)
{
    using P = CkShareParticipant;
    // The participants differ in one respect each: the current user, the owner, one who has not
    // accepted yet, and one without a name.
    const P me{u"bob"_s, P::Permission::readOnly, P::AcceptanceStatus::accepted, false};
    const P owner{u"alice"_s, P::Permission::readWrite, P::AcceptanceStatus::accepted, true};
    const P invited{u"carol"_s, P::Permission::readWrite, P::AcceptanceStatus::pending, false};
    const P nameless{u""_s, P::Permission::readWrite, P::AcceptanceStatus::accepted, false};
    const auto share = [](QString title, QList<P> participants, std::optional<P> current) {
        CkShare made;
        made.record = CkRecord(u"wenk.share"_s, {CkRecordNameZoneWideShare, {u"Share-1"_s, u"alice"_s}});
        made.title = std::move(title);
        made.participants = std::move(participants);
        made.currentUserParticipant = std::move(current);
        return made;
    };
    // The list leaves out the current user, pending invitations and empty names, and joins the
    // rest with line breaks. Without a current user bob is listed like the others, and the
    // permission falls back to readWrite.
    const struct {
        const char *what;
        CkShare share;
        QString title, permission, participants;
    } cases[] = {
        {"a member reading", share(u"Trip"_s, {owner, me, invited, nameless}, me), u"Trip"_s, u"readOnly"_s, u"alice"_s},
        {"no title", share({}, {me}, me), u"Shared Folder"_s, u"readOnly"_s, u""_s},
        {"no entry of the user", share(u"Trip"_s, {owner, me}, std::nullopt), u"Trip"_s, u"readWrite"_s,
         u"alice\nbob"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const SyncRecord record = CloudKitTransport::makeShareRecord(c.share);
        EXPECT_EQ(record.type, u"Share"_s);
        EXPECT_EQ(record.name, CkRecordNameZoneWideShare);
        EXPECT_EQ(record.zone, u"Share-1|alice"_s);
        EXPECT_EQ(record.text(u"title"_s), c.title);
        EXPECT_EQ(record.text(u"permission"_s), c.permission);
        EXPECT_EQ(record.text(u"participants"_s), c.participants);
        // A share record carries no system fields, unlike the other fetched records.
        EXPECT_FALSE(record.systemFields);
    }
}

} // namespace
