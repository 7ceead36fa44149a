// Drawing of decorations, tables and images in the text view: geometry from the layout, what lies under drawn tables, where
// images go, and pictures for a person to look at.
#include "Clipper/ImageCache.h"
#include "Editor/DecorationPainter.h"
#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTest>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;

QByteArray pngBytes(int width, int height, QColor colour)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly | QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A text view styled by a highlighter of its own, no paragraph active, so
// every construct is drawn.
struct StyledWindow : ViewWindow {
    MarkdownHighlighter highlighter;

    explicit StyledWindow(const QString &text, EditorStyle style = {}, qreal tableWidth = 0)
        : ViewWindow(text)
        , highlighter(style)
    {
        // A scroll bar that comes and goes with the note's height would change the width under the test.
        view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        view->applyAppearance(style, highlighter.typingAttributes());
        highlighter.tableWidth = tableWidth > 0 ? tableWidth : std::max<qreal>(200, view->viewport()->width() - 2 * view->horizontalInset());
        restyle();
    }

    void restyle()
    {
        view->resetFormats();
        view->applyHighlight(highlighter.highlight(view->noteText(), std::nullopt), {});
        view->noteLayout()->layOutRect(QRectF(0, 0, 4000, 100000));
    }

    // The block that holds a note position.
    QRectF blockRect(qsizetype position) const
    {
        const QTextBlock block = view->document()->findBlock(int(view->documentText().toDocument(position)));
        return view->noteLayout()->blockBoundingRect(block);
    }
};

const QString sample = u"# Title\n\nSome `code`, ==marked== and #tag words.\n\n- milk\n- [ ] call\n- [x] paid\n\n"
                       u"> a quote\n\n---\n\n```\nlet x = 1;\n```\n\n| a | b |\n|---|---|\n| c | d |\n"_s;

// Every decoration that draws from fragments gets them inside the block
// that holds it, within the text column.
TEST(EditorDrawing, DecorationRectanglesLieInTheirBlocks)
{
    StyledWindow w(sample);
    const TextGeometry g = w.view->geometry();
    const QList<Decoration> all = w.view->visibleDecorations(QRectF(0, 0, 2000, 4000));
    ASSERT_EQ(all.size(), w.view->decorations.size());
    QSet<Decoration::Kind> kinds;
    for (const Decoration &d : all) {
        if (d.kind == Decoration::Kind::codeBlock) continue;
        kinds.insert(d.kind);
        const QList<Fragment> fragments = g.fragments(d.range);
        ASSERT_FALSE(fragments.isEmpty()) << int(d.kind);
        const QRectF block = w.blockRect(d.range.location);
        for (const Fragment &f : fragments) {
            EXPECT_GE(f.rect.center().y(), block.top()) << int(d.kind);
            EXPECT_LE(f.rect.center().y(), block.bottom()) << int(d.kind);
            EXPECT_GE(f.rect.left(), g.columnLeft() - 1) << int(d.kind);
            EXPECT_LE(f.rect.right(), g.columnLeft() + g.columnWidth() + 1) << int(d.kind);
            EXPECT_GT(f.rect.height(), 5) << int(d.kind); // the editor font's height, also for hidden markup
            EXPECT_GT(f.baseline, f.rect.top());
            EXPECT_LT(f.baseline, f.rect.bottom());
        }
    }
    for (const auto kind : {Decoration::Kind::heading, Decoration::Kind::inlineCode, Decoration::Kind::mark,
                            Decoration::Kind::pill, Decoration::Kind::bullet, Decoration::Kind::checkbox,
                            Decoration::Kind::quote, Decoration::Kind::rule})
        EXPECT_TRUE(kinds.contains(kind)) << int(kind);

    // The code block's box spans its lines, fence lines included.
    const auto code = std::find_if(all.cbegin(), all.cend(), [](const Decoration &d) { return d.kind == Decoration::Kind::codeBlock; });
    ASSERT_NE(code, all.cend());
    const QRectF bounds = g.boundingRect(code->range);
    EXPECT_LE(bounds.top(), w.blockRect(code->range.location).top());
    EXPECT_GE(bounds.bottom(), w.blockRect(code->range.end() - 1).bottom() - 0.5);

    // Stale ranges draw nothing and do not fail.
    EXPECT_TRUE(g.fragments({sample.size() - 2, 10}).isEmpty());
    EXPECT_TRUE(g.fragments({3, 0}).isEmpty());
    EXPECT_TRUE(g.boundingRect({sample.size(), 5}).isNull());
}

// A drawn table's hidden Markdown lies under its grid, row by row, and its
// delimiter line takes no room.
TEST(EditorDrawing, HiddenTableTextLiesUnderTheGrid)
{
    StyledWindow w(sample);
    ASSERT_EQ(w.view->tables.size(), 1);
    const MarkdownTable &table = w.view->tables.first();
    ASSERT_TRUE(table.rendered);
    const QList<QRectF> rows = w.view->rowRects(table);
    ASSERT_EQ(rows.size(), 2);
    EXPECT_LT(rows[0].bottom(), rows[1].top() + 0.5);
    const TextGeometry g = w.view->geometry();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        EXPECT_NEAR(rows[r].height(), table.rows[r].height, 0.01);
        EXPECT_NEAR(rows[r].width(), table.totalWidth(), 0.01);
        EXPECT_EQ(rows[r].left(), g.columnLeft());
        // The hidden row text is on the row's floor, inside the row.
        const std::optional<LineBox> line = g.lineBox(table.rows[r].range.location);
        ASSERT_TRUE(line);
        EXPECT_GE(line->used.top(), rows[r].top() - 0.5);
        EXPECT_LE(line->used.bottom(), rows[r].bottom() + 0.5);
    }
    const std::optional<LineBox> delimiter = g.lineBox(table.delimiter.location);
    ASSERT_TRUE(delimiter);
    EXPECT_LT(delimiter->used.height(), 0.5);
    EXPECT_GE(delimiter->used.top(), rows[0].bottom() - 0.5);
    EXPECT_LE(delimiter->used.bottom(), rows[1].top() + 0.5);

    // A table whose range left the text has no rows; without a style neither.
    MarkdownTable stale = table;
    stale.range.length += 500;
    EXPECT_TRUE(w.view->rowRects(stale).isEmpty());
    w.view->style.reset();
    EXPECT_TRUE(w.view->rowRects(table).isEmpty());
}

TEST(EditorDrawing, LineRectOfAnEmptyLineIsTheCaret)
{
    StyledWindow w(u"- [ ] one\n\nlast\n"_s);
    const TextGeometry g = w.view->geometry();
    const std::optional<QRectF> empty = w.view->lineRect(1);
    ASSERT_TRUE(empty);
    EXPECT_EQ(*empty, g.caretRect(10));
    const std::optional<QRectF> last = w.view->lineRect(3); // after the final line feed
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, g.caretRect(w.view->noteText().size()));
    const std::optional<QRectF> one = w.view->lineRect(0);
    ASSERT_TRUE(one);
    EXPECT_LT(one->bottom(), empty->top() + 0.5);
    EXPECT_GT(one->width(), 20);
    // A line number past the text's end never reaches past it.
    const std::optional<QRectF> beyond = w.view->lineRect(40);
    ASSERT_TRUE(beyond);
    EXPECT_EQ(*beyond, g.caretRect(w.view->noteText().size()));
}

// A 3000 × 2000 photo with a table width of 640 is shown 640 × 427, in the
// room its line keeps, drawn from the cache.
TEST(EditorDrawing, AnImageIsDrawnAtItsLaidOutSize)
{
    test::TempDir dir;
    const QString path = dir.file(u"photo.png"_s);
    test::writeFile(path, pngBytes(3000, 2000, QColor(0x20, 0x90, 0x60)));
    ImageCache::Options options;
    options.diskFolder = dir.file(u"disk"_s);
    ImageCache cache(options);
    const QString text = u"Title\n\n![photo]("_s + path + u")\n\nafter\n"_s;
    StyledWindow w(text, EditorStyle{}, 640);
    w.highlighter.imageSize = [&](const QUrl &url) { return cache.imageSize(url); };
    w.view->imageSource = [&](const QUrl &url) { return cache.image(url); };
    w.restyle();
    EXPECT_TRUE(w.view->images.isEmpty()); // the size is not known yet
    ASSERT_TRUE(test::waitUntil([&] { return cache.isCached(QUrl::fromLocalFile(path)); }, 10000));
    w.restyle();
    ASSERT_EQ(w.view->images.size(), 1);
    const HighlightImage &image = w.view->images.first();
    EXPECT_EQ(image.size, QSizeF(640, 427));
    EXPECT_FALSE(image.revealed);
    const std::optional<QRectF> rect = w.view->imageRect(image);
    ASSERT_TRUE(rect);
    EXPECT_EQ(rect->size(), QSizeF(640, 427));
    EXPECT_EQ(rect->left(), w.view->geometry().columnLeft());
    // The picture fills its line's box, above the text that follows.
    const std::optional<LineBox> line = w.view->geometry().lineBox(image.range.location);
    ASSERT_TRUE(line);
    EXPECT_NEAR(rect->top(), line->used.top(), 0.5);
    EXPECT_LT(rect->bottom(), w.view->geometry().lineBox(text.indexOf(u"after"_s))->used.top());

    w.window->resize(900, 1000);
    test::spin(20);
    const QImage shot = w.view->viewport()->grab().toImage();
    const QPointF centre = rect->center() - w.view->scrollOffset();
    EXPECT_EQ(shot.pixelColor(centre.toPoint()), QColor(0x20, 0x90, 0x60));

    // With the caret on its line the Markdown shows and the picture goes below it.
    const TextRange imageLine = w.view->paragraphRange({image.range.location, 0});
    w.view->resetFormats();
    w.view->applyHighlight(w.highlighter.highlight(text, imageLine), {});
    w.view->noteLayout()->layOutRect(QRectF(0, 0, 4000, 100000));
    ASSERT_EQ(w.view->images.size(), 1);
    const HighlightImage &revealed = w.view->images.first();
    EXPECT_TRUE(revealed.revealed);
    const std::optional<QRectF> below = w.view->imageRect(revealed);
    ASSERT_TRUE(below);
    const std::optional<LineBox> markup = w.view->geometry().lineBox(revealed.range.end() - 1);
    EXPECT_NEAR(below->top(), markup->used.bottom() + 0.4 * EditorStyle{}.size, 0.01);
    EXPECT_LT(below->bottom(), w.view->geometry().lineBox(text.indexOf(u"after"_s))->used.top());
}

// Drawing asks only about what is near the dirty rectangle.
TEST(EditorDrawing, OnlyWhatIsNearTheDirtyRectIsVisible)
{
    QString text;
    for (int i = 0; i < 400; ++i) text += u"- [ ] task %1 with `code`\n"_s.arg(i);
    StyledWindow w(text);
    const QList<Decoration> near = w.view->visibleDecorations(QRectF(0, 0, 900, 200));
    EXPECT_FALSE(near.isEmpty());
    EXPECT_LT(near.size(), 60);
    for (const Decoration &d : near) EXPECT_LT(d.range.location, text.size() / 4);
}

// Without a style only images are drawn: no decoration, table or diagram.
TEST(EditorDrawing, NoStyleDrawsNoDecorations)
{
    StyledWindow w(u"- [x] done\n\n| a |\n|---|\n| b |\n"_s);
    const QImage styled = w.view->viewport()->grab().toImage();
    w.view->style.reset();
    const QImage plain = w.view->viewport()->grab().toImage();
    EXPECT_NE(styled, plain);
    // The ticked box is the accent colour only while styled.
    const QColor accent = EditorStyle{}.theme.accent;
    const auto count = [&](const QImage &image) {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == accent;
        return n;
    };
    EXPECT_GT(count(styled), 20);
    EXPECT_EQ(count(plain), 0);
}

// A diagram without a picture leaves its space empty; with one, the picture
// is drawn at the size the highlighter laid out.
TEST(EditorDrawing, DiagramsDrawAtTheirLaidOutSize)
{
    const QString text = u"Title\n\n```mermaid\ngraph TD\nA-->B\n```\n\nafter\n"_s;
    StyledWindow w(text);
    w.highlighter.diagramSize = [](const QString &) { return QSizeF(2000, 1000); };
    w.restyle();
    ASSERT_EQ(w.view->diagrams.size(), 1);
    const QSizeF size = w.view->diagrams.first().size;
    EXPECT_LT(size.width(), 1000);
    w.window->resize(900, 900);
    test::spin(20);
    const QImage empty = w.view->viewport()->grab().toImage();
    QImage picture(2000, 1000, QImage::Format_RGB32);
    picture.fill(QColor(0xAA, 0x22, 0x66));
    QString asked;
    w.view->diagramImage = [&](const QString &source, const Theme &) -> std::optional<QImage> {
        asked = source;
        return picture;
    };
    w.view->viewport()->update();
    const QImage drawn = w.view->viewport()->grab().toImage();
    EXPECT_EQ(asked, u"graph TD\nA-->B\n"_s);
    int painted = 0;
    for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
            painted += drawn.pixelColor(x, y) == QColor(0xAA, 0x22, 0x66);
            EXPECT_NE(empty.pixelColor(x, y), QColor(0xAA, 0x22, 0x66));
        }
    EXPECT_NEAR(painted, size.width() * size.height(), size.width() + size.height());
}

// Pictures of everything the view draws, in a light and a dark theme, for a
// person to look at: to-dos, bullets, heading labels, code, a highlight, a
// quote, a rule, a table, an image, the Ctrl-hover over a link, and a drag's
// bar and box.
class DrawingScreenshots : public test::EditorFixture {};

TEST_F(DrawingScreenshots, PaperAndGraphite)
{
    test::TempDir dir;
    QImage photo(1600, 700, QImage::Format_RGB32);
    {
        QPainter painter(&photo);
        QLinearGradient sky(0, 0, 0, 700);
        sky.setColorAt(0, QColor(0x5B, 0x8D, 0xC9));
        sky.setColorAt(1, QColor(0xF2, 0xC1, 0x8D));
        painter.fillRect(photo.rect(), sky);
        painter.setBrush(QColor(0x3A, 0x5A, 0x40));
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(QPointF(500, 900), 700, 400);
        painter.drawEllipse(QPointF(1300, 950), 600, 420);
    }
    const QString path = dir.file(u"hills.png"_s);
    photo.save(path);
    const QString text =
        u"# Weekend plans\n\nA note with **bold**, `inline code`, ==a highlight==, a [link](https://example.com) and #home.\n\n"
        u"## Errands\n\n- milk\n- bread\n\t- rye\n- [ ] call the plumber @today\n- [x] pay rent\n- [ ] water the plants\n\n"
        u"> A quote to remember, long enough to wrap onto a second line of the column so the bar runs down both.\n\n---\n\n"
        u"```\nlet x = 1;\nprint(x)\n```\n\n### Budget\n\n| Item | Qty | Note |\n|------|----:|------|\n| eggs | 12 | **free range** |\n"
        u"| tea | 2 | `green` |\n| bread | 1 | [shop](https://example.com/shop) |\n\n![hills]("_s
        + path + u")\n\n1. first\n2. second\n"_s;
    const QString folder = test::screenshotFolder();
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        EditorStyle style;
        style.theme = theme;
        showNote(text, style);
        window->resize(980, 1500);
        ASSERT_TRUE(test::waitUntil([&] { return !view().images.isEmpty(); }, 10000));
        view().setSelectedRange({2, 0});
        view().clearFocus(); // nothing active: every construct drawn
        test::spin(50);
        ASSERT_EQ(view().tables.size(), 1);
        EXPECT_TRUE(view().tables.first().rendered);

        // Ctrl held over the link.
        const qsizetype link = text.indexOf(u"[link]"_s) + 2;
        const QPointF over = view().fragments({link, 2}).first().rect.center();
        QTest::mouseMove(view().viewport(), (over - view().scrollOffset()).toPoint());
        QTest::keyPress(&view(), Qt::Key_Control, Qt::ControlModifier);
        EXPECT_FALSE(view().hoverRects().isEmpty());
        test::spin(20);
        QImage picture = window->grab().toImage();
        EXPECT_EQ(picture.pixelColor(3, 3), theme.editorBG);
        picture.save(folder + u"/editor-drawing-"_s + theme.id + u".png"_s);
        QTest::keyRelease(&view(), Qt::Key_Control, Qt::ControlModifier);

        // A drag in progress: the bar under a line, then the box around one.
        const qsizetype plants = text.indexOf(u"- [ ] water"_s);
        QPointF box;
        for (const Decoration &d : view().decorations)
            if (d.kind == Decoration::Kind::checkbox && d.range.location > plants && d.range.location < plants + 6)
                box = view().fragments(d.range).first().rect.center();
        const auto send = [&](QEvent::Type type, QPointF point, Qt::MouseButtons buttons) {
            const QPoint local = (point - view().scrollOffset()).toPoint();
            QMouseEvent event(type, local, view().viewport()->mapToGlobal(local), Qt::LeftButton, buttons, Qt::NoModifier);
            QApplication::sendEvent(view().viewport(), &event);
        };
        const int milk = TaskMove::lineNumber(text, text.indexOf(u"- milk"_s));
        const QRectF milkLine = *view().lineRect(milk);
        send(QEvent::MouseButtonPress, box, Qt::LeftButton);
        send(QEvent::MouseMove, QPointF(milkLine.center().x(), milkLine.top() + 0.9 * milkLine.height()), Qt::LeftButton);
        test::spin(20);
        window->grab(QRect(0, 0, 980, 700)).toImage().save(folder + u"/editor-drag-bar-"_s + theme.id + u".png"_s);
        send(QEvent::MouseMove, QPointF(milkLine.center().x(), milkLine.center().y()), Qt::LeftButton);
        test::spin(20);
        window->grab(QRect(0, 0, 980, 700)).toImage().save(folder + u"/editor-drag-box-"_s + theme.id + u".png"_s);
        send(QEvent::MouseMove, box, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, box, Qt::NoButton);
        EXPECT_EQ(view().noteText(), text);
    }
}

} // namespace
} // namespace wenk
