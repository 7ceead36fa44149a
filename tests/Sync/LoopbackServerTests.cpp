/*
 * Pins down how the loopback server answers its devices: change tags, deletions, shared zones,
 * paging, tokens and outages. The fixture ties three transports, two of them alice's, to one
 * server; tests save and delete with `send`, change membership on the server itself, and read the
 * effect with `fetch`. A token carries a device's position between fetches: handing back the last
 * one asks for what came since, while nullopt reads from the start. Expected tags and call counts
 * depend on the earlier calls of a test, so adding or moving a call can shift them.
 */
#include "Sync/LoopbackServer.h"

#include <gtest/gtest.h>


using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Builds a record as a device would send it. The system fields are filled in so that a test can
// see the server drop them.
SyncRecord note(const QString &name, std::optional<QString> tag = std::nullopt, const QString &zone = {},
                const QString &body = u"x"_s)
{
    return SyncRecord(name, std::nullopt, {{u"body"_s, SyncValue::string(body)}}, std::move(tag), QByteArray("sys"), zone);
}

SyncError changed(const SyncRecord &stored)
{
    return SyncError::serverRecordChanged(stored);
}

// Members are initialised in the order they stand, so `server` comes before the transports that
// take it. Batches of 50 and pages of 100 are more than the tests reach with these three; tests of
// the limits make their own transport.
class LoopbackTest : public ::testing::Test {
protected:
    std::shared_ptr<LoopbackServer> server = std::make_shared<LoopbackServer>();
    LoopbackTransport alice{server, u"alice"_s, 50, 100};
    LoopbackTransport alice2{server, u"alice"_s, 50, 100};
    LoopbackTransport bob{server, u"bob"_s, 50, 100};

    // `value(0)` gives a default record when nothing was saved, so after the failed EXPECT the
    // test goes on instead of reading past the end.
    SyncRecord save(LoopbackTransport &device, const SyncRecord &record)
    {
        const SyncSendResult result = device.send({record}, {});
        EXPECT_EQ(result.saved.size(), 1) << record.name.toStdString();
        return result.saved.value(0);
    }

    static LoopbackTransport::Token token(const SyncFetchResult &result)
    {
        return LoopbackTransport::Token::decode(result.token.value_or(QByteArray())).value_or(LoopbackTransport::Token{"none", "none"});
    }
};

TEST_F(LoopbackTest, ChangeTagsGuardEverySave)
{
    const SyncRecord first = save(alice, note(u"Note:A"_s));
    EXPECT_EQ(first.changeTag, u"t1"_s);
    EXPECT_EQ(first.systemFields, std::nullopt) << "the server keeps no system fields";
    const SyncRecord second = save(alice, note(u"Note:A"_s, u"t1"_s));
    EXPECT_EQ(second.changeTag, u"t2"_s);

    // Three ways to fail while `t2` is stored: an old tag, no tag for a record that exists, and a
    // tag for one that does not.
    const SyncSendResult stale = alice.send({note(u"Note:A"_s, u"t1"_s), note(u"Note:A"_s), note(u"Note:B"_s, u"t1"_s)}, {});
    EXPECT_TRUE(stale.saved.isEmpty());
    // Keyed by record: of two failures of one record the later stays.
    EXPECT_EQ(stale.failed, (QHash<SyncRef, SyncError>{{SyncRef{u"Note:A"_s, u""_s}, changed(second)},
                                                        {SyncRef{u"Note:B"_s, u""_s}, SyncError::of(SyncError::Kind::UnknownItem)}}));

    // An old tag stops a deletion, but a name that was never saved counts as deleted, since the
    // wanted state is there already.
    const SyncSendResult deletes = alice.send({}, {SyncDelete{u"Note:A"_s, u"t1"_s, std::nullopt, u""_s},
                                                   SyncDelete{u"Note:Never"_s, std::nullopt, std::nullopt, u""_s}});
    EXPECT_EQ(deletes.failed.value(SyncRef{u"Note:A"_s, u""_s}), changed(second));
    EXPECT_EQ(deletes.deleted, (QList<SyncRef>{SyncRef{u"Note:Never"_s, u""_s}}));
    EXPECT_EQ(alice.send({}, {SyncDelete{u"Note:A"_s, std::nullopt, std::nullopt, u""_s}})
                  .failed.value(SyncRef{u"Note:A"_s, u""_s}),
              changed(second))
        << "a deletion that saw no version never erases one";
    EXPECT_EQ(alice.send({}, {SyncDelete{u"Note:A"_s, u"t2"_s, std::nullopt, u""_s}}).deleted.size(), 1);
    EXPECT_EQ(alice.send({}, {SyncDelete{u"Note:A"_s, u"t2"_s, std::nullopt, u""_s}}).deleted.size(), 1)
        << "a deleted record is reported deleted again";
    // A deleted name: a tagged save is unknown, a fresh one is new.
    EXPECT_EQ(alice.send({note(u"Note:A"_s, u"t2"_s)}, {}).failed.value(SyncRef{u"Note:A"_s, u""_s}),
              SyncError::of(SyncError::Kind::UnknownItem));
    // The zone's numbers so far: the saves took `t1` and `t2`, the deletion `t3`, so this save
    // gets `t4`. The refused calls took none.
    EXPECT_EQ(save(alice, note(u"Note:A"_s)).changeTag, u"t4"_s) << "no number for a delete of nothing";
    EXPECT_EQ(alice.sendCalls(), 9);
}

TEST_F(LoopbackTest, ZonesOfOthersNeedAShare)
{
    const QString trip = u"Share-1|__defaultOwner__"_s;
    const SyncRecord day = save(alice, note(u"Note:D"_s, std::nullopt, trip));
    const QString seenByBob = u"Share-1|alice"_s;
    const SyncRef ref{u"Note:D"_s, seenByBob};

    // Bob cannot see the zone yet: his save fails, while his deletion is reported done, as for a
    // missing record. Alice's copy must survive that answer.
    SyncSendResult result = bob.send({note(u"Note:D"_s, u"t1"_s, seenByBob)}, {SyncDelete{u"Note:D"_s, {}, {}, seenByBob}});
    EXPECT_EQ(result.failed.value(ref), SyncError::of(SyncError::Kind::ZoneNotFound));
    EXPECT_EQ(result.deleted, QList<SyncRef>{ref}) << "nothing to delete where bob cannot see";
    EXPECT_TRUE(alice.storedRecord(u"Note:D"_s, trip));

    server->setShareTitle(u"Trip"_s, trip, u"alice"_s);
    server->share(trip, u"alice"_s, u"carol"_s, true);
    server->share(trip, u"alice"_s, u"bob"_s, false);
    // Now that bob sees the zone read-only, the same two calls both fail on permission, the
    // deletion included.
    result = bob.send({note(u"Note:D"_s, u"t1"_s, seenByBob)}, {SyncDelete{u"Note:D"_s, {}, {}, seenByBob}});
    EXPECT_EQ(result.failed.value(ref), SyncError::of(SyncError::Kind::PermissionFailure));
    EXPECT_TRUE(result.deleted.isEmpty());

    // Bob's first fetch: his view of the whole zone, the share record with it.
    SyncFetchResult fetched = bob.fetch(std::nullopt);
    ASSERT_EQ(fetched.changed.size(), 2);
    // `day` has the zone as alice spells it; bob gets the same record under his own spelling,
    // otherwise unchanged.
    SyncRecord seen = day;
    seen.zone = seenByBob;
    EXPECT_EQ(fetched.changed[0], seen);
    const SyncRecord &share = fetched.changed[1];
    EXPECT_EQ(share.type, u"Share"_s);
    EXPECT_EQ(share.zone, seenByBob);
    EXPECT_EQ(share.text(u"title"_s), u"Trip"_s);
    EXPECT_EQ(share.text(u"permission"_s), u"readOnly"_s);
    EXPECT_EQ(share.text(u"participants"_s), u"alice\ncarol"_s) << "the others who accepted, the owner among them";
    EXPECT_TRUE(bob.fetch(fetched.token).changed.isEmpty());
    // The share record comes with a fetch but does not count as a stored record.
    EXPECT_EQ(bob.storedRecordCount(), 1);
    EXPECT_EQ(bob.storedRecords(seenByBob).size(), 1);

    // Tag `t1` still fits here: sharing takes numbers in the zone but leaves the note's own tag
    // alone.
    server->share(trip, u"alice"_s, u"bob"_s, true);
    EXPECT_EQ(save(bob, note(u"Note:D"_s, u"t1"_s, seenByBob)).zone, seenByBob);
    // Changes of the zone: the note, the share made, two invitations and
    // acceptances, bob's invitation again (he accepted already), his save.
    EXPECT_EQ(alice.storedRecord(u"Note:D"_s, trip)->changeTag, u"t8"_s);

    server->unshare(trip, u"alice"_s, u"bob"_s);
    fetched = bob.fetch(fetched.token);
    EXPECT_EQ(fetched.removedZones, QStringList{seenByBob});
    EXPECT_TRUE(fetched.changed.isEmpty());
    EXPECT_EQ(bob.storedRecordCount(), 0);
    // A default zone is never shared.
    server->share(QString(), u"alice"_s, u"bob"_s, true);
    EXPECT_TRUE(bob.fetch(fetched.token).changed.isEmpty());
}

TEST_F(LoopbackTest, EachMemberReadsItsOwnPermissionInTheShareRecord)
{
    LoopbackTransport carol{server, u"carol"_s, 50, 100};
    const QString trip = u"Trip|__defaultOwner__"_s;
    save(alice, note(u"Note:D"_s, std::nullopt, trip));
    // Fetches from the start at each call, so the answer does not depend on what the member read
    // before. The two fallback texts tell a share record without a permission from no share record
    // at all.
    const auto permission = [](LoopbackTransport &member) {
        for (const SyncRecord &record : member.fetch(std::nullopt).changed)
            if (record.type == u"Share") return record.text(u"permission"_s).value_or(u"(none)"_s);
        return u"(no share)"_s;
    };
    server->share(trip, u"alice"_s, u"bob"_s, true);
    server->share(trip, u"alice"_s, u"carol"_s, false);
    EXPECT_EQ(permission(bob), u"readWrite"_s) << "carol's later read-only share is not bob's";
    EXPECT_EQ(permission(carol), u"readOnly"_s);
    // Permissions and the order of the calls are both swapped. A server that wrote the last call's
    // permission into everyone's record would fail this half as well as the first.
    server->share(trip, u"alice"_s, u"carol"_s, true);
    server->share(trip, u"alice"_s, u"bob"_s, false);
    EXPECT_EQ(permission(bob), u"readOnly"_s);
    EXPECT_EQ(permission(carol), u"readWrite"_s);
}

// A folder shared twice keeps one zone: the dropped zone's members join the
// kept one with their permission (one already there keeps hers), and the
// dropped share ends for everyone. The user's other device ending it again
// finds nothing to do; an unreachable device changes nothing.
TEST_F(LoopbackTest, ReleasingAShareMovesItsMembersToTheKeptZone)
{
    LoopbackTransport carol{server, u"carol"_s, 50, 100};
    const QString dropped = u"Z2|__defaultOwner__"_s;
    const QString kept = u"Z1|__defaultOwner__"_s;
    save(alice, note(u"Note:D"_s, std::nullopt, dropped));
    save(alice, note(u"Note:K"_s, std::nullopt, kept));
    // Bob is in the dropped zone alone. Carol is in both, read-write in the dropped and read-only
    // in the kept one, so her result shows which permission won.
    server->share(dropped, u"alice"_s, u"bob"_s, false);
    server->share(dropped, u"alice"_s, u"carol"_s, true);
    server->share(kept, u"alice"_s, u"carol"_s, false);
    // Lists one text per record: the zone, then the name or, for a share record, the permission.
    // It is sorted so that the order of fetching does not matter.
    const auto view = [](LoopbackTransport &member) {
        QStringList seen;
        for (const SyncRecord &record : member.fetch(std::nullopt).changed)
            seen.append(record.zone + u' '
                        + (record.type == u"Share" ? record.text(u"permission"_s).value_or(QString()) : record.name));
        seen.sort();
        return seen;
    };

    // The outage comes first, while there is still something to release: bob must neither lose the
    // dropped zone nor gain the kept one.
    alice.setReachable(false);
    EXPECT_THROW(alice.releaseShare(dropped, kept, u"Trip"_s), SyncFailure);
    EXPECT_EQ(view(bob), (QStringList{u"Z2|alice Note:D"_s, u"Z2|alice readOnly"_s}));
    alice.setReachable(true);

    alice.releaseShare(dropped, kept, u"Trip"_s);
    EXPECT_EQ(view(bob), (QStringList{u"Z1|alice Note:K"_s, u"Z1|alice readOnly"_s}));
    EXPECT_EQ(view(carol), (QStringList{u"Z1|alice Note:K"_s, u"Z1|alice readOnly"_s}))
        << "a member of both keeps the kept zone's permission";
    EXPECT_NO_THROW(alice2.releaseShare(dropped, kept, u"Trip"_s));
    EXPECT_NO_THROW(alice.releaseShare(u"Never|__defaultOwner__"_s, kept, u"Trip"_s));
    EXPECT_EQ(view(bob), (QStringList{u"Z1|alice Note:K"_s, u"Z1|alice readOnly"_s}));
    EXPECT_TRUE(alice.storedRecord(u"Note:D"_s, dropped)) << "the owner's zone stays";
}

// Ending a share detaches the zone from its members and leaves the owner's
// records; one ended, never made, or a zone of another user's is done, and
// an unreachable device changes nothing.
TEST_F(LoopbackTest, EndingAShareDetachesItsMembers)
{
    const QString zone = u"Z1|__defaultOwner__"_s;
    save(alice, note(u"Note:K"_s, std::nullopt, zone));
    server->share(zone, u"alice"_s, u"bob"_s, true);
    // Counts what a fetch from the start gives, so 0 means the zone has left the member's view,
    // not just that nothing is new.
    const auto seen = [](LoopbackTransport &member) { return member.fetch(std::nullopt).changed.size(); };
    ASSERT_EQ(seen(bob), 2) << "the note and the share";

    alice.setReachable(false);
    EXPECT_THROW(alice.endShare(zone), SyncFailure);
    alice.setReachable(true);
    EXPECT_NO_THROW(bob.endShare(u"Z1|alice"_s)) << "a member has no share to end";
    EXPECT_EQ(seen(bob), 2);

    alice.endShare(zone);
    EXPECT_EQ(seen(bob), 0);
    EXPECT_NO_THROW(alice2.endShare(zone));
    EXPECT_NO_THROW(alice.endShare(u"Never|__defaultOwner__"_s));
    EXPECT_TRUE(alice.storedRecord(u"Note:K"_s, zone)) << "the owner's zone stays";
}

TEST_F(LoopbackTest, DevicesOfOneUserSeeTheSameRecords)
{
    save(alice, note(u"Note:A"_s));
    const SyncFetchResult other = alice2.fetch(std::nullopt);
    ASSERT_EQ(other.changed.size(), 1);
    EXPECT_EQ(other.changed[0].zone, QString());
    EXPECT_EQ(alice.fetch(std::nullopt).changed, other.changed) << "the saving device gets its own record back";
    EXPECT_EQ(bob.fetch(std::nullopt).changed.size(), 0);
    // The tag comes from the other device's fetch; a deletion of an existing record without one
    // would be refused.
    alice.send({}, {SyncDelete{u"Note:A"_s, other.changed[0].changeTag, {}, {}}});
    const SyncFetchResult later = alice2.fetch(other.token);
    EXPECT_EQ(later.deleted, (QList<SyncRef>{SyncRef{u"Note:A"_s, u""_s}}));
    const SyncFetchResult again = alice2.fetch(later.token);
    EXPECT_TRUE(again.changed.isEmpty() && again.deleted.isEmpty() && !again.moreComing) << "nothing comes twice";
}

TEST_F(LoopbackTest, PagesFollowTheSequence)
{
    // Five records in pages of two come as 2, 2 and 1. `moreComing` is already false with the last
    // page, so no empty fetch is needed to find the end.
    LoopbackTransport paged(server, u"alice"_s, 50, 2);
    for (const QString &name : {u"Note:1"_s, u"Note:2"_s, u"Note:3"_s, u"Note:4"_s, u"Note:5"_s}) save(alice, note(name));
    SyncFetchResult page = paged.fetch(std::nullopt);
    EXPECT_EQ(page.changed.size(), 2);
    EXPECT_TRUE(page.moreComing);
    page = paged.fetch(page.token);
    EXPECT_EQ(page.changed[0].name, u"Note:3"_s);
    page = paged.fetch(page.token);
    EXPECT_EQ(page.changed.size(), 1);
    EXPECT_FALSE(page.moreComing);
    EXPECT_EQ(paged.fetch(page.token).changed.size(), 0);
}

TEST_F(LoopbackTest, ANewlyVisibleZoneIsPagedForward)
{
    LoopbackTransport paged(server, u"bob"_s, 50, 2);
    const QString trip = u"Share-1|__defaultOwner__"_s;
    save(bob, note(u"Note:mine"_s));
    // This token is taken before bob can see the trip zone, so it must not be read as having
    // passed that zone's entries.
    SyncFetchResult page = paged.fetch(std::nullopt);
    for (int i = 0; i < 5; ++i) save(alice, note(u"Note:"_s + QString::number(i), std::nullopt, trip));
    server->share(trip, u"alice"_s, u"bob"_s, true);
    save(bob, note(u"Note:later"_s));

    // Six entries of the new zone, older than bob's token, and one of his
    // own, which comes first: own zones before shared ones.
    QStringList names;
    int fetches = 0;
    do {
        page = paged.fetch(page.token);
        // Seven entries in pages of two make 2 + 2 + 2 + 1, four fetches; a fifth would mean that
        // a page came short or came again.
        ASSERT_LE(++fetches, 4) << "every fetch moves forward";
        for (const SyncRecord &record : page.changed) names.append(record.name);
    } while (page.moreComing);
    EXPECT_EQ(names, (QStringList{u"Note:later"_s, u"Note:0"_s, u"Note:1"_s, u"Note:2"_s, u"Note:3"_s, u"Note:4"_s,
                                  shareRecordName}));
    EXPECT_TRUE(paged.fetch(page.token).changed.isEmpty());

    // Unshared halfway through: the zone goes away though the token never knew it whole.
    server->unshare(trip, u"alice"_s, u"bob"_s);
    page = paged.fetch(page.token);
    server->share(trip, u"alice"_s, u"bob"_s, true);
    // The zone's six entries do not fit into a page of two, so this token stops inside the zone.
    page = paged.fetch(page.token);
    EXPECT_TRUE(page.moreComing);
    server->unshare(trip, u"alice"_s, u"bob"_s);
    page = paged.fetch(page.token);
    EXPECT_EQ(page.removedZones, QStringList{u"Share-1|alice"_s});
}

TEST_F(LoopbackTest, TokensTheServiceDoesNotKnowReadFromTheStart)
{
    const QString trip = u"Share-1|__defaultOwner__"_s;
    for (int i = 0; i < 4; ++i) save(alice, note(u"Note:"_s + QString::number(i)));
    save(alice, note(u"Note:t"_s, std::nullopt, trip));
    server->share(trip, u"alice"_s, u"bob"_s, true);
    const SyncFetchResult whole = alice.fetch(std::nullopt);
    const LoopbackTransport::Token known = token(whole);
    const LoopbackTransport::Token bobs = token(bob.fetch(std::nullopt));
    // Shows that a good token brings nothing new, so the six records below come from reading anew
    // and not from a fetch that ignores tokens.
    ASSERT_EQ(alice.fetch(whole.token).changed.size(), 0);
    // In the swapped token `x` steps in for an empty shared part: an empty part is left out of the
    // encoding, and the case would then hold no wrong private part.
    const struct {
        QByteArray token;
        const char *what;
    } cases[] = {
        {QByteArray("3"), "a number"},
        {QByteArray("junk"), "no JSON"},
        {QByteArray("{}"), "no scope yet"},
        {LoopbackTransport::Token{"junk", {}}.encoded(), "a scope's token that is none"},
        {LoopbackTransport::Token{known.sharedScope.isEmpty() ? "x" : known.sharedScope, known.privateScope}.encoded(),
         "the scopes' tokens swapped"},
        {LoopbackTransport::Token{bobs.privateScope, {}}.encoded(), "another user's token: his own zones"},
    };
    for (const auto &c : cases) {
        // None of these tokens makes the call throw: the answer is a full read, with no deletions
        // or removed zones in it.
        const SyncFetchResult page = alice.fetch(c.token);
        EXPECT_EQ(page.changed.size(), 6) << c.what << ": the five notes and the share record";
        EXPECT_TRUE(page.deleted.isEmpty() && page.removedZones.isEmpty()) << c.what;
    }
}

TEST_F(LoopbackTest, CallersErrorsAndOutagesChangeNothing)
{
    LoopbackTransport small(server, u"alice"_s, 1, 1);
    EXPECT_THROW(small.send({note(u"Note:A"_s), note(u"Note:B"_s)}, {}), SyncFailure);
    // The default zone is spelled as an empty text; its plain name, without a bar and an owner, is
    // refused.
    EXPECT_THROW(small.send({note(u"Note:A"_s, std::nullopt, u"WenkZone"_s)}, {}), SyncFailure);
    EXPECT_EQ(small.sendCalls(), 0);

    alice.setReachable(false);
    EXPECT_FALSE(alice.reachable());
    for (const auto &call : {std::function<void()>([&] { alice.send({note(u"Note:A"_s)}, {}); }),
                             std::function<void()>([&] { alice.fetch(std::nullopt); })}) {
        try {
            call();
            ADD_FAILURE() << "an unreachable call went through";
        } catch (const SyncFailure &failure) {
            EXPECT_EQ(failure.error(), SyncError::of(SyncError::Kind::NetworkUnavailable));
        }
    }
    EXPECT_EQ(alice.sendCalls() + alice.fetchCalls(), 0);
    EXPECT_EQ(alice.storedRecordCount(), 0);
    alice.setReachable(true);
    // `t1` shows that the failed send took no number.
    EXPECT_EQ(save(alice, note(u"Note:A"_s)).changeTag, u"t1"_s);
    EXPECT_EQ(alice.fetchCalls(), 0);
}

TEST(LoopbackTokenTest, ReadsBackAndRefusesOtherShapes)
{
    for (const LoopbackTransport::Token &token : {LoopbackTransport::Token{"abc", "d-_e"}, LoopbackTransport::Token{"abc", {}},
                                                  LoopbackTransport::Token{}})
        EXPECT_EQ(LoopbackTransport::Token::decode(token.encoded()), token) << token.encoded().constData();
    EXPECT_EQ(LoopbackTransport::Token{}.encoded(), QByteArray("{}"));
    // Refused are an array, a part that is no text, an empty part, a character outside ASCII, and
    // a key besides the two known ones.
    for (const QByteArray &bytes : {QByteArray("[]"), QByteArray("{\"private\":1}"), QByteArray("{\"private\":\"\"}"),
                                   QByteArray("{\"shared\":\"\u00e9\"}"), QByteArray("{\"private\":\"a\",\"more\":\"b\"}")})
        EXPECT_EQ(LoopbackTransport::Token::decode(bytes), std::nullopt) << bytes.constData();
    // In UTF-16 the emoji begins with the surrogate D83D, which is below FFFF, so comparing units
    // would turn the order round. As scalar values, FFFF is below 1F600.
    EXPECT_TRUE(LoopbackServer::textBefore(u"\uffff"_s, u"\U0001F600"_s)) << "scalar values, not UTF-16 units";
    // By raw scalar values `e` (0065) would come before the single letter (00E9). The two texts
    // are canonically equivalent, so the first must not count as before the second.
    EXPECT_FALSE(LoopbackServer::textBefore(u"e\u0301"_s, u"\u00e9"_s));
}

} // namespace
