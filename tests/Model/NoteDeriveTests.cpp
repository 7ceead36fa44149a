#include "TaskTestSupport.h"

#include "Model/Note.h"
#include "Platform/Regex.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUuid>

#include <random>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

const QDateTime fixedNow = utc(2026, 3, 14, 9, 30);

Note noteWith(const QString &text, const std::optional<QString> &file = std::nullopt)
{
    return Note(QUuid::createUuid(), text, fixedNow, std::nullopt, file);
}

QStringList sorted(const QSet<QString> &set)
{
    QStringList list(set.cbegin(), set.cend());
    list.sort();
    return list;
}

} // namespace

TEST(NoteDerive, ChoosesTitleSnippetAndPreview)
{
    struct Case {
        const char *name;
        QString text;
        std::optional<QString> file;
        QString title;
        QString snippet;
        std::optional<QString> preview = std::nullopt;
    };
    const QString ideas = u"/lib/Ideas.md"_s;
    const Case cases[] = {
        {"heading without file", u"# Meeting notes\nAgenda"_s, {}, u"Meeting notes"_s, u"Agenda"_s,
         u"Meeting notes Agenda"_s},
        {"first line repeats the file name", u"ideas\nfirst point\nsecond"_s, ideas, u"Ideas"_s,
         u"first point · second"_s, u"first point second"_s},
        {"first line differs from the file name", u"Shopping\nmilk"_s, ideas, u"Ideas"_s, u"Shopping · milk"_s,
         u"Shopping milk"_s},
        {"heading repeating the file name", u"## Ideas\nbody"_s, ideas, u"Ideas"_s, u"body"_s, u"body"_s},
        {"heading that differs from the file name", u"# Plans\nbody"_s, ideas, u"Plans"_s, u"body"_s,
         u"Plans body"_s},
        {"plain first line without file", u"Groceries\n- [ ] milk"_s, {}, u"Groceries"_s, u"☐ milk"_s},
        {"a tag is no heading", u"#work stuff\nnext"_s, {}, u"#work stuff"_s, u"next"_s},
        {"seven marks are no heading", u"####### word"_s, {}, u"####### word"_s, u""_s},
        {"lone mark: empty heading title, no file", u"#\nbody"_s, {}, u"Untitled"_s, u"body"_s},
        {"lone mark: empty heading title, file", u"#\nbody"_s, ideas, u"Ideas"_s, u"body"_s},
        {"blank first line", u"   \nHello"_s, {}, u"Untitled"_s, u"Hello"_s},
        {"empty text", u""_s, {}, u"Untitled"_s, u""_s, u""_s},
        {"empty text with file", u""_s, ideas, u"Ideas"_s, u""_s, u""_s},
        {"leading empty lines and other line ends", u"\n\n\u2028Title\u2029one\x0Btwo\r\nthree"_s, {},
         u"Title"_s, u"one · two · three"_s},
        {"fenced lines skipped, their content kept", u"T\n```swift\nlet x = 1\n```\nafter"_s, {}, u"T"_s,
         u"let x = 1 · after"_s},
        {"CR LF endings", u"Title\r\n- [x] done\r\n- [ ] open"_s, {}, u"Title"_s, u"☑ done · ☐ open"_s},
        {"locked text", u"🔒  Plans \nwenk-locked:v1:AAAA\n"_s, {}, u"Plans"_s, u"Locked"_s},
        {"file name with dots", u"x"_s, u"/lib/v1.2 notes.md"_s, u"v1.2 notes"_s, u"x"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Note note = noteWith(c.text, c.file);
        EXPECT_EQ(note.title(), c.title);
        // The quick title reads the first line alone and must agree with deriving.
        if (!c.file) {
            EXPECT_EQ(Note::titleOfText(c.text), c.title);
        }
        EXPECT_EQ(note.snippet(), c.snippet);
        if (c.preview) {
            EXPECT_EQ(note.filePreview(), *c.preview);
        }
    }
}

TEST(NoteDerive, HeadingFacts)
{
    struct Case {
        QString text;
        QString first;
        QString firstStripped;
        std::optional<QString> headingTitle;
    };
    const Case cases[] = {
        {u"  # Meeting notes  \nx"_s, u"# Meeting notes"_s, u"Meeting notes"_s, u"Meeting notes"_s},
        {u"#tag line"_s, u"#tag line"_s, u"tag line"_s, std::nullopt},
        {u"####### seven"_s, u"####### seven"_s, u"# seven"_s, std::nullopt},
        {u"#"_s, u"#"_s, u""_s, u""_s},
        {u"###\tTabbed"_s, u"###\tTabbed"_s, u"Tabbed"_s, u"Tabbed"_s},
        {u"plain"_s, u"plain"_s, u"plain"_s, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Note::Head head = noteWith(c.text).head();
        EXPECT_EQ(head.first, c.first);
        EXPECT_EQ(head.firstStripped, c.firstStripped);
        EXPECT_EQ(head.headingTitle, c.headingTitle);
        EXPECT_FALSE(head.lockedTitle);
    }
}

TEST(NoteDerive, SnippetPieces)
{
    struct Case {
        QString line;
        QString piece; // empty: the line gives none
    };
    const Case cases[] = {
        {u"**bold** and __strong__"_s, u"bold and strong"_s},
        {u"~~gone~~ ==marked== `code`"_s, u"gone marked code"_s},
        {u"*em* _it_ but snake_case and 2 * 3"_s, u"em it but snake_case and 2 * 3"_s},
        {u"see [the site](https://example.org) now"_s, u"see the site now"_s},
        {u"- bullet"_s, u"bullet"_s},
        {u"* star bullet"_s, u"star bullet"_s},
        {u"12. numbered"_s, u"numbered"_s},
        {u"> quoted"_s, u"quoted"_s},
        {u"  - [x] done"_s, u"☑ done"_s},
        {u"+ [X] Done"_s, u"☑ Done"_s},
        {u"- [ ] open"_s, u"☐ open"_s},
        {u"### Heading"_s, u"Heading"_s},
        {u"---"_s, u""_s},
        {u"*****"_s, u""_s},
        {u"```js"_s, u""_s},
        {u"**"_s, u""_s},
        {u"-- not a rule"_s, u"-- not a rule"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        EXPECT_EQ(Note::makeSnippet({c.line}, u" · "), c.piece);
    }
}

// The link reader of the snippet finds what the pattern finds, link for
// link, on texts made of the pieces it looks at.
TEST(NoteDerive, LinkTextsReadAsThePattern)
{
    static const Regex pattern(u"\\[([^\\]]+)\\]\\([^)]*\\)"_s);
    const QStringList pieces = {u"["_s, u"]"_s, u"("_s, u")"_s, u"]("_s, u"a"_s, u" "_s, u"\n"_s, u"[]"_s, u"()"_s};
    std::mt19937 random(20260601);
    for (int round = 0; round < rounds(20000); ++round) {
        QString text;
        for (int k = int(random() % 16); k > 0; --k) text += pieces[qsizetype(random() % pieces.size())];
        ASSERT_EQ(Note::withLinkTexts(text), pattern.replaced(text, u"$1"_s)) << text.toStdString();
    }
}

// A note of one long line of what the readers look at costs about as much
// as reading it: each once took seconds to minutes (a pattern looking to
// the line's end once per unit), at every launch.
TEST(NoteDerive, LongLinesOfMarkupCostTheirLength)
{
    struct Case {
        const char *name;
        QString unit;
        qsizetype bytes;
    };
    QStringList levels;
    for (int i = 0; i < 50000; ++i) levels.append(u"a"_s);
    const Case cases[] = {
        {"links without their end", u"[a]("_s, 200'000},
        {"reminders without their end", u"@remind("_s, 800'000},
        {"a to-do of reminders without their end", u"@remind("_s, 800'000},
        {"a to-do of openings and words", u"@due( @today "_s, 800'000},
        {"brackets", u"["_s, 400'000},
        {"wiki links", u"[[a|"_s, 400'000},
        {"code marks", u"a`"_s, 400'000},
        {"emphasis", u"**a_"_s, 400'000},
        {"tag marks", u"#a #"_s, 400'000},
        {"blanks before a mark", u"    @"_s, 400'000},
        {"a tag of 50,000 levels", u"#"_s + levels.join(u'/'), 0},
    };
    for (const Case &c : cases) {
        QString line = c.unit.repeated(std::max<qsizetype>(1, c.bytes / c.unit.size()));
        if (QByteArray(c.name).startsWith("a to-do")) line = u"- [ ] "_s + line;
        const QString text = u"Title\n"_s + line + u"\nend #tail"_s;
        QElapsedTimer timer;
        timer.start();
        const Note note = noteWith(text);
        // Seconds for what took minutes; far above what it takes.
        EXPECT_LT(timer.elapsed(), 2000) << c.name;
        EXPECT_TRUE(note.tags().contains(u"tail"_s)) << c.name;
    }
}

TEST(NoteDerive, SnippetLimits)
{
    QStringList lines;
    for (int i = 1; i <= 9; ++i) lines.append(u"line %1"_s.arg(i));
    const QList<QStringView> views(lines.cbegin(), lines.cend());
    EXPECT_EQ(Note::makeSnippet(views, u" · "), u"line 1 · line 2 · line 3 · line 4 · line 5 · line 6"_s);

    // 220 user-perceived characters: an accented letter written with a
    // combining mark is one, and the cut may fall inside a word.
    const QString word = u"e\u0301"_s.repeated(100) + u" "_s + u"abcdefghij"_s.repeated(20);
    const QString cut = Note::makeSnippet({word}, u" "_s);
    EXPECT_EQ(cut, word.first(200 + 1 + 119));
    const QString marks = u"e\u0301"_s.repeated(300);
    EXPECT_EQ(Note::makeSnippet({marks}, u" "), marks.first(440));
    const QString flags = u"🇩🇪🇫🇷"_s.repeated(200); // a flag is two regional indicators, four units
    EXPECT_EQ(Note::makeSnippet({flags}, u" "), flags.first(220 * 4));

    // The note's own snippets come from at most six pieces and 220 characters.
    const Note note = noteWith(u"Title\n"_s + lines.join(u'\n') + u"\n"_s + u"x"_s.repeated(500));
    EXPECT_EQ(note.snippet(), u"line 1 · line 2 · line 3 · line 4 · line 5 · line 6"_s);
    EXPECT_EQ(note.head().snippetAll, u"Title · line 1 · line 2 · line 3 · line 4 · line 5"_s);
    const Note longLines = noteWith(u"T\n"_s + u"y"_s.repeated(300));
    EXPECT_EQ(longLines.snippet(), u"y"_s.repeated(220));
}

TEST(NoteDerive, EffectivelyEmpty)
{
    struct Case {
        QString text;
        bool empty;
    };
    const Case cases[] = {
        {u""_s, true},
        {u" \n\t\u00A0\u2028"_s, true},
        {u"#work #home\n\n#reading list#\n"_s, true},
        {u"#\n##"_s, true},
        {u"# word"_s, false},
        {u"#work and more"_s, false},
        {u"`#code`"_s, false}, // a tag inside code is no tag
        {u"x"_s, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(noteWith(c.text).isEffectivelyEmpty(), c.empty);
    }
}

TEST(NoteDerive, CountsWords)
{
    struct Case {
        QString text;
        int words;
    };
    const Case cases[] = {
        {u""_s, 0},
        {u"one two\tthree\nfour"_s, 4},
        {u"- [ ] task"_s, 4},
        {u"  leading and trailing  \n"_s, 3},
        {u"no\u00A0break\u2003em\u3000ideographic"_s, 4},
        {u"emoji 😀😀 count"_s, 3},
        {u"a\r\nb"_s, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(Note::countWords(c.text), c.words);
    }

    // Random texts against the plain rule, one unit at a time: words and white
    // space of every kind at every offset and length, so that a run of eight
    // units read together starts and ends anywhere.
    const char16_t pool[] = {u'a', u'Z', u'7', u'#', u' ', u'\t', u'\n', u'\r', u'\v', u'\f', 0x08, 0x0E, 0x1F,
                             0x7F, 0x85, 0xA0, 0xE9, 0x2003, 0x200B, 0x3000, 0xD83D, 0xDE00, 0xFFFF};
    const auto white = [](char16_t u) {
        return (u >= 0x09 && u <= 0x0D) || u == 0x20 || u == 0x85 || u == 0xA0 || u == 0x2003 || u == 0x3000;
    };
    std::mt19937 random(7);
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = int(random() % 40);
        for (int i = 0; i < length; ++i) text.append(QChar(pool[random() % std::size(pool)]));
        int expected = 0;
        bool previousWhite = true;
        for (QChar c : text) {
            expected += previousWhite && !white(c.unicode());
            previousWhite = white(c.unicode());
        }
        ASSERT_EQ(Note::countWords(text), expected) << round;
    }
}

TEST(NoteDerive, FindsLinkTargets)
{
    struct Case {
        QString text;
        QStringList targets; // sorted
    };
    const Case cases[] = {
        {u"see [[Project Plan]] and [[Other Note|the alias]]"_s, {u"other note"_s, u"project plan"_s}},
        {u"[[ ]]"_s, {u" "_s}},
        {u"[[]] nothing"_s, {}},
        {u"[[never closed and then | far away"_s, {u"never closed and then "_s}},
        {u"[[outer [[Inner]]"_s, {u"inner"_s}},
        {u"[[Across\nlines]]"_s, {u"across\nlines"_s}},
        {u"[[a]][[A]] [[b|c]] [[d"_s, {u"a"_s, u"b"_s}},
        {u"no links [single]"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(sorted(Note::findLinkTargets(c.text)), c.targets);
        EXPECT_EQ(sorted(noteWith(c.text).linkTargets()), c.targets);
    }
}

TEST(NoteDerive, TagsInOrderOfFirstAppearance)
{
    const Note note = noteWith(u"#b text #a\n#B again #reading list# `#code`"_s);
    EXPECT_EQ(note.tags(), (QStringList{u"b"_s, u"a"_s, u"reading list"_s}));
}

TEST(NoteDerive, TasksWithNesting)
{
    const Note note = noteWith(u"- [ ] first\n\t- [x] second\n    - [ ] third"_s);
    ASSERT_EQ(note.tasks().size(), 3);
    EXPECT_EQ(note.todoCounts(), std::make_pair(1, 3));
    EXPECT_TRUE(note.hasOpenTodos());
    const QList<NoteTask> &t = note.tasks();
    EXPECT_EQ(t[0].indent, 0);
    EXPECT_EQ(t[1].indent, 1);
    EXPECT_EQ(t[2].indent, 4);
    EXPECT_FALSE(t[0].parentLine);
    for (int i : {1, 2}) {
        EXPECT_EQ(t[i].parentLine, 0);
        EXPECT_EQ(t[i].depth, 1);
    }

    struct Case {
        QString text;
        std::optional<int> childParent;
    };
    const Case cases[] = {
        {u"- [ ] parent\n\n  - [ ] child"_s, 0},
        {u"- [ ] parent\nplain\n  - [ ] child"_s, std::nullopt},
        {u"- [ ] parent\n  plain indented\n  - [ ] child"_s, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const Note n = noteWith(c.text);
        ASSERT_EQ(n.tasks().size(), 2);
        EXPECT_EQ(n.tasks()[1].parentLine, c.childParent);
    }

    EXPECT_EQ(noteWith(u"-  [ ] two spaces\n- [] no space"_s).todoTotal(), 0);
    const Note glued = noteWith(u"- [x]word"_s);
    ASSERT_EQ(glued.tasks().size(), 1);
    EXPECT_TRUE(glued.tasks()[0].done);
    EXPECT_EQ(glued.tasks()[0].text, u"word"_s);
    EXPECT_FALSE(glued.hasOpenTodos());
}

// Every to-do operation numbers lines by the same rule, so a CR LF file
// yields its to-dos at the lines those operations will edit.
TEST(NoteDerive, TasksOfCrLfText)
{
    const Note note = noteWith(u"Title\r\n- [ ] a\r\n- [x] b\n- [ ] c"_s);
    ASSERT_EQ(note.tasks().size(), 3);
    EXPECT_EQ(note.tasks()[0].line, 1);
    EXPECT_EQ(note.tasks()[0].key, u"a"_s);
    EXPECT_EQ(note.tasks()[1].line, 2);
    EXPECT_EQ(note.tasks()[2].line, 3);
    EXPECT_EQ(note.todoDone(), 1);
}

TEST(NoteDerive, LockedText)
{
    const Note locked = noteWith(u"🔒 Secret plans\nwenk-locked:v1:c2VjcmV0#tag [[Link]] - [ ] x"_s);
    EXPECT_TRUE(locked.isLocked());
    EXPECT_EQ(locked.title(), u"Secret plans"_s);
    EXPECT_EQ(locked.snippet(), u"Locked"_s);
    EXPECT_EQ(locked.filePreview(), u"Locked"_s);
    EXPECT_TRUE(locked.tags().isEmpty());
    EXPECT_TRUE(locked.tasks().isEmpty());
    EXPECT_TRUE(locked.linkTargets().isEmpty());
    EXPECT_EQ(locked.wordCount(), 0);
    EXPECT_FALSE(locked.isEffectivelyEmpty());

    const Note legacy = noteWith(u"🔒\nplavo-locked:v1:AAAA"_s, u"/lib/Diary.md"_s);
    EXPECT_TRUE(legacy.isLocked());
    EXPECT_EQ(legacy.title(), u"Locked Note"_s);

    // The lock symbol without a sealed part is an ordinary text.
    const Note plain = noteWith(u"🔒 Not sealed #tag"_s);
    EXPECT_FALSE(plain.isLocked());
    EXPECT_EQ(plain.title(), u"🔒 Not sealed #tag"_s);
    EXPECT_EQ(plain.tags(), QStringList{u"tag"_s});
}

// The synced library keeps a note's title and preview beside its text; they
// must read as the whole note's, for every kind of head.
TEST(NoteDerive, SyncedTitleAndPreviewAreThoseOfTheWholeNote)
{
    QString manyPieces;
    for (int i = 1; i <= 9; ++i) manyPieces += u"- piece "_s + QString::number(i) + u" with *some* words\n"_s;
    const struct {
        QString text;
        QString relPath;
    } cases[] = {
        {u"# Heading\nbody text\nmore"_s, u"Work/Other.md"_s},
        {u"Plans\nfirst piece\nsecond piece"_s, u"plans.md"_s}, // first line is the stem, any case
        {u"Not the name\nfirst piece"_s, u"Work/Name.md"_s},
        {u"\n\n  \n"_s, u"Blank.md"_s},
        {QString(), u"Work/Empty name.md"_s},
        {u"#tag at the top\n- [ ] a task [[Link]]\n```\n# not a heading\n```\nwords"_s, u"Tagged.md"_s},
        {u"## Sub heading ##\r\nline one\r\nline two"_s, u"Deep/er/Crlf.md"_s},
        {u"🔒 Secret plans\nwenk-locked:v1:c2VjcmV0"_s, u"Secret.md"_s},
        {u"🔒\nplavo-locked:v1:AAAA"_s, u"Diary.md"_s},
        {u"🔒 Not sealed #tag"_s, u"Open.md"_s},
        {u"title\n"_s + QString(u"a line of words\n"_s).repeated(60), u".hidden"_s},
        // More pieces than a preview holds, the first line the file's name
        // (the preview without it) or not (with it), or giving no piece.
        {u"# Plans\n"_s + manyPieces, u"Plans.md"_s},
        {u"PLANS\n"_s + manyPieces, u"Work/plans.md"_s},
        {u"Other\n"_s + manyPieces, u"Work/plans.md"_s},
        {u"```\n"_s + manyPieces, u"```.md"_s},
        {u"---\n"_s + manyPieces, u"---.md"_s},
        {u"Name\n"_s + QString(u"e\u0301 "_s).repeated(300), u"Name.md"_s},
        {u"Name\n"_s + QString(u"e\u0301 "_s).repeated(300), u"Other.md"_s},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString() + " in " + c.relPath.toStdString());
        const Note whole = noteWith(c.text, u'/' + c.relPath);
        const QString preview = whole.isLocked() ? u"Locked"_s : whole.filePreview();
        EXPECT_EQ(Note::makeSynced(c.text, c.relPath), std::pair(whole.title(), preview));
    }
}
