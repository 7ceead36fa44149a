#include "Model/LinkPath.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QUrl>

inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QString today = u"/Users/a/Notes/Daily/today.md"_s;

} // namespace

TEST(LinkPath, ResolvesLinksOfANoteWithAFile)
{
    struct Case {
        QString link;
        std::optional<QString> file;
    };
    const Case cases[] = {
        {u"../Projects/Plan%20A.md#goals"_s, u"/Users/a/Notes/Projects/Plan A.md"_s},
        {u"assets/pic.png"_s, u"/Users/a/Notes/Daily/assets/pic.png"_s},
        {u"./sub/../other.md"_s, u"/Users/a/Notes/Daily/other.md"_s},
        {u"/tmp/x.md"_s, u"/tmp/x.md"_s},
        {u"/tmp/./a/../x.md"_s, u"/tmp/x.md"_s},
        {u"~/x.md"_s, QDir::homePath() + u"/x.md"_s},
        // An invalid escape is read as written.
        {u"100%.md"_s, u"/Users/a/Notes/Daily/100%.md"_s},
        {u"caf%C3%A9.md"_s, u"/Users/a/Notes/Daily/café.md"_s},
        {u"#goals"_s, std::nullopt},
        {u"web://page"_s, std::nullopt},
        {u"https://example.com/a.md"_s, std::nullopt},
        {u"mailto:someone"_s, std::nullopt},
        {u""_s, std::nullopt},
        {u"~nosuchuser-wenk/x.md"_s, std::nullopt},
    };
    for (const Case &c : cases) EXPECT_EQ(LinkPath::resolve(c.link, today), c.file) << c.link.toStdString();
}

TEST(LinkPath, RelativeLinksNeedTheNotesFileAbsoluteOnesDoNot)
{
    EXPECT_EQ(LinkPath::resolve(u"assets/pic.png"_s, std::nullopt), std::nullopt);
    EXPECT_EQ(LinkPath::resolve(u"/tmp/x.md"_s, std::nullopt), u"/tmp/x.md"_s);
}

TEST(LinkPath, ResolvesUrlValuesByScheme)
{
    EXPECT_EQ(LinkPath::resolve(QUrl(u"file:///tmp/a/../b%20c.md"_s), std::nullopt), u"/tmp/b c.md"_s);
    EXPECT_EQ(LinkPath::resolve(QUrl(u"https://example.com/x.md"_s), today), std::nullopt);
    EXPECT_EQ(LinkPath::resolve(QUrl(u"../Projects/Plan%20A.md"_s), today), u"/Users/a/Notes/Projects/Plan A.md"_s);
    EXPECT_EQ(LinkPath::resolve(QVariant(u"assets/pic.png"_s), today), u"/Users/a/Notes/Daily/assets/pic.png"_s);
    EXPECT_EQ(LinkPath::resolve(QVariant(QUrl(u"file:///tmp/x.md"_s)), today), u"/tmp/x.md"_s);
    EXPECT_EQ(LinkPath::resolve(QVariant(42), today), std::nullopt);
    // Another machine's file is none of this one's, whatever its path.
    EXPECT_EQ(LinkPath::resolve(QUrl(u"file://host/x.md"_s), today), std::nullopt);
    EXPECT_EQ(LinkPath::resolve(QUrl(u"file://localhost/tmp/x.md"_s), today), u"/tmp/x.md"_s);
}

TEST(LinkPath, RelativePathsAcrossFolders)
{
    struct Case {
        QString folder;
        QString file;
        QString relative;
    };
    const Case cases[] = {
        {u"/Users/a/Notes/Daily"_s, u"/Users/a/Notes/Projects/Plan A.md"_s, u"../Projects/Plan A.md"_s},
        {u"/Users/a/Notes"_s, u"/Users/a/Notes/x.md"_s, u"x.md"_s},
        {u"/Users/a/Notes"_s, u"/Users/a/Notes/Sub/y.md"_s, u"Sub/y.md"_s},
        {u"/Users/a/Notes/Sub/Deep"_s, u"/Users/a/Notes/y.md"_s, u"../../y.md"_s},
        {u"/Users/a/Notes/"_s, u"/Users/a/Notes/./Sub/../x.md"_s, u"x.md"_s},
        // A folder named like the file is still left and entered again.
        {u"/Users/a/x.md"_s, u"/Users/a/x.md"_s, u"../x.md"_s},
        {u"/"_s, u"/top.md"_s, u"top.md"_s},
    };
    for (const Case &c : cases)
        EXPECT_EQ(LinkPath::relative(c.folder, c.file), c.relative) << c.folder.toStdString() << " -> "
                                                                    << c.file.toStdString();
}

TEST(LinkPath, EncodesWhatWouldBreakALinkTarget)
{
    EXPECT_EQ(LinkPath::encode(u"My (copy) <b>.md"), u"My%20%28copy%29%20%3Cb%3E.md"_s);
    EXPECT_EQ(LinkPath::encode(u"../Projects/Plan A.md"), u"../Projects/Plan%20A.md"_s);
    EXPECT_EQ(LinkPath::encode(u"Crème/Ünïcode.md"), u"Crème/Ünïcode.md"_s);
    EXPECT_EQ(LinkPath::escape(u"a b"), u"a%20b"_s);
}

// What the editor writes for a picked note must lead back to that note's file,
// also when its name holds escapes or a number sign.
TEST(LinkPath, AnEncodedRelativeLinkResolvesBackToItsFile)
{
    const QString names[] = {u"Plan A.md"_s, u"a%20b.md"_s, u"100%.md"_s, u"C# notes (v2).md"_s, u"%zz.md"_s,
                             u"Crème brûlée.md"_s, u"~a.md"_s, u"~name/x.md"_s, u"~"_s};
    const QString from = u"/Users/a/Notes/Daily/today.md"_s;
    for (const QString &name : names) {
        const QString file = u"/Users/a/Notes/Projects/"_s + name;
        const QString link = LinkPath::encode(LinkPath::relative(u"/Users/a/Notes/Daily"_s, file));
        EXPECT_EQ(LinkPath::resolve(link, from), file) << link.toStdString();
    }
    EXPECT_EQ(LinkPath::encode(u"a%20b.md"), u"a%2520b.md"_s);
    // A leading "~" stays a name; typed links still reach the home folder.
    EXPECT_EQ(LinkPath::encode(u"~a.md"), u"./~a.md"_s);
    EXPECT_EQ(LinkPath::resolve(u"~/x.md"_s, from), QDir::homePath() + u"/x.md"_s);
}

TEST(LinkPath, PercentDecodingIsStrict)
{
    EXPECT_EQ(LinkPath::removingPercentEncoding(u"a%20b%2F%C3%A9"), u"a b/é"_s);
    EXPECT_EQ(LinkPath::removingPercentEncoding(u"%"), std::nullopt);
    EXPECT_EQ(LinkPath::removingPercentEncoding(u"%4"), std::nullopt);
    EXPECT_EQ(LinkPath::removingPercentEncoding(u"%G0"), std::nullopt);
    EXPECT_EQ(LinkPath::removingPercentEncoding(u"%C3"), std::nullopt); // not UTF-8
    EXPECT_EQ(LinkPath::removingPercentEncoding(u"plain"), u"plain"_s);
}
