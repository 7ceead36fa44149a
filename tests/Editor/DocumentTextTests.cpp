#include "Editor/DocumentText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>
#include <QTextBoundaryFinder>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

// Every position of the note mapped both ways, as a fresh scan gives it.
void expectConsistent(const DocumentText &text)
{
    const QString form = DocumentText::documentForm(text.text());
    ASSERT_EQ(text.documentSize(), form.size());
    qsizetype document = 0;
    const QString &note = text.text();
    for (qsizetype i = 0; i <= note.size(); ++i) {
        // Inside a CR LF pair the position belongs to the break.
        const bool insidePair = i > 0 && i < note.size() && note[i - 1] == u'\r' && note[i] == u'\n';
        if (!insidePair) {
            ASSERT_EQ(text.toDocument(i), document) << "note position " << i;
            ASSERT_EQ(text.toNote(document), i) << "document position " << document;
        }
        if (i < note.size() && !insidePair) ++document;
    }
}

TEST(DocumentText, MapsPositionsAroundEveryKindOfBreak)
{
    const QString note = u"a\r\nb\rc\nd\u2029e\u2028f\u00a0g\r\n\r\n😀\r"_s;
    const DocumentText text(note);
    expectConsistent(text);
    EXPECT_EQ(text.documentSize(), note.size() - 3);
    EXPECT_EQ(text.ending(), u"\r\n"_s);
    EXPECT_EQ(DocumentText(u"a\rb\nc"_s).ending(), u"\r"_s);
    EXPECT_EQ(DocumentText(u"plain"_s).ending(), u"\n"_s);
}

TEST(DocumentText, NoteFormWritesTheNotesOwnBreak)
{
    EXPECT_EQ(DocumentText(u"x\r\ny"_s).noteForm(u"a\u2029b"_s), u"a\r\nb"_s);
    EXPECT_EQ(DocumentText(u"x\ny"_s).noteForm(u"a\u2029b"_s), u"a\nb"_s);
    EXPECT_EQ(DocumentText::documentForm(u"a\r\nb\rc\nd"_s), u"a\u2029b\u2029c\u2029d"_s);
}

// Random replacements keep the mapping exactly as a fresh scan of the new
// text has it, and report every edit that makes a CR and an LF meet.
TEST(DocumentText, RandomEditsKeepTheMapping)
{
    QRandomGenerator random(7);
    const QStringList pieces{u"a"_s, u"\r\n"_s, u"\r"_s, u"\n"_s, u"bc"_s, u"\u2029"_s, u"😀"_s};
    const auto piece = [&] {
        QString s;
        for (int n = int(random.bounded(4)); n > 0; --n) s += pieces.at(int(random.bounded(pieces.size())));
        return s;
    };
    for (int round = 0; round < 300; ++round) {
        QString start;
        for (int i = 0; i < 12; ++i) start += piece();
        DocumentText text(start);
        for (int step = 0; step < 20; ++step) {
            const QString before = text.text();
            const qsizetype at = random.bounded(before.size() + 1);
            const qsizetype length = random.bounded(before.size() - at + 1);
            const QString replacement = piece();
            QString expected = before;
            expected.replace(at, length, replacement);
            const bool whole = text.replace(at, length, replacement);
            ASSERT_EQ(text.text(), expected);
            expectConsistent(text);
            // The document, edited the same way, has as many breaks as the note exactly when it says so.
            QString document = DocumentText::documentForm(before.left(at)) + DocumentText::documentForm(replacement)
                               + DocumentText::documentForm(before.mid(at + length));
            const bool splitPair = (at > 0 && before[at - 1] == u'\r' && at < before.size() && before[at] == u'\n')
                                   || (at + length > 0 && before[at + length - 1] == u'\r'
                                       && at + length < before.size() && before[at + length] == u'\n');
            if (!splitPair) {
                ASSERT_EQ(whole, document.size() == text.documentSize()) << "round " << round << " step " << step;
            }
        }
    }
}

// ---- Long paragraphs cut into pieces ----

bool isBreak(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator;
}

// What the document holds for the note as the text now has it cut.
QString expectedDocument(const DocumentText &text)
{
    return DocumentText::documentForm(text.documentLoadForm());
}

// The mapping agrees with the document, every cut stands between two
// user-perceived characters of a paragraph, and no piece is longer than a
// piece may grow (nor an uncut paragraph longer than a giant).
void expectSoundCuts(const DocumentText &text)
{
    const QString &note = text.text();
    const QList<qsizetype> cuts = text.cuts();
    const QString document = expectedDocument(text);
    ASSERT_EQ(text.documentSize(), document.size());
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, note);
    for (qsizetype i = 1; i < cuts.size(); ++i) ASSERT_LT(cuts[i - 1], cuts[i]) << "two cuts side by side";
    for (const qsizetype cut : cuts) {
        ASSERT_GT(cut, 0);
        ASSERT_LT(cut, note.size());
        ASSERT_FALSE(isBreak(note[cut - 1]) || isBreak(note[cut])) << "cut at " << cut << " touches a break";
        graphemes.setPosition(int(cut));
        ASSERT_TRUE(graphemes.isAtBoundary()) << "cut at " << cut << " inside a character: "
                                               << note.mid(cut - 3, 6).toStdString();
        const qsizetype at = text.toDocument(cut);
        ASSERT_TRUE(text.isCut(at - 1));
        ASSERT_EQ(text.toDocumentEnd(cut), at - 1);
        ASSERT_EQ(text.toNote(at - 1), cut);
        ASSERT_EQ(text.toNote(at), cut);
    }
    // Every document position maps to the note and back (past a cut).
    for (qsizetype d = 0; d <= document.size(); d += 7) {
        const qsizetype n = text.toNote(d);
        const qsizetype back = text.toDocument(n);
        ASSERT_TRUE(back == d || (d < document.size() && text.isCut(d) && back == d + 1)) << "document " << d;
    }
    // The stretches between breaks and cuts.
    qsizetype start = 0;
    bool afterCut = false;
    qsizetype nextCut = 0;
    for (qsizetype i = 0; i <= note.size(); ++i) {
        const bool cut = nextCut < cuts.size() && cuts[nextCut] == i;
        if (i < note.size() && !cut && !isBreak(note[i])) continue;
        const qsizetype length = i - start;
        if (cut || afterCut) ASSERT_LE(length, DocumentText::longestPiece) << "piece at " << start;
        else ASSERT_LE(length, DocumentText::giantParagraph) << "paragraph at " << start;
        afterCut = cut;
        if (cut) {
            ++nextCut;
            start = i;
        } else {
            start = i + 1;
        }
    }
}

QString repeatedTo(const QString &unit, qsizetype size)
{
    return unit.repeated(size / unit.size() + 1).left(size - size % unit.size());
}

// Where a long paragraph is cut, for the kinds of text one can hold.
TEST(DocumentTextCuts, CutsLongParagraphsBetweenCharactersAndAfterBlanks)
{
    struct Case {
        const char *name;
        QString text;
        bool afterBlanks; // every cut follows a blank
    };
    const QList<Case> cases{
        {"words", repeatedTo(u"lorem ipsum #tag `code` [link](x) "_s, 50'000), true},
        {"one word", repeatedTo(u"abcdefghij"_s, 50'000), false},
        {"surrogate pairs", repeatedTo(u"😀"_s, 30'000), false},
        {"combining marks", repeatedTo(u"e\u0301\u0323"_s, 30'000), false},
        {"long words", repeatedTo(u"x"_s.repeated(3000) + u' ', 30'000), false},
        {"between short paragraphs", u"short\n"_s + repeatedTo(u"a b "_s, 20'000) + u"\r\nend\r\n"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DocumentText text(c.text);
        ASSERT_TRUE(text.text() == c.text);
        ASSERT_FALSE(text.cuts().isEmpty());
        expectSoundCuts(text);
        QString withoutCuts = text.documentLoadForm();
        ASSERT_EQ(withoutCuts.size(), c.text.size() + text.cuts().size());
        if (c.afterBlanks) {
            for (const qsizetype cut : text.cuts()) EXPECT_EQ(c.text[cut - 1], u' ') << cut;
        }
    }
    // A paragraph no longer than a giant stays whole.
    EXPECT_TRUE(DocumentText(repeatedTo(u"a b "_s, DocumentText::giantParagraph)).cuts().isEmpty());
}

// Edits as the view makes them (a note range replaced, the document edited
// from toDocument to toDocumentEnd) and as Qt makes them (a document range
// removed, cuts in it included), each followed by the reshaping: the
// document edited the same way always equals the note with its cuts.
TEST(DocumentTextCuts, RandomEditsKeepTheDocumentInStep)
{
    QRandomGenerator random(11);
    const QStringList inserts{u"a"_s, u" "_s, u"\n"_s, u"\r\n"_s, u"😀"_s, u"\u0301"_s,
                              repeatedTo(u"word "_s, 3000), repeatedTo(u"z"_s, 5000)};
    for (int round = 0; round < 12; ++round) {
        QString start = repeatedTo(u"lorem ipsum "_s, 30'000);
        start.insert(10'000, u"\r\nshort\r\n"_s);
        DocumentText text(start);
        QString document = expectedDocument(text);
        for (int step = 0; step < 60; ++step) {
            const auto applyCuts = [&](qsizetype from, qsizetype to) {
                for (const DocumentText::CutEdit &edit : text.reshape(from, to)) {
                    if (edit.insert) document.insert(edit.document, DocumentText::blockBreak);
                    else document.remove(edit.document, 1);
                }
            };
            const qsizetype size = text.size();
            if (random.bounded(3) == 0) {
                // Qt removes a short document range.
                const QList<qsizetype> cuts = text.cuts();
                const qsizetype from = !cuts.isEmpty() && random.bounded(2) == 0
                                           ? text.toDocument(cuts.at(random.bounded(cuts.size()))) - random.bounded(3)
                                           : random.bounded(text.documentSize());
                const qsizetype to = std::min(text.documentSize(), from + 1 + random.bounded(3));
                const qsizetype noteFrom = text.toNote(from);
                const qsizetype noteTo = text.toNote(to);
                // A range ending inside a CR LF pair is not one Qt can remove.
                if (noteTo < size && text.text()[noteTo] == u'\n' && text.text()[noteTo - 1] == u'\r') continue;
                document.remove(from, to - from);
                text.removeCuts(from, to);
                if (!text.replace(noteFrom, noteTo - noteFrom, QString())) document = expectedDocument(text);
                else applyCuts(noteFrom, noteFrom);
            } else {
                // Often right at a cut, where the edges of pieces are.
                const QList<qsizetype> cuts = text.cuts();
                const qsizetype at = !cuts.isEmpty() && random.bounded(2) == 0
                                         ? cuts.at(random.bounded(cuts.size())) - random.bounded(2)
                                         : random.bounded(size + 1);
                const qsizetype length = std::min<qsizetype>(size - at, random.bounded(4) == 0 ? random.bounded(9000) : random.bounded(4));
                const QString replacement = inserts.at(int(random.bounded(inserts.size())));
                const qsizetype from = text.toDocument(at);
                const qsizetype to = std::max(from, text.toDocumentEnd(at + length));
                QString expected = text.text();
                expected.replace(at, length, replacement);
                document.replace(from, to - from, DocumentText::documentForm(replacement));
                if (!text.replace(at, length, replacement)) document = expectedDocument(text);
                else applyCuts(at, at + replacement.size());
                ASSERT_TRUE(text.text() == expected);
            }
            ASSERT_TRUE(document == expectedDocument(text)) << "round " << round << " step " << step;
            expectSoundCuts(text);
        }
    }
}

} // namespace
} // namespace wenk
