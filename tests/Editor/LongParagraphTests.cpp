// A paragraph of tens of thousands of characters stands in the editor's
// document as pieces (blocks cut at blanks, or between two characters where a
// run has none). The note's text never holds the cuts: these tests edit,
// move, select and copy across them and check that they stay a matter of
// the document only.
#include "Editor/MarkdownTextView.h"

#include "EditorTestSupport.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextLayout>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

QString repeatedTo(const QString &unit, qsizetype size)
{
    return unit.repeated(size / unit.size() + 1).left(size - size % unit.size());
}

class LongParagraphTest : public test::EditorFixture {
protected:
    const DocumentText &text() const { return view().documentText(); }

    // The document holds the note's text with a block break at each cut, and nothing else.
    void expectInStep() const
    {
        QTextCursor all(view().document());
        all.select(QTextCursor::Document);
        EXPECT_TRUE(all.selectedText() == DocumentText::documentForm(text().documentLoadForm()));
        EXPECT_TRUE(edited.isEmpty() || edited == view().noteText());
        for (const qsizetype cut : text().cuts()) {
            const QChar before = view().noteText()[cut - 1];
            const QChar after = view().noteText()[cut];
            EXPECT_FALSE(before == u'\n' || after == u'\n') << "cut at " << cut << " beside a line break";
        }
    }

    // The length of the user-perceived character that ends (or starts) at `index`.
    static qsizetype graphemeBefore(const QString &s, qsizetype index)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        finder.setPosition(index);
        return index - finder.toPreviousBoundary();
    }
    static qsizetype graphemeAfter(const QString &s, qsizetype index)
    {
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        finder.setPosition(index);
        return finder.toNextBoundary() - index;
    }

    // The character format drawn at a note position (its block laid out and styled).
    QTextCharFormat formatAt(qsizetype index) const
    {
        const int position = int(text().toDocument(index));
        const QTextBlock block = view().document()->findBlock(position);
        view().document()->documentLayout()->blockBoundingRect(block);
        QTextCharFormat found;
        for (const QTextLayout::FormatRange &range : block.layout()->formats())
            if (position - block.position() >= range.start && position - block.position() < range.start + range.length)
                found = range.format;
        return found;
    }

    qsizetype caret() const { return view().selectedRange().location; }
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(&view(), k, modifiers);
    }
};

// Round trip, caret moves, hit-testing, copy and deletions at the first cut
// of paragraphs of each kind of text that decides where a cut can go.
TEST_F(LongParagraphTest, EditsAndMovesAcrossACutAsIfThereWereNone)
{
    const QString link = u"[some link label words](https://example.com/a)"_s;
    struct Case {
        const char *name;
        QString text;
    };
    const QList<Case> cases{
        {"a word run without blanks", repeatedTo(u"abcdefghij"_s, 30'000)},
        {"a link crossing the cut", u"- "_s + repeatedTo(u"w "_s, 2000) + link + repeatedTo(u" tail"_s, 30'000)},
        {"surrogate pairs", repeatedTo(u"😀"_s, 30'000)},
        {"combining marks", repeatedTo(u"e\u0301"_s, 30'000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        edited.clear();
        showNote(c.text + u"\nlast line\n"_s);
        const QString note = view().noteText();
        ASSERT_FALSE(text().cuts().isEmpty());
        expectInStep();
        EXPECT_EQ(view().document()->blockCount(), 3 + text().cuts().size());
        const qsizetype q = text().cuts().first();
        const qsizetype before = graphemeBefore(note, q);
        const qsizetype after = graphemeAfter(note, q);
        if (c.text.contains(link)) {
            const qsizetype start = note.indexOf(link);
            ASSERT_TRUE(q > start && q < start + link.size()) << "the cut at " << q << " misses the link";
            // The link's style reaches both sides of the cut.
            EXPECT_TRUE(formatAt(q - 1).isAnchor());
            EXPECT_TRUE(formatAt(q).isAnchor());
        }

        // One key per character, the cut is no stop.
        view().setSelectedRange({q - before, 0});
        key(Qt::Key_Right);
        EXPECT_EQ(caret(), q);
        key(Qt::Key_Right);
        EXPECT_EQ(caret(), q + after);
        key(Qt::Key_Left);
        EXPECT_EQ(caret(), q);
        key(Qt::Key_Left);
        EXPECT_EQ(caret(), q - before);
        key(Qt::Key_Right, Qt::ShiftModifier);
        key(Qt::Key_Right, Qt::ShiftModifier);
        EXPECT_EQ(view().selectedRange(), (TextRange{q - before, before + after}));

        // Copy takes the note's characters, with nothing for the cut.
        view().setSelectedRange({q - 3 * before, 3 * before + 3 * after});
        view().copy();
        EXPECT_EQ(QApplication::clipboard()->text(), note.mid(q - 3 * before, 3 * before + 3 * after));

        // The caret's place on either side of the cut is found again under the pointer.
        for (const qsizetype index : {q - before, q, q + after}) {
            const QRectF rect = view().geometry().caretRect(index);
            EXPECT_EQ(view().geometry().indexAt(rect.center()), index) << "at " << index;
        }

        // Up goes to the line above, the last of the piece before, and Down comes back.
        view().setSelectedRange({q, 0});
        key(Qt::Key_Up);
        EXPECT_LT(caret(), q);
        EXPECT_GT(caret(), q - 400);
        key(Qt::Key_Down);
        EXPECT_EQ(caret(), q);

        // Backspace and Delete at the cut take the character on their side.
        view().setSelectedRange({q, 0});
        key(Qt::Key_Backspace);
        EXPECT_TRUE(view().noteText() == QString(note).remove(q - before, before));
        expectInStep();
        view().undoEdit();
        EXPECT_TRUE(view().noteText() == note);
        view().setSelectedRange({q, 0});
        key(Qt::Key_Delete);
        EXPECT_TRUE(view().noteText() == QString(note).remove(q, after));
        expectInStep();
        view().undoEdit();
        EXPECT_TRUE(view().noteText() == note);
        expectInStep();
    }
}

// Typing keeps the pieces in shape: a line break at a cut leaves no empty
// block, a piece that grows long is cut again, deleting a piece whole leaves
// one cut, and the note is what was typed.
TEST_F(LongParagraphTest, TypingKeepsThePiecesInShape)
{
    const QString start = repeatedTo(u"lorem ipsum "_s, 20'000);
    showNote(start);
    const qsizetype q = text().cuts().at(1);
    view().setSelectedRange({q, 0});
    key(Qt::Key_Return);
    EXPECT_TRUE(view().noteText() == QString(start).insert(q, u'\n'));
    expectInStep();

    const qsizetype middle = text().cuts().at(3) + 10;
    view().setSelectedRange({middle, 0});
    const QString typed = repeatedTo(u"typed words "_s, 3000);
    QTest::keyClicks(&view(), typed);
    EXPECT_TRUE(view().noteText().mid(middle, typed.size()) == typed);
    expectInStep();
    for (QTextBlock block = view().document()->begin(); block.isValid(); block = block.next())
        EXPECT_LE(block.length() - 1, DocumentText::longestPiece);

    // A whole piece selected and deleted.
    const QList<qsizetype> cuts = text().cuts();
    view().setSelectedRange({cuts.at(4), cuts.at(5) - cuts.at(4)});
    const QString expected = QString(view().noteText()).remove(cuts.at(4), cuts.at(5) - cuts.at(4));
    key(Qt::Key_Backspace);
    EXPECT_TRUE(view().noteText() == expected);
    expectInStep();
}

// The pieces of a list item draw as one paragraph: no spacing between them,
// the wrapped lines' indent on each piece's first line, the item's spacing
// after its last piece only.
TEST_F(LongParagraphTest, PiecesDrawAsOneParagraph)
{
    showNote(u"- "_s + repeatedTo(u"item words "_s, 20'000) + u"\n- next\n"_s);
    ASSERT_GE(text().cuts().size(), 2);
    QAbstractTextDocumentLayout *layout = view().document()->documentLayout();
    const QTextBlock first = view().document()->begin();
    const QTextBlock second = first.next();
    const QRectF a = layout->blockBoundingRect(first);
    const QRectF b = layout->blockBoundingRect(second);
    EXPECT_DOUBLE_EQ(b.top(), a.bottom());
    ASSERT_GE(first.layout()->lineCount(), 2);
    EXPECT_DOUBLE_EQ(second.layout()->lineAt(0).x(), first.layout()->lineAt(1).x());
    EXPECT_GT(first.layout()->lineAt(1).x(), 0);

    QTextBlock last = first;
    while (text().isCut(last.position() + last.length() - 1)) last = last.next();
    const QRectF end = layout->blockBoundingRect(last);
    EXPECT_GT(layout->blockBoundingRect(last.next()).top(), end.bottom());
}

} // namespace
} // namespace wenk
