// Note files that are not plain UTF-8 keep their bytes, and binary files are
// no notes.
#include "NoteStoreFixture.h"

#include "Platform/TextEncoding.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringEncoder>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Writes no byte-order mark, so the result can also stand in the middle of a file; callers that
// want a mark put it in front themselves.
QByteArray encoded(QStringConverter::Encoding encoding, const QString &text)
{
    QStringEncoder encoder(encoding);
    return encoder.encode(text);
}

// One file to type into. The file expected afterwards is bytes followed by word, with nothing
// before the word changed.
struct RoundTrip {
    const char *name;
    QByteArray bytes;
    // The typed word as the file stores it.
    QByteArray word;
};

std::vector<RoundTrip> roundTrips()
{
    const QString body = u"# Café 日本\nEine Zeile.\n"_s;
    const QString crlf = u"# Café\r\n- [ ] one\r\ntwo\r\n"_s;
    const QString word = u" word"_s;
    // The three bad bytes are an impossible one (FF), a lead byte without its follower (C3) and a
    // follower without a lead (80). The UTF-32 LE mark begins with the UTF-16 LE one, FF FE, so
    // the longer has to be tried first; its length is given because a C string would end at the
    // first zero.
    return {
        {"UTF-8", body.toUtf8(), word.toUtf8()},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + body.toUtf8(), word.toUtf8()},
        {"ISO Latin-1", QByteArray("# Caf\xE9 \xFC\xDF\nZeile \xA9\n"), word.toLatin1()},
        {"mostly UTF-8, three bad bytes", body.toUtf8() + QByteArray("bad \xFF here \xC3 and \x80\n"), word.toUtf8()},
        {"UTF-16 LE", "\xFF\xFE" + encoded(QStringConverter::Utf16LE, body), encoded(QStringConverter::Utf16LE, word)},
        {"UTF-16 BE", "\xFE\xFF" + encoded(QStringConverter::Utf16BE, body), encoded(QStringConverter::Utf16BE, word)},
        {"UTF-32 LE", QByteArray("\xFF\xFE\0\0", 4) + encoded(QStringConverter::Utf32LE, body),
         encoded(QStringConverter::Utf32LE, word)},
        {"UTF-8 CR LF", crlf.toUtf8(), word.toUtf8()},
        {"ISO Latin-1 CR LF", QByteArray("# Caf\xE9\r\nzwei\r\n"), word.toLatin1()},
    };
}

} // namespace

// Lets a test open a library holding a file of given bytes and type at the end of it.
class NoteEncoding : public NoteStoreFixture {
protected:
    // A file of its own each time: a file rewritten within a second of the
    // last look at it is not read again.
    QString file;
    int files = 0;

    // Files of earlier calls stay in the library, so the note is found by its path. A null id
    // means that the file was not taken as a note.
    QUuid openWith(const QByteArray &bytes)
    {
        file = path(u"x%1.md"_s.arg(++files));
        writeFile(file, bytes);
        makeStore();
        open();
        for (const Note &note : store->notes())
            if (note.filePath() == file) return note.id;
        return {};
    }

    // Adds to the text as the store holds it now, unsaved edits included, and saves at once. The
    // note must exist and its text must load, as both are dereferenced unchecked.
    void type(const QUuid &id, const QString &added)
    {
        store->updateText(id, *store->note(id)->loadText(false) + added, true);
        store->saveNow();
    }
};

TEST_F(NoteEncoding, TypingKeepsEveryByteOutsideTheEdit)
{
    for (const RoundTrip &trip : roundTrips()) {
        SCOPED_TRACE(trip.name);
        const QUuid id = openWith(trip.bytes);
        ASSERT_FALSE(id.isNull());
        type(id, u" word"_s);
        EXPECT_EQ(readFile(file), trip.bytes + trip.word);
        // Nothing is left waiting, so the save did take place and was not held back.
        EXPECT_TRUE(store->dirty().isEmpty());
    }
}

TEST_F(NoteEncoding, TheStoredEncodingIsTheOneRead)
{
    // The E9 at the end of "caf" would need followers in UTF-8, so that file reads as Latin-1. The
    // UTF-16 rows give their length of 6 because they contain zeros.
    const std::vector<std::pair<QByteArray, TextEncoding>> cases = {
        {"plain", TextEncoding::utf8},
        {"\xEF\xBB\xBFmarked", TextEncoding::utf8Bom},
        {"caf\xE9", TextEncoding::latin1},
        {QByteArray("\xFF\xFEh\0i\0", 6), TextEncoding::utf16LE},
        {QByteArray("\xFE\xFF\0h\0i", 6), TextEncoding::utf16BE},
    };
    for (const auto &[bytes, encoding] : cases) {
        // Named by hex digits, as some of these bytes cannot be printed.
        SCOPED_TRACE(bytes.toHex().toStdString());
        const QUuid id = openWith(bytes);
        EXPECT_EQ(store->storedEncoding(id), encoding);
    }
}

// Follows one edit that the file's encoding cannot hold through the question, a refusal and then a
// conversion.
TEST_F(NoteEncoding, ACharacterLatinOneCantHoldAsksOnce)
{
    const QByteArray latin1("# Caf\xE9\n");
    const QUuid id = openWith(latin1);
    QSignalSpy asked(store.get(), &NoteStore::encodingQuestion);

    type(id, u"日"_s);
    // Not written, and the question comes from the event loop, not the save.
    EXPECT_EQ(readFile(file), latin1);
    // Nobody is asked while the save is still running; the signal arrives once events are
    // processed.
    EXPECT_EQ(asked.count(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(asked.count(), 1);
    // The question carries the note, its file, the name of the encoding and the characters that do
    // not fit.
    EXPECT_EQ(asked.at(0).at(0).toUuid(), id);
    EXPECT_EQ(asked.at(0).at(1).toString(), file);
    EXPECT_EQ(asked.at(0).at(2).toString(), u"ISO Latin-1"_s);
    EXPECT_EQ(asked.at(0).at(3).toString(), u"日"_s);

    // Cancel: the file stays, the edit stays unsaved and marked, and later
    // saves do not ask again.
    store->answerEncodingQuestion(id, false);
    EXPECT_TRUE(store->isHeldByEncoding(id));
    // Typed after the unsaved 日, so the text now ends in 日本, which the conversion below writes as
    // a whole.
    type(id, u"本"_s);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked.count(), 1);
    EXPECT_EQ(readFile(file), latin1);
    EXPECT_TRUE(store->dirty().contains(id));

    // Convert: the whole note is written as UTF-8.
    store->answerEncodingQuestion(id, true);
    EXPECT_FALSE(store->isHeldByEncoding(id));
    // The answer itself writes the file; no further save is needed.
    EXPECT_EQ(readFile(file), u"# Café\n日本"_s.toUtf8());
    EXPECT_EQ(store->storedEncoding(id), TextEncoding::utf8);
}

// A refusal holds back the text, not the note: once the character is gone, the next save goes
// through in Latin-1 and the hold ends.
TEST_F(NoteEncoding, ARefusedEditIsWrittenOnceItFitsAgain)
{
    const QUuid id = openWith("caf\xE9");
    type(id, u"日"_s);
    QCoreApplication::processEvents();
    store->answerEncodingQuestion(id, false);
    // Replaces the whole text, which takes out the 日 that did not fit.
    store->updateText(id, u"café!"_s, true);
    store->saveNow();
    EXPECT_EQ(readFile(file), QByteArray("caf\xE9!"));
    EXPECT_FALSE(store->isHeldByEncoding(id));
}

// Tells binary files from text by their content, since all of them are named .md. A left-out file
// gives no note and no tags, is named in the log once and stays as it was.
TEST_F(NoteEncoding, BinaryFilesAreNoNotes)
{
    LogCapture log;
    const QByteArray png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR#tag #other", 30);
    writeFile(path(u"picture.md"_s), png);
    writeFile(path(u"nul.md"_s), QByteArray("# Looks like text\0#tag", 22));
    // Has no zero byte, so it must be known by how it begins.
    writeFile(path(u"pdf.md"_s), "%PDF-1.7\n#tag");
    // The zero comes only after 9000 bytes and the file still counts as a note: just the first
    // part of a file is looked at.
    writeFile(path(u"late nul.md"_s), QByteArray(9000, 'a') + QByteArray(1, '\0'));
    // Every second byte here is zero, yet the byte-order mark makes it text.
    writeFile(path(u"wide.md"_s), "\xFF\xFE" + encoded(QStringConverter::Utf16LE, u"# Wide"_s));
    writeFile(path(u"plain.md"_s), "# Plain");
    makeStore();
    open();
    // The late zero, the wide and the plain file.
    EXPECT_EQ(store->notes().size(), 3);
    EXPECT_EQ(noteAt(u"picture.md"_s), nullptr);
    EXPECT_EQ(noteAt(u"nul.md"_s), nullptr);
    EXPECT_EQ(noteAt(u"pdf.md"_s), nullptr);
    EXPECT_NE(noteAt(u"late nul.md"_s), nullptr);
    EXPECT_NE(noteAt(u"wide.md"_s), nullptr);
    EXPECT_TRUE(store->tagTree().isEmpty());
    for (const QString &name : {u"picture.md"_s, u"nul.md"_s, u"pdf.md"_s}) {
        EXPECT_EQ(log.lines().filter(u"left out "_s + path(name) + u": it is not a text file"_s).size(), 1) << name.toStdString();
    }
    // A rescan names them no more and never writes them.
    store->rescan(true);
    store->saveNow();
    EXPECT_EQ(log.lines().filter(u"picture.md"_s).size(), 1);
    EXPECT_EQ(readFile(path(u"picture.md"_s)), png);
}
