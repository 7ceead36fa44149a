/*
 * Checks the rules that make a relative file path from a note's title or text, the title and
 * preview a synced note gets, and which zone keys count as default. The functions are called
 * directly with fixed inputs, so no store or fixture is needed. The longer lists are tables, and a
 * failing row prints its title or key.
 */
#include "Database/SyncZone.h"
#include "Database/SyncedPaths.h"
#include "Model/Note.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QString repeated(const QString &unit, int count)
{
    QString text;
    for (int i = 0; i < count; ++i) text += unit;
    return text;
}

TEST(SyncedPaths, RelPathForTitle)
{
    struct Case {
        QString title, folder, extension, expected;
    };
    const QString emoji = u"😀"_s; // four bytes in UTF-8
    // Three emoji of 4 bytes and two joiners of 3 make the 18. Fourteen of these and ".md" are 252
    // + 3 = 255 bytes, so the cut falls between whole characters.
    const QString family = u"👩‍👩‍👧"_s; // one character of 18 bytes
    // Each forbidden character becomes one dash, even a line break at the end. Outer spaces go
    // before leading dots do, which is why ". x" keeps its inner space. Names stop at 120
    // characters, or earlier at 255 bytes.
    const Case cases[] = {
        {u"a/b:c?"_s, {}, u"md"_s, u"a-b-c-.md"_s},
        {u"  .hidden  "_s, u"Work"_s, u"md"_s, u"Work/hidden.md"_s},
        {u"..."_s, {}, u"md"_s, u"Untitled.md"_s},
        {u"   "_s, {}, u"md"_s, u"Untitled.md"_s},
        {u". x"_s, {}, u"md"_s, u" x.md"_s},
        {u"Plan"_s, u"Projects/2026"_s, u"txt"_s, u"Projects/2026/Plan.txt"_s},
        {u".."_s, {}, u"md"_s, u"Untitled.md"_s},
        {u"a\\b"_s, {}, u"md"_s, u"a-b.md"_s},
        {u"tab\there|\"<>%*\r\n"_s, {}, u"md"_s, u"tab-here--------.md"_s},
        {u"Plan"_s, {}, QString(), u"Plan."_s},
        {repeated(u"a"_s, 200), {}, u"md"_s, repeated(u"a"_s, 120) + u".md"_s},
        {repeated(u"b"_s, 300), {}, u"md"_s, repeated(u"b"_s, 120) + u".md"_s},
        // 120 emoji are 480 bytes: the name keeps the 63 whole ones that fit
        // 255 bytes with ".md".
        {repeated(emoji, 120), {}, u"md"_s, repeated(emoji, 63) + u".md"_s},
        {repeated(family, 20), u"F"_s, u"md"_s, u"F/"_s + repeated(family, 14) + u".md"_s},
    };
    for (const Case &c : cases) {
        const QString path = relPathForTitle(c.title, c.folder, c.extension);
        EXPECT_EQ(path, c.expected) << c.title.toStdString();
        // The limit holds for the file name alone, so the folder is cut off before measuring.
        EXPECT_LE(path.section(u'/', -1).toUtf8().size(), 255);
    }
}

TEST(SyncedPaths, RelPathForTextFollowsTheDerivedTitle)
{
    EXPECT_EQ(relPathForText(u"# Groceries\n- milk"_s, {}), u"Groceries.md"_s);
    EXPECT_EQ(relPathForText(u"First line: here\nmore"_s, u"Inbox"_s), u"Inbox/First line- here.md"_s);
    EXPECT_EQ(relPathForText(QString(), {}), u"Untitled.md"_s);
    // No uniqueness: the same text gives the same path.
    EXPECT_EQ(relPathForText(u"same"_s, {}), relPathForText(u"same"_s, {}));
}

TEST(SyncedPaths, MakeSyncedTitlesAndPreviews)
{
    // A text without a title takes the file's name; a heading wins over it.
    EXPECT_EQ(Note::makeSynced(u"# Heading\nbody text"_s, u"Work/Other.md"_s),
              std::pair(u"Heading"_s, u"Heading body text"_s));
    EXPECT_EQ(Note::makeSynced(QString(), u"Work/Empty name.md"_s).first, u"Empty name"_s);
    // The preview must not show the locked payload, and the title drops the lock sign.
    const QString locked = u"🔒 Secret\nwenk-locked:v1:AAAA"_s;
    EXPECT_EQ(Note::makeSynced(locked, u"Secret.md"_s), std::pair(u"Secret"_s, u"Locked"_s));
}

TEST(SyncZone, IsDefault)
{
    // The owner is what follows the last "|", and it must match in full: a longer name that merely
    // starts the same is not the default.
    const QList<std::pair<QString, bool>> cases = {
        {QString(), true},
        {u"Trip|__defaultOwner__"_s, true},
        {u"a|b|__defaultOwner__"_s, true},
        {u"Trip|_abc123"_s, false},
        {u"__defaultOwner__"_s, false}, // no "|"
        {u"Trip|__defaultOwner__x"_s, false},
    };
    for (const auto &[key, expected] : cases) EXPECT_EQ(SyncZone::isDefault(key), expected) << key.toStdString();
}

} // namespace
