// The diagram page in the real browser engine, off screen.
#include "Diagrams/MermaidRenderer.h"

#include "Editor/EditorTestSupport.h"
#include "Events/AppEvents.h"
#include "MermaidWebPage.h"
#include "support/TestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSvgRenderer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

constexpr int engineTimeoutMs = 60'000; // a cold engine on a busy machine

// One element of a parsed SVG. The text holds only characters directly inside it; those of a child
// belong to the child's own entry.
struct Element {
    QString name;
    QMap<QString, QString> attributes;
    QString text;
};

// Flattens the SVG into a list in document order, so the root comes first. For example,
// <text>a<tspan>b</tspan>c</text> gives a text entry with "ac" and a tspan entry with "b".
QList<Element> elements(const QString &svg)
{
    QList<Element> list;
    QXmlStreamReader reader(svg);
    // A stack of the elements not yet closed, the innermost last. It keeps indexes because the
    // list may move its entries as it grows.
    QList<qsizetype> open;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            Element element{reader.name().toString(), {}, {}};
            // Attribute keys keep their namespace prefix, while the element's name above is stored
            // without one.
            for (const QXmlStreamAttribute &attribute : reader.attributes())
                element.attributes.insert(attribute.qualifiedName().toString(), attribute.value().toString());
            open.append(list.size());
            list.append(element);
        } else if (reader.isEndElement()) {
            open.removeLast();
        } else if (reader.isCharacters() && !open.isEmpty()) {
            // Characters go to the innermost open element. The check for an open one above matters
            // because last() needs a non-empty list.
            list[open.last()].text += reader.text();
        }
    }
    // A parse error also ends the loop, so malformed XML shows up only here; the elements read
    // before it are still returned.
    EXPECT_FALSE(reader.hasError()) << reader.errorString().toStdString();
    return list;
}

// Keeps document order and returns an empty list when nothing matches. Callers that take value(0)
// of it then get an empty Element, and their comparisons fail instead of reading past the end.
QList<Element> named(const QList<Element> &all, const QString &name)
{
    QList<Element> found;
    for (const Element &element : all)
        if (element.name == name) found.append(element);
    return found;
}

// Gives each test a freshly loaded diagram page. render() goes the whole way from Mermaid source
// to SVG, while clean() calls only the page's rewrite step, so hand-made input can be tested
// without Mermaid.
class MermaidPageTest : public testing::Test {
protected:
    std::unique_ptr<MermaidWebPage> page;

    void SetUp() override
    {
        // A fatal failure in SetUp keeps the test body from running, so the tests can rely on a
        // loaded page.
        ASSERT_TRUE(MermaidWebPage::scriptAvailable());
        page = std::make_unique<MermaidWebPage>();
        // The spy has to exist before load() is called, or the signal could pass unseen.
        QSignalSpy loaded(page.get(), &DiagramPage::loaded);
        page->load(MermaidRenderer::config(Theme::paper()));
        ASSERT_TRUE(test::waitUntil([&] { return !loaded.isEmpty(); }, engineTimeoutMs));
        ASSERT_TRUE(loaded.first().first().toBool());
    }

    // The page's answer for one source: the SVG, or the failure's message
    // prefixed with "failed: ".
    QString render(const QString &source)
    {
        // New spies for each call, so an answer to an earlier source is not taken for this one.
        QSignalSpy done(page.get(), &DiagramPage::rendered);
        QSignalSpy failed(page.get(), &DiagramPage::failed);
        // The 7 is a request number that the page must hand back as the first argument of either
        // signal; both branches below check it.
        page->render(7, source, MermaidRenderer::elementId(source));
        // Waits for whichever signal comes first. Running out of time gives a text with the same
        // "failed" prefix, so callers need only one check.
        if (!test::waitUntil([&] { return !done.isEmpty() || !failed.isEmpty(); }, engineTimeoutMs))
            return u"failed: no answer"_s;
        if (!failed.isEmpty()) {
            EXPECT_EQ(failed.first().first().toULongLong(), 7u);
            return u"failed: "_s + failed.first().last().toString();
        }
        EXPECT_EQ(done.first().first().toULongLong(), 7u);
        return done.first().last().toString();
    }

    // Evaluates a script expression in the page.
    QVariant evaluate(const QString &script)
    {
        QVariant result;
        // The script's answer arrives later through a callback. A flag of its own is needed
        // because an undefined result is an invalid QVariant, just like the initial value.
        bool answered = false;
        page->webPage()->runJavaScript(script, [&](const QVariant &value) {
            result = value;
            answered = true;
        });
        EXPECT_TRUE(test::waitUntil([&] { return answered; }, engineTimeoutMs));
        return result;
    }

    // The page's rewrite of a hand-made SVG, or "failed: " and its error.
    QString clean(const QString &svg)
    {
        // JSON does the quoting, so quotes, backslashes and line breaks in the SVG survive inside
        // the script. A JSON document holds an array or an object, hence the array of one, which
        // the script spreads into the argument.
        const QString argument = QString::fromUtf8(QJsonDocument(QJsonArray{svg}).toJson(QJsonDocument::Compact));
        // An exception in the page is turned into an object with an "error" key, since the
        // callback would otherwise get no reason for the failure.
        const QVariantMap answer =
            evaluate(u"(() => { try { return {svg: cleanSvg(...%1)}; } catch (e) { return {error: String(e)}; } })()"_s.arg(
                         argument))
                .toMap();
        // Looks for the key and not for a non-empty value, so an empty SVG would still count as an
        // answer.
        return answer.contains(u"svg"_s) ? answer.value(u"svg"_s).toString()
                                         : u"failed: "_s + answer.value(u"error"_s).toString();
    }
};

// A flowchart comes back as an SVG that Qt draws: a size, labels, arrowheads
// as polygons, no markers, no CSS and no "em" offsets.
TEST_F(MermaidPageTest, AFlowchartBecomesAnSvgQtDraws)
{
    const QString svg = render(u"graph TD; A-->B"_s);
    ASSERT_FALSE(svg.startsWith(u"failed"_s)) << svg.toStdString();
    QSvgRenderer renderer(svg.toUtf8());
    ASSERT_TRUE(renderer.isValid());
    EXPECT_GT(renderer.defaultSize().width(), 0);
    EXPECT_GT(renderer.defaultSize().height(), 0);

    const QList<Element> all = elements(svg);
    EXPECT_FALSE(named(all, u"polygon"_s).isEmpty());
    EXPECT_TRUE(named(all, u"style"_s).isEmpty());
    EXPECT_TRUE(named(all, u"marker"_s).isEmpty());
    QStringList labels;
    for (const Element &element : all) {
        EXPECT_FALSE(element.attributes.contains(u"marker-end"_s)) << element.name.toStdString();
        EXPECT_FALSE(element.attributes.contains(u"marker-start"_s)) << element.name.toStdString();
        // Offsets must already be plain numbers; a value such as "1.5em" would mean that the
        // rewrite missed it.
        for (const QString &offset : {u"x"_s, u"y"_s, u"dx"_s, u"dy"_s})
            EXPECT_FALSE(element.attributes.value(offset).endsWith(u"em"_s)) << element.name.toStdString();
        // A label may sit in the text element itself or in a tspan, so both are collected and
        // stripped of surrounding space.
        if (element.name == u"text"_s || element.name == u"tspan"_s) labels.append(element.text.trimmed());
    }
    EXPECT_TRUE(labels.contains(u"A"_s));
    EXPECT_TRUE(labels.contains(u"B"_s));
    // The renderer must also be able to turn the same SVG into a picture.
    EXPECT_TRUE(MermaidRenderer::picture(svg).has_value());
}

// A source is data: script tags, backticks, template placeholders, quotes
// and backslashes are label text, and nothing in them runs.
TEST_F(MermaidPageTest, ASourceIsDrawnAsTextAndRunsNothing)
{
    // Four attempts to run code: a closing script tag in a label, a broken-out string and a
    // template placeholder in a Mermaid comment line, and a placeholder in a label. Each would set
    // window.sourceRan, so one look at that variable covers them.
    const QString source = u"graph TD\n"
                           "  A[\"</script><script>window.sourceRan = 1</script>\"] --> B[\"${x} and `tick`\"]\n"
                           "  %% \"); window.sourceRan = 2; (\" \\ `${window.sourceRan = 3}`\n"
                           "  B --> C[\"${window.sourceRan = 4}\"]\n"_s;
    const QString svg = render(source);
    ASSERT_FALSE(svg.startsWith(u"failed"_s)) << svg.toStdString();
    EXPECT_EQ(evaluate(u"typeof window.sourceRan"_s).toString(), u"undefined"_s);
    // A script element added by the source would raise this count.
    EXPECT_EQ(evaluate(u"document.scripts.length"_s).toInt(), 4); // the page's own
    QString text;
    for (const Element &element : elements(svg))
        if (element.name == u"text"_s || element.name == u"tspan"_s) text += element.text + u' ';
    // The placeholder must still be readable as typed; had it been evaluated, its characters would
    // be gone.
    EXPECT_TRUE(text.contains(u"${x}"_s)) << text.toStdString();
    EXPECT_TRUE(named(elements(svg), u"script"_s).isEmpty());
}

TEST_F(MermaidPageTest, ASyntaxErrorFails)
{
    // The arrow has no target, which is a syntax error.
    EXPECT_TRUE(render(u"graph TD; A-->"_s).startsWith(u"failed: "_s));
    // The page goes on drawing after a failure.
    EXPECT_FALSE(render(u"graph LR; X-->Y"_s).startsWith(u"failed"_s));
}

// The rewrite on hand-made drawings: arrowheads, text offsets, sizes.
TEST_F(MermaidPageTest, TheRewriteOfHandMadeDrawings)
{
    // A viewBox 100 wide shown at 100px makes one drawing unit one pixel, so the numbers in the
    // cases can be compared directly.
    const QString head = uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" style="max-width: 100px">)"_s;
    const QString tail = u"</svg>"_s;
    // The body is placed between head and tail, rewritten and parsed, and check gets the resulting
    // elements.
    struct Case {
        const char *name;
        QString body;
        std::function<void(const QList<Element> &)> check;
    };
    // Returns the points of the arrowheads and checks their paint on the way. An arrowhead is
    // filled with the stroke colour of its path and has no outline: #123456 is 18, 52, 86 in
    // decimal.
    const auto polygons = [](const QList<Element> &all) {
        QStringList points;
        for (const Element &polygon : named(all, u"polygon"_s)) {
            points.append(polygon.attributes.value(u"points"_s));
            EXPECT_EQ(polygon.attributes.value(u"stroke"_s), u"none"_s);
            EXPECT_EQ(polygon.attributes.value(u"fill"_s), u"rgb(18, 52, 86)"_s);
        }
        return points;
    };
    const Case cases[] = {
        {"an end marker becomes a triangle at the tip",
         uR"(<path d="M10 10 L90 10" stroke="#123456" marker-end='url(#m)'/>)"_s,
         [&](const QList<Element> &all) {
             // The tip is the path's end at 90,10. The base lies 9 units back at x = 81, with
             // corners 4.5 above and below: 5.5 and 14.5.
             EXPECT_EQ(polygons(all), QStringList{u"90.00,10.00 81.00,5.50 81.00,14.50"_s});
         }},
        {"a start marker points back",
         uR"(<path d="M10 10 L90 10" stroke="#123456" marker-start='url(#m)'/>)"_s,
         [&](const QList<Element> &all) {
             // The same triangle turned by half a circle: the tip is at the path's start, the base
             // at x = 10 + 9 = 19, and the lower corner now comes before the upper one.
             EXPECT_EQ(polygons(all), QStringList{u"10.00,10.00 19.00,14.50 19.00,5.50"_s});
         }},
        {"a dash pattern of zeros is a solid line",
         uR"(<path d="M10 10 L90 10" stroke="#123456" style="stroke-dasharray: 0"/><path d="M10 20 L90 20" stroke="#123456" style="stroke-dasharray: 3 0"/>)"_s,
         [](const QList<Element> &all) {
             const QList<Element> paths = named(all, u"path"_s);
             // Stops this check before the indexing below if a path is missing.
             ASSERT_EQ(paths.size(), 2);
             // A pattern of nothing but zeros becomes "none". One with a dash above zero, like "3
             // 0", is kept, written with units and a comma.
             EXPECT_EQ(paths[0].attributes.value(u"stroke-dasharray"_s), u"none"_s);
             EXPECT_EQ(paths[1].attributes.value(u"stroke-dasharray"_s), u"3px, 0px"_s);
         }},
        {"a path shorter than 2 gets none",
         uR"(<path d="M10 10 L11.5 10" stroke="#123456" marker-end='url(#m)' marker-start='url(#m)'/>)"_s,
         [&](const QList<Element> &all) { EXPECT_TRUE(polygons(all).isEmpty()); }},
        {"a tspan with only dy keeps it, in pixels",
         uR"(<text x="5" y="20" font-size="10px"><tspan x="5" dy="1.5em">a</tspan></text>)"_s,
         [](const QList<Element> &all) {
             const Element span = named(all, u"tspan"_s).value(0);
             // 1.5em at a font size of 10px is 15 pixels.
             EXPECT_EQ(span.attributes.value(u"dy"_s), u"15.00"_s);
             // The offset counts from the y = 20 of the surrounding text, so adding a y of its own
             // would move the line.
             EXPECT_FALSE(span.attributes.contains(u"y"_s));
         }},
        {"a tspan with y and dy has them summed, as a line of its own",
         uR"(<text font-size="10px"><tspan y="5" dy="1em">a</tspan></text>)"_s,
         [](const QList<Element> &all) {
             const QList<Element> texts = named(all, u"text"_s);
             // The tspan has taken the place of the text around it, so there is one text element
             // and not two.
             ASSERT_EQ(texts.size(), 1);
             EXPECT_EQ(texts[0].text, u"a"_s);
             // 5 plus 1em of 10px is 15. The dy is now part of y and must be gone, or it would be
             // applied twice.
             EXPECT_EQ(texts[0].attributes.value(u"y"_s), u"15.00"_s);
             EXPECT_FALSE(texts[0].attributes.contains(u"dy"_s));
         }},
        {"lines placed by their own y become texts of their own",
         uR"(<text y="-10" font-size="10px" text-anchor="middle"><tspan x="0" y="-0.1em" dy="1.1em"><tspan>Write</tspan><tspan font-weight="bold"> the</tspan></tspan><tspan x="0" y="1em" dy="1.1em">change</tspan></text>)"_s,
         [](const QList<Element> &all) {
             const QList<Element> texts = named(all, u"text"_s);
             ASSERT_EQ(texts.size(), 2);
             // Each line's own y replaces the -10 of the surrounding text. The first is -0.1em +
             // 1.1em = -1 + 11 = 10, the second 1em + 1.1em = 10 + 11 = 21.
             EXPECT_EQ(texts[0].attributes.value(u"y"_s), u"10.00"_s);
             EXPECT_EQ(texts[1].attributes.value(u"y"_s), u"21.00"_s);
             EXPECT_EQ(texts[1].text, u"change"_s);
             // The anchor was set on the outer text only, so each new text needs a copy to stay
             // centred.
             for (const Element &text : texts) EXPECT_EQ(text.attributes.value(u"text-anchor"_s), u"middle"_s);
             const QList<Element> words = named(all, u"tspan"_s);
             // Only the two inner tspans of the first line remain; the second line had none and
             // holds its text directly.
             ASSERT_EQ(words.size(), 2);
             // The leading space separates the two words and must not be trimmed away.
             EXPECT_EQ(words[1].text, u" the"_s);
             // The weight is written as a number: "bold" is 700.
             EXPECT_EQ(words[1].attributes.value(u"font-weight"_s), u"700"_s);
         }},
        {"text takes its first tspan's fill and loses its outline",
         uR"(<text x="1em" y="20" stroke="red"><tspan fill="#ff0000">a</tspan><tspan fill="#00ff00">b</tspan></text>)"_s,
         [](const QList<Element> &all) {
             const Element text = named(all, u"text"_s).value(0);
             // The text gets the red of the first tspan, not the green of the second.
             EXPECT_EQ(text.attributes.value(u"fill"_s), u"rgb(255, 0, 0)"_s);
             EXPECT_EQ(text.attributes.value(u"stroke"_s), u"none"_s);
             // No font size is given here, so 1em is the browser's default of 16 pixels.
             EXPECT_EQ(text.attributes.value(u"x"_s), u"16.00"_s);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString svg = clean(head + c.body + tail);
        ASSERT_FALSE(svg.startsWith(u"failed"_s)) << svg.toStdString();
        const QList<Element> all = elements(svg);
        // Whatever a case is about, no marker reference may be left, even where the path was too
        // short for an arrowhead.
        for (const Element &element : all) {
            EXPECT_FALSE(element.attributes.contains(u"marker-end"_s));
            EXPECT_FALSE(element.attributes.contains(u"marker-start"_s));
        }
        c.check(all);
    }

    // A complete SVG and the root size expected after the rewrite.
    struct Size {
        const char *name;
        QString svg;
        QString width, height; // empty: the rewrite fails
    };
    // The drawn content whose measured size, 80 by 40, stands in where the viewBox or max-width
    // gives none.
    const QString rect = uR"(<rect width="80" height="40"/>)"_s;
    // The width comes from max-width and the height from the viewBox's proportions: 200 * 50 / 100
    // = 100. With a viewBox that is unusable, the height is that of the rectangle, 40.
    const Size sizes[] = {
        {"from the viewBox's proportions",
         uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50" style="max-width: 200px">)"_s + rect + tail,
         u"200"_s, u"100"_s},
        {"a viewBox of zero width takes the measured height",
         uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 50" style="max-width: 80px">)"_s + rect + tail,
         u"80"_s, u"40"_s},
        {"an unreadable viewBox takes the measured height",
         uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="a b c d" style="max-width: 80px">)"_s + rect + tail,
         u"80"_s, u"40"_s},
        {"no max-width: the measured width",
         uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 80 40">)"_s + rect + tail, u"80"_s, u"40"_s},
        {"nothing in it has no size", uR"(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 0 0"></svg>)"_s, {}, {}},
    };
    for (const Size &c : sizes) {
        SCOPED_TRACE(c.name);
        const QString svg = clean(c.svg);
        // Without a size there is nothing to draw, so the rewrite must fail; there is then no root
        // to look at.
        if (c.width.isEmpty()) {
            EXPECT_TRUE(svg.startsWith(u"failed"_s)) << svg.toStdString();
            continue;
        }
        ASSERT_FALSE(svg.startsWith(u"failed"_s)) << svg.toStdString();
        // Elements are listed in document order, so the first is the svg itself.
        const Element root = elements(svg).value(0);
        EXPECT_EQ(root.attributes.value(u"width"_s), c.width);
        EXPECT_EQ(root.attributes.value(u"height"_s), c.height);
        // The size now stands in width and height, and the max-width style must not remain beside
        // them.
        EXPECT_FALSE(root.attributes.contains(u"style"_s));
    }
}

// The page fetches nothing but its own resources: a server on this machine
// that a plain page reaches hears nothing from the diagram page, and the
// page does not navigate away.
TEST_F(MermaidPageTest, ThePageReachesNothingOutside)
{
    QTcpServer server;
    // No port is named, so the system picks a free one; serverPort() tells which.
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    QStringList requests;
    QObject::connect(&server, &QTcpServer::newConnection, &server, [&] {
        // One signal may stand for several waiting connections, so the queue is emptied each time.
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [&requests, socket] {
                // A request starts like "GET /plain.png HTTP/1.1"; the second word is the path.
                requests.append(QString::fromLatin1(socket->readAll().split(' ').value(1)));
                // The answer does not matter, as the path is already noted. Closing the connection
                // ends the exchange.
                socket->write("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
                socket->disconnectFromHost();
            });
        }
    });
    const QString origin = u"http://127.0.0.1:%1"_s.arg(server.serverPort());

    // A page without our guards reaches the server.
    QWebEnginePage plain;
    // Shows that the server can be reached and that requests are recorded; without this, silence
    // from the diagram page would prove nothing. The base URL makes "/plain.png" point at the
    // server.
    plain.setHtml(u"<img src=\"/plain.png\">"_s, QUrl(origin + u"/"_s));
    ASSERT_TRUE(test::waitUntil([&] { return requests.contains(u"/plain.png"_s); }, engineTimeoutMs));

    // Tries an image, a fetch and a script element. The catch keeps a refused fetch from becoming
    // an unhandled rejection, and the final 1 gives the script a plain value to return.
    evaluate(u"new Image().src = '%1/image.png'; fetch('%1/fetch', {mode: 'no-cors'}).catch(() => {}); "
             "const s = document.createElement('script'); s.src = '%1/script.js'; document.head.append(s); 1"_s.arg(origin));
    // Navigation is tried last, because leaving the page would take the earlier attempts with it.
    evaluate(u"location.href = '%1/away'; 1"_s.arg(origin));
    // That nothing arrives can only be seen by waiting; meanwhile the server's events are handled
    // too.
    test::spin(1000);
    for (const QString &path : {u"/image.png"_s, u"/fetch"_s, u"/script.js"_s, u"/away"_s})
        EXPECT_FALSE(requests.contains(path)) << path.toStdString();
    // The page's own function is still defined, so the page was not replaced.
    EXPECT_EQ(evaluate(u"typeof renderDiagram"_s).toString(), u"function"_s);
}

// Through the renderer: a rejected source ends failed without a signal, and
// the next one is drawn and announced.
TEST(MermaidRendererWithEngine, FailsQuietlyAndGoesOn)
{
    AppEvents events;
    QSignalSpy announced(&events, &AppEvents::diagramsRendered);
    MermaidRenderer renderer(MermaidWebPage::scriptAvailable(), [] { return std::make_unique<MermaidWebPage>(); },
                             events, {});
    const Theme theme = Theme::paper();
    // The first request for a source returns nothing and starts the work. Both are asked for
    // before either is finished, so the second has to get past the failure of the first.
    EXPECT_FALSE(renderer.image(u"graph TD; A-->"_s, theme));
    EXPECT_FALSE(renderer.image(u"sequenceDiagram\nAlice->>Bob: Hi\n"_s, theme));
    ASSERT_TRUE(test::waitUntil([&] { return renderer.hasFailed(u"graph TD; A-->"_s); }, engineTimeoutMs));
    ASSERT_TRUE(test::waitUntil([&] { return !announced.isEmpty(); }, engineTimeoutMs));
    // Two sources were handled but only one signal was sent, so the failure was not announced.
    EXPECT_EQ(announced.size(), 1);
    // The same source and theme now give the finished picture at once.
    const std::optional<QImage> picture = renderer.image(u"sequenceDiagram\nAlice->>Bob: Hi\n"_s, theme);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->width(), 0);
    // The rejected source still has no picture when asked for again.
    EXPECT_FALSE(renderer.image(u"graph TD; A-->"_s, theme));
}

// A note with a flowchart and a sequence diagram in the editor, in a light
// and a dark theme, for a person to look at.
class DiagramScreenshots : public test::EditorFixture {};

TEST_F(DiagramScreenshots, FlowchartAndSequenceInTheEditor)
{
    const QString text = u"Release checklist\n\n"
                         "How a change reaches the users:\n\n"
                         "```mermaid\n"
                         "graph LR\n"
                         "  A[Write the change] --> B{Tests pass?}\n"
                         "  B -- yes --> C[Merge]\n"
                         "  B -- no --> A\n"
                         "  C --> D[Release]\n"
                         "```\n\n"
                         "Who talks to whom:\n\n"
                         "```mermaid\n"
                         "sequenceDiagram\n"
                         "  participant Editor\n"
                         "  participant Store\n"
                         "  Editor->>Store: edit(text)\n"
                         "  Store-->>Editor: saved\n"
                         "```\n\n"
                         "Done.\n"_s;
    // The note is shown anew for each theme, since the diagrams are drawn in the theme's colours.
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        SCOPED_TRACE(theme.id.toStdString());
        EditorStyle style;
        style.theme = theme;
        showNote(text, style);
        window->resize(900, 900);
        view().clearFocus(); // markup hidden everywhere: both blocks are pictures
        // The pictures arrive later, one by one, so the test waits until the view lists both.
        ASSERT_TRUE(test::waitUntil([&] { return view().diagrams.size() == 2; }, engineTimeoutMs));
        for (const HighlightDiagram &diagram : view().diagrams) {
            // Lower bounds only, as the exact size depends on the fonts; they rule out an empty or
            // collapsed picture.
            EXPECT_GT(diagram.size.width(), 50);
            EXPECT_GT(diagram.size.height(), 20);
        }
        // Lets pending events, such as repaints, run before the window is grabbed.
        test::spin(50);
        const QImage shot = window->grab().toImage();
        // The theme's id in the name keeps the second picture from overwriting the first.
        EXPECT_TRUE(shot.save(test::screenshotFolder() + u"/diagrams-"_s + theme.id + u".png"_s));
    }
}

} // namespace
} // namespace wenk
