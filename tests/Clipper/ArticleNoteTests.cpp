/*
 * Follows a web article on its way to a saved note. ArticleNote::text lays out the heading, source
 * line and body, and ArticleImages::find locates the remote images. ArticleNote::clip asks an
 * article source, creates the note, fetches the images and then points the links at the saved
 * files. The note exists before its images do, so the final rewrite works on the text as it is by
 * then, not on the text first written. The clipping tests use a real store in a temporary folder
 * and mostly a local web server, and they wait on the event loop for the outcome.
 */
#include "Clipper/ArticleImages.h"
#include "Clipper/ArticleNote.h"
#include "Clipper/Attachments.h"
#include "ImageSamples.h"
#include "Store/NoteStoreFixture.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSemaphore>

#include <atomic>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QString body = u"A long enough body of an article, with more than eighty characters in it, to count as one."_s;

TEST(ArticleText, Layout)
{
    // A fixed clock keeps the "Saved" date in the expected texts constant.
    const QDateTime clock(QDate(2026, 12, 15), QTime(9, 30));
    struct Case {
        const char *name;
        Article article;
        QString text;
    };
    const QUrl page(u"https://news.example/a/b?c=1"_s);
    // The source link is labelled with the site name, else the host, else "Source". In the first
    // case 23:30 at −05:00 is already 04:30 UTC on the next day, so 6 March is right and copying
    // the date's first ten characters would be wrong. In the second those characters are all that
    // can be read, which gives 5 March. A body heading is dropped when it matches the title apart
    // from case, level and closing marks, so "## ferry today ##" goes and "# Ferries" stays.
    const QList<Case> cases = {
        {"site, byline and a date with time and zone",
         {page, u"Ferry"_s, u"Ana Ruiz"_s, u"River Gazette"_s, u"2024-03-05T23:30:00-05:00"_s, u"\n\n"_s + body + u"\n"_s},
         u"# Ferry\n\n[River Gazette](https://news.example/a/b?c=1) · Ana Ruiz · 6 Mar 2024  \n"
         "Saved 15 Dec 2026 #article\n\n---\n\n"_s + body + u"\n"_s},
        {"no site name: the host",
         {page, u"Ferry"_s, {}, {}, u"2024-03-05 in the morning"_s, body},
         u"# Ferry\n\n[news.example](https://news.example/a/b?c=1) · 5 Mar 2024  \nSaved 15 Dec 2026 #article\n\n---\n\n"_s
             + body + u"\n"_s},
        {"no host either, an unreadable date",
         {QUrl(u"file:///x.html"_s), u"Ferry"_s, {}, {}, u"last Tuesday"_s, body},
         u"# Ferry\n\n[Source](file:///x.html)  \nSaved 15 Dec 2026 #article\n\n---\n\n"_s + body + u"\n"_s},
        {"a title on two lines, the body's own heading not repeated",
         {page, u"Ferry\nToday"_s, {}, u"G"_s, {}, u"## ferry today ##\n\n"_s + body},
         u"# Ferry Today\n\n[G](https://news.example/a/b?c=1)  \nSaved 15 Dec 2026 #article\n\n---\n\n"_s + body
             + u"\n"_s},
        {"a different first line stays",
         {page, u"Ferry"_s, {}, u"G"_s, {}, u"# Ferries\n"_s + body},
         u"# Ferry\n\n[G](https://news.example/a/b?c=1)  \nSaved 15 Dec 2026 #article\n\n---\n\n# Ferries\n"_s + body
             + u"\n"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ArticleNote::text(c.article, clock), c.text);
    }
}

TEST(ArticleText, DatesFollowTheLocale)
{
    const QDate day(2026, 12, 15);
    EXPECT_EQ(ArticleNote::date(day, QLocale(u"en_US"_s)), u"Dec 15, 2026"_s);
    EXPECT_EQ(ArticleNote::date(day, QLocale(u"de_DE"_s)), u"15. Dez. 2026"_s);
    // The C locale gives the form that the layout cases above expect.
    EXPECT_EQ(ArticleNote::date(day, QLocale::c()), u"15 Dec 2026"_s);
}

TEST(ArticleImages, FindsRemoteImageLinks)
{
    // Left out are a plain link without the exclamation mark, a relative path, an address with a
    // space in it and an image whose alt text runs over a line break.
    const QString text = u"![a](https://x/1.png) [not](https://x/2.png) ![b](assets/3.png)\n![c d](http://y/4.jpg)"
                         "![e](https://x/5 6.png) ![f\n](https://x/7.png)"_s;
    const QList<ArticleImages::Found> found = ArticleImages::find(text);
    ASSERT_EQ(found.size(), 2);
    // The range covers the address alone, so a replacement leaves the alt text and the brackets
    // untouched.
    EXPECT_EQ(text.mid(found[0].start, found[0].length), u"https://x/1.png"_s);
    EXPECT_EQ(found[1].url, QUrl(u"http://y/4.jpg"_s));
}

// An article source that answers at once with the article given.
ArticleSource answering(const ClipResult &result)
{
    return [result](const QUrl &, std::function<void(ClipResult)> done) {
        // The answer is queued rather than given inside the call, so clip has returned before done
        // runs, as it would with a real download. The result is captured by copy because the
        // caller's article may be gone by then.
        QMetaObject::invokeMethod(QCoreApplication::instance(), [done, result] { done(result); }, Qt::QueuedConnection);
    };
}

class ClipArticle : public test::NoteStoreFixture {
protected:
    test::LoopbackServer server;

    // Runs a clip and waits for its outcome, processing events meanwhile. Without a fetch function
    // the images are really requested from the server. If no outcome arrives within 30 seconds,
    // the check fails and a ClipFailure comes back in its place.
    ArticleNote::Outcome clip(const Article &article, std::function<std::optional<QByteArray>(const QUrl &)> fetch = {})
    {
        std::optional<ArticleNote::Outcome> outcome;
        ArticleNote::clip(
            *store, article.url, answering(article), [&](ArticleNote::Outcome o) { outcome = std::move(o); },
            std::move(fetch));
        EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 30000));
        return outcome.value_or(ClipFailure{u"no answer"_s});
    }

    Article article(const QString &markdown) const
    {
        // The fixed title decides the names used below: the note is Ferry Notes.md and its images
        // go to assets/Ferry Notes.
        return {server.url(u"/article"_s), u"Ferry Notes"_s, {}, u"Gazette"_s, {}, markdown};
    }

    // Takes everything after the first separator. Later ones belong to the article and are kept.
    QString bodyOf(const Note &note) const { return note.text().section(u"---\n\n"_s, 1); }
};

TEST_F(ClipArticle, SavesTheImagesBesideTheNote)
{
    makeStore();
    open();
    const QByteArray a = test::png(60, 60);
    const QByteArray svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"60\" height=\"60\"/>";
    server.ok("/a.png", a);
    server.answer("/b.svg", "image/svg+xml", svg);
    // Three bytes that are no image, answered with success, so that the content and not the status
    // has to rule them out.
    server.ok("/tiny", "abc");
    server.answer("/page.html", "text/html", "<html><body>not an image</body></html>");
    // This address appears three times in the article, yet it may be fetched and saved once, with
    // all three links pointing to the same file.
    const QString a1 = server.url(u"/a.png"_s).toString();
    const QString markdown = body + u"\n\n![one](" + a1 + u")\n\n![tiny](" + server.url(u"/tiny"_s).toString()
                             + u")\n\n![two](" + server.url(u"/b.svg"_s).toString() + u")\n![again](" + a1
                             + u") and ![html](" + server.url(u"/page.html"_s).toString() + u")\n![thrice](" + a1
                             + u")"_s;
    const ArticleNote::Outcome outcome = clip(article(markdown));
    ASSERT_TRUE(std::holds_alternative<Note>(outcome));
    const Note note = std::get<Note>(outcome);

    EXPECT_EQ(note.folderPath, u"Reading"_s);
    EXPECT_EQ(note.filePath(), path(u"Reading/Ferry Notes.md"_s));
    // One file per address, numbered in order of first appearance; what
    // saved nothing keeps its number and its remote link.
    EXPECT_EQ(QDir(path(u"Reading/assets/Ferry Notes"_s)).entryList(QDir::Files | QDir::Hidden),
              (QStringList{u"01.png"_s, u"03.svg"_s}));
    EXPECT_EQ(test::readFile(path(u"Reading/assets/Ferry Notes/01.png"_s)), a);
    EXPECT_EQ(test::readFile(path(u"Reading/assets/Ferry Notes/03.svg"_s)), svg);
    EXPECT_EQ(server.requestsByPath.value("/a.png"), 1);
    // The folder on disk has a plain space in its name, but a space would end a Markdown address,
    // so the link carries %20.
    const QString local = u"assets/Ferry%20Notes/"_s;
    // The note is read from the store again, since the links are rewritten there.
    EXPECT_EQ(bodyOf(*store->note(note.id)),
              body + u"\n\n![one](" + local + u"01.png)\n\n![tiny](" + server.url(u"/tiny"_s).toString() + u")\n\n![two]("
                  + local + u"03.svg)\n![again](" + local + u"01.png) and ![html]("
                  + server.url(u"/page.html"_s).toString() + u")\n![thrice](" + local + u"01.png)\n"_s);
}

TEST_F(ClipArticle, FetchesTheFirstSixtyLinksOnly)
{
    makeStore();
    open();
    QString markdown = body;
    for (int i = 1; i <= 70; ++i) {
        const QByteArray name = "/i" + QByteArray::number(i) + ".png";
        // Each image has a width of its own, so no two files have the same content.
        server.ok(name, test::png(50 + i, 50));
        markdown += u"\n![](" + server.url(QString::fromLatin1(name)).toString() + u')';
    }
    const Note note = std::get<Note>(clip(article(markdown)));
    const QStringList files = QDir(path(u"Reading/assets/Ferry Notes"_s)).entryList(QDir::Files);
    EXPECT_EQ(files.size(), 60);
    // entryList sorts by name, and the two-digit numbers keep that in step with the order of the
    // links.
    EXPECT_EQ(files.last(), u"60.png"_s);
    // The links past the limit are not even requested, rather than fetched and thrown away.
    EXPECT_FALSE(server.requestsByPath.contains("/i61.png"));
    const QString text = store->note(note.id)->text();
    // The boundary itself: link 60 is local and link 61, right after it, still points to the
    // server.
    EXPECT_TRUE(text.contains(u"![](assets/Ferry%20Notes/60.png)\n![](" + server.url(u"/i61.png"_s).toString() + u')'));
}

TEST_F(ClipArticle, HugeImagesAreCutOffEarly)
{
    makeStore();
    open();
    const QByteArray huge = test::png(8, 8) + QByteArray(25'000'000, '\0');
    // One says its length; one streams without saying it, more than the
    // socket buffers hold, so what was sent shows where the client stopped.
    server.answer("/said.png", "image/png", huge);
    // About 100 million bytes in all: the 25 million from above and 75 million more.
    server.answers.insert("/streamed.png",
                          {"HTTP/1.1 200 OK\r\nContent-Type: image/png", huge + QByteArray(75'000'000, '\0'), false, true});
    QElapsedTimer timer;
    timer.start();
    const Note note = std::get<Note>(clip(article(body + u"\n![](" + server.url(u"/said.png"_s).toString() + u")\n![]("
                                                  + server.url(u"/streamed.png"_s).toString() + u')')));
    EXPECT_LT(timer.elapsed(), 10000);
    // When no image is saved, no empty folder may be left beside the note.
    EXPECT_FALSE(QFileInfo::exists(path(u"Reading/assets/Ferry Notes"_s)));
    // Less than half may have been sent. The limit is generous because bytes already in the socket
    // buffers count as sent although the client has stopped reading.
    EXPECT_LT(server.bytesSent.value("/streamed.png"), 50'000'000);
    EXPECT_TRUE(store->note(note.id)->text().contains(server.url(u"/said.png"_s).toString()));
}

TEST_F(ClipArticle, AnOldImageOfTheSameNumberStays)
{
    makeStore();
    open();
    // A file left from an earlier note of the same name occupies number 01.
    test::writeFile(path(u"Reading/assets/Ferry Notes/01.png"_s), "an older image");
    server.ok("/a.png", test::png(60, 60));
    const Note note = std::get<Note>(clip(article(body + u"\n![](" + server.url(u"/a.png"_s).toString() + u')')));
    EXPECT_EQ(test::readFile(path(u"Reading/assets/Ferry Notes/01.png"_s)), "an older image");
    // The new image moves on to 02, and the link has to name the file that was really written
    // rather than the number first planned.
    EXPECT_TRUE(store->note(note.id)->text().contains(u"![](assets/Ferry%20Notes/02.png)"_s));
}

TEST_F(ClipArticle, EditsDuringTheDownloadsAreKept)
{
    makeStore();
    open();
    // Holds the downloads back until the edit is made. fetch blocks on it while this thread
    // carries on, so it has to run on another thread, which is also why asked is atomic.
    QSemaphore release;
    std::atomic<bool> asked = false;
    const QUrl a(u"https://images.example/a.png"_s);
    const QUrl b(u"https://images.example/b.png"_s);
    auto fetch = [&](const QUrl &) -> std::optional<QByteArray> {
        asked = true;
        release.acquire();
        return test::png(60, 60);
    };
    std::optional<ArticleNote::Outcome> outcome;
    const QString markdown = body + u"\n![a](" + a.toString() + u")\n![b](" + b.toString() + u')';
    ArticleNote::clip(*store, a, answering(article(markdown)), [&](ArticleNote::Outcome o) { outcome = o; }, fetch);
    // Once a fetch has begun the note is already in the store, which the lookup below depends on.
    ASSERT_TRUE(test::waitUntil([&] { return asked.load(); }, 10000));
    // The note already holds the article; the user edits it meanwhile and
    // removes one of the links.
    const Note made = *noteAt(u"Reading/Ferry Notes.md"_s);
    QString edited = made.text();
    edited.replace(u"\n![b](" + b.toString() + u')', QString());
    edited += u"My own line.\n"_s;
    store->updateText(made.id, edited, true);
    // One permit for each link of the original article, so that no fetch is left blocked,
    // whichever of them has started.
    release.release(2);
    ASSERT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 10000));
    // The expected text is the user's version with one address replaced. The removed link must not
    // return and the added line must stay.
    QString expected = edited;
    expected.replace(a.toString(), u"assets/Ferry%20Notes/01.png"_s);
    EXPECT_EQ(store->note(made.id)->text(), expected);
}

TEST_F(ClipArticle, BuiltInLibraryAndFailures)
{
    makeStore();
    store->loadBuiltIn();
    settle();
    const qsizetype before = store->notes().size();
    // Calls ArticleNote::clip directly, because the fixture's helper has an article as its answer
    // and here the source has to report a failure.
    const ArticleNote::Outcome failed = [&] {
        std::optional<ArticleNote::Outcome> outcome;
        ArticleNote::clip(*store, QUrl(u"https://x/"_s), answering(ClipFailure::nothingFound()),
                          [&](ArticleNote::Outcome o) { outcome = o; });
        EXPECT_TRUE(test::waitUntil([&] { return outcome.has_value(); }, 5000));
        return outcome.value_or(ClipFailure{});
    }();
    EXPECT_EQ(std::get<ClipFailure>(failed).description, u"Couldn’t find an article on that page."_s);
    // A failed clip adds no note, not even an empty one.
    EXPECT_EQ(store->notes().size(), before);

    const QString image = server.url(u"/a.png"_s).toString();
    const Note note = std::get<Note>(clip(article(body + u"\n![](" + image + u')')));
    EXPECT_EQ(note.folderPath, QString());
    // A note in the built-in library has no file, so there is no folder beside it to hold images.
    // The article is still saved, and its image links stay remote.
    EXPECT_FALSE(note.filePath());
    EXPECT_TRUE(store->note(note.id)->text().contains(u"![](" + image + u')'));
}

} // namespace
