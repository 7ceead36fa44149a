/*
 * Checks how preferences and the rows of the setting table are kept in step: the text form of a
 * value, seeding at the first start, local changes turning into rows, and fetched rows turning
 * into preferences. The two directions run differently. A row can be read as soon as defaults.set
 * returns, whereas a received row reaches the preferences through an observation of the table, so
 * the tests wait for that. Several tests set settingsSyncSeeded before they build SettingsSync,
 * which skips seeding and leaves the table empty.
 */
#include "Cloud/SettingsSync.h"

#include "Appearance/Prefs.h"
#include "Platform/Defaults.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Whole seconds from a fixed base, so a row's time can be compared exactly and a seeded row,
// at(0), told from a received one, at(50).
QDateTime at(qint64 seconds) { return QDateTime::fromSecsSinceEpoch(1'800'000'000 + seconds); }

// Member order matters: defaults and store both take their place from dir, so dir is built first
// and destroyed last.
class SettingsSyncTest : public ::testing::Test {
protected:
    TempDir dir;
    Defaults defaults{u"settings.sync.test"_s, dir.path()};
    std::shared_ptr<LocalStore> store = LocalStore::open(dir.file(u"Synced.sqlite"_s));

    QList<StoredSetting> rows() const
    {
        auto all = store->read([](DatabaseConnection &db) { return LocalStoreRecord::fetchAll<StoredSetting>(db); });
        // Sorted by key, so a test can compare the whole list with a literal one whatever order
        // the read gives.
        std::sort(all.begin(), all.end(), [](const auto &a, const auto &b) { return a.key < b.key; });
        return all;
    }
    std::optional<StoredSetting> row(const QString &key) const
    {
        return store->read([&](DatabaseConnection &db) { return LocalStoreRecord::fetchOne<StoredSetting>(db, {key}); });
    }
    // A row as the sync engine leaves one it fetched: on the server, nothing to send.
    void receive(const QString &key, const QString &value, const QDateTime &when = at(50))
    {
        // Saving straight to the store passes SettingsSync by, so it hears of the row only through
        // its observation. An existing row of the key is replaced, needsUpload included.
        store->write([&](DatabaseConnection &db) {
            LocalStoreRecord::save(db, StoredSetting{key, value, when, QByteArray("server"), false});
        });
    }
    // The database refuses every write of the key's row until allowed again.
    void refuseWrites(const QString &key)
    {
        store->write([&](DatabaseConnection &db) {
            // One trigger per event, since saving a row may insert or update. For theme the first
            // one fires BEFORE INSERT when NEW.key = 'theme', so other keys can still be written.
            // The trigger names hold no key, so only one key can be refused at a time.
            for (const char *when : {"INSERT", "UPDATE"})
                db.execute(u"CREATE TRIGGER refuse_%1 BEFORE %1 ON setting WHEN NEW.key = '%2' "
                           "BEGIN SELECT RAISE(ABORT, 'refused'); END"_s.arg(QLatin1StringView(when), key));
        });
    }
    void allowWrites()
    {
        // DROP TRIGGER fails on a name that does not exist, so this needs a refuseWrites before
        // it.
        store->write([](DatabaseConnection &db) {
            db.execute(u"DROP TRIGGER refuse_INSERT"_s);
            db.execute(u"DROP TRIGGER refuse_UPDATE"_s);
        });
    }
    // Lets the observation deliver what the table holds now.
    void settle() { spin(100); }
};

} // namespace

// A number's text is the shortest that reads back as the same double: 1.4 stays 1.4, while 0.1 +
// 0.2 needs 17 digits. An int, a qint64 and a double of 16 all give n:16, so the integer type is
// not kept.
TEST(SettingsSyncValues, EncodingFollowsWhatThePreferencesHold)
{
    struct Case {
        QVariant stored;
        std::optional<QString> value;
    };
    const Case cases[] = {
        {u"paper"_s, u"s:paper"_s},
        {u""_s, u"s:"_s},
        {u"n:1"_s, u"s:n:1"_s}, // a text that looks like a number stays a text
        {true, u"b:1"_s},
        {false, u"b:0"_s},
        {16, u"n:16"_s},
        {qint64(16), u"n:16"_s},
        {16.0, u"n:16"_s},
        {1.4, u"n:1.4"_s},
        {0.1 + 0.2, u"n:0.30000000000000004"_s},
        {-2.5, u"n:-2.5"_s},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {QVariant(), std::nullopt},
        {QDateTime::currentDateTime(), std::nullopt},
        {QStringList{u"a"_s}, std::nullopt},
        {QByteArray("x"), std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(SettingsSync::encode(c.stored), c.value) << c.stored.toString().toStdString();
}

// A number must fill the whole text after its prefix: a space, a plus sign, a comma or a trailing
// letter gives no value, and so does 1e400, which is beyond a double. Flags are laxer: "yes", "11"
// and an empty text read as false, not as no value.
TEST(SettingsSyncValues, DecodingReadsOnlyWholeValuesOfAKnownKind)
{
    struct Case {
        QString value;
        QVariant decoded; // invalid: no value
    };
    const Case cases[] = {
        {u"s:nord"_s, u"nord"_s},
        {u"s:"_s, u""_s},
        {u"b:1"_s, true},
        {u"b:0"_s, false},
        {u"b:yes"_s, false},
        {u"b:"_s, false},
        {u"b:11"_s, false},
        {u"n:16"_s, 16.0},
        {u"n:1.4"_s, 1.4},
        {u"n:-0.5"_s, -0.5},
        {u"n:1e3"_s, 1000.0},
        {u"n:"_s, {}},
        {u"n:1.5 "_s, {}},
        {u"n: 1.5"_s, {}},
        {u"n:+1.5"_s, {}},
        {u"n:1,5"_s, {}},
        {u"n:1.5x"_s, {}},
        {u"n:nan"_s, {}},
        {u"n:inf"_s, {}},
        {u"n:1e400"_s, {}},
        {u"n:١٢"_s, {}}, // digits of another script
        {u"x:1"_s, {}},
        {u"S:text"_s, {}},
        {u"s"_s, {}},
        {u""_s, {}},
    };
    for (const Case &c : cases) {
        const auto decoded = SettingsSync::decode(c.value);
        if (!c.decoded.isValid()) {
            EXPECT_FALSE(decoded) << c.value.toStdString();
            continue;
        }
        ASSERT_TRUE(decoded) << c.value.toStdString();
        // QVariant can find numbers of different types equal, so the type is compared as well:
        // n:16 must come back as the double 16.0, not as an int.
        EXPECT_EQ(decoded->typeId(), c.decoded.typeId()) << c.value.toStdString();
        EXPECT_EQ(*decoded, c.decoded) << c.value.toStdString();
    }
    // Every finite double comes back as itself.
    for (double number : {1.4, 0.1 + 0.2, 1e-300, 123456789.125, -0.0, 1e21, std::numeric_limits<double>::max()}) {
        const auto value = SettingsSync::encode(number);
        ASSERT_TRUE(value);
        EXPECT_EQ(SettingsSync::decode(*value), QVariant(number)) << value->toStdString();
    }
}

TEST_F(SettingsSyncTest, FirstStartSeedsEveryKeyThatHoldsAValue)
{
    defaults.set(Prefs::theme, u"nord"_s);
    defaults.set(Prefs::lineHeight, 1.4);
    defaults.set(Prefs::hideMarkup, false);
    defaults.set(Prefs::editorFontSize, 18.0); // stays on this device
    defaults.set(Prefs::sortOrder, QStringList{u"odd"_s}); // no form of its own
    const SettingsSync sync(store, defaults, at(0));

    // Read without waiting, because the constructor has seeded by the time it returns. Seeded rows
    // carry the start time, no server data and needsUpload.
    EXPECT_EQ(rows(), (QList<StoredSetting>{{u"hideMarkup"_s, u"b:0"_s, at(0), std::nullopt, true},
                                            {u"lineHeight"_s, u"n:1.4"_s, at(0), std::nullopt, true},
                                            {u"theme"_s, u"s:nord"_s, at(0), std::nullopt, true}}));
    EXPECT_EQ(defaults.object(u"settingsSyncSeeded"_s), QVariant(true));
}

// The settingsSyncSeeded flag, not the state of the table, decides whether a start seeds. Within a
// seeding start, a row already present wins over the local preference.
TEST_F(SettingsSyncTest, AStartSeedsOnlyOnceAndOnlyMissingRows)
{
    receive(u"theme"_s, u"s:midnight"_s);
    defaults.set(Prefs::theme, u"nord"_s);
    defaults.set(Prefs::spellcheck, false);
    {
        const SettingsSync sync(store, defaults, at(0));
        EXPECT_EQ(row(u"theme"_s)->modifiedAt, at(50)); // the row was there: not seeded
        EXPECT_EQ(row(u"spellcheck"_s)->value, u"b:0"_s);
        // The first delivery makes the row's theme the local one, and writes nothing back.
        ASSERT_TRUE(waitUntil([&] { return defaults.object(Prefs::theme) == QVariant(u"midnight"_s); }, 2000));
        EXPECT_FALSE(row(u"theme"_s)->needsUpload);
    }
    // The first SettingsSync went with the block above, so it cannot react to the emptied table.
    // The preferences still hold values, so rows would reappear here if a start went by missing
    // rows alone.
    store->write([](DatabaseConnection &db) { db.execute(u"DELETE FROM setting"_s); });
    const SettingsSync again(store, defaults, at(1));
    EXPECT_TRUE(rows().isEmpty());
}

TEST_F(SettingsSyncTest, LocalChangesBecomeRowsAndReceivedOnesPreferences)
{
    defaults.set(u"settingsSyncSeeded"_s, true);
    const SettingsSync sync(store, defaults, at(0));
    // Lets the first delivery pass, so it does not mix with the changes below.
    settle();

    // One second of slack, in case the stored time is coarser than the clock.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    defaults.set(Prefs::hideMarkup, false);
    // No waiting here: the row is written within defaults.set.
    EXPECT_EQ(row(u"hideMarkup"_s)->value, u"b:0"_s);
    EXPECT_GE(row(u"hideMarkup"_s)->modifiedAt, before);
    defaults.set(Prefs::hideMarkup, true);
    EXPECT_EQ(row(u"hideMarkup"_s)->value, u"b:1"_s);
    defaults.set(Prefs::lineHeight, 1.4);
    EXPECT_EQ(row(u"lineHeight"_s)->value, u"n:1.4"_s);

    // A preference that is not synced writes nothing.
    defaults.set(Prefs::editorFontSize, 20.0);
    EXPECT_FALSE(row(u"editorFontSize"_s));

    receive(u"lineHeight"_s, u"n:1.5"_s);
    ASSERT_TRUE(waitUntil([&] { return defaults.object(Prefs::lineHeight) == QVariant(1.5); }, 2000));
    EXPECT_EQ(defaults.object(Prefs::lineHeight).typeId(), QMetaType::Double);
    // Applying 1.5 changes a preference just as a local edit does. The pause gives a copy sent
    // back by mistake time to show; checking at once could miss it.
    settle();
    EXPECT_FALSE(row(u"lineHeight"_s)->needsUpload) << "the received value went back out";
    EXPECT_EQ(row(u"lineHeight"_s)->value, u"n:1.5"_s);
}

TEST_F(SettingsSyncTest, ReceivedValuesThatDoNotReadOrDoNotFitAreIgnored)
{
    defaults.set(u"settingsSyncSeeded"_s, true);
    defaults.set(Prefs::lineHeight, 1.25);
    defaults.set(Prefs::showWordCount, false);
    const SettingsSync sync(store, defaults, at(0));
    settle();
    struct Case {
        QString key;
        QString value;
    };
    // The first three values do not decode. The other three do, but to another kind than the
    // preference holds: a text for a number, a number for a flag, a flag for a text.
    const Case cases[] = {
        {u"lineHeight"_s, u"n:"_s},     {u"lineHeight"_s, u"n:1.5 "_s}, {u"lineHeight"_s, u"x:1"_s},
        {u"lineHeight"_s, u"s:1.5"_s},  {u"showWordCount"_s, u"n:1"_s}, {u"theme"_s, u"b:1"_s},
    };
    for (const Case &c : cases) {
        receive(c.key, c.value);
        // A pause after each row, because the next may have the same key and would replace it
        // before it was delivered.
        settle();
    }
    EXPECT_EQ(defaults.object(Prefs::lineHeight), QVariant(1.25));
    EXPECT_EQ(defaults.object(Prefs::showWordCount), QVariant(false));
    // theme was never set, so an accepted "b:1" would make it appear.
    EXPECT_FALSE(defaults.contains(Prefs::theme));
    // A received "b:" that is not "b:1" is false.
    receive(u"showWordCount"_s, u"b:1"_s);
    // Turned on first, so the false below can only come from "b:yes" and not from the starting
    // value.
    ASSERT_TRUE(waitUntil([&] { return defaults.object(Prefs::showWordCount) == QVariant(true); }, 2000));
    receive(u"showWordCount"_s, u"b:yes"_s);
    ASSERT_TRUE(waitUntil([&] { return defaults.object(Prefs::showWordCount) == QVariant(false); }, 2000));
}

TEST_F(SettingsSyncTest, ARemovedPreferenceWritesNothingAndComesBackWithTheNextDelivery)
{
    defaults.set(Prefs::alarmSound, u"harp"_s);
    const SettingsSync sync(store, defaults, at(0));
    settle();
    defaults.remove(Prefs::alarmSound);
    EXPECT_EQ(row(u"alarmSound"_s)->value, u"s:harp"_s);
    // Still the time of the seed, so the row was not even rewritten with the same value.
    EXPECT_EQ(row(u"alarmSound"_s)->modifiedAt, at(0));

    receive(u"theme"_s, u"s:paper"_s); // a change to any synced row
    // A delivery applies the other rows too, so the change to theme brings alarmSound back from
    // its untouched row.
    ASSERT_TRUE(waitUntil([&] { return defaults.object(Prefs::alarmSound) == QVariant(u"harp"_s); }, 2000));
    EXPECT_EQ(defaults.object(Prefs::theme), QVariant(u"paper"_s));
}

TEST_F(SettingsSyncTest, AFailedWriteIsNotTakenForSentAndIsTriedAgain)
{
    defaults.set(u"settingsSyncSeeded"_s, true);
    const SettingsSync sync(store, defaults, at(0));
    settle();

    // Tried again at the next change of any preference.
    refuseWrites(u"theme"_s);
    defaults.set(Prefs::theme, u"nord"_s);
    EXPECT_FALSE(row(u"theme"_s));
    // known() pairs a key with the encoded value taken as written. A value whose write failed must
    // stay out of it, or the change would look done and not be tried again.
    EXPECT_FALSE(sync.known().contains(u"theme"_s));
    allowWrites();
    // editorFontSize gets no row of its own; its change merely gives the pending theme another
    // try.
    defaults.set(Prefs::editorFontSize, 19.0);
    EXPECT_EQ(row(u"theme"_s)->value, u"s:nord"_s);
    EXPECT_EQ(sync.known().value(u"theme"_s), u"s:nord"_s);

    // Tried again at the next delivery of the rows.
    refuseWrites(u"theme"_s);
    defaults.set(Prefs::theme, u"paper"_s);
    // The row exists by now, so it is the update that is refused, and the old value stays
    // readable.
    EXPECT_EQ(row(u"theme"_s)->value, u"s:nord"_s);
    allowWrites();
    receive(u"sortOrder"_s, u"s:title"_s);
    ASSERT_TRUE(waitUntil([&] { return row(u"theme"_s)->value == u"s:paper"_s; }, 2000));
    EXPECT_TRUE(row(u"theme"_s)->needsUpload);
    // A delivery read before that write may still pass through; the write's own follows it.
    // The write may also be retried by an earlier delivery, so the received row can land after it.
    EXPECT_TRUE(waitUntil([&] { return defaults.object(Prefs::sortOrder) == QVariant(u"title"_s); }, 2000));
    EXPECT_TRUE(waitUntil([&] { return defaults.object(Prefs::theme) == QVariant(u"paper"_s); }, 2000));
}

// The flag is set although the write failed, so a later start would not seed again. The first
// delivery has to make up for it.
TEST_F(SettingsSyncTest, ASeedThatFailedIsWrittenAtTheFirstDelivery)
{
    defaults.set(Prefs::theme, u"nord"_s);
    // Refused before SettingsSync is built, as seeding runs in its constructor.
    refuseWrites(u"theme"_s);
    const SettingsSync sync(store, defaults, at(0));
    EXPECT_EQ(defaults.object(u"settingsSyncSeeded"_s), QVariant(true));
    EXPECT_FALSE(row(u"theme"_s));
    allowWrites();
    receive(u"linkStyle"_s, u"s:wiki"_s);
    ASSERT_TRUE(waitUntil([&] { return row(u"theme"_s).has_value(); }, 2000));
    EXPECT_EQ(row(u"theme"_s)->value, u"s:nord"_s);
}
