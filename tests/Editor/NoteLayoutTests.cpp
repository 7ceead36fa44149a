#include "Editor/NoteLayout.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

using test::ViewWindow;

QString longNote()
{
    QString text;
    for (int i = 0; i < 3000; ++i) {
        if (i % 40 == 0) text += u"# Heading %1\n"_s.arg(i);
        text += u"Line %1 of a long note, with enough words in it to wrap now and then when the column is narrow.\n"_s.arg(i);
    }
    return text;
}

// Once the background layout is done, blocks follow one another without
// overlap, and a point inside each block hits a position of that block.
TEST(NoteLayout, BlocksStackAndHitTestsLandInThem)
{
    ViewWindow w(longNote());
    NoteLayout *layout = w.view->noteLayout();
    ASSERT_TRUE(test::waitUntil([&] { return layout->isComplete(); }, 10000));
    qreal bottom = 0;
    for (QTextBlock block = w.view->document()->begin(); block.isValid(); block = block.next()) {
        const QRectF rect = layout->blockBoundingRect(block);
        ASSERT_GE(rect.top() + 0.01, bottom) << block.blockNumber();
        bottom = rect.bottom();
        const int hit = layout->hitTest(rect.center(), Qt::FuzzyHit);
        ASSERT_GE(hit, block.position());
        ASSERT_LT(hit, block.position() + block.length());
    }
    EXPECT_GE(layout->documentSize().height(), bottom);
}

// New formats of a block are no edit: a keystroke after the whole note was
// laid out lays out only what it changed.
TEST(NoteLayout, TypingKeepsTheLayoutOfOtherParagraphs)
{
    ViewWindow w(longNote());
    NoteLayout *layout = w.view->noteLayout();
    ASSERT_TRUE(test::waitUntil([&] { return layout->isComplete(); }, 10000));
    w.view->noteLayout()->restyleAll(); // every block gets its formats again
    ASSERT_TRUE(test::waitUntil([&] { return layout->isComplete(); }, 10000));
    const int blocks = w.view->document()->blockCount();
    w.select(w.view->noteText().size() / 2);
    w.type(u"x"_s);
    EXPECT_GE(layout->laidOutCount(), blocks - 2);
}

// Blocks laid out in the background above what the view shows must not move it.
TEST(NoteLayout, BackgroundLayoutKeepsTheViewInPlace)
{
    ViewWindow w;
    NoteLayout *layout = w.view->noteLayout();
    // Spaced paragraphs are far taller than an estimated line, so laying them out moves everything below.
    layout->setStyler([&](const QTextBlock &block, QList<QTextLayout::FormatRange> &, ParagraphStyle &paragraph) {
        if (block.blockNumber() % 2 == 0) paragraph.paragraphSpacingBefore = 40;
    });
    w.view->loadText(longNote());
    QScrollBar *bar = w.view->verticalScrollBar();
    bar->setValue(bar->maximum() / 2);
    const int before = w.view->cursorForPosition(QPoint(10, 10)).block().blockNumber();
    ASSERT_TRUE(test::waitUntil([&] { return layout->isComplete(); }, 10000));
    test::spin(10);
    const int after = w.view->cursorForPosition(QPoint(10, 10)).block().blockNumber();
    // Within a few lines: the paragraph the view's top cuts through may grow as well.
    EXPECT_NEAR(after, before, 8);
}

// A text loaded over another counts with estimated heights from the start,
// and the view's scroll range follows blocks as they are laid out.
TEST(NoteLayout, LoadedTextHasItsHeightAtOnce)
{
    ViewWindow w(u"short"_s);
    w.view->loadText(longNote());
    NoteLayout *layout = w.view->noteLayout();
    EXPECT_GT(layout->documentSize().height(), 3000 * 10);
    ASSERT_TRUE(test::waitUntil([&] { return layout->isComplete(); }, 10000));
    EXPECT_NEAR(w.view->verticalScrollBar()->maximum(),
                layout->documentSize().height() - w.view->viewport()->height(), 2);
}

// A heading's space above it is kept above its text.
TEST(NoteLayout, ParagraphSpacingComesFromTheStyle)
{
    ViewWindow w(u"first\nsecond"_s);
    NoteLayout *layout = w.view->noteLayout();
    ParagraphStyle spaced;
    spaced.paragraphSpacingBefore = 30;
    layout->setStyler([&](const QTextBlock &block, QList<QTextLayout::FormatRange> &, ParagraphStyle &paragraph) {
        if (block.blockNumber() == 1) paragraph = spaced;
    });
    layout->restyleAll();
    const QRectF first = layout->blockBoundingRect(w.view->document()->firstBlock());
    const QRectF second = layout->blockBoundingRect(w.view->document()->lastBlock());
    EXPECT_NEAR(second.top() - first.bottom(), 30, 0.5);
}

// Qt keeps no glyph cache for the colour emoji font, and that font is the
// only one matching hidden markup's tiny size: a paragraph shaped partly
// from it keeps its shaping, or every drawn line and caret position shapes
// it again, decoding each picture anew. Other short paragraphs keep none.
TEST(NoteLayout, AParagraphShapedFromTheColourFontKeepsItsShaping)
{
    struct Case {
        const char *text;
        int hiddenFrom, hiddenLength; // hidden markup, as the highlighter hides it
        bool keeps;
    };
    const Case cases[] = {
        {"plain words only", 0, 0, false},
        {"12 apples and #hash *star* in sight", 0, 0, false},
        {"a pin \U0001F4CC here", 0, 0, true},
        {"done \u2705", 0, 0, true},
        {"see [it](notes/2024.md)", 8, 15, true},
        {"see [it](notes/plan.md)", 8, 15, false},
        {"**bold** words", 0, 2, true},
        {"caf\u00e9 [x](caf\u00e9.md)", 8, 9, true},
    };
    for (const Case &c : cases) {
        ViewWindow w(QString::fromUtf8(c.text));
        NoteLayout *layout = w.view->noteLayout();
        layout->setStyler([&](const QTextBlock &, QList<QTextLayout::FormatRange> &formats, ParagraphStyle &) {
            if (c.hiddenLength == 0) return;
            QTextCharFormat hidden;
            hidden.setFontPointSize(0.1);
            formats.append({c.hiddenFrom, c.hiddenLength, hidden});
        });
        layout->restyleAll();
        const QTextBlock block = w.view->document()->firstBlock();
        layout->blockBoundingRect(block);
        EXPECT_EQ(block.layout()->cacheEnabled(), c.keeps) << c.text;
    }
}

// The first paragraph laid out again with the window `width` wide.
const QTextLayout *firstBlockAtWidth(ViewWindow &w, int width)
{
    w.window->resize(width, 400);
    QCoreApplication::processEvents();
    w.view->noteLayout()->restyleAll();
    const QTextBlock block = w.view->document()->firstBlock();
    w.view->noteLayout()->blockBoundingRect(block);
    return block.layout();
}

// A tag is never split by a wrap: the line ends before it. Without the
// kept run the same widths do split it (after its "/"), so the check bites.
// (A tag longer than a whole line still breaks, on the line it starts.)
TEST(NoteLayout, AWrapEndsBeforeARunKeptTogether)
{
    const QString text = u"What went well this week and what did not, in short words #work #planning/2026 and more after"_s;
    const int from = int(text.indexOf(u"#planning"_s));
    const int length = int(QStringView(u"#planning/2026").size());
    ViewWindow w(text);
    NoteLayout *layout = w.view->noteLayout();
    const auto splits = [&] {
        int found = 0;
        for (int width = 180; width <= 760; width += 4) {
            const QTextLayout *lines = firstBlockAtWidth(w, width);
            for (int i = 0; i + 1 < lines->lineCount(); ++i) {
                const int end = lines->lineAt(i).textStart() + lines->lineAt(i).textLength();
                // A run longer than a line may only break where it starts one.
                if (lines->lineAt(i).textStart() < from && end > from && end < from + length) ++found;
            }
        }
        return found;
    };
    ASSERT_GT(splits(), 0);
    layout->setKeepTogether([&](const QTextBlock &, QList<std::pair<int, int>> &runs) { runs.append({from, length}); });
    EXPECT_EQ(splits(), 0);
}

// In a paragraph of hundreds of lines and runs, none of its lines ends
// inside a run it does not start with, at any width.
TEST(NoteLayout, EveryLineOfALongParagraphKeepsItsRunsTogether)
{
    QString text;
    QList<std::pair<int, int>> kept;
    // As long as a paragraph grows before the document cuts it into pieces.
    while (text.size() < DocumentText::giantParagraph - 100) {
        const int i = int(kept.size());
        text += u"words before "_s;
        const QString tag = u"#project/%1"_s.arg(i * 7919 % 100000);
        kept.append({int(text.size()), int(tag.size())});
        text += tag + (i % 3 == 0 ? u" "_s : u" and a few more words "_s);
    }
    ViewWindow w(text);
    NoteLayout *layout = w.view->noteLayout();
    layout->setKeepTogether([&](const QTextBlock &, QList<std::pair<int, int>> &runs) { runs.append(kept); });
    for (int width : {220, 333, 517, 760}) {
        SCOPED_TRACE(width);
        const QTextLayout *lines = firstBlockAtWidth(w, width);
        ASSERT_EQ(w.view->document()->blockCount(), 1);
        ASSERT_GT(lines->lineCount(), 50);
        int split = 0;
        for (int i = 0; i + 1 < lines->lineCount(); ++i) {
            const int start = lines->lineAt(i).textStart();
            const int end = start + lines->lineAt(i).textLength();
            for (const auto &[from, length] : std::as_const(kept))
                if (from > start && from < end && from + length > end) ++split;
        }
        EXPECT_EQ(split, 0);
    }
}

// A long paragraph with many marks on screen is drawn in bands of lines: the
// pixels are those of drawing it whole, for marks of every kind and for a clip
// that starts and ends inside lines.
TEST(NoteLayout, ABandedParagraphDrawsAsItWouldWhole)
{
    QString text;
    for (int i = 0; i < 120; ++i) text += u"word%1 and some more text to wrap the line "_s.arg(i);
    QTextLayout layout(text, QFont(u"DejaVu Sans"_s, 11));
    layout.beginLayout();
    for (qreal y = 0;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(300);
        line.setPosition({0, y});
        y += line.height();
    }
    layout.endLayout();
    ASSERT_GT(layout.lineCount(), 20);

    QTextCharFormat squiggle;
    squiggle.setUnderlineStyle(QTextCharFormat::SpellCheckUnderline);
    squiggle.setUnderlineColor(Qt::red);
    QTextCharFormat found;
    found.setBackground(QColor(255, 220, 0));
    QTextCharFormat whole;
    whole.setBackground(QColor(200, 230, 255));
    whole.setProperty(QTextFormat::FullWidthSelection, true);
    QList<QTextLayout::FormatRange> marks;
    for (int at = 3; at + 5 < text.size(); at += 37) marks.append({at, 5, at % 2 ? squiggle : found});
    marks.append({int(text.size()) / 3, int(text.size()) / 4, whole}); // across many lines
    marks.append({int(text.size()) - 4, 5, found});                    // the paragraph's end

    const QPointF origin(6, 3);
    for (const QRectF &clip : {QRectF(0, 0, 320, 2000), QRectF(0, 37.5, 320, 211.3), QRectF(40, 100, 120, 60)}) {
        SCOPED_TRACE(u"%1,%2 %3x%4"_s.arg(clip.x()).arg(clip.y()).arg(clip.width()).arg(clip.height()).toStdString());
        const auto drawn = [&](bool banded) {
            QImage image(340, int(layout.boundingRect().height()) + 10, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setClipRect(clip);
            if (banded) NoteLayout::drawBlock(&painter, layout, origin, marks, clip);
            else layout.draw(&painter, origin, marks, clip);
            return image;
        };
        EXPECT_TRUE(drawn(true) == drawn(false));
    }
}

} // namespace
} // namespace wenk
