// The hand-written JSON of the record wire against Qt's: what is written
// must be the bytes QJsonDocument writes of the same objects (peers and
// stored rows read either), and what is read must be what Qt's reader and
// the decoders over it would give, refusing what is no JSON.
#include "Records/JsonReader.h"
#include "Records/JsonText.h"
#include "Records/RecordWire.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// A QJsonDocument is made of an object or an array, so compact() below can't give the text of a
// bare string or number. Those expected texts come through JsonReader::textOf instead, and the
// comparisons of strings and numbers further down rest on it.
QByteArray qtText(const QJsonValue &value)
{
    return JsonReader::textOf(value);
}

// QJsonObject keeps its keys sorted, so the order in which the helpers below insert them has no
// effect on the text. The hand-written JSON has to put its keys in that same sorted order to match
// byte for byte.
QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// A record's JSON built with Qt's objects, key by key.
QJsonObject fieldsObject(const RecordFields &fields)
{
    // A field becomes an object with one key that names its kind, so a count of 5 is
    // {"count":{"int":"5"}}. The kind has to travel with the value, since JSON alone can't tell a
    // date from a double or bytes from a string.
    QJsonObject object;
    for (auto it = fields.begin(); it != fields.end(); ++it) {
        const RecordValue &v = it.value();
        QJsonObject value;
        switch (v.kind()) {
        case RecordValue::Kind::String: value = {{u"string"_s, *v.get<QString>()}}; break;
        // Written as a string because a JSON number is read as a double here, which holds whole
        // numbers exactly only up to 2^53. As a number, the -9007199254740993 of note() would come
        // back as -9007199254740992.
        case RecordValue::Kind::Int: value = {{u"int"_s, QString::number(*v.get<qint64>())}}; break;
        case RecordValue::Kind::Double: value = {{u"double"_s, *v.get<double>()}}; break;
        case RecordValue::Kind::Bool: value = {{u"bool"_s, *v.get<bool>()}}; break;
        // Milliseconds as a double stay exact for such dates: 1700000000123 is far below 2^53.
        case RecordValue::Kind::Date: value = {{u"date"_s, double(v.get<QDateTime>()->toMSecsSinceEpoch())}}; break;
        // Base64 keeps bytes that are no UTF-8 intact within a JSON string. The three bytes 00 ff
        // 10 that note() stores become "AP8Q".
        case RecordValue::Kind::Bytes: value = {{u"bytes"_s, QString::fromLatin1(v.get<QByteArray>()->toBase64())}}; break;
        case RecordValue::Kind::Asset:
            value = {{u"asset"_s, QJsonObject{{u"digest"_s, v.get<AssetRef>()->digest}, {u"size"_s, double(v.get<AssetRef>()->size)}}}};
            break;
        }
        object.insert(it.key(), value);
    }
    return object;
}

QJsonObject recordObject(const ServerRecord &record)
{
    // Name and type are written even when the rest is empty; tag, fields and encrypted leave no
    // key behind when they hold nothing. The bare record of the test below is thus
    // {"name":"Folder:x","type":"Folder"}, with no empty objects in it.
    QJsonObject object{{u"name"_s, record.name}, {u"type"_s, record.type}};
    if (!record.tag.isEmpty()) object.insert(u"tag"_s, record.tag);
    if (!record.fields.isEmpty()) object.insert(u"fields"_s, fieldsObject(record.fields));
    if (!record.encrypted.isEmpty()) object.insert(u"encrypted"_s, fieldsObject(record.encrypted));
    return object;
}

QJsonObject zoneObject(const ZoneId &zone)
{
    return {{u"name"_s, zone.name}, {u"owner"_s, zone.owner}};
}

QJsonObject problemObject(const RecordProblem &p)
{
    // The two optional parts depend on the problem: the server's record goes along when there is
    // one, and retryAfter when it is above zero. A problem built with 0 seconds must be written
    // without the key rather than with a zero.
    QJsonObject object{{u"code"_s, p.code}, {u"message"_s, p.message}};
    if (p.serverRecord) object.insert(u"serverRecord"_s, recordObject(*p.serverRecord));
    if (p.retryAfterSeconds > 0) object.insert(u"retryAfter"_s, p.retryAfterSeconds);
    return object;
}

// The two zones differ in both parts: one belongs to the current user through currentUserOwner,
// the other names its owner and has a character outside Latin-1 in its name, so zone names go
// through the string writer's wider cases too.
const ZoneId own{u"WenkZone"_s, currentUserOwner};
const ZoneId shared{u"Ferien ☀"_s, u"bob"_s};

ServerRecord note(const QString &name, const QString &body)
{
    // One field of each kind, under keys whose sorted order differs from the order of insertion.
    // By code unit they sort as Größe, Zeta, count, created, pinned, rank, über🙂: capitals before
    // small letters, and ü after the ASCII ones. The tag stays empty, so a test that needs one
    // sets it.
    ServerRecord record{name, u"Note"_s, {}, {}, {}};
    record.fields.insert(u"pinned"_s, RecordValue::boolean(true));
    record.fields.insert(u"rank"_s, RecordValue::real(0.1));
    // This is -(2^53 + 1), the first whole number below zero that a double can't hold. It comes
    // back equal only if no step between writing and reading passes through a double.
    record.fields.insert(u"count"_s, RecordValue::integer(-9007199254740993));
    record.fields.insert(u"created"_s, RecordValue::date(QDateTime::fromMSecsSinceEpoch(1700000000123)));
    // The length is given because the first byte is a NUL: without it QByteArray would measure the
    // literal as a C string and end up empty.
    record.fields.insert(u"Größe"_s, RecordValue::bytes(QByteArray("\0\xff\x10", 3)));
    record.fields.insert(u"Zeta"_s, RecordValue::asset({QString(64, u'c'), 102400}));
    record.fields.insert(u"über🙂"_s, RecordValue::string(u"x"_s));
    record.encrypted.insert(u"body"_s, RecordValue::string(body));
    // The _s literal keeps its full length, so the NUL in the middle and the text after it are
    // part of the title and have to be written as an escape.
    record.encrypted.insert(u"title"_s, RecordValue::string(u"Tab\tquote\" back\\ nul\0 end"_s));
    return record;
}

// Text with every kind of UTF-16 a note may hold, lone surrogates too.
QString randomText(std::mt19937 &random)
{
    // The pool gathers the edges where the writer's treatment changes: controls and their short
    // escapes, quote and backslash, the last unit of one UTF-8 length and the first of the next
    // (0x7f and 0x80, 0x7ff and 0x800), and both ends of the two surrogate ranges.
    static const char16_t pool[] = {0,      1,      8,      9,      10,     12,     13,     31,     32,     u'"',
                                    u'\\',  u'/',   u'a',   0x7f,   0x80,   0xff,   0x100,  0x7ff,  0x800,  0x2028,
                                    0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfeff, 0xfffe, 0xffff};
    QString text;
    // Lengths run from 0 to 11, so the empty string comes up too. Two units in three are drawn
    // from the pool and the rest from the full 16-bit range, which makes neighbouring surrogates,
    // paired or lone, frequent.
    const int length = int(random() % 12);
    for (int i = 0; i < length; ++i)
        text += QChar(random() % 3 ? pool[random() % std::size(pool)] : char16_t(random() % 0x10000));
    return text;
}

} // namespace

TEST(JsonText, StringsAndNumbersAreWrittenAsQtWritesThem)
{
    // The seed is fixed, and std::mt19937 yields the same sequence on each platform, so a failing
    // text turns up again at the same round.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(random);
        QByteArray mine;
        // appendString adds to what the array already holds, hence a new array for each text.
        JsonText::appendString(mine, text);
        ASSERT_EQ(mine, qtText(text)) << text.toUtf8().toHex().toStdString();
    }
    // Each kind of unit a plain run stops at (and DEL, which is plain), at
    // every place in a longer text, and texts longer than the writer's
    // buffer: plain runs are written several units at a time.
    QStringList texts;
    // Each text is 40 units long with the stop at places 0 to 39, so it falls at each offset of a
    // block whatever the block's size. 0xd83d stands alone here, as its neighbours are ASCII
    // letters or the end of the text.
    for (int at = 0; at < 40; ++at)
        for (const char16_t stop : {u'"', u'\\', u'\n', char16_t(0x1f), char16_t(0x7f), char16_t(0x80), char16_t(0xe9),
                                    char16_t(0xd83d), char16_t(0xffff)})
            texts << QString(at, u'a') + QChar(stop) + QString(39 - at, u'b');
    // The sizes lie just below, at and just above 4096, and well past it. The second text of a
    // pair has units that need escaping or more bytes after a long plain run, followed by another
    // long run.
    for (int size : {4095, 4096, 4097, 9000})
        texts << QString(size, u'x') << QString(size, u'x') + u"é\"\n"_s + QString(size, u'y');
    for (const QString &text : std::as_const(texts)) {
        QByteArray mine;
        JsonText::appendString(mine, text);
        ASSERT_EQ(mine, qtText(text)) << text.left(50).toUtf8().toHex().toStdString();
    }
    // The list covers what number writers tend to get wrong: the sign of -0.0, the smallest
    // denormal 5e-324, both sides of 2^53 where whole numbers stop being exact, and 2^63, which no
    // longer fits a qint64. JSON has no NaN or infinity; Qt writes null for them.
    QList<double> numbers{0.0,     -0.0, 1,     -1,      0.1,    1e-7,   5e-324, 1e300,  2.5e15, 1e16,
                          1e21,    0.5,  123.456, 1700000000123.0, 9007199254740992.0, 9007199254740994.0,
                          -9007199254740992.0, -9007199254740994.0, 1.2345678901234568e17, 9.2233720368547758e18,
                          NAN,     INFINITY};
    std::mt19937_64 bits(11);
    for (int i = 0; i < 20000; ++i) {
        // Three kinds of number a round: a random bit pattern taken as a double, which also
        // reaches denormals, NaNs and huge exponents; a whole number shifted right by 0 to 63
        // bits, so that all magnitudes occur; and a number below 100000 scaled by a power of two
        // from -40 to 39.
        const quint64 pattern = bits();
        double d;
        std::memcpy(&d, &pattern, sizeof d);
        numbers << d << double(qint64(bits()) >> (bits() % 64)) << std::ldexp(double(bits() % 100000), int(bits() % 80) - 40);
    }
    for (double d : numbers) {
        QByteArray mine;
        JsonText::appendNumber(mine, d);
        ASSERT_EQ(mine, qtText(d)) << d;
    }
}

TEST(JsonText, RecordsAndBodiesAreTheBytesQtWrites)
{
    const ServerRecord first = note(u"Note:1"_s, u"# Title\n\nLine with é, 🙂 and \u0001"_s);
    ServerRecord second = note(u"Note:2"_s, QString(300, u'x'));
    second.tag = u"t-17"_s;
    const ServerRecord bare{u"Folder:x"_s, u"Folder"_s, {}, {}, {}};
    for (const ServerRecord &record : {first, second, bare}) {
        SCOPED_TRACE(record.name.toStdString());
        EXPECT_EQ(record.jsonBytes(), compact(recordObject(record)));
        QByteArray plain;
        // With false, appendJson leaves the encrypted values out. The expected text comes from a
        // copy whose encrypted map is cleared, so the whole "encrypted" key must be gone, not
        // merely be empty.
        record.appendJson(plain, false);
        ServerRecord withoutValues = record;
        withoutValues.encrypted.clear();
        EXPECT_EQ(plain, compact(recordObject(withoutValues)));
    }

    const QList<RecordSave> saves{{own, first}, {shared, second}, {own, bare}};
    // The three deletions stand for the three states of a tag: none at all, an empty one and a
    // real one. They mean different things to the receiver, so the wire has to keep them apart.
    const QList<RecordDeletion> deletions{{own, u"Note:3"_s, std::nullopt}, {shared, u"Note:4"_s, u""_s}, {own, u"Note:5"_s, u"t-2"_s}};
    const auto deletionObjects = [](const QList<RecordDeletion> &list) {
        QJsonArray array;
        for (const RecordDeletion &d : list) {
            QJsonObject object{{u"zone"_s, zoneObject(d.zone)}, {u"name"_s, d.name}};
            // This asks whether there is a tag, not whether it has text: Note:3 gets no key,
            // Note:4 gets "tag":"" and Note:5 gets "tag":"t-2".
            if (d.tag) object.insert(u"tag"_s, *d.tag);
            array.append(object);
        }
        return array;
    };
    QJsonArray saveObjects;
    for (const RecordSave &save : saves)
        saveObjects.append(QJsonObject{{u"zone"_s, zoneObject(save.zone)}, {u"record"_s, recordObject(save.record)}});
    EXPECT_EQ(RecordWire::modifyRequest(RecordScope::Shared, SavePolicy::AllKeys, saves, deletions),
              compact({{u"scope"_s, u"shared"_s}, {u"policy"_s, u"allKeys"_s}, {u"saves"_s, saveObjects},
                       {u"deletes"_s, deletionObjects(deletions)}}));
    // Empty lists are still written, as [], unlike the empty parts of a record, which are left
    // out.
    EXPECT_EQ(RecordWire::modifyRequest(RecordScope::Private, SavePolicy::IfServerRecordUnchanged, {}, {}),
              compact({{u"scope"_s, u"private"_s}, {u"policy"_s, u"ifUnchanged"_s}, {u"saves"_s, QJsonArray()},
                       {u"deletes"_s, QJsonArray()}}));

    // The lists of a ModifyResult run side by side with the request: at one index there is either
    // a saved record or a problem. Here save 0 went through and saves 1 and 2 failed, the first
    // with the server's record, the second with a time to wait.
    ModifyResult result;
    const RecordProblem changed{RecordCode::serverRecordChanged, u"changed \"there\""_s, second, 0};
    const RecordProblem limited{RecordCode::requestRateLimited, u"later"_s, std::nullopt, 30};
    result.saved = {ServerRecord{u"Note:1"_s, u"Note"_s, u"t-3"_s, {}, {}}, std::nullopt, std::nullopt};
    result.saveProblems = {std::nullopt, changed, limited};
    result.deleteProblems = {std::nullopt, limited};
    QJsonArray savedObjects{QJsonObject{{u"record"_s, recordObject(*result.saved[0])}},
                            QJsonObject{{u"error"_s, problemObject(changed)}},
                            QJsonObject{{u"error"_s, problemObject(limited)}}};
    // A deletion that went through has nothing to report, yet it must hold its place: the null at
    // index 0 keeps the error at index 1 with the second deletion of the request.
    QJsonArray deletedObjects{QJsonValue(), QJsonObject{{u"error"_s, problemObject(limited)}}};
    EXPECT_EQ(RecordWire::modifyAnswer(result), compact({{u"saves"_s, savedObjects}, {u"deletes"_s, deletedObjects}}));

    ChangesPage page;
    // The second change has no record, which is how a page tells of a deleted one: its name and
    // type are written, and the "record" key is left out.
    page.changes = {{own, u"Note:1"_s, u"Note"_s, first}, {shared, u"Note:9"_s, u"Note"_s, std::nullopt}};
    page.deletedZones = {{ZoneId{u"Old"_s, u"carol"_s}, u"purged"_s}};
    page.token = "eyJzIjoicCJ9";
    page.moreComing = true;
    QJsonArray changeObjects{
        QJsonObject{{u"zone"_s, zoneObject(own)}, {u"name"_s, u"Note:1"_s}, {u"type"_s, u"Note"_s}, {u"record"_s, recordObject(first)}},
        QJsonObject{{u"zone"_s, zoneObject(shared)}, {u"name"_s, u"Note:9"_s}, {u"type"_s, u"Note"_s}}};
    EXPECT_EQ(RecordWire::changesAnswer(page),
              compact({{u"changes"_s, changeObjects},
                       {u"deletedZones"_s, QJsonArray{QJsonObject{{u"zone"_s, zoneObject(page.deletedZones[0].zone)},
                                                                  {u"reason"_s, u"purged"_s}}}},
                       {u"token"_s, u"eyJzIjoicCJ9"_s},
                       {u"moreComing"_s, true}}));

    // And back, equal.
    const auto request = RecordWire::modifyRequest(RecordWire::modifyRequest(RecordScope::Shared, SavePolicy::AllKeys, saves, deletions));
    // The overload that takes bytes answers an empty optional for a request it refuses, so the
    // test has to end here before anything is read through it.
    ASSERT_TRUE(request);
    EXPECT_EQ(request->scope, RecordScope::Shared);
    EXPECT_EQ(request->policy, SavePolicy::AllKeys);
    EXPECT_EQ(request->deletions, deletions);
    ASSERT_EQ(request->saves.size(), saves.size());
    for (qsizetype i = 0; i < saves.size(); ++i) {
        EXPECT_EQ(request->saves[i].zone, saves[i].zone);
        EXPECT_EQ(request->saves[i].record, saves[i].record);
    }
    // The bytes of the answer are a temporary that is gone when this statement ends, while the
    // page is used on the lines after it. What is read must therefore own its strings and not
    // point into the JSON.
    const auto read = RecordWire::changesPage(QByteArrayView(RecordWire::changesAnswer(page)));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->token, page.token);
    EXPECT_TRUE(read->moreComing);
    EXPECT_EQ(read->deletedZones, page.deletedZones);
    ASSERT_EQ(read->changes.size(), 2);
    EXPECT_EQ(read->changes[0].record, first);
    EXPECT_FALSE(read->changes[1].record);
    EXPECT_EQ(read->changes[1].zone, shared);
}

TEST(JsonReader, StringsReadAsQtReadsThem)
{
    std::mt19937 random(5);
    QStringList texts{u"\\u00e9\\ud83d\\ude00\\ud800x\\udc00\\\"\\\\\\/\\b\\f\\n\\r\\t"_s, u"\\uD83D\\uDE00 \\u0041"_s,
                      u"\\ud800\\u0041"_s, u"\\ud800\\ud800\\udc00"_s, u"é€😀"_s};
    // Each kind of byte a plain run stops at, at every place in a longer
    // text: runs are looked at several bytes at a time.
    for (int at = 0; at < 40; ++at) {
        for (const QString &stop : {u"\\\""_s, u"\\\\"_s, u"\\n"_s, u"\\u0000"_s, u"é"_s, u"😀"_s})
            texts << QString(at, u'a') + stop + QString(39 - at, u'b');
        texts << QString(at, u'a');
    }
    // Qt's own text of random strings, and the escapes of it.
    for (int i = 0; i < 5000; ++i) {
        const QByteArray quoted = qtText(randomText(random));
        // The quotes at both ends are cut off, because the loop below puts its own around each
        // text.
        texts << QString::fromUtf8(quoted.sliced(1, quoted.size() - 2));
    }
    QStringList expectedTexts;
    for (const QString &text : texts) {
        const QByteArray json = "[\"" + text.toUtf8() + "\"]";
        QString expected = QJsonDocument::fromJson(json).array().at(0).toString();
        // Qt's reader drops a byte order mark that starts a string; it is
        // the text's own and stays.
        if (text.startsWith(QChar(0xfeff))) expected.prepend(QChar(0xfeff));
        expectedTexts << expected;
        JsonReader reader(json);
        ASSERT_TRUE(reader.beginArray());
        ASSERT_TRUE(reader.nextItem());
        const auto read = reader.string();
        ASSERT_TRUE(read) << json.toStdString();
        EXPECT_EQ(*read, expected) << json.toStdString();
        // The loop over an array ends when nextItem() answers false; finished() then confirms that
        // the text was read to its end and that nothing was refused on the way.
        EXPECT_FALSE(reader.nextItem());
        EXPECT_TRUE(reader.finished());
    }
    // All in one array: each string decoded afresh, whatever the longer
    // escaped one before it left behind.
    const QByteArray all = "[\"" + texts.join(u"\",\""_s).toUtf8() + "\"]";
    JsonReader reader(all);
    ASSERT_TRUE(reader.beginArray());
    for (const QString &expected : std::as_const(expectedTexts)) {
        ASSERT_TRUE(reader.nextItem());
        EXPECT_EQ(reader.string(), expected);
    }
    EXPECT_FALSE(reader.nextItem());
    EXPECT_TRUE(reader.finished());
}

TEST(JsonReader, RefusesWhatIsNoJson)
{
    struct Case {
        const char *what;
        QByteArray text;
    } cases[] = {
        {"nothing", ""},
        {"blanks only", " \n"},
        {"a lone continuation byte", "[\"a\x80\"]"},
        {"a lead byte without its continuation", "[\"\xc3\"]"},
        {"an overlong slash", "[\"\xc0\xaf\"]"},
        {"an overlong three-byte form", "[\"\xe0\x80\xaf\"]"},
        {"an encoded surrogate", "[\"\xed\xa0\x80\"]"},
        {"beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]"},
        {"bytes 0xfe and 0xff", "[\"\xfe\xff\"]"},
        {"bad UTF-8 in a key", "{\"\xff\":1}"},
        {"a raw byte outside strings", "[1,\xc3\xa9]"},
        {"a raw control in a string", "[\"a\nb\"]"},
        {"an unknown escape", R"(["\x41"])"},
        {"a short \\u escape", R"(["\u12"])"},
        {"a \\u escape of no hex", R"(["\uZZZZ"])"},
        {"an unterminated string", R"(["abc)"},
        {"a trailing comma in an array", "[1,]"},
        {"a trailing comma in an object", R"({"a":1,})"},
        {"a missing comma", "[1 2]"},
        {"a missing colon", R"({"a" 1})"},
        {"a key that is no string", "{a:1}"},
        {"a leading zero", "[01]"},
        {"a bare point", "[1.]"},
        {"no digit before the point", "[.5]"},
        {"a lone minus", "[-]"},
        {"an exponent without digits", "[1e]"},
        {"a plus sign", "[+1]"},
        {"NaN", "[NaN]"},
        {"beyond a double", "[1e999]"},
        {"a misspelt word", "[tru]"},
        {"a second value", "[1] [2]"},
        {"garbage after", "{}x"},
        {"an unclosed array", "[[1]"},
        {"a closing bracket of the wrong kind", "[1}"},
        {"nesting beyond twelve", QByteArray(QByteArray(13, '[') + QByteArray(13, ']'))},
    };
    // Four bad sequences at 40 places each, in strings of otherwise plain letters, so a scan that
    // takes several bytes at once can't step over one at any offset.
    QList<Case> all(std::begin(cases), std::end(cases));
    // A bad byte at every place in a longer string.
    for (const char *bad : {"\n", "\x80", "\xc3", "\xed\xa0\x80"})
        for (int at = 0; at < 40; ++at)
            all.append({"a bad byte after a plain run",
                        "[\"" + QByteArray(at, 'a') + bad + QByteArray(39 - at, 'b') + "\"]"});
    for (const Case &c : all) {
        SCOPED_TRACE(c.what);
        SCOPED_TRACE(c.text.toStdString());
        JsonReader reader(c.text);
        // Both calls are needed. In "[1] [2]" the first value is whole, and it is for finished()
        // to refuse what follows. That refusal has to stick as well: the reader stands before a
        // second array there, and beginArray() must still answer false.
        const bool read = reader.skip() && reader.finished();
        EXPECT_FALSE(read);
        // Once refused, it stays refused.
        EXPECT_FALSE(reader.beginArray());
    }
    // The first text gathers what is allowed: blanks between tokens and at both ends, a negative
    // number with fraction and signed exponent, empty containers, and an empty key. The second
    // nests twelve deep, the last depth accepted, against the thirteen refused above.
    for (const QByteArray &good : {QByteArray(" {\"a\" : [1, -0.5e+3, true, false, null, {}, []], \"\":\"\"} \n"),
                                   QByteArray(QByteArray(12, '[') + QByteArray(12, ']'))}) {
        JsonReader reader(good);
        EXPECT_TRUE(reader.skip() && reader.finished()) << good.toStdString();
    }
}

TEST(JsonReader, BodiesOfWrongShapesAreRefused)
{
    const QByteArray good = RecordWire::modifyRequest(RecordScope::Private, SavePolicy::IfServerRecordUnchanged,
                                                      {{own, note(u"Note:1"_s, u"body"_s)}}, {{own, u"Note:2"_s, u"t"_s}});
    ASSERT_TRUE(RecordWire::modifyRequest(good));
    // Unknown keys pass, as with the decoders of Qt's objects.
    EXPECT_TRUE(RecordWire::modifyRequest(R"({"scope":"shared","extra":[{"x":null}]})"));
    const char *bad[] = {
        R"({"policy":"ifUnchanged"})",
        R"({"scope":"public"})",
        R"({"scope":"private","policy":"sometimes"})",
        R"({"scope":"private","saves":null})",
        R"({"scope":"private","saves":[{"zone":{"name":"WenkZone","owner":"__defaultOwner__"}}]})",
        R"({"scope":"private","saves":[{"zone":{"name":"","owner":"x"},"record":{"name":"a","type":"Note"}}]})",
        R"({"scope":"private","saves":[{"zone":{"name":"z","owner":"x"},"record":{"name":"a","type":"Note","fields":{"f":{"int":"1","string":"x"}}}}]})",
        R"({"scope":"private","saves":[{"zone":{"name":"z","owner":"x"},"record":{"name":"a","type":"Note","fields":{"a\u0001":{"int":"1"}}}}]})",
        R"({"scope":"private","saves":[{"zone":{"name":"z","owner":"x"},"record":{"name":"a","type":"Note","tag":7}}]})",
        R"({"scope":"private","deletes":[{"zone":{"name":"z","owner":"x"}}]})",
        R"({"scope":"private","deletes":[{"zone":{"name":"z","owner":"x"},"name":"a","tag":null}]})",
        R"(["scope","private"])",
    };
    for (const char *text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(RecordWire::modifyRequest(QByteArrayView(text, qsizetype(std::strlen(text)))));
    }
    // The first page lacks moreComing and the second has a change without zone, name or type. The
    // third differs from the first by that one key and is taken, which shows what the first was
    // refused for.
    EXPECT_FALSE(RecordWire::changesPage(QByteArrayView("{\"changes\":[],\"deletedZones\":[],\"token\":\"t\"}")));
    EXPECT_FALSE(RecordWire::changesPage(QByteArrayView("{\"changes\":[{}],\"deletedZones\":[],\"token\":\"t\",\"moreComing\":false}")));
    EXPECT_TRUE(RecordWire::changesPage(QByteArrayView("{\"changes\":[],\"deletedZones\":[],\"token\":\"t\",\"moreComing\":false}")));
}
