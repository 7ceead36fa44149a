#include "Model/ContentStamp.h"

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QSet>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(ContentStamp, KnownTexts)
{
    struct Case {
        QString text;
        qint64 length;
        quint64 hash; // FNV-1a 64 of the UTF-8 bytes
    };
    const Case cases[] = {
        {u""_s, 0, 0xcbf29ce484222325ull},
        {u"a"_s, 1, 0xaf63dc4c8601ec8cull},
        {u"foobar"_s, 6, 0x85944171f73967e8ull},
        {u"héllo 🔒\n"_s, 12, 0x841e90559c36b6e3ull}, // 2-byte and 4-byte sequences
    };
    for (const Case &c : cases) {
        const ContentStamp stamp(c.text);
        EXPECT_EQ(stamp.length, c.length) << qPrintable(c.text);
        EXPECT_EQ(quint64(stamp.hash), c.hash) << qPrintable(c.text);
        EXPECT_EQ(stamp, ContentStamp::ofUtf8(c.text.toUtf8()));
    }
    EXPECT_EQ(ContentStamp(), ContentStamp(QString()));
    EXPECT_EQ(ContentStamp().hash, -3750763034362895579); // the offset basis, read as signed
    EXPECT_NE(ContentStamp(u"note"_s), ContentStamp(u"note\n"_s));
    EXPECT_EQ(ContentStamp(u"note\n"_s).length - ContentStamp(u"note"_s).length, 1);
}

TEST(ContentStamp, MatchesTheBytesAWrittenFileHolds)
{
    // The stamp must equal that of the UTF-8 the text is saved as, also for
    // a surrogate without its partner.
    const QString texts[] = {
        u"\u007f\u0080\u07ff\u0800\uffff"_s,
        u"𝒳\U0010FFFF"_s,
        QString(QChar(0xd800)) + u"a"_s + QChar(0xdc00) + QChar(0xd83d),
        QString(300'000, u'ü'),
    };
    for (const QString &text : texts) {
        const QByteArray utf8 = text.toUtf8();
        EXPECT_EQ(ContentStamp(text), ContentStamp::ofUtf8(utf8));
        EXPECT_EQ(ContentStamp::utf8Length(text), utf8.size());
    }
}

TEST(ContentStamp, EncodesAsSignedIntegersAndHashesByValue)
{
    const ContentStamp stamp(u"foobar"_s);
    ASSERT_LT(stamp.hash, 0);
    const QByteArray json = QJsonDocument(stamp.toJson()).toJson(QJsonDocument::Compact);
    EXPECT_EQ(json, "{\"hash\":-8821353812377114648,\"length\":6}");
    EXPECT_EQ(ContentStamp::fromJson(QJsonDocument::fromJson(json).object()), stamp);

    for (const char *bad : {"{\"length\":6}", "{\"length\":6,\"hash\":\"1\"}", "{\"length\":6.5,\"hash\":1}"})
        EXPECT_EQ(ContentStamp::fromJson(QJsonDocument::fromJson(bad).object()), std::nullopt) << bad;

    const QSet<ContentStamp> set{ContentStamp(u"a"_s), ContentStamp(u"a"_s), ContentStamp(u"b"_s)};
    EXPECT_EQ(set.size(), 2);
    EXPECT_EQ(qHash(ContentStamp(u"x"_s)), qHash(ContentStamp::ofUtf8("x")));
}
