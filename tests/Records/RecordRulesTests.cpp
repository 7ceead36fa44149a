/*
 * Puts a record server's rules through their paces over a SQLite store, with the fixture's tests
 * run once in memory and once in a file. The fixture starts with two users, alice and bob, who
 * each own a zone of the same name, since a record can be saved only into a zone that exists.
 * Tests send saves and deletions through modify(), which reports a refused item at its place in
 * the result, while calls refused as a whole throw RecordFailure. What changed is read from a feed
 * by a token that moves on with each page, so a token kept from earlier shows just what came after
 * it. Two tests need no store: one for deletions as JSON, one for the key file.
 */
#include "Records/RecordRules.h"
#include "Records/RecordWire.h"
#include "Records/SqliteRecordStore.h"

#include "Platform/Database.h"

#include "support/TestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

#include <thread>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The owner is currentUserOwner and not a name, so one ZoneId means alice's zone when she calls
// and bob's when he does.
const ZoneId own{u"WenkZone"_s, currentUserOwner};

// The tag tells the rules which version the sender last saw. Left at its default it is empty,
// which claims that no version was seen, so such a note is taken as new and refused over an
// existing record.
ServerRecord note(const QString &name, const QString &title, const QString &tag = {})
{
    ServerRecord record{name, u"Note"_s, tag, {}, {}};
    record.fields.insert(u"relPath"_s, RecordValue::string(name + u".md"_s));
    record.fields.insert(u"isTrashed"_s, RecordValue::boolean(false));
    record.encrypted.insert(u"title"_s, RecordValue::string(title));
    record.encrypted.insert(u"body"_s, RecordValue::string(u"# "_s + title + u"\nbody text"_s));
    return record;
}

// The rules over a store in a file (so a test can open it again, as after a
// restart) or in memory.
class RecordRulesTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        // The rules don't exist before reopen() has run, so it comes before the users, and the
        // users come before the zones that belong to them.
        reopen();
        alice = u"alice"_s;
        bob = u"bob"_s;
        rules->addUser(alice);
        rules->addUser(bob);
        rules->saveZones(alice, {own});
        rules->saveZones(bob, {own});
    }

    void reopen()
    {
        // The rules go first, as they work on the store that may be replaced next. A file is
        // opened anew; a store in memory is kept, because a new one would be empty, so there only
        // the rules start afresh.
        rules.reset();
        if (GetParam()) store = SqliteRecordStore::open(dir.file(u"records.sqlite"_s), key);
        else if (!store) store = SqliteRecordStore::inMemory();
        rules = std::make_unique<RecordRules>(store, limits);
    }

    std::optional<RecordProblem> saveOne(const QString &user, const ServerRecord &record, const ZoneId &zone = own,
                                         RecordScope scope = RecordScope::Private, ServerRecord *saved = nullptr)
    {
        // With one save in the batch its answer is at index 0. An empty optional means the record
        // was saved, which is why the tests put saveOne() into ASSERT_FALSE. `saved` then gets the
        // record with its new tag, and stays as it was after a refusal.
        const ModifyResult result = rules->modify(user, scope, {{zone, record}}, {});
        if (saved && result.saved[0]) *saved = *result.saved[0];
        return result.saveProblems[0];
    }

    // Every page of the scope's feed from `token`, pages of `limit`.
    QList<ChangesPage> allPages(const QString &user, RecordScope scope, QByteArray &token, int limit = 250)
    {
        // An empty token starts the feed from its beginning. `token` is moved to the end of the
        // last page read, so a second call with it gives just the changes since. At least one page
        // comes back, even with nothing in it, so callers may look at the first without asking.
        QList<ChangesPage> pages;
        do {
            pages.append(rules->changes(user, scope, token, limit));
            token = pages.last().token;
        } while (pages.last().moreComing && pages.size() < 100);
        return pages;
    }

    // Members are destroyed in reverse order, so the rules and the store let go of the database
    // before the directory that holds it goes.
    test::TempDir dir;
    // Kept for the whole test, so that reopen() can read what was written before it.
    const QByteArray key = QByteArray(32, '\x5a');
    RecordLimits limits;
    std::shared_ptr<SqliteRecordStore> store;
    std::unique_ptr<RecordRules> rules;
    QString alice, bob;
};

// The flag is what GetParam() gives: false keeps the store in memory, true puts it into a file.
// The names make a failure say which of the two it was.
INSTANTIATE_TEST_SUITE_P(Stores, RecordRulesTest, ::testing::Values(false, true),
                         [](const auto &info) { return info.param ? "File" : "Memory"; });

TEST_P(RecordRulesTest, ConditionalSavesAnswerByTheTagTheySaw)
{
    ServerRecord first;
    ASSERT_FALSE(saveOne(alice, note(u"Note:1"_s, u"Plan"_s), own, RecordScope::Private, &first));
    ASSERT_FALSE(first.tag.isEmpty());
    ServerRecord second;
    // This save names the tag the first one got, which is still the current one, so it may replace
    // the record. The record gets a new tag with it, and first.tag is stale for the cases below.
    ASSERT_FALSE(saveOne(alice, note(u"Note:1"_s, u"Plan 2"_s, first.tag), own, RecordScope::Private, &second));
    EXPECT_NE(second.tag, first.tag);

    // The first two name a version that isn't the current one, or none; the third names a version
    // of a record that isn't there. The zone of the last does exist under bob, yet the answer is
    // the same as for one never made, so alice learns nothing from it.
    struct Case {
        const char *what;
        ServerRecord record;
        ZoneId zone;
        int code;
    } cases[] = {
        {"stale tag", note(u"Note:1"_s, u"Old"_s, first.tag), own, RecordCode::serverRecordChanged},
        {"no tag over a record", note(u"Note:1"_s, u"New"_s), own, RecordCode::serverRecordChanged},
        {"tag of a record never saved", note(u"Note:2"_s, u"X"_s, first.tag), own, RecordCode::unknownItem},
        {"zone never made", note(u"Note:3"_s, u"X"_s), {u"Nowhere"_s, currentUserOwner}, RecordCode::zoneNotFound},
        {"another user's zone by name", note(u"Note:4"_s, u"X"_s), {u"WenkZone"_s, bob}, RecordCode::zoneNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto problem = saveOne(alice, c.record, c.zone);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->code, c.code);
        // The answer carries the version that stands in the way, so the sender can merge with it
        // and try again under its tag. It is `second` in both cases, since a refused save changes
        // nothing.
        if (c.code == RecordCode::serverRecordChanged) {
            ASSERT_TRUE(problem->serverRecord);
            EXPECT_EQ(*problem->serverRecord, second);
        }
    }
    EXPECT_EQ(rules->record(alice, RecordScope::Private, own, u"Note:1"_s), second);
    // The other user's zone of the same name is untouched.
    EXPECT_THROW(rules->record(bob, RecordScope::Private, own, u"Note:1"_s), RecordFailure);
    // Over whatever is there, when asked.
    const auto over = rules->modify(alice, RecordScope::Private, {{own, note(u"Note:1"_s, u"Forced"_s)}}, {},
                                    SavePolicy::AllKeys);
    // The note carried no tag, just like the second case refused above; the policy alone makes the
    // difference.
    EXPECT_FALSE(over.saveProblems[0]);
    const ServerRecord forced = *over.saved[0];

    // A deletion naming the tag it saw: a stale one keeps the record and
    // answers with it; the current one, or none, deletes.
    const auto stale = rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:1"_s, second.tag}});
    ASSERT_TRUE(stale.deleteProblems[0]);
    EXPECT_EQ(stale.deleteProblems[0]->code, RecordCode::serverRecordChanged);
    EXPECT_EQ(stale.deleteProblems[0]->serverRecord, forced);
    EXPECT_EQ(rules->record(alice, RecordScope::Private, own, u"Note:1"_s), forced);
    EXPECT_FALSE(rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:1"_s, forced.tag}}).deleteProblems[0]);
    EXPECT_THROW(rules->record(alice, RecordScope::Private, own, u"Note:1"_s), RecordFailure);
    EXPECT_FALSE(rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:1"_s, forced.tag}}).deleteProblems[0])
        << "a deleted record is deleted, whatever tag was seen";
}

// A device that deletes a record whose version it never saw (its save's
// reply was lost, or the server forgot the record) says so with an empty
// tag; such a deletion must not erase another device's newer version.
TEST_P(RecordRulesTest, ADeletionNeverErasesAVersionItsSenderDidNotSee)
{
    // `nothing` and `anything` are easy to mix up: the first sends an empty tag, which says that
    // no version was seen, the second sends no tag, which asks for the deletion whatever is there.
    enum class Seen { nothing, older, current, anything };
    struct Case {
        const char *what;
        Seen seen;
        SavePolicy policy;
        bool kept;
    } cases[] = {
        {"saw no version", Seen::nothing, SavePolicy::IfServerRecordUnchanged, true},
        {"saw an older version", Seen::older, SavePolicy::IfServerRecordUnchanged, true},
        {"saw the current version", Seen::current, SavePolicy::IfServerRecordUnchanged, false},
        {"whatever is there", Seen::anything, SavePolicy::IfServerRecordUnchanged, false},
        {"saw no version, forced", Seen::nothing, SavePolicy::AllKeys, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // One device saved the note; another edited it since.
        const auto put = [&](const QString &title) {
            // AllKeys makes the save go through whether the case before kept the note or deleted
            // it, so each round starts from two new versions.
            const ModifyResult result = rules->modify(alice, RecordScope::Private, {{own, note(u"Note:1"_s, title)}},
                                                      {}, SavePolicy::AllKeys);
            return result.saved.value(0).value_or(ServerRecord{});
        };
        const ServerRecord older = put(u"Plan"_s);
        const ServerRecord current = put(u"Edited elsewhere"_s);
        // Were both tags equal, the older one would pass for the current one and the second case
        // would prove nothing.
        ASSERT_NE(older.tag, current.tag);
        // Without an assignment the optional stays empty, which is the case of Seen::anything. A
        // QString() put into it is a tag that is there but has no text.
        std::optional<QString> tag;
        if (c.seen == Seen::nothing) tag = QString();
        else if (c.seen == Seen::older) tag = older.tag;
        else if (c.seen == Seen::current) tag = current.tag;

        const ModifyResult result = rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:1"_s, tag}}, c.policy);
        ASSERT_EQ(result.deleteProblems.size(), 1);
        // A deletion that is held back answers with the newer version and leaves it in place; one
        // that goes through reports no problem, and reading the record then throws.
        if (c.kept) {
            ASSERT_TRUE(result.deleteProblems[0]);
            EXPECT_EQ(result.deleteProblems[0]->code, RecordCode::serverRecordChanged);
            EXPECT_EQ(result.deleteProblems[0]->serverRecord, current) << "the sender meets the version it missed";
            EXPECT_EQ(rules->record(alice, RecordScope::Private, own, u"Note:1"_s), current);
        } else {
            EXPECT_FALSE(result.deleteProblems[0]);
            EXPECT_THROW(rules->record(alice, RecordScope::Private, own, u"Note:1"_s), RecordFailure);
        }
    }
    // Nothing on the server: a deletion that saw nothing has nothing to keep.
    EXPECT_FALSE(rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:9"_s, QString()}}).deleteProblems[0]);
}

TEST(RecordWireTest, DeletionsCarryTheirTagWhenTheyHaveOne)
{
    // The three items are a tag with text, no tag, and a tag without text. The middle one leaves
    // out the last member, which is then an empty optional.
    const QList<RecordDeletion> list{
        {own, u"Note:1"_s, u"t3"_s}, {{u"Z"_s, u"bob"_s}, u"Note:2"_s}, {own, u"Note:3"_s, QString()}};
    const QJsonArray json = RecordWire::deletions(list);
    EXPECT_FALSE(json[1].toObject().contains(u"tag"_s));
    EXPECT_EQ(json[2].toObject().value(u"tag"_s), QJsonValue(QString())) << "a version never seen is said, not left out";
    EXPECT_EQ(RecordWire::deletions(json), list);
    QJsonObject wrong = json[0].toObject();
    // A tag must be a string and of limited length; 300 characters are too many. One bad deletion
    // makes the whole list come back as nothing, rather than as a shorter list that would no
    // longer line up with the request.
    for (const QJsonValue &tag : {QJsonValue(3), QJsonValue(QString(300, u'x'))}) {
        wrong.insert(u"tag"_s, tag);
        EXPECT_EQ(RecordWire::deletions(QJsonArray{wrong}), std::nullopt) << tag.toString().size();
    }
}

TEST_P(RecordRulesTest, BatchesAndRecordsOverTheirLimitsAreRefused)
{
    QList<RecordSave> saves;
    // The loop runs up to and including maxBatch, so the batch is one record too long.
    for (int i = 0; i <= limits.maxBatch; ++i) saves.append({own, note(u"Note:%1"_s.arg(i), u"T"_s)});
    // A batch over the limit is refused as a whole by an exception, so there is no list of
    // problems to look into. An oversized record, further down, is a problem of its own item.
    try {
        rules->modify(alice, RecordScope::Private, saves, {});
        ADD_FAILURE() << "an oversized batch was taken";
    } catch (const RecordFailure &failure) {
        EXPECT_EQ(failure.code(), RecordCode::limitExceeded);
    }
    EXPECT_TRUE(rules->zones(alice, RecordScope::Private).contains(own));
    QByteArray token;
    EXPECT_TRUE(allPages(alice, RecordScope::Private, token)[0].changes.isEmpty()); // nothing of it kept

    ServerRecord big = note(u"Note:big"_s, u"Big"_s);
    // The body alone takes up maxRecordBytes, so with the name, the title and the other fields the
    // record lies above the limit.
    big.encrypted.insert(u"body"_s, RecordValue::string(QString(int(limits.maxRecordBytes), u'x')));
    const auto problem = saveOne(alice, big);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, RecordCode::limitExceeded);
}

TEST_P(RecordRulesTest, FeedPagesTombstonesAndZoneDeletions)
{
    QList<RecordSave> saves;
    // Names are padded to four digits, Note:0000 to Note:0599, and sent in two batches of 300.
    for (int i = 0; i < 600; ++i) saves.append({own, note(u"Note:%1"_s.arg(i, 4, 10, QChar(u'0')), u"T"_s)});
    for (qsizetype at = 0; at < saves.size(); at += 300) {
        const auto result = rules->modify(alice, RecordScope::Private, saves.mid(at, 300), {});
        for (const auto &problem : result.saveProblems) ASSERT_FALSE(problem);
    }
    QByteArray token;
    auto pages = allPages(alice, RecordScope::Private, token);
    // At 250 changes a page, 600 notes make pages of 250, 250 and 100, and moreComing is false on
    // the last of them.
    ASSERT_EQ(pages.size(), 3);
    EXPECT_EQ(pages[0].changes.size(), 250);
    EXPECT_TRUE(pages[0].moreComing);
    EXPECT_EQ(pages[1].changes.size(), 250);
    EXPECT_EQ(pages[2].changes.size(), 100);
    EXPECT_FALSE(pages[2].moreComing);
    QSet<QString> names;
    for (const auto &page : pages)
        for (const auto &change : page.changes) {
            names.insert(change.name);
            EXPECT_EQ(change.zone, own);
        }
    // The pages hold 600 changes, so 600 different names mean that no note was given twice or left
    // out where one page ends and the next begins.
    EXPECT_EQ(names.size(), 600);
    EXPECT_FALSE(rules->hasChanges(alice, RecordScope::Private, token));

    // A deletion comes as a tombstone; a second deletion of it is no change.
    auto result = rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:0007"_s}, {own, u"Note:0007"_s}});
    EXPECT_FALSE(result.deleteProblems[0]);
    EXPECT_FALSE(result.deleteProblems[1]);
    EXPECT_TRUE(rules->hasChanges(alice, RecordScope::Private, token));
    pages = allPages(alice, RecordScope::Private, token);
    // Both deletions were answered without a problem, but the feed gets one entry. The tombstone
    // still has the type, which a reader could no longer look up once the record is gone.
    ASSERT_EQ(pages[0].changes.size(), 1);
    EXPECT_EQ(pages[0].changes[0].name, u"Note:0007"_s);
    EXPECT_EQ(pages[0].changes[0].type, u"Note"_s);
    EXPECT_FALSE(pages[0].changes[0].record);

    // The zone goes with its reason; made again, it starts empty.
    rules->deleteZones(alice, {own}, u"purged"_s);
    pages = allPages(alice, RecordScope::Private, token);
    ASSERT_EQ(pages[0].deletedZones.size(), 1);
    EXPECT_EQ(pages[0].deletedZones[0], (ZoneDeletion{own, u"purged"_s}));
    EXPECT_THROW(rules->record(alice, RecordScope::Private, own, u"Note:0001"_s), RecordFailure);
    // The new zone has the same name as the deleted one. The feed then gives the fresh note alone,
    // so neither the old notes nor their deletion come back with it.
    rules->saveZones(alice, {own});
    ASSERT_FALSE(saveOne(alice, note(u"Note:fresh"_s, u"Fresh"_s)));
    pages = allPages(alice, RecordScope::Private, token);
    ASSERT_EQ(pages[0].changes.size(), 1);
    EXPECT_EQ(pages[0].changes[0].name, u"Note:fresh"_s);
}

TEST_P(RecordRulesTest, ADeviceThatMissedAZoneDeletionHearsOfItBeforeTheNewZone)
{
    ASSERT_FALSE(saveOne(alice, note(u"Note:old"_s, u"Old"_s)));
    QByteArray token;
    allPages(alice, RecordScope::Private, token);
    // The zone is deleted, made again and filled before the feed is read, so the token is older
    // than all three steps.
    rules->deleteZones(alice, {own}, u"encryptedDataReset"_s);
    rules->saveZones(alice, {own});
    ASSERT_FALSE(saveOne(alice, note(u"Note:new"_s, u"New"_s)));
    const auto pages = allPages(alice, RecordScope::Private, token);
    // One page carries both the deletion and the new note of the same zone. Whoever applies it has
    // to take the deletions first; the other way round, clearing the zone would drop Note:new as
    // well.
    ASSERT_EQ(pages[0].deletedZones.size(), 1);
    EXPECT_EQ(pages[0].deletedZones[0].reason, u"encryptedDataReset"_s);
    ASSERT_EQ(pages[0].changes.size(), 1);
    EXPECT_EQ(pages[0].changes[0].name, u"Note:new"_s);
}

TEST_P(RecordRulesTest, TokensOfOthersOrOfNothingAreRefused)
{
    QByteArray token;
    allPages(alice, RecordScope::Private, token);
    // Text that was never handed out as a token, and a real token cut in half. Each must throw and
    // not be taken for an empty token, which would quietly start the feed over.
    for (const QByteArray &bad : {QByteArray("garbage!"), QByteArray("e30"), token.left(token.size() / 2)}) {
        SCOPED_TRACE(bad.toStdString());
        EXPECT_THROW(rules->changes(alice, RecordScope::Private, bad, 10), RecordFailure);
    }
    try {
        // A token belongs to the scope it was read in. In the other one it counts as expired, a
        // code that tells the client to read the feed again from the start.
        rules->changes(alice, RecordScope::Shared, token, 10);
        ADD_FAILURE() << "a private token was read in the shared scope";
    } catch (const RecordFailure &failure) {
        EXPECT_EQ(failure.code(), RecordCode::changeTokenExpired);
    }
    // Bob handing in Alice's token learns nothing of her zone: his own feed.
    ASSERT_FALSE(saveOne(alice, note(u"Note:a"_s, u"Alice's"_s)));
    // The token is accepted here because the feed is chosen by the user who asks; the token merely
    // says how far that feed has been read.
    const auto page = rules->changes(bob, RecordScope::Private, token, 10);
    for (const auto &change : page.changes) EXPECT_NE(change.name, u"Note:a"_s);
}

TEST_P(RecordRulesTest, SharesInviteAcceptReadOnlyLeaveAndStop)
{
    // For alice the zone has the owner currentUserOwner; for bob the same zone is asBob, with
    // alice as its owner. Each call below has to use the form that fits its caller.
    const ZoneId folder{u"Share-1"_s, currentUserOwner};
    rules->saveZones(alice, {folder});
    ASSERT_FALSE(saveOne(alice, note(u"Note:s"_s, u"Shared plan"_s), folder));
    const ServerRecord share = rules->createShare(alice, folder, u"Trips"_s);
    EXPECT_EQ(share.name, shareRecordName);
    EXPECT_EQ(rules->createShare(alice, folder, u"Other title"_s), share); // an existing share stays

    // The last argument says whether the invited user may write: false gives the readOnly seen in
    // the metadata below. The address that comes back is what the invited user hands to accept().
    const QString address = rules->invite(alice, folder, bob, false);
    const ZoneId asBob{u"Share-1"_s, alice};
    // Not seen before accepting; the invitation names it to Bob only.
    EXPECT_TRUE(rules->zones(bob, RecordScope::Shared).isEmpty());
    // Even alice, who made the invitation, can't read it, and carol, a known user, can't accept
    // it: the address alone isn't enough, the caller must be the one invited.
    EXPECT_THROW(rules->shareMetadata(alice, address), RecordFailure);
    rules->addUser(u"carol"_s);
    EXPECT_THROW(rules->accept(u"carol"_s, address), RecordFailure);
    QString forged = address;
    // An A becomes a B and anything else an A, so the changed address is sure to differ from the
    // real one.
    forged[forged.size() - 2] = forged[forged.size() - 2] == u'A' ? u'B' : u'A';
    EXPECT_THROW(rules->accept(bob, forged), RecordFailure);
    const ShareMetadata metadata = rules->shareMetadata(bob, address);
    EXPECT_EQ(metadata.zone, asBob);
    EXPECT_EQ(metadata.title, u"Trips"_s);
    EXPECT_EQ(metadata.permission, u"readOnly"_s);

    EXPECT_EQ(rules->accept(bob, address), asBob);
    EXPECT_EQ(rules->zones(bob, RecordScope::Shared), QList<ZoneId>{asBob});
    QByteArray bobToken;
    auto pages = allPages(bob, RecordScope::Shared, bobToken);
    QStringList names;
    for (const auto &change : pages[0].changes) names.append(change.name);
    // Sorted because the order of changes within a page isn't what is being checked. The share
    // record comes through the feed like any other record, which is how members learn of the
    // share.
    names.sort();
    EXPECT_EQ(names, (QStringList{u"Note:s"_s, shareRecordName}));
    const auto bobShare = rules->share(bob, RecordScope::Shared, asBob);
    ASSERT_TRUE(bobShare);
    EXPECT_EQ(RecordRules::participants(*bobShare),
              (QList<ShareParticipant>{{alice, u"owner"_s, u"accepted"_s}, {bob, u"readOnly"_s, u"accepted"_s}}));

    // Read-only: reads yes, writes and deletions 10.
    const ServerRecord seen = rules->record(bob, RecordScope::Shared, asBob, u"Note:s"_s);
    // seen.tag is the current tag, so a conflict can't be the ground for the refusal; the missing
    // right to write is all that is left.
    auto problem = saveOne(bob, note(u"Note:s"_s, u"Bob's"_s, seen.tag), asBob, RecordScope::Shared);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, RecordCode::permissionFailure);
    auto result = rules->modify(bob, RecordScope::Shared, {}, {{asBob, u"Note:s"_s}});
    ASSERT_TRUE(result.deleteProblems[0]);
    EXPECT_EQ(result.deleteProblems[0]->code, RecordCode::permissionFailure);
    // Nobody writes the share record through saves, not even its owner.
    problem = saveOne(alice, ServerRecord{shareRecordName, shareRecordType, share.tag, {}, {}}, folder);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->code, RecordCode::permissionFailure);

    // Read-write after a new invitation.
    const QString again = rules->invite(alice, folder, bob, true);
    rules->accept(bob, again);
    // The same tag as in the refused save above still fits, because that refusal and the refused
    // deletion left the record as it was.
    EXPECT_FALSE(saveOne(bob, note(u"Note:s"_s, u"Bob's"_s, seen.tag), asBob, RecordScope::Shared));

    // Leaving: the zone goes from Bob's feed as deleted.
    rules->leave(bob, asBob);
    // bobToken dates from when he first read the shared zone, so his feed can tell him that it is
    // gone.
    pages = allPages(bob, RecordScope::Shared, bobToken);
    ASSERT_EQ(pages[0].deletedZones.size(), 1);
    EXPECT_EQ(pages[0].deletedZones[0].zone, asBob);
    EXPECT_THROW(rules->record(bob, RecordScope::Shared, asBob, u"Note:s"_s), RecordFailure);

    // Stopping: the share record goes, every member with it.
    rules->accept(bob, rules->invite(alice, folder, bob, true));
    // Reads past the new acceptance, so that the one deleted zone counted at the end comes from
    // stopping and not from the leave before it.
    allPages(bob, RecordScope::Shared, bobToken);
    rules->stopSharing(alice, folder);
    // An owner asking for a share that no longer exists gets an empty answer; a user who can't see
    // the zone gets an exception instead, as the next test shows.
    EXPECT_FALSE(rules->share(alice, RecordScope::Private, folder));
    EXPECT_TRUE(rules->zones(bob, RecordScope::Shared).isEmpty());
    EXPECT_EQ(allPages(bob, RecordScope::Shared, bobToken)[0].deletedZones.size(), 1);
}

TEST_P(RecordRulesTest, AKeySeesNothingOfAnotherUsersZonesOrAssets)
{
    const QByteArray bytes(5 << 20, 'q');
    const QString digest = rules->putAsset(alice, bytes);
    ServerRecord withAsset = note(u"Note:img"_s, u"Picture"_s);
    // The record is what ties the asset to the zone: it names the digest that putAsset() gave and
    // the size in bytes, here 5 << 20 or 5242880.
    withAsset.fields.insert(u"fileAsset"_s, RecordValue::asset({digest, bytes.size()}));
    ASSERT_FALSE(saveOne(alice, withAsset));
    EXPECT_EQ(rules->asset(alice, digest), bytes);

    // Names alice's zone just as a member of it would, though bob was never invited.
    const ZoneId alicesZone{u"WenkZone"_s, alice};
    EXPECT_THROW(rules->asset(bob, digest), RecordFailure);
    EXPECT_THROW(rules->record(bob, RecordScope::Shared, alicesZone, u"Note:img"_s), RecordFailure);
    EXPECT_THROW(rules->share(bob, RecordScope::Shared, alicesZone), RecordFailure);
    EXPECT_THROW(rules->createShare(bob, alicesZone, u"Mine"_s), RecordFailure);
    EXPECT_THROW(rules->invite(bob, alicesZone, bob, true), RecordFailure);
    EXPECT_THROW(rules->deleteZones(bob, {alicesZone}), RecordFailure);
    EXPECT_THROW(rules->saveZones(bob, {alicesZone}), RecordFailure);
    // modify() doesn't throw for this but reports each item. The code is zoneNotFound, as for a
    // zone that was never made, and not permissionFailure, which would tell bob that the zone
    // exists.
    const auto result = rules->modify(bob, RecordScope::Shared, {{alicesZone, note(u"Note:img"_s, u"Mine"_s)}},
                                      {{alicesZone, u"Note:img"_s}});
    EXPECT_EQ(result.saveProblems[0]->code, RecordCode::zoneNotFound);
    EXPECT_EQ(result.deleteProblems[0]->code, RecordCode::zoneNotFound);
    EXPECT_FALSE(rules->hasChanges(bob, RecordScope::Shared, rules->changes(bob, RecordScope::Shared, {}, 10).token));
    EXPECT_TRUE(rules->changes(bob, RecordScope::Shared, {}, 10).changes.isEmpty());
    // A record naming an asset that was never uploaded is refused.
    ServerRecord dangling = note(u"Note:x"_s, u"X"_s);
    // The digest has the right length, but nothing was uploaded under it.
    dangling.fields.insert(u"fileAsset"_s, RecordValue::asset({QString(64, u'0'), 1}));
    EXPECT_EQ(saveOne(bob, dangling)->code, RecordCode::invalidArguments);
    // Once the record goes, so does the way to its asset.
    rules->modify(alice, RecordScope::Private, {}, {{own, u"Note:img"_s}});
    EXPECT_THROW(rules->asset(alice, digest), RecordFailure);
}

// A quota counts a record's texts as their UTF-8 bytes, whatever the mix of
// scripts and wherever the wider characters stand.
TEST_P(RecordRulesTest, QuotasCountTextsAsTheirUtf8Bytes)
{
    // The texts cover characters of one to four UTF-8 bytes, and in the fifth the edges between
    // the lengths: 1 + 2 + 2 + 3 + 3 = 11 bytes. The last two mix widths behind long runs; the
    // sixth has 37 + 9 + 23 = 69 bytes, the seventh 33 * 2 + 17 * 3 = 117.
    const QString texts[] = {u"plain"_s, u"é"_s, u"€"_s, u"😀"_s, u"\u007f\u0080\u07ff\u0800\uffff"_s,
                             QString(37, u'a') + u"é€😀"_s + QString(23, u'b'), u"é"_s.repeated(33) + u"€"_s.repeated(17)};
    int n = 0;
    for (const QString &text : texts) {
        SCOPED_TRACE(text.toStdString());
        const ServerRecord record{u"Note:u"_s, u"Note"_s, {}, {{u"bödy"_s, RecordValue::string(text)}}, {}};
        // Name and type are plain ASCII with 6 and 4 bytes; the key has four letters but 5 bytes
        // because of its ö. With "€" the sum is 6 + 4 + 5 + 3 = 18.
        const qint64 size = 6 + 4 + 5 + text.toUtf8().size(); // name, type, key, text
        const QString exact = u"exact"_s + QString::number(n), under = u"under"_s + QString::number(n);
        ++n;
        // One user has room for exactly this record and the other for one byte less, so a count
        // that is off by one in either direction fails. The number in the names gives each text
        // users with nothing stored yet.
        rules->addUser(exact, std::nullopt, size);
        rules->addUser(under, std::nullopt, size - 1);
        rules->saveZones(exact, {own});
        rules->saveZones(under, {own});
        EXPECT_FALSE(saveOne(exact, record));
        const auto refused = saveOne(under, record);
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->code, RecordCode::quotaExceeded);
    }
}

TEST_P(RecordRulesTest, KeysAndQuotas)
{
    // addUser() hands back the key that authenticate() later turns into the user's name. The
    // second argument sets when the key expires and the third is the quota in bytes.
    const QString key = rules->addUser(u"dana"_s, std::nullopt, 4000);
    EXPECT_EQ(rules->authenticate(key.toLatin1()), u"dana"_s);
    EXPECT_THROW(rules->addUser(u"dana"_s), RecordFailure);
    EXPECT_THROW(rules->addUser(currentUserOwner), RecordFailure);
    // A lifetime below zero yields a key that has already expired.
    const QString expired = rules->addUser(u"erin"_s, -1);
    for (const QByteArray &bad : QList<QByteArray>{QByteArray(), QByteArray("wrong"), expired.toLatin1(), key.toLatin1() + "x"}) {
        try {
            rules->authenticate(bad);
            ADD_FAILURE() << "a bad key was taken: " << bad.toStdString();
        } catch (const RecordFailure &failure) {
            // Empty, unknown, expired and altered keys get the same code, so the answer doesn't
            // tell which of these it was.
            EXPECT_EQ(failure.code(), RecordCode::notAuthenticated);
        }
    }
    rules->revokeUser(u"dana"_s);
    EXPECT_THROW(rules->authenticate(key.toLatin1()), RecordFailure);

    // Revoking took dana's key, not her account. The rules take the user's name as given, so her
    // zones and quota still work here; turning a key into a name is a separate step that comes
    // before.
    rules->saveZones(u"dana"_s, {own});
    ServerRecord big = note(u"Note:1"_s, u"T"_s);
    big.encrypted.insert(u"body"_s, RecordValue::string(QString(3000, u'x')));
    EXPECT_FALSE(saveOne(u"dana"_s, big));
    big.name = u"Note:2"_s;
    // A note takes a little over 3000 bytes: one fits into 4000, two don't.
    EXPECT_EQ(saveOne(u"dana"_s, big)->code, RecordCode::quotaExceeded);
    // Deleting gives the room back.
    rules->modify(u"dana"_s, RecordScope::Private, {}, {{own, u"Note:1"_s}});
    EXPECT_FALSE(saveOne(u"dana"_s, big));
    try {
        // Assets count against the same quota as records: Note:2 holds more than 3000 bytes by
        // now, and 3000 more would pass 4000.
        rules->putAsset(u"dana"_s, QByteArray(3000, 'z'));
        ADD_FAILURE() << "an asset over the quota was taken";
    } catch (const RecordFailure &failure) {
        EXPECT_EQ(failure.code(), RecordCode::quotaExceeded);
    }
}

// An e-mail names one user, whatever its case, and survives a reopening;
// only well-formed ones are taken, and user names never hold an "@".
TEST_P(RecordRulesTest, UsersByEmail)
{
    rules->addUser(u"carol"_s, std::nullopt, 0, u" Carol@Example.ORG "_s);
    // Opening again before the address is used means that, with the file store, it has to be found
    // in what was written to disk.
    reopen();
    const ZoneId folder{u"Share-1"_s, currentUserOwner};
    rules->saveZones(alice, {folder});
    rules->createShare(alice, folder, u"Trip"_s);
    // The address is given without the blanks and capitals it was registered with, and still has
    // to lead to carol.
    rules->invite(alice, folder, u"carol@example.org"_s, false);
    const auto listed = RecordRules::participants(*rules->share(alice, RecordScope::Private, folder));
    ASSERT_EQ(listed.size(), 2);
    // The list shows the user's name and not the address that was typed, and the state stays
    // "invited" until she accepts.
    EXPECT_EQ(listed[1], (ShareParticipant{u"carol"_s, u"readOnly"_s, u"invited"_s}));

    // The first address is carol's in another case; the next six are malformed, among them one
    // whose domain has no dot. The last has no address at all: the name itself is refused for its
    // "@", since invite() takes either a name or an address and the two must not be mistaken for
    // each other.
    const struct {
        QString name;
        QString email;
    } refused[] = {
        {u"dave"_s, u"CAROL@example.org"_s}, // taken
        {u"dave"_s, u"dave"_s},
        {u"dave"_s, u"dave@"_s},
        {u"dave"_s, u"@example.org"_s},
        {u"dave"_s, u"dave@@example.org"_s},
        {u"dave"_s, u"dave@localhost"_s},
        {u"dave"_s, u"da ve@example.org"_s},
        {u"dave@example.org"_s, {}},
    };
    for (const auto &c : refused) {
        try {
            rules->addUser(c.name, std::nullopt, 0, c.email);
            ADD_FAILURE() << "taken: " << c.name.toStdString() << " " << c.email.toStdString();
        } catch (const RecordFailure &failure) {
            EXPECT_EQ(failure.code(), RecordCode::invalidArguments) << c.email.toStdString();
        }
    }
}

TEST_P(RecordRulesTest, KeptAcrossARestartAndSealedAtRest)
{
    if (!GetParam()) GTEST_SKIP() << "memory store: nothing to restart";
    // A word that would hardly occur by chance, put into the title, the body and the asset, so
    // that one search through the files covers all three.
    const QString marker = u"Zanzibarmarker"_s;
    ServerRecord record = note(u"Note:1"_s, marker + u" title"_s);
    record.encrypted.insert(u"body"_s, RecordValue::string(marker + u" body"_s));
    const QByteArray assetBytes = (marker + u" asset"_s).toUtf8();
    const QString digest = rules->putAsset(alice, assetBytes);
    record.fields.insert(u"bodyAsset"_s, RecordValue::asset({digest, assetBytes.size()}));
    ServerRecord saved;
    ASSERT_FALSE(saveOne(alice, record, own, RecordScope::Private, &saved));
    QByteArray token;
    allPages(alice, RecordScope::Private, token);

    store->database().checkpoint();
    // The test lets go of the store here and reopen() drops the rules before it opens the file, so
    // neither still uses the old store when the new one is made.
    store.reset();
    reopen();
    EXPECT_EQ(rules->record(alice, RecordScope::Private, own, u"Note:1"_s), saved);
    EXPECT_EQ(rules->asset(alice, digest), assetBytes);
    // A token from before the restart still marks the same place in the feed, so devices needn't
    // read everything again.
    EXPECT_FALSE(rules->hasChanges(alice, RecordScope::Private, token));
    EXPECT_EQ(rules->authenticate(rules->addUser(u"later"_s).toLatin1()), u"later"_s);
    store->database().checkpoint();

    // Searches whatever lies in the directory and not just the database, as SQLite may keep files
    // of its own beside it.
    QDirIterator files(dir.path(), QDir::Files);
    while (files.hasNext()) {
        const QString path = files.next();
        EXPECT_FALSE(test::readFile(path).contains(marker.toUtf8())) << path.toStdString();
    }
    // A store under another key opens none of it.
    store.reset();
    rules.reset();
    // Opening with the wrong key succeeds; it is reading a record or an asset that fails. The
    // error is a DatabaseError and not a RecordFailure, so it can't be mistaken for a record that
    // isn't there.
    auto other = SqliteRecordStore::open(dir.file(u"records.sqlite"_s), QByteArray(32, '\x01'));
    RecordRules otherRules(other);
    EXPECT_THROW(otherRules.record(alice, RecordScope::Private, own, u"Note:1"_s), DatabaseError);
    EXPECT_THROW(otherRules.asset(alice, digest), DatabaseError);
}

TEST_P(RecordRulesTest, WaitersWakeOnACommitToAZoneTheySee)
{
    const QByteArray token = rules->changes(alice, RecordScope::Private, {}, 10).token;
    // With nothing new, the wait ends after its 20 ms and answers false.
    EXPECT_FALSE(rules->waitForChanges(alice, RecordScope::Private, token, 20));
    // Bob's save comes after about 50 ms and alice's after about 100, while the main thread waits
    // for up to 5 seconds.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saveOne(bob, note(u"Note:b"_s, u"Bob's"_s)); // not Alice's: no wake-up for her
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        saveOne(alice, note(u"Note:a"_s, u"Alice's"_s));
    });
    QElapsedTimer timer;
    timer.start();
    EXPECT_TRUE(rules->waitForChanges(alice, RecordScope::Private, token, 5000));
    // Shows that bob's save at 50 ms didn't end the wait. The bound is 90 and not 100 because the
    // writer may start its first sleep shortly before the timer starts.
    EXPECT_GE(timer.elapsed(), 90);
    // The checks before this are EXPECTs for a reason: an ASSERT that returned early would destroy
    // a thread not yet joined, which ends the whole program.
    writer.join();
}

TEST(RecordKeyFile, MadeOnceOwnerOnlyAndChecked)
{
    test::TempDir dir;
    const QString path = dir.file(u"server.key"_s);
    const QByteArray key = loadOrCreateKeyFile(path);
    EXPECT_EQ(key.size(), 32);
    // The second call finds the file and must return its key. A new one here would leave a store
    // written under the first unreadable.
    EXPECT_EQ(loadOrCreateKeyFile(path), key);
    EXPECT_EQ(QFile(path).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
              QFile::Permissions());
    // Lets other users read a file that is otherwise unchanged; the key must then be refused and
    // not used.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    EXPECT_THROW(loadOrCreateKeyFile(path), Error);
    const QString link = dir.file(u"link.key"_s);
    QFile::link(path, link);
    EXPECT_THROW(loadOrCreateKeyFile(link), Error);
    test::writeFile(dir.file(u"short.key"_s), "short");
    // The permissions are narrowed to the owner so that the length, 5 bytes where 32 are needed,
    // is the one thing left to refuse.
    QFile::setPermissions(dir.file(u"short.key"_s), QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_THROW(loadOrCreateKeyFile(dir.file(u"short.key"_s)), Error);
}

} // namespace
