#include "Diagrams/MermaidRenderer.h"

#include "DiagramPage.h"
#include "Events/AppEvents.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

// A page that answers only when the test says so.
class FakePage : public DiagramPage {
public:
    struct Render {
        quint64 token;
        QString source;
        QString elementId;
    };
    QString config;
    QList<Render> renders;

    void load(const QString &text) override { config = text; }
    void render(quint64 token, const QString &source, const QString &elementId) override
    {
        renders.append({token, source, elementId});
    }
    void answer(const QString &svg) { Q_EMIT rendered(renders.last().token, svg); }
    void reject() { Q_EMIT failed(renders.last().token, u"Parse error"_s); }
};

QString svgOfWidth(int width, int height = 40)
{
    return uR"(<svg xmlns="http://www.w3.org/2000/svg" width="%1" height="%2"><rect width="%1" height="%2" fill="#c33"/></svg>)"_s
        .arg(width)
        .arg(height);
}

class MermaidRendererTest : public testing::Test {
protected:
    AppEvents events;
    QList<QPointer<FakePage>> pages;
    std::unique_ptr<MermaidRenderer> renderer;
    std::unique_ptr<QSignalSpy> announced;
    Theme paper = Theme::paper();

    void make(MermaidRenderer::Limits limits = {}, bool script = true)
    {
        renderer = std::make_unique<MermaidRenderer>(
            script,
            [this] {
                auto page = std::make_unique<FakePage>();
                pages.append(page.get());
                return page;
            },
            events, limits);
        announced = std::make_unique<QSignalSpy>(&events, &AppEvents::diagramsRendered);
    }
    void SetUp() override { make(); }

    FakePage &page() { return *pages.last(); }
    std::optional<QImage> ask(const QString &source, const Theme &theme) { return renderer->image(source, theme); }
    std::optional<QImage> ask(const QString &source) { return ask(source, paper); }
};

// Asking again before the render starts queues nothing more; a request made
// while the page loads renders once it has loaded; two askers of one text
// get one picture from one render.
TEST_F(MermaidRendererTest, QueuesEachSourceOnceAndSharesItsPicture)
{
    EXPECT_FALSE(ask(u"graph TD; A-->B"_s));
    EXPECT_FALSE(ask(u"graph TD; A-->B"_s));
    ASSERT_EQ(pages.size(), 1);
    EXPECT_EQ(page().config, renderer->currentConfig());
    EXPECT_TRUE(page().renders.isEmpty()); // still loading
    EXPECT_EQ(renderer->queued(), 1);

    Q_EMIT page().loaded(true);
    ASSERT_EQ(page().renders.size(), 1);
    EXPECT_EQ(page().renders[0].source, u"graph TD; A-->B"_s);
    EXPECT_TRUE(renderer->isBusy());
    EXPECT_FALSE(ask(u"graph TD; A-->B"_s)); // in flight: not queued again
    EXPECT_EQ(renderer->queued(), 0);

    page().answer(svgOfWidth(120));
    EXPECT_EQ(announced->size(), 1);
    const std::optional<QImage> first = ask(u"graph TD; A-->B"_s);
    const std::optional<QImage> second = ask(u"graph TD; A-->B"_s);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->deviceIndependentSize(), QSizeF(120, 40));
    EXPECT_EQ(first->cacheKey(), second->cacheKey());
    EXPECT_EQ(page().renders.size(), 1);
    EXPECT_EQ(pages.size(), 1);
}

// Renders run one at a time, in the order asked, on one page.
TEST_F(MermaidRendererTest, RendersOneAtATimeInOrder)
{
    for (const QString &source : {u"a"_s, u"b"_s, u"c"_s}) ask(source);
    Q_EMIT page().loaded(true);
    for (const QString &source : {u"a"_s, u"b"_s, u"c"_s}) {
        ASSERT_FALSE(page().renders.isEmpty());
        EXPECT_EQ(page().renders.last().source, source);
        EXPECT_EQ(renderer->queued(), 2 - page().renders.size() + 1);
        page().answer(svgOfWidth(50));
    }
    EXPECT_EQ(page().renders.size(), 3);
    EXPECT_EQ(announced->size(), 3);
    EXPECT_FALSE(renderer->isBusy());
}

// A rejected source answers nothing, without a signal, and is not tried
// again until the theme changes; an edited source is a new one.
TEST_F(MermaidRendererTest, ARejectedSourceStaysFailedUntilAResetOrAnEdit)
{
    ask(u"graph TD; A-->"_s);
    Q_EMIT page().loaded(true);
    page().reject();
    EXPECT_EQ(announced->size(), 0);
    EXPECT_TRUE(renderer->hasFailed(u"graph TD; A-->"_s));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(ask(u"graph TD; A-->"_s));
    EXPECT_EQ(page().renders.size(), 1);

    // Output that is no drawing fails the same way.
    ask(u"graph TD; A-->B"_s);
    page().answer(u"<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"0\" height=\"0\"/>"_s);
    EXPECT_TRUE(renderer->hasFailed(u"graph TD; A-->B"_s));

    ask(u"graph TD; A-->C"_s);
    ASSERT_EQ(page().renders.size(), 3);
    page().answer(svgOfWidth(80));
    EXPECT_TRUE(ask(u"graph TD; A-->C"_s));

    ask(u"graph TD; A-->"_s, Theme::graphite());
    EXPECT_FALSE(renderer->hasFailed(u"graph TD; A-->"_s));
    EXPECT_EQ(renderer->queued(), 1);
}

// A theme change forgets pictures, failures and the queue, and builds a new
// page; whatever the old page still answers is dropped, even under a token
// the new page uses.
TEST_F(MermaidRendererTest, AThemeChangeStartsAfreshAndIgnoresTheOldPage)
{
    ask(u"a"_s);
    ask(u"b"_s);
    ask(u"c"_s);
    Q_EMIT page().loaded(true);
    page().answer(svgOfWidth(10));
    page().reject();
    ASSERT_TRUE(ask(u"a"_s));
    ASSERT_TRUE(renderer->hasFailed(u"b"_s));
    ASSERT_TRUE(renderer->isBusy()); // "c"
    QPointer<FakePage> old = pages.last();
    const QString paperConfig = renderer->currentConfig();

    EXPECT_FALSE(ask(u"a"_s, Theme::graphite()));
    EXPECT_NE(renderer->currentConfig(), paperConfig);
    EXPECT_FALSE(renderer->hasFailed(u"b"_s));
    EXPECT_EQ(renderer->cachedPictures(), 0);
    EXPECT_EQ(renderer->queued(), 1); // "c" was forgotten, "a" asked anew
    ASSERT_EQ(pages.size(), 2);
    EXPECT_EQ(page().config, renderer->currentConfig());
    EXPECT_NE(page().config, old->config);

    Q_EMIT page().loaded(true);
    ASSERT_EQ(page().renders.size(), 1);
    ASSERT_TRUE(old);
    // The old page answers late, once under its own token, once under the new one.
    Q_EMIT old->rendered(old->renders.last().token, svgOfWidth(999));
    Q_EMIT old->rendered(page().renders.last().token, svgOfWidth(999));
    Q_EMIT old->loaded(true);
    EXPECT_TRUE(renderer->isBusy());
    EXPECT_EQ(renderer->cachedPictures(), 0);
    EXPECT_EQ(announced->size(), 1);

    page().answer(svgOfWidth(30));
    const std::optional<QImage> dark = ask(u"a"_s, Theme::graphite());
    ASSERT_TRUE(dark);
    EXPECT_EQ(dark->deviceIndependentSize().width(), 30);
    // The old page goes with the next turn of the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
    // Going back to the first theme starts afresh again.
    EXPECT_FALSE(ask(u"a"_s));
    EXPECT_EQ(pages.size(), 3);
}

// Without the script nothing is ever made.
TEST_F(MermaidRendererTest, WithoutTheScriptNoPageIsMade)
{
    make({}, false);
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) EXPECT_FALSE(ask(u"graph TD; A-->B"_s, theme));
    EXPECT_TRUE(pages.isEmpty());
    EXPECT_EQ(renderer->queued(), 0);
}

// A page that does not load in time, or a render that does not answer, is
// given up: its source fails and the rest go on with a new page.
TEST_F(MermaidRendererTest, SlowPagesAndRendersAreAbandoned)
{
    MermaidRenderer::Limits limits;
    limits.loadTimeoutMs = 200;
    limits.renderTimeoutMs = 200;
    make(limits);

    ask(u"a"_s);
    ask(u"b"_s);
    ask(u"c"_s);
    QPointer<FakePage> neverLoads = pages.last();
    ASSERT_TRUE(test::waitUntil([&] { return pages.size() == 2; }, 10000));
    EXPECT_TRUE(renderer->hasFailed(u"a"_s));
    EXPECT_EQ(renderer->queued(), 2);

    Q_EMIT page().loaded(true);
    ASSERT_EQ(page().renders.size(), 1);
    EXPECT_EQ(page().renders[0].source, u"b"_s);
    ASSERT_TRUE(test::waitUntil([&] { return pages.size() == 3; }, 10000)); // "b" never answers
    EXPECT_TRUE(renderer->hasFailed(u"b"_s));
    Q_EMIT page().loaded(true);
    ASSERT_EQ(page().renders.size(), 1);
    EXPECT_EQ(page().renders[0].source, u"c"_s);
    page().answer(svgOfWidth(20));
    EXPECT_TRUE(ask(u"c"_s));

    // A page that reports a failed load is given up at once.
    make(limits);
    ask(u"d"_s);
    ask(u"e"_s);
    Q_EMIT page().loaded(false);
    EXPECT_TRUE(renderer->hasFailed(u"d"_s));
    Q_EMIT page().loaded(true);
    ASSERT_EQ(page().renders.size(), 1);
    EXPECT_EQ(page().renders[0].source, u"e"_s);
}

// Pictures are kept by count and by bytes, the least recently used going
// first; failures are capped, the oldest forgotten.
TEST_F(MermaidRendererTest, CachesAreBounded)
{
    struct Case {
        const char *name;
        int pictures;
        qint64 bytes;
        int widths[4];
        int keepRecentMs;
        const char *kept; // sources still cached after "a" was used again before the last render
    };
    const Case cases[] = {
        {"by count", 3, 1 << 30, {10, 10, 10, 10}, 0, "acd"},
        {"by bytes", 100, 3 * 10 * 40 * 4, {10, 10, 10, 10}, 0, "acd"},
        {"one larger than all", 100, 3 * 10 * 40 * 4, {10, 10, 10, 40}, 0, "d"},
        // All four are in use: dropping one would only render it again.
        {"none dropped while in use", 3, 3 * 10 * 40 * 4, {10, 10, 10, 10}, 60'000, "abcd"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        MermaidRenderer::Limits limits;
        limits.pictures = c.pictures;
        limits.pictureBytes = c.bytes;
        limits.keepRecentMs = c.keepRecentMs;
        make(limits);
        const QStringList sources{u"a"_s, u"b"_s, u"c"_s, u"d"_s};
        for (int i = 0; i < 4; ++i) {
            if (i == 3) ask(u"a"_s); // used again: no longer the oldest
            ask(sources[i]);
            if (i == 0) Q_EMIT page().loaded(true);
            page().answer(svgOfWidth(c.widths[i]));
        }
        QString kept;
        for (const QString &source : sources)
            if (renderer->hasPicture(source)) kept += source;
        EXPECT_EQ(kept, QString::fromLatin1(c.kept));
        if (c.keepRecentMs == 0) {
            EXPECT_LE(renderer->cachedBytes(), std::max<qint64>(c.bytes, 40 * 40 * 4));
        }
    }

    MermaidRenderer::Limits limits;
    limits.failures = 2;
    make(limits);
    for (const QString &source : {u"x"_s, u"y"_s, u"z"_s}) {
        ask(source);
        if (source == u"x"_s) Q_EMIT page().loaded(true);
        page().reject();
    }
    EXPECT_FALSE(renderer->hasFailed(u"x"_s));
    EXPECT_TRUE(renderer->hasFailed(u"y"_s));
    EXPECT_TRUE(renderer->hasFailed(u"z"_s));
}

// Colours are written with each channel truncated; no colour is grey.
TEST(MermaidRendererColours, HexColor)
{
    struct Case {
        QColor colour;
        const char *expected;
    };
    const Case cases[] = {
        {QColor::fromRgbF(0.999f, 0.999f, 0.999f), "#fefefe"},
        {QColor::fromRgbF(1, 0.5f, 0), "#ff7f00"},
        {QColor(0x35, 0xA0, 0x01), "#35a001"},
        {QColor::fromHsv(0, 255, 255), "#ff0000"},
        {QColor(), "#888888"},
    };
    for (const Case &c : cases) EXPECT_EQ(MermaidRenderer::hexColor(c.colour), QString::fromLatin1(c.expected));
    // Every exact channel comes back as itself, through the float form themes are made with.
    for (int v = 0; v < 256; ++v) {
        const QColor colour = QColor::fromRgbF(float(v / 255.0), float(v / 255.0), float(v / 255.0));
        ASSERT_EQ(MermaidRenderer::hexColor(colour), u"#%1%1%1"_s.arg(v, 2, 16, QChar(u'0'))) << v;
    }
}

// The configuration is Mermaid's, from the theme: sorted keys, no spaces.
TEST(MermaidRendererConfig, PaperAndGraphite)
{
    EXPECT_EQ(MermaidRenderer::config(Theme::paper()),
              uR"({"flowchart":{"htmlLabels":false},"htmlLabels":false,"securityLevel":"strict","startOnLoad":false,)"
              uR"("theme":"base","themeVariables":{"background":"#f3f0ea","clusterBkg":"#f3f0ea","darkMode":false,)"
              uR"("edgeLabelBackground":"#f3f0ea","fontFamily":"DejaVu Sans, Helvetica Neue, sans-serif",)"
              uR"("fontSize":"15px","lineColor":"#b9b5ae","mainBkg":"#f9f7f2","nodeBorder":"#de4f4a",)"
              uR"("primaryBorderColor":"#de4f4a","primaryColor":"#f9f7f2","primaryTextColor":"#353331",)"
              uR"("secondaryColor":"#f3f0ea","tertiaryColor":"#fffefb","textColor":"#353331"}})"_s);
    const QString graphite = MermaidRenderer::config(Theme::graphite());
    EXPECT_TRUE(graphite.contains(u"\"darkMode\":true"_s));
    // Halfway between 29292b and 333235; the green half (45.5) truncated.
    EXPECT_TRUE(graphite.contains(u"\"mainBkg\":\"#2e2d30\""_s));
}

TEST(MermaidRendererIds, ElementIdsAreDAndDigits)
{
    static const QRegularExpression form(u"^d[0-9]+$"_s);
    QRandomGenerator random(7);
    QStringList sources{QString(), u"graph TD; A-->B"_s, QString(5000, u'x')};
    for (int i = 0; i < 200; ++i) {
        QString s;
        for (int n = int(random.bounded(40)); n > 0; --n) s += QChar(char16_t(random.bounded(1, 0xD7FF)));
        sources.append(s);
    }
    for (const QString &source : sources) {
        const QString id = MermaidRenderer::elementId(source);
        EXPECT_TRUE(form.match(id).hasMatch()) << id.toStdString();
        EXPECT_EQ(id, MermaidRenderer::elementId(QString(source)));
    }
}

// Only a drawing of positive size becomes a picture.
TEST(MermaidRendererPictures, OnlyDrawingsOfPositiveSize)
{
    struct Case {
        const char *name;
        QString svg;
        QSize size; // empty: no picture
    };
    const Case cases[] = {
        {"drawing", svgOfWidth(120, 60), {120, 60}},
        {"viewBox only", uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 30 20"><rect width="30" height="20"/></svg>)"_s, {30, 20}},
        {"zero width", svgOfWidth(0, 60), {}},
        {"zero height", svgOfWidth(60, 0), {}},
        {"not svg", u"<html>nope</html>"_s, {}},
        {"empty", QString(), {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QImage> picture = MermaidRenderer::picture(c.svg);
        ASSERT_EQ(picture.has_value(), !c.size.isEmpty());
        if (!picture) continue;
        EXPECT_EQ(picture->deviceIndependentSize().toSize(), c.size);
    }
    // A drawing far wider than any column keeps its size in points on fewer pixels.
    const std::optional<QImage> wide = MermaidRenderer::picture(svgOfWidth(8000, 1000));
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->deviceIndependentSize().toSize(), QSize(8000, 1000));
    EXPECT_LE(qint64(wide->width()) * wide->height(), 4'000'000);
    // Drawn, not blank: the red rectangle fills it.
    const std::optional<QImage> red = MermaidRenderer::picture(svgOfWidth(20, 20));
    ASSERT_TRUE(red);
    EXPECT_EQ(red->pixelColor(10, 10), QColor(0xCC, 0x33, 0x33));
}

} // namespace
} // namespace wenk
