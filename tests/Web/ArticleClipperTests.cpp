/*
 * Runs the article clipper against pages served on the loopback address and checks the Markdown,
 * the failures and the note that come out. ClipperFixture turns the clipper's callback into a
 * plain return value by running the event loop until an answer comes, then checks that the clipper
 * has let go of its page. ClipToNote goes a step further: it feeds the clipper's source to
 * ArticleNote and looks at the note and the image files on disk. Most tests share articlePage, so
 * a change to its markup has to be matched in the expected Markdown of both the extraction test
 * and the note test.
 */
#include "ArticleClipper.h"
#include "Clipper/ArticleNote.h"
#include "Platform/Defaults.h"
#include "Store/NoteStoreFixture.h"
#include "support/LoopbackServer.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLocale>
#include <QWebEnginePage>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// Encodes a plain image in memory. The tests serve these bytes and later compare the saved file
// with them, so they must come back from the store unchanged.
QByteArray png(int width, int height, QColor colour = Qt::darkCyan)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

const QByteArray paragraph =
    "The river town keeps its old ferry running every morning, though the bridge upstream opened ten years ago. "
    "Regulars say the crossing is slower but the conversation is better.";

// An article page: a heading, paragraphs, and the images and tables the
// extraction has rules for.
QByteArray articlePage(const QByteArray &extra = {})
{
    // Each image stands for one case: a.png appears three times and has brackets in its first alt
    // text, lazy.png hides behind a placeholder, large.png is named only in a srcset, and icon.png
    // is 16 by 16. The table has no header row and its last cell is empty. The argument extra goes
    // in at the end of the article, after the third a.png.
    return "<!doctype html><html><head><meta charset=utf-8><title>The Ferry | Gazette</title>"
           "<meta property=\"og:site_name\" content=\"River Gazette\">"
           "<meta property=\"article:published_time\" content=\"2024-03-05T10:00:00Z\">"
           "</head><body><nav><a href=/>Home</a> <a href=/news>News</a></nav>"
           "<article><h1>The Ferry</h1><p class=byline>By Ana Ruiz</p>"
           "<p>" + paragraph + "</p>"
           "<p><img src=\"/img/a.png\" alt=\"The [old] ferry\" width=600 height=400></p>"
           "<p>" + paragraph + "</p>"
           "<p><img src=\"data:image/gif;base64,R0lGODlhAQABAAAAACw=\" data-src=\"/img/lazy.png\" alt=lazy></p>"
           "<p><img src=\"/img/small.png\" srcset=\"/img/small.png 480w, /img/large.png 1200w\" alt=set></p>"
           "<p><img src=\"/img/icon.png\" width=16 height=16 alt=icon></p>"
           "<p><img src=\"/img/a.png\" alt=again></p>"
           "<table><tr><td>Built</td><td>1921</td></tr><tr><td>Length</td><td></td></tr></table>"
           "<p>" + paragraph + "</p>"
           "<p><img src=\"/img/a.png\" alt=third></p>"
           + extra + "</article><footer>© Gazette</footer></body></html>";
}

// Every way out leaves the clipper holding nothing: no page, no profile,
// nothing waiting.
void expectIdle(ArticleClipper &clipper, const QPointer<QWebEnginePage> &page)
{
    // The page may be destroyed some time after the answer, so its QPointer is given up to five
    // seconds to become null. When no page was ever made the pointer is null already and the wait
    // ends at once.
    EXPECT_TRUE(clipper.isIdle());
    EXPECT_TRUE(test::waitUntil([&] { return page.isNull(); }, 5000));
}

struct ClipperFixture : ::testing::Test {
    test::LoopbackServer server;
    std::unique_ptr<ArticleClipper> clipper;
    QPointer<QWebEnginePage> lastPage;

    // A new clipper for each test, so pagesMade starts afresh and no page is left from the test
    // before.
    void SetUp() override { clipper = std::make_unique<ArticleClipper>(ArticleClipper::Options{2000, 100}); }

    // Starts a clip and runs the event loop until its callback has filled result, for at most 20
    // seconds. Running out of time fails the test and returns a ClipFailure, so callers have a
    // value to look at either way.
    ClipResult clip(const QUrl &url)
    {
        std::optional<ClipResult> result;
        clipper->clip(url, [&](ClipResult r) { result = std::move(r); });
        EXPECT_TRUE(test::waitUntil(
            [&] {
                // The page can be reached only while the clipper holds it, so each turn of the
                // wait notes it down. Null is skipped, or the last look would wipe out the pointer
                // expectIdle needs.
                if (clipper->page()) lastPage = clipper->page();
                return result.has_value();
            },
            20000));
        expectIdle(*clipper, lastPage);
        return result.value_or(ClipFailure{u"no answer"_s});
    }

    // For tests that expect success: a failure is reported with its own text and an empty Article
    // returned, so the checks that follow fail without std::get throwing.
    Article article(const QUrl &url)
    {
        const ClipResult result = clip(url);
        if (const auto *failure = std::get_if<ClipFailure>(&result)) {
            ADD_FAILURE() << failure->description.toStdString();
            return {};
        }
        return std::get<Article>(result);
    }
};

TEST_F(ClipperFixture, ReadsTheArticleWithItsImagesAndTables)
{
    server.page("/a", articlePage());
    const Article read = article(server.url(u"/a"_s));
    const QString base = server.url(QString()).toString();
    EXPECT_EQ(read.title, u"The Ferry | Gazette"_s);
    EXPECT_EQ(read.byline, u"By Ana Ruiz"_s);
    EXPECT_EQ(read.siteName, u"River Gazette"_s);
    EXPECT_EQ(read.published, u"2024-03-05T10:00:00Z"_s);
    EXPECT_EQ(read.url, server.url(u"/a"_s));
    // In the alt text each bracket turns into a space, so "The [old] ferry" reads "The  old
    // ferry" with double spaces. Of the source set 1200w wins over 480w. "Built · 1921" ends in
    // two spaces, a Markdown line break, and the row with an empty cell is just "Length", without
    // a separator.
    const QString text = QString::fromUtf8(paragraph);
    // The placeholder's data-src, the largest of the source set, no icon,
    // and the header-less table as lines joined by " · ".
    EXPECT_EQ(read.markdown, text + u"\n\n![The  old  ferry]("_s + base + u"/img/a.png)\n\n"_s + text
                                 + u"\n\n![lazy]("_s + base + u"/img/lazy.png)\n\n![set]("_s + base
                                 + u"/img/large.png)\n\n![again]("_s + base + u"/img/a.png)\n\nBuilt · 1921  \nLength\n\n"_s
                                 + text + u"\n\n![third]("_s + base + u"/img/a.png)"_s);
}

// The second page replaces JSON.stringify, Array.prototype.map and Readability with versions that
// would yield "x", empty lists or null if the extraction used them. Its Markdown must equal that
// of the same page without the script.
TEST_F(ClipperFixture, PageScriptsCannotChangeTheExtraction)
{
    server.page("/plain", articlePage());
    server.page("/hostile", articlePage("<script>JSON.stringify = function () { return '{\"markdown\":\"x\"}'; };"
                                        "Array.prototype.map = function () { return []; };"
                                        "window.Readability = function () { this.parse = function () { return null; }; };"
                                        "</script>"));
    const Article plain = article(server.url(u"/plain"_s));
    const Article hostile = article(server.url(u"/hostile"_s));
    // Without this, two empty results would count as equal.
    EXPECT_FALSE(plain.markdown.isEmpty());
    EXPECT_EQ(hostile.markdown, plain.markdown);
}

TEST_F(ClipperFixture, ThePageStaysOnTheWeb)
{
    // The main frame may not leave for a local file; the article is read
    // where it was.
    server.page("/leaves", articlePage("<script>location.href = 'file:///etc/hostname';</script>"));
    const Article read = article(server.url(u"/leaves"_s));
    EXPECT_EQ(read.url, server.url(u"/leaves"_s));
    EXPECT_TRUE(read.markdown.contains(u"ferry"_s));
}

// One clipper takes all the cases in turn, so each also shows that the failure before it left the
// clipper able to work.
TEST_F(ClipperFixture, Failures)
{
    server.answers.insert("/stalled", {"", "", true});
    server.page("/short", "<html><head><title>Short</title></head><body><p>Hello there.</p></body></html>");
    // Listening and then closing yields a port number where nothing answers, so the connection is
    // refused.
    QTcpServer closed;
    closed.listen(QHostAddress::LocalHost);
    const QUrl closedURL(u"http://127.0.0.1:%1/"_s.arg(closed.serverPort()));
    closed.close();

    struct Case {
        QUrl url;
        QString description; // a prefix of the failure's text
        // False for addresses turned down before any page is made: a scheme other than the web's,
        // or no scheme at all.
        bool makesPage;
    };
    const QList<Case> cases = {
        {QUrl(u"ftp://x"_s), u"That isn’t a web address."_s, false},
        {QUrl(u"example.com/page"_s), u"That isn’t a web address."_s, false},
        {closedURL, u"The page couldn’t be loaded: Could not connect to the server."_s, true},
        {server.url(u"/stalled"_s), u"The page took too long to load."_s, true},
        {server.url(u"/short"_s), u"Couldn’t find an article on that page."_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toString().toStdString());
        // The count runs on over the whole test, so each case compares it with its value just
        // before.
        const int pagesBefore = clipper->pagesMade();
        QElapsedTimer timer;
        timer.start();
        const ClipResult result = clip(c.url);
        const auto *failure = std::get_if<ClipFailure>(&result);
        ASSERT_TRUE(failure);
        EXPECT_TRUE(failure->description.startsWith(c.description)) << failure->description.toStdString();
        EXPECT_EQ(clipper->pagesMade() - pagesBefore, c.makesPage ? 1 : 0);
        // The time covers clip's wait for the page to go as well as the load itself, so a stalled
        // page must be given up well within the 20 seconds clip would wait.
        EXPECT_LT(timer.elapsed(), 6000);
    }
}

// Both clips are started before the event loop runs. The answers must come in the order asked,
// each from a page of its own, and the clipper must be idle once the second is in.
TEST_F(ClipperFixture, ASecondClipWaitsForTheFirst)
{
    server.page("/one", articlePage());
    server.page("/two", articlePage("<p>Second page.</p>"));
    QList<QUrl> finished;
    clipper->clip(server.url(u"/one"_s), [&](ClipResult r) { finished.append(std::get<Article>(r).url); });
    clipper->clip(server.url(u"/two"_s), [&](ClipResult r) {
        EXPECT_TRUE(std::get<Article>(r).markdown.contains(u"Second page."_s));
        finished.append(std::get<Article>(r).url);
    });
    ASSERT_TRUE(test::waitUntil([&] { return finished.size() == 2; }, 20000));
    EXPECT_EQ(finished, (QList<QUrl>{server.url(u"/one"_s), server.url(u"/two"_s)}));
    EXPECT_EQ(clipper->pagesMade(), 2);
    EXPECT_TRUE(clipper->isIdle());
}

class ClipToNote : public test::NoteStoreFixture {};

// Follows one article from the served page to the Markdown file and its assets folder, with images
// that really load.
TEST_F(ClipToNote, TheArticleBecomesANoteWithItsImagesBesideIt)
{
    test::LoopbackServer server;
    server.page("/a", articlePage());
    const QByteArray a = png(600, 400);
    const QByteArray lazy = png(300, 200, Qt::darkYellow);
    // Served under a name ending in .png but with an SVG content type. It is saved as 03.svg, so
    // the extension comes from what was sent, not from the address.
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"1200\" height=\"800\"/>";
    server.ok("/img/a.png", a);
    server.ok("/img/lazy.png", lazy);
    server.answer("/img/large.png", "image/svg+xml", svg);
    ArticleClipper clipper(ArticleClipper::Options{5000, 100});
    makeStore();
    open();

    std::optional<ArticleNote::Outcome> outcome;
    ArticleNote::clip(*store, server.url(u"/a"_s), clipper.source(), [&](ArticleNote::Outcome o) { outcome = o; });
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 20000));
    ASSERT_TRUE(std::holds_alternative<Note>(*outcome));
    // Read back from the store by id, so the checks see the note as the store holds it.
    const Note note = *store->note(std::get<Note>(*outcome).id);
    EXPECT_EQ(note.filePath(), path(u"Reading/The Ferry | Gazette.md"_s));

    const QString text = QString::fromUtf8(paragraph);
    // In the note's links spaces are written %20, while the folder on disk, below, keeps them; the
    // bar stays as it is in both.
    const QString local = u"assets/The%20Ferry%20|%20Gazette/"_s;
    // Images are numbered by first appearance: a.png is 01, lazy.png 02 and large.png 03. The
    // later uses of a.png point to 01 again, which is why three links need only one request.
    EXPECT_EQ(note.text(),
              u"# The Ferry | Gazette\n\n[River Gazette]("_s + server.url(u"/a"_s).toString()
                  + u") · By Ana Ruiz · "_s + ArticleNote::date(QDate(2024, 3, 5)) + u"  \nSaved "_s
                  + ArticleNote::date(QDate::currentDate())
                  + u" #article\n\n---\n\n"_s + text + u"\n\n![The  old  ferry]("_s + local + u"01.png)\n\n"_s + text
                  + u"\n\n![lazy]("_s + local + u"02.png)\n\n![set]("_s + local + u"03.svg)\n\n![again]("_s + local
                  + u"01.png)\n\nBuilt · 1921  \nLength\n\n"_s + text + u"\n\n![third]("_s + local + u"01.png)\n"_s);
    const QString folder = path(u"Reading/assets/The Ferry | Gazette"_s);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"01.png"_s, u"02.png"_s, u"03.svg"_s}));
    EXPECT_EQ(test::readFile(folder + u"/01.png"_s), a);
    EXPECT_EQ(test::readFile(folder + u"/02.png"_s), lazy);
    EXPECT_EQ(server.requestsByPath.value("/img/a.png"), 1);
    // The icon was dropped during extraction, so it is neither fetched nor given a number.
    EXPECT_FALSE(server.requestsByPath.contains("/img/icon.png"));
    EXPECT_TRUE(clipper.isIdle());
}

} // namespace
