/*
 * Pins down the JSON form of record values, names and whole records: what must read back unchanged
 * and what must be refused. Values go through toJson, text and fromJson, and have to match in
 * content and kind. A refusal shows as an empty result, which the tables of bad input check row by
 * row. Names are held to a byte limit and may carry no control characters.
 */
#include "Records/RecordValue.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

#include <limits>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {
// Parses a bare JSON value too. The brackets make the text an array, since fromJson accepts only
// an object or array at the top, and at(0) takes the value out again.
QJsonValue json(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}
} // namespace

TEST(RecordValue, EveryKindComesBackAsItsOwnKind)
{
    // The integer limits are here because a double cannot hold 9223372036854775807 exactly. The
    // values 1, 1.0 and true could be confused if the kind were lost. The byte array states its
    // length, 2, because its first byte is a NUL.
    const RecordValue values[] = {
        RecordValue::string(u"Grüße 🙂"_s),
        RecordValue::integer(std::numeric_limits<qint64>::max()),
        RecordValue::integer(std::numeric_limits<qint64>::min()),
        RecordValue::integer(1),
        RecordValue::real(1.0),
        RecordValue::real(-0.125),
        RecordValue::boolean(true),
        RecordValue::date(QDateTime::fromMSecsSinceEpoch(1700000000123)),
        RecordValue::bytes(QByteArray("\0\xff", 2)),
        RecordValue::asset({QString(64, u'a'), 5 << 20}),
    };
    for (const RecordValue &value : values) {
        const QJsonObject encoded = value.toJson();
        SCOPED_TRACE(QJsonDocument(encoded).toJson().toStdString());
        // Through text, as the wire carries it.
        const auto decoded = RecordValue::fromJson(QJsonDocument::fromJson(QJsonDocument(encoded).toJson()).object());
        ASSERT_TRUE(decoded);
        EXPECT_EQ(*decoded, value);
        EXPECT_EQ(decoded->kind(), value.kind());
    }
    EXPECT_NE(RecordValue::integer(1), RecordValue::real(1.0));
    EXPECT_NE(RecordValue::integer(1), RecordValue::boolean(true));
    // Dates keep the millisecond, nothing finer.
    const QDateTime precise = QDateTime::fromMSecsSinceEpoch(1700000000123).addMSecs(0);
    EXPECT_EQ(RecordValue::date(precise).get<QDateTime>()->toMSecsSinceEpoch(), 1700000000123);
}

// Bytes are read as Qt's strict decoder reads them, whatever the text: the
// padding, stray bits, characters of the other alphabet, blanks.
TEST(RecordValue, BytesReadAsQtDecodesThem)
{
    QList<QByteArray> texts{"", "=", "==", "A", "AA", "AAA", "AAAA", "AA==", "AAA=", "AB==", "AAB=", "A===", "====",
                            "AAAA====", "AA==AAAA", "-_8=", "ab+/", "ab c", "abc\n", "ab=c", "YWJj", "YWI=", "YQ==",
                            "YR==", "YWJ="};
    // Sizes 0 to 39 cover each padding length. The fill wraps at 256 and varies with the size:
    // size 2 gives the bytes 2 and 39, encoded as Aic=.
    for (int size = 0; size < 40; ++size) {
        QByteArray bytes(size, Qt::Uninitialized);
        for (int i = 0; i < size; ++i) bytes[i] = char(i * 37 + size);
        texts.append(bytes.toBase64());
    }
    for (const QByteArray &text : std::as_const(texts)) {
        SCOPED_TRACE(text.toStdString());
        // Qt's answer is the expected one, so a new text needs no verdict written beside it.
        const auto qt = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        const auto read = RecordValue::fromJson(QJsonObject{{u"bytes"_s, QString::fromLatin1(text)}});
        // A disagreement ends the test here, so a set read below means qt holds bytes as well.
        ASSERT_EQ(read.has_value(), bool(qt));
        if (read) {
            EXPECT_EQ(*read, RecordValue::bytes(*qt));
        }
    }
}

TEST(RecordValue, RefusesWhatIsNoValue)
{
    // Integers travel as text, so a bare 5 is refused, as is 99999999999999999999, which does not
    // fit 64 bits. An object naming two kinds is ambiguous. Dates must be whole numbers in range,
    // and a digest must be hex, never a path.
    const char *bad[] = {
        R"("text")",
        R"({})",
        R"({"string": "a", "int": "1"})",
        R"({"string": 5})",
        R"({"int": 5})",
        R"({"int": " 5"})",
        R"({"int": "99999999999999999999"})",
        R"({"int": "-"})",
        R"({"int": "1e3"})",
        R"({"double": "1.5"})",
        R"({"bool": 1})",
        R"({"date": 1.5})",
        R"({"date": 1e300})",
        R"({"bytes": "not base64!"})",
        R"({"asset": {"digest": "ABC", "size": 1}})",
        R"({"asset": {"digest": "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "size": -1}})",
        R"({"asset": {"digest": "../../../../etc/passwd", "size": 1}})",
        R"({"other": 1})",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RecordValue::fromJson(json(text)).has_value());
    }
}

TEST(RecordNames, BoundedTextWithoutControls)
{
    // The limit is 255 bytes of UTF-8, not characters: 63 emoji of four bytes plus xxx make 255
    // and pass, 64 emoji make 256 and fail.
    struct Case {
        QString name;
        bool valid;
    } cases[] = {
        {u"Note:6A2F"_s, true},
        {u"Ordner/Grüße 🙂"_s, true},
        {QString(255, u'x'), true},
        {QString(256, u'x'), false},
        {QString(128, u'ä'), false}, // 256 bytes of UTF-8
        {QString(127, u'ä') + u'x', true},
        {QString(85, u'€'), true}, // 255 bytes
        {QString(86, u'€'), false},
        {u"😀"_s.repeated(63) + u"xxx"_s, true},
        {u"😀"_s.repeated(64), false},
        {u""_s, false},
        {QString::fromUtf16(u"a\0b", 3), false},
        {u"line\nbreak"_s, false},
        {u"tab\there"_s, false},
        {u"del\x7f"_s, false},
        {QString(QChar(0xD800)), false}, // a lone surrogate is no text
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        EXPECT_EQ(RecordNames::isName(c.name), c.valid);
    }
    EXPECT_TRUE(RecordNames::isDigest(RecordNames::digest("abc")));
    EXPECT_EQ(RecordNames::digest("abc"), u"ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"_s);
    // Only lower-case hex counts, so a digest has a single spelling.
    EXPECT_FALSE(RecordNames::isDigest(RecordNames::digest("abc").toUpper()));
}

TEST(ServerRecord, RefusesFieldsOfWrongShapes)
{
    const auto record = [](const char *text) { return ServerRecord::fromJson(json(text).toObject()); };
    // The accepted record is the baseline; the refusals below vary its name or its fields.
    EXPECT_TRUE(record(R"({"name": "Note:1", "type": "Note", "fields": {"n": {"int": "3"}}})"));
    EXPECT_FALSE(record(R"({"name": "Note:1", "type": "Note", "fields": []})"));
    EXPECT_FALSE(record(R"({"name": "Note:1", "type": "Note", "fields": {"n": 3}})"));
    EXPECT_FALSE(record(R"({"name": "", "type": "Note"})"));
    EXPECT_FALSE(record(R"({"name": "a\u0000b", "type": "Note"})"));
    EXPECT_FALSE(record(R"({"name": 5, "type": "Note"})"));
    // The value is well formed here; the empty field name is what gets the record refused.
    EXPECT_FALSE(record(R"({"name": "Note:1", "type": "Note", "encrypted": {"": {"string": "x"}}})"));
}
