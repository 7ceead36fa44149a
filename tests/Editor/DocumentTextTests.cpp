#include "Editor/DocumentText.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QRandomGenerator>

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

} // namespace
} // namespace wenk
