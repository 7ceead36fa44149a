// The article clipper against a web server on the loopback interface:
// reading a large page, and a whole clip of an article with many images into
// a note of a folder library.
#include <benchmark/benchmark.h>

#include "ArticleClipper.h"
#include "BenchStore.h"
#include "Clipper/ArticleNote.h"
#include "Store/NoteStore.h"
#include "support/LoopbackServer.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// An article page of about `bytes` bytes: a navigation bar, paragraphs with
// links and emphasis, sub-headings and a table, and `images` images.
QByteArray articlePage(qsizetype bytes, int images)
{
    QByteArray html = "<!doctype html><html><head><meta charset=utf-8><title>A Long Read</title>"
                      "<meta property=\"og:site_name\" content=\"Loopback Times\"></head><body><nav>";
    for (int i = 0; i < 40; ++i) html += "<a href=/section" + QByteArray::number(i) + ">Section</a> ";
    html += "</nav><article><h1>A Long Read</h1>";
    int n = 0;
    while (html.size() < bytes) {
        if (n % 12 == 0) html += "<h2>Part " + QByteArray::number(n / 12 + 1) + "</h2>";
        html += "<p>Paragraph " + QByteArray::number(n)
                + " of the story, with <a href=\"/ref/" + QByteArray::number(n)
                + "\">a reference</a>, some <em>emphasis</em> and <strong>strong words</strong>; the text goes on "
                  "for a while so that the page reads like a real article and not a list of links.</p>";
        if (n < images) html += "<p><img src=\"/img/" + QByteArray::number(n) + ".png\" width=800 height=600 alt=\"Figure "
                                + QByteArray::number(n) + "\"></p>";
        if (n % 40 == 39) html += "<table><tr><td>Year</td><td>2024</td></tr><tr><td>Place</td><td>Here</td></tr></table>";
        ++n;
    }
    return html + "</article><footer>The end</footer></body></html>";
}

QByteArray imageOf(qsizetype bytes)
{
    QByteArray data("\x89PNG\r\n\x1a\n", 8);
    data.resize(bytes, '\x7f');
    return data;
}

void waitFor(const std::function<bool()> &done)
{
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
}

// Readability, Turndown and the extraction script on a 500 KB page that is
// already loaded: what the clip spends after the page settled.
void BM_Extraction500KB(benchmark::State &state)
{
    test::LoopbackServer server;
    server.page("/page", articlePage(500 * 1024, 0));
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loaded = true; });
    page.load(server.url(u"/page"_s));
    waitFor([&] { return loaded; });
    qsizetype markdown = 0;
    for (auto _ : state) {
        bool done = false;
        page.runJavaScript(ArticleClipper::libraryScript() + u"\n;0"_s, QWebEngineScript::ApplicationWorld, {});
        page.runJavaScript(ArticleClipper::extractionScript(), QWebEngineScript::ApplicationWorld,
                           [&](const QVariant &result) {
                               markdown = result.toString().size();
                               done = true;
                           });
        waitFor([&] { return done; });
    }
    state.counters["jsonChars"] = double(markdown);
}
BENCHMARK(BM_Extraction500KB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One clip of the 500 KB page without the settle pause: page load,
// scripts and the result.
void BM_Clip500KBWithoutSettle(benchmark::State &state)
{
    test::LoopbackServer server;
    server.page("/page", articlePage(500 * 1024, 0));
    ArticleClipper clipper(ArticleClipper::Options{30000, 0});
    for (auto _ : state) {
        std::optional<ClipResult> result;
        clipper.clip(server.url(u"/page"_s), [&](ClipResult r) { result = std::move(r); });
        waitFor([&] { return result.has_value(); });
        if (!std::holds_alternative<Article>(*result)) state.SkipWithError("no article");
    }
}
BENCHMARK(BM_Clip500KBWithoutSettle)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Saving an article with 30 images of 200 KB into a folder library: the
// clip with its 1.5 s settle pause, the note, the downloads and the rewrite.
void BM_ClipArticleWith30Images(benchmark::State &state)
{
    test::LoopbackServer server;
    server.page("/article", articlePage(120 * 1024, 30));
    for (int i = 0; i < 30; ++i) server.ok("/img/" + QByteArray::number(i) + ".png", imageOf(200 * 1024));
    QTemporaryDir dir;
    Defaults defaults(u"bench.clipper"_s, dir.filePath(u"config"_s));
    NoteStore store(NoteStoreOptions{&defaults, false, dir.filePath(u"data"_s)});
    QDir().mkpath(dir.filePath(u"library"_s));
    store.openFolder(dir.filePath(u"library"_s));
    bench::settle(store);
    ArticleClipper clipper;
    qsizetype saved = 0;
    for (auto _ : state) {
        std::optional<ArticleNote::Outcome> outcome;
        ArticleNote::clip(store, server.url(u"/article"_s), clipper.source(),
                          [&](ArticleNote::Outcome o) { outcome = o; });
        waitFor([&] { return outcome.has_value(); });
        const Note *note = std::get_if<Note>(&*outcome);
        if (!note) {
            state.SkipWithError("no note");
            break;
        }
        saved = store.note(note->id)->text().count(u"](assets/"_s);
    }
    state.counters["localImages"] = double(saved);
}
BENCHMARK(BM_ClipArticleWith30Images)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
