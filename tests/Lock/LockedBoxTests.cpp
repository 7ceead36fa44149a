/*
 * Seals note bodies into text and opens them again, and checks the form in between: a title line,
 * then a prefix and the box in base64, then a line feed. A box is nonce, ciphertext and tag in
 * that order. Two helpers convert between box bytes and text, so that a test can damage a box and
 * wrap it up again. The tests fix the title line, what may change around the box, which error each
 * kind of damage raises, and known answers for the cipher.
 */
#include "Lock/LockedBox.h"
#include "Lock/LockManager.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QByteArray key = QByteArray::fromHex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");

// A locked text around a box of our own making.
QString textAround(const QByteArray &box, QStringView prefix = LockManager::lockPrefix)
{
    return u"🔒 Plans\n"_s + prefix + QString::fromLatin1(box.toBase64()) + u"\n"_s;
}

QByteArray boxOf(const QString &text)
{
    // Takes the first lockPrefix, which must be in the text: without it indexOf gives -1 and the
    // slice starts in the wrong place. Trimming then drops the final line feed before decoding.
    const qsizetype at = text.indexOf(LockManager::lockPrefix) + LockManager::lockPrefix.size();
    return QByteArray::fromBase64(text.sliced(at).trimmed().toLatin1());
}

} // namespace

TEST(LockedBox, EmptyBodySealsToTheShortestBox)
{
    // The box of an empty body is a 12-byte nonce and a 16-byte tag, 28 bytes. Base64 turns 27 of
    // them into 36 characters and the last one into two characters and two equals signs, so 40 in
    // all.
    const QString text = LockedBox::seal(key, u""_s, u"Plans"_s);
    const QStringList lines = text.split(u'\n');
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u"🔒 Plans"_s);
    ASSERT_TRUE(lines[1].startsWith(LockManager::lockPrefix));
    const QString base64 = lines[1].sliced(LockManager::lockPrefix.size());
    EXPECT_EQ(base64.size(), 40);
    EXPECT_TRUE(base64.endsWith(u"=="_s));
    EXPECT_EQ(lines[2], u""_s); // ends with one line feed
    EXPECT_TRUE(LockManager::isLockedText(text));
    EXPECT_EQ(LockedBox::open(key, text), u""_s);
}

TEST(LockedBox, BodiesComeBackByteForByte)
{
    const QString megabyte = u"Zeile mit Umlauten äöü und 🙂\r\n"_s.repeated(1024 * 1024 / 32);
    const QString bodies[] = {
        u""_s,
        u"🔒🙂👩‍👩‍👧 emoji and a family"_s,
        u"Windows\r\nline\r\nendings\r\n"_s,
        u"\uFEFFa leading byte-order mark"_s,
        u"  spaces and a final line feed\n\n"_s,
        megabyte,
    };
    for (const QString &body : bodies) {
        SCOPED_TRACE(body.left(40).toStdString());
        const QString text = LockedBox::seal(key, body, u"T"_s);
        EXPECT_EQ(LockedBox::open(key, text), body);
    }
}

TEST(LockedBox, EverySealingDrawsANewNonce)
{
    // Key, body and title are equal, so only a fresh nonce can make the two texts differ. Using
    // one nonce twice under the same key would break GCM.
    const QString first = LockedBox::seal(key, u"same"_s, u"T"_s);
    const QString second = LockedBox::seal(key, u"same"_s, u"T"_s);
    EXPECT_NE(first, second);
    EXPECT_NE(boxOf(first).left(LockedBox::nonceSize), boxOf(second).left(LockedBox::nonceSize));
    EXPECT_EQ(LockedBox::open(key, second), u"same"_s);
}

TEST(LockedBox, TitleLine)
{
    struct Case {
        QString title;
        QString firstLine;
        QString shownTitle;
    };
    // An empty title leaves the lock and a blank, and readers show a fallback name instead. A line
    // feed inside a title becomes a blank, because a real one would push the box off the second
    // line.
    const Case cases[] = {
        {u"Plans"_s, u"🔒 Plans"_s, u"Plans"_s},
        {u""_s, u"🔒 "_s, u"Locked Note"_s},
        {u"two\nlines"_s, u"🔒 two lines"_s, u"two lines"_s},
    };
    for (const Case &c : cases) {
        const QString text = LockedBox::seal(key, u"body"_s, c.title);
        EXPECT_EQ(text.section(u'\n', 0, 0), c.firstLine);
        EXPECT_EQ(LockManager::lockedTitle(text), c.shownTitle);
    }
}

TEST(LockedBox, OpensWhatIsReadNotTheTitle)
{
    const QString text = LockedBox::seal(key, u"secret"_s, u"Plans"_s);
    const QByteArray box = boxOf(text);
    // Plavo's prefix, a title edited by hand, a second prefix later on, and
    // white space at the very end all open.
    const QString opened[] = {
        textAround(box, LockManager::legacyLockPrefix),
        u"🔒 Another title\n"_s + text.section(u'\n', 1),
        text + u"  \n\n"_s,
        u"no symbol, still read\n"_s + text.section(u'\n', 1),
    };
    for (const QString &t : opened) EXPECT_EQ(LockedBox::open(key, t), u"secret"_s) << t.toStdString();
}

TEST(LockedBox, Failures)
{
    const QString text = LockedBox::seal(key, u"secret"_s, u"Plans"_s);
    // The six-byte body gives a box of 34 bytes: nonce at 0 to 11, ciphertext at 12 to 17, tag at
    // 18 to 33. Index 20 is thus in the tag, as is the last byte.
    QByteArray flipped = boxOf(text);
    flipped[20] = char(flipped[20] ^ 0x01);
    QByteArray taggedFlipped = boxOf(text);
    taggedFlipped[taggedFlipped.size() - 1] = char(taggedFlipped.back() ^ 0x80);
    // Has the right length, so it fails on the tag and not on its size.
    const QByteArray otherKey(LockedBox::keySize, '\x07');
    const QString base64 = QString::fromLatin1(boxOf(text).toBase64());

    enum class Kind { invalid, size, authentication };
    struct Case {
        const char *name;
        QString text;
        Kind kind;
        // The qualifier is needed: plain key would name this member itself.
        QByteArray key = ::key;
    };
    // A box under 28 bytes cannot hold nonce and tag, hence the size kind for 27 bytes and for the
    // empty box, whose base64 is valid but decodes to nothing. The non-UTF-8 body is sealed
    // correctly, so it passes the tag check and fails only when its bytes are turned into text.
    const Case cases[] = {
        {"no prefix", u"🔒 Plans\n"_s + base64, Kind::invalid},
        {"text after the base64", text + u"PS: more\n"_s, Kind::invalid},
        {"line break inside", u"🔒 P\nwenk-locked:v1:"_s + base64.left(8) + u"\n"_s + base64.mid(8), Kind::invalid},
        {"padding missing", u"🔒 P\nwenk-locked:v1:"_s + base64.chopped(1), Kind::invalid},
        {"character outside the alphabet", u"🔒 P\nwenk-locked:v1:*"_s + base64.mid(1), Kind::invalid},
        {"a flipped byte", textAround(flipped), Kind::authentication},
        {"a flipped tag bit", textAround(taggedFlipped), Kind::authentication},
        {"27 bytes", textAround(QByteArray(27, 'x')), Kind::size},
        {"empty box", u"🔒 P\nwenk-locked:v1:\n"_s, Kind::size},
        {"another key", text, Kind::authentication, otherKey},
        {"body not UTF-8", textAround(LockedBox::sealBytes(key, "ok \xff\xfe")), Kind::invalid},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Opening must throw. Whichever error arrives is compared with the expected kind, and an
        // exception of another type escapes and fails the test.
        try {
            LockedBox::open(c.key, c.text);
            ADD_FAILURE() << "opened";
        } catch (const LockInvalidValueError &) {
            EXPECT_EQ(c.kind, Kind::invalid);
        } catch (const LockWrongSizeError &) {
            EXPECT_EQ(c.kind, Kind::size);
        } catch (const LockAuthenticationError &) {
            EXPECT_EQ(c.kind, Kind::authentication);
        }
    }
}

// Known answers from McGrew and Viega's published GCM test cases for AES-256 (96-bit
// nonce, no additional data), through the same sealing code.
TEST(LockedBox, KnownAnswers)
{
    struct Case {
        const char *key;
        const char *nonce;
        const char *plain;
        const char *cipher;
        const char *tag;
    };
    const Case cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "", "",
         "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "cea7403d4d606b6e074ec5d3baf39d18", "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f61e6393ba7a0abcc9f662898015ad",
         "b094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const Case &c : cases) {
        const QByteArray k = QByteArray::fromHex(c.key), nonce = QByteArray::fromHex(c.nonce);
        // Passing the nonce replaces the random one, which makes the result repeatable.
        const QByteArray box = LockedBox::sealBytes(k, QByteArray::fromHex(c.plain), nonce);
        EXPECT_EQ(box.toHex(), nonce.toHex() + QByteArray(c.cipher) + QByteArray(c.tag));
        EXPECT_EQ(LockedBox::openBytes(k, box).toHex(), QByteArray(c.plain));
    }
    // The empty body's locked text is that same box in base64.
    const QString text = LockedBox::seal(QByteArray(32, 0), u""_s, u"T"_s, QByteArray(12, 0));
    EXPECT_EQ(boxOf(text).toHex(), QByteArray("000000000000000000000000530f8afbc74536b9a963b4f1c4cb738b"));
}

// A body shared with the editor's copy must not be overwritten under it.
TEST(LockedBox, WipingSparesSharedBuffers)
{
    // repeated builds a heap buffer, and the copy below shares it until one of the two is changed,
    // which is the case wipe has to notice.
    QString body = u"plain body"_s.repeated(3);
    const QString editorCopy = body;
    LockedBox::wipe(body);
    EXPECT_TRUE(body.isEmpty());
    EXPECT_EQ(editorCopy, u"plain body"_s.repeated(3));
}
