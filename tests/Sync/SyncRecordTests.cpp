/*
 * Exercises the sync layer's value types from construction through to their stored forms. Records,
 * typed values, record names and zone keys are checked directly. Metadata is then written as a
 * property list, and records, deletions and references as keyed JSON, and each is read back and
 * compared for equality. Malformed input is checked too: metadata decoding answers it with an
 * empty optional, keyed decoding with a thrown SyncCodingError. The tests share no state, so they
 * can run in any order.
 */
#include "Sync/SyncRecord.h"

#include "Database/SyncZone.h"
#include "Platform/PropertyList.h"

#include <gtest/gtest.h>

#include <QJsonDocument>

#include <cmath>
#include <limits>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(SyncRecordTest, TypeComesFromTheNameWhenNotGiven)
{
    // With no type given, the text before the first colon becomes the type, so "Note:A:B" yields
    // "Note". A name without a colon yields an empty type, and an explicit type wins over the
    // prefix.
    EXPECT_EQ(SyncRecord(u"Setting:editorFont"_s, std::nullopt).type, u"Setting"_s);
    EXPECT_EQ(SyncRecord(u"Note:A:B"_s, std::nullopt).type, u"Note"_s);
    EXPECT_EQ(SyncRecord(u"plain"_s, std::nullopt).type, QString());
    EXPECT_EQ(SyncRecord(u"Note:x"_s, u"Other"_s).type, u"Other"_s);

    // Setting a field to nullopt leaves it reading as absent. The typed getters don't convert: "b"
    // holds a string, so flag() gives nullopt rather than false.
    SyncRecord record(u"Note:x"_s, std::nullopt, {{u"a"_s, SyncValue::integer(1)}});
    record.setField(u"a"_s, std::nullopt);
    record.setField(u"b"_s, SyncValue::string(u"t"_s));
    EXPECT_FALSE(record.field(u"a"_s));
    EXPECT_EQ(record.text(u"b"_s), u"t"_s);
    EXPECT_EQ(record.flag(u"b"_s), std::nullopt);
}

TEST(SyncRecordTest, ValuesCompareByCaseAndPayload)
{
    // Equality includes the case, so 1, 1.0 and true are three different values even though C++
    // would compare the raw numbers as equal.
    EXPECT_NE(SyncValue::integer(1), SyncValue::real(1.0));
    EXPECT_NE(SyncValue::integer(1), SyncValue::boolean(true));
    EXPECT_EQ(SyncValue::string(u"x"_s), SyncValue::string(u"x"_s));
    EXPECT_EQ(qHash(SyncValue::data("ab")), qHash(SyncValue::data("ab")));

    // An integer reads as a bool, with any non-zero value tested here as 2, but the string "true"
    // is not parsed.
    EXPECT_EQ(SyncValue::integer(2).boolValue(), true);
    EXPECT_EQ(SyncValue::integer(0).boolValue(), false);
    EXPECT_EQ(SyncValue::string(u"true"_s).boolValue(), std::nullopt);
    // A real reads as seconds since the epoch in UTC, so 1.5 becomes 1500 ms. NaN has no date, and
    // an integer is not accepted as one.
    EXPECT_EQ(SyncValue::real(0).dateValue(), QDateTime::fromMSecsSinceEpoch(0, Qt::UTC));
    EXPECT_EQ(SyncValue::real(1.5).dateValue(), QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC));
    EXPECT_EQ(SyncValue::real(std::nan("")).dateValue(), std::nullopt);
    EXPECT_EQ(SyncValue::integer(5).dateValue(), std::nullopt);
    EXPECT_EQ(SyncValue::integer(5).stringValue(), std::nullopt);
}

TEST(SyncRecordTest, NamesAndZones)
{
    const QUuid id = QUuid::fromString(u"{6f1c2e0a-1b2c-4d5e-8f90-a1b2c3d4e5f6}"_s);
    // QUuid prints lower case with braces by default, while record names need upper case without
    // them. A change in either would give the same note a different name.
    EXPECT_EQ(SyncRecordName::note(id), u"Note:6F1C2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"_s);
    EXPECT_EQ(SyncRecordName::noteMeta(id), u"NoteMeta:6F1C2E0A-1B2C-4D5E-8F90-A1B2C3D4E5F6"_s);
    for (const QString &name : {SyncRecordName::attachment(u"Trip/photo.png"_s), SyncRecordName::sharedFolder(u"Share-1|__defaultOwner__"_s)}) {
        const auto parts = SyncRecordName::split(name);
        ASSERT_TRUE(parts);
        EXPECT_EQ(parts->second.size(), 40);
        EXPECT_EQ(parts->second, parts->second.toLower());
    }
    // The part after the colon has 40 characters whatever the input length, so the totals are 11 +
    // 40 = 51 and 13 + 40 = 53, colon included.
    EXPECT_EQ(SyncRecordName::attachment(u"a.png"_s).size(), 51);
    EXPECT_EQ(SyncRecordName::sharedFolder(u"z|o"_s).size(), 53);
    // Record names split at the first colon, so later colons stay in the second part; zone keys
    // below split at the last bar.
    EXPECT_EQ(SyncRecordName::split(u"Setting:a:b"_s), std::pair(u"Setting"_s, u"a:b"_s));
    EXPECT_EQ(SyncRecordName::split(u"nothing"_s), std::nullopt);

    EXPECT_EQ(SyncZone::split(u"a|b|c"_s), std::pair(u"a|b"_s, u"c"_s));
    EXPECT_EQ(SyncZone::split(u"WenkZone"_s), std::nullopt);
    EXPECT_EQ(SyncZone::key(u"Share-1"_s, u"bob"_s), u"Share-1|bob"_s);
    // An empty key counts as default, as does a key whose owner is __defaultOwner__, whatever its
    // zone. A bare zone name has no owner part and does not.
    const std::pair<QString, bool> defaults[] = {
        {u""_s, true}, {u"WenkZone|__defaultOwner__"_s, true}, {u"Share-1234|__defaultOwner__"_s, true},
        {u"Share-1234|_3f0a9c"_s, false}, {u"WenkZone"_s, false},
    };
    for (const auto &[key, expected] : defaults) EXPECT_EQ(SyncZone::isDefault(key), expected) << key.toStdString();
}

TEST(SyncRecordTest, MetadataIsAPropertyListDictionary)
{
    // The explicit length matters: without it the leading zero byte would end the literal and
    // leave an empty array.
    const SyncRecordMetadata both{u"t7"_s, QByteArray("\x00\x01", 2)};
    const auto bytes = both.encoded();
    ASSERT_TRUE(bytes);
    // As another reader of property lists sees it.
    const auto read = PropertyList::decodeWithLibplist(*bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->toMap(), (QVariantMap{{u"changeTag"_s, u"t7"_s}, {u"systemFields"_s, QByteArray("\x00\x01", 2)}}));
    EXPECT_EQ(SyncRecordMetadata::decode(bytes), both);

    const auto empty = SyncRecordMetadata{}.encoded();
    ASSERT_TRUE(empty);
    EXPECT_EQ(PropertyList::decodeWithLibplist(*empty)->toMap(), QVariantMap());
    EXPECT_EQ(SyncRecordMetadata::decode(empty), SyncRecordMetadata{});

    // An unset member is left out of the dictionary altogether, not written as an empty value.
    const SyncRecordMetadata tagOnly{u"t1"_s, std::nullopt};
    EXPECT_EQ(PropertyList::decodeWithLibplist(*tagOnly.encoded())->toMap().keys(), QStringList{u"changeTag"_s});
    EXPECT_EQ(SyncRecordMetadata::decode(tagOnly.encoded()), tagOnly);

    // An empty dictionary is valid metadata, but a missing or empty buffer, a non-dictionary root,
    // or a key holding the wrong type rejects the whole input.
    const std::optional<QByteArray> junk[] = {
        std::nullopt, QByteArray(), QByteArray("junk"), PropertyList::encodeBinary(QVariantList{1}),
        PropertyList::encodeBinary(QVariantMap{{u"changeTag"_s, 7}}),
        PropertyList::encodeBinary(QVariantMap{{u"systemFields"_s, u"text"_s}}),
    };
    for (const auto &bytes : junk) EXPECT_EQ(SyncRecordMetadata::decode(bytes), std::nullopt);
}

TEST(SyncRecordTest, ErrorsReadAsTheirCase)
{
    EXPECT_EQ(SyncError::of(SyncError::Kind::NetworkUnavailable).text(), u"networkUnavailable"_s);
    EXPECT_EQ(SyncError::other(u"boom"_s).text(), u"other(\"boom\")"_s);
    EXPECT_NE(SyncError::other(u"a"_s), SyncError::other(u"b"_s));
    const SyncFailure failure(SyncError::of(SyncError::Kind::QuotaExceeded));
    EXPECT_EQ(failure.description(), u"quotaExceeded"_s);
    EXPECT_EQ(failure.error().kind, SyncError::Kind::QuotaExceeded);
}

TEST(SyncRecordTest, KeyedFormReadsBackAndRefusesTwoKeys)
{
    // These values are hard for JSON: the smallest 64-bit integer, an infinity, which has no JSON
    // number, a date 1234.567 seconds before the epoch, and bytes that aren't valid UTF-8.
    const SyncRecord record(
        u"Note:X"_s, std::nullopt,
        {{u"s"_s, SyncValue::string(u"é\n"_s)}, {u"i"_s, SyncValue::integer(std::numeric_limits<qint64>::min())},
         {u"d"_s, SyncValue::real(-0.25)}, {u"inf"_s, SyncValue::real(HUGE_VAL)}, {u"b"_s, SyncValue::boolean(false)},
         {u"t"_s, SyncValue::date(QDateTime::fromMSecsSinceEpoch(-1234567, Qt::UTC))},
         {u"f"_s, SyncValue::data(QByteArray("\x00\xff", 2))}},
        u"t3"_s, QByteArray("sys"), u"Share-1|bob"_s);
    EXPECT_EQ(SyncCoding::recordFromBytes(SyncCoding::recordBytes(record)), record);
    const SyncRecord bare(u"Setting:k"_s, std::nullopt);
    const QJsonObject encoded = SyncCoding::encode(bare);
    EXPECT_FALSE(encoded.contains(u"changeTag"_s));
    EXPECT_FALSE(encoded.contains(u"systemFields"_s));
    EXPECT_EQ(SyncCoding::decodeRecord(encoded), bare);

    const SyncDelete deletion{u"Note:X"_s, u"t1"_s, std::nullopt, u""_s};
    EXPECT_EQ(SyncCoding::decodeDelete(SyncCoding::encode(deletion)), deletion);
    EXPECT_EQ(SyncCoding::decodeRef(SyncCoding::encode(SyncRef{u"a"_s, u"z|o"_s})), (SyncRef{u"a"_s, u"z|o"_s}));

    const QJsonObject two{{u"string"_s, QJsonObject{{u"_0"_s, u"x"_s}}}, {u"int"_s, QJsonObject{{u"_0"_s, u"1"_s}}}};
    try {
        SyncCoding::decodeValue(two);
        // FAIL() records the failure and returns without throwing, so the catch below can't hide
        // it.
        FAIL() << "two keys decoded";
    } catch (const SyncCodingError &error) {
        EXPECT_EQ(error.description(), u"Invalid number of keys found, expected one."_s);
    }
    EXPECT_THROW(SyncCoding::decodeValue(QJsonObject()), SyncCodingError);
    // Valid JSON is not enough: the root must be an object, and an int payload of 1.5 is refused
    // instead of being rounded.
    EXPECT_THROW(SyncCoding::recordFromBytes("[1]"), SyncCodingError);
    EXPECT_THROW(SyncCoding::recordFromBytes(R"({"name":"a","type":"","zone":"","fields":{"x":{"int":{"_0":1.5}}}})"),
                 SyncCodingError);
}
