/*
 * Exercises how links between notes are turned into URLs and back, matched to a note, listed as
 * backlinks and offered for completion. Small helpers build notes from literal text, with the
 * modified day and the archived or trashed state as the inputs that decide which note wins.
 * Results are compared by note id, because several notes share a title on purpose. The fixture
 * near the end sends one table of link texts through several NoteLink functions, so their answers
 * must fit together.
 */
#include "support/TestSupport.h"
#include "Model/NoteLink.h"

#include <gtest/gtest.h>

#include <QUuid>


using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

// The fixed hour makes two notes of the same day tie exactly on time. The month is March, so d
// must lie in 1 to 31 to give a valid date.
QDateTime day(int d)
{
    return QDateTime(QDate(2026, 3, d), QTime(9, 0), Qt::UTC);
}

// The defaults describe a live note, so a test names only the state it changes.
struct Flags {
    bool archived = false;
    bool trashed = false;
};

// A fresh id per call keeps notes with identical text apart. Creation is fixed at day 1, leaving
// the modified day as the only date that varies.
Note makeNote(const QString &text, int modifiedDay, const std::optional<QString> &file = std::nullopt,
              Flags flags = {})
{
    Note note(QUuid::createUuid(), text, day(1), day(modifiedDay), file);
    note.archived = flags.archived;
    note.trashed = flags.trashed;
    return note;
}

// Keeps the input order, so comparing the result checks sorting as well as membership.
QList<QUuid> ids(const QList<Note> &notes)
{
    QList<QUuid> out;
    for (const Note &note : notes) out.append(note.id);
    return out;
}

} // namespace

TEST(NoteLink, UrlsCarryThePercentEncodedTitle)
{
    const auto url = NoteLink::url(u"Meeting notes/2025");
    ASSERT_TRUE(url);
    // The slash must become %2F and the space %20, so the whole title stays one opaque piece of
    // the URL.
    EXPECT_EQ(url->toString(QUrl::FullyEncoded), u"wenk-note:Meeting%20notes%2F2025"_s);
    EXPECT_EQ(NoteLink::title(*url), u"Meeting notes/2025"_s);
    EXPECT_EQ(NoteLink::title(u"wenk-note:Meeting%20notes%2F2025"_s), u"Meeting notes/2025"_s);
    EXPECT_EQ(NoteLink::title(QVariant(*url)), u"Meeting notes/2025"_s);

    // Every title comes back as it was, whatever it holds.
    const QString titles[] = {u"Crème brûlée"_s, u"a#b?c&d=e"_s, u"100% done"_s, u"日本語 😀"_s, u""_s};
    for (const QString &title : titles) {
        const auto link = NoteLink::url(title);
        ASSERT_TRUE(link) << title.toStdString();
        EXPECT_TRUE(link->toString(QUrl::FullyEncoded).startsWith(u"wenk-note:"_s));
        // The prefix "wenk-note:" is 10 characters long. A bare # after it would start the URL
        // fragment and cut "a#b?c&d=e" down to "a".
        EXPECT_FALSE(link->toString(QUrl::FullyEncoded).sliced(10).contains(u'#'));
        EXPECT_EQ(NoteLink::title(*link), title) << title.toStdString();
        EXPECT_EQ(NoteLink::title(link->toString(QUrl::FullyEncoded)), title);
    }
}

TEST(NoteLink, OtherLinksCarryNoTitle)
{
    EXPECT_EQ(NoteLink::title(u"file:///tmp/a.md"_s), std::nullopt);
    EXPECT_EQ(NoteLink::title(u"wenknote:Plan"_s), std::nullopt);
    EXPECT_EQ(NoteLink::title(QVariant(7)), std::nullopt);
    // A percent sign without two hex digits after it is malformed, so the string form is refused
    // instead of being read as a literal "50%".
    EXPECT_EQ(NoteLink::title(u"wenk-note:50%"_s), std::nullopt);
    EXPECT_EQ(NoteLink::title(QUrl(u"https://example.com"_s)), std::nullopt);
}

TEST(NoteLink, NoteTitledPrefersLiveThenTitleThenNewer)
{
    const Note archivedPlan = makeNote(u"# Plan"_s, 20, std::nullopt, {.archived = true});
    const Note livePlan = makeNote(u"# Plan"_s, 2);
    const Note trashedPlan = makeNote(u"# Plan"_s, 25, std::nullopt, {.trashed = true});
    // Dates run against the expected order: trashed is day 25, archived day 20 and live day 2. The
    // live note can win only if state is weighed before date.
    EXPECT_EQ(NoteLink::noteTitled({trashedPlan, archivedPlan, livePlan}, u"plan")->id, livePlan.id);
    EXPECT_EQ(NoteLink::noteTitled({trashedPlan, archivedPlan}, u"plan")->id, archivedPlan.id);

    const Note byFile = makeNote(u"# Other"_s, 9, u"/lib/ideas.md"_s);
    const Note byTitle = makeNote(u"# Ideas"_s, 3);
    ASSERT_EQ(byFile.title(), u"Other"_s);
    // The note matching by file name is newer, day 9 against day 3, yet the title match wins. The
    // padding and capitals in the query are ignored.
    EXPECT_EQ(NoteLink::noteTitled({byFile, byTitle}, u"  IDEAS ")->id, byTitle.id);
    EXPECT_EQ(NoteLink::noteTitled({byFile}, u"Ideas")->id, byFile.id);

    const Note olderLog = makeNote(u"# Log"_s, 4), newerLog = makeNote(u"# Log"_s, 5);
    const Note sameDayLog = makeNote(u"# Log"_s, 5);
    EXPECT_EQ(NoteLink::noteTitled({olderLog, newerLog}, u"log")->id, newerLog.id);
    // With equal modified times the note that comes first in the list wins, which the swapped
    // order on the next line confirms.
    EXPECT_EQ(NoteLink::noteTitled({newerLog, sameDayLog}, u"log")->id, newerLog.id);
    EXPECT_EQ(NoteLink::noteTitled({sameDayLog, newerLog}, u"log")->id, sameDayLog.id);

    EXPECT_EQ(NoteLink::noteTitled({livePlan}, u"  \t"), std::nullopt);
    EXPECT_EQ(NoteLink::noteTitled({livePlan}, u"Plans"), std::nullopt);
}

TEST(NoteLink, BacklinksAreLiveLinkingNotesNewestFirst)
{
    // This note links to itself and must not show up among its own backlinks. Its file name
    // differs from its title, so a link can reach it by either.
    const Note plan = makeNote(u"# Plan\nsee [[Plan]] myself"_s, 1, u"/lib/plan-file.md"_s);
    const Note older = makeNote(u"Old\n[[plan]]"_s, 3);
    const Note newer = makeNote(u"New\n[[Plan|the plan]]"_s, 8);
    const Note byFile = makeNote(u"File\n[[Plan-File]]"_s, 5);
    const Note archived = makeNote(u"A\n[[Plan]]"_s, 9, std::nullopt, {.archived = true});
    const Note trashed = makeNote(u"T\n[[Plan]]"_s, 9, std::nullopt, {.trashed = true});
    const Note unrelated = makeNote(u"U\n[[Other]]"_s, 9);
    const QList<Note> notes {plan, older, archived, newer, trashed, unrelated, byFile};
    // Sorted by modified day: 8, 5, 3. The archived and trashed notes link too and are the newest
    // at day 9, but are left out.
    EXPECT_EQ(ids(NoteLink::backlinks(notes, plan)), (QList<QUuid> {newer.id, byFile.id, older.id}));
}

TEST(NoteLink, LinkableTitlesLeaveOutTheTrash)
{
    const Note archived = makeNote(u"# Kept"_s, 1, std::nullopt, {.archived = true});
    const Note trashed = makeNote(u"# Gone"_s, 1, std::nullopt, {.trashed = true});
    const Note filed = makeNote(u"# Heading"_s, 1, u"/lib/Some File.md"_s);
    // A filed note gives two entries, its title and its file name without the extension. Entries
    // are lower-cased keys, not display titles.
    EXPECT_EQ(NoteLink::linkableTitles({archived, trashed, filed}),
              (QSet<QString> {u"kept"_s, u"heading"_s, u"some file"_s}));
}

TEST(NoteLink, CompletionTitlesOnceEachNewestFormFirst)
{
    const Note olderUpper = makeNote(u"# AGENDA"_s, 2);
    const Note newer = makeNote(u"# Agenda"_s, 6);
    const Note middle = makeNote(u"# Budget"_s, 4);
    const Note empty = makeNote(u"#tag"_s, 9);
    const Note archived = makeNote(u"# Archived"_s, 9, std::nullopt, {.archived = true});
    // "AGENDA" and "Agenda" share one key, so they give a single entry in the spelling of the
    // newer note, day 6 over day 2. Unlike linkableTitles, this leaves out archived notes.
    EXPECT_EQ(NoteLink::completionTitles({olderUpper, middle, empty, newer, archived}),
              (QStringList {u"Agenda"_s, u"Budget"_s}));
}

TEST(NoteLink, KeysTrimBlanksButNotLineBreaks)
{
    // The no-break space counts as a blank and is trimmed, whereas the line feed below survives
    // and keeps "plan\n" distinct from "plan".
    EXPECT_EQ(NoteLink::key(u"\u00A0 Plan\t"), u"plan"_s);
    EXPECT_EQ(NoteLink::key(u"Plan\n"), u"plan\n"_s);
    EXPECT_EQ(NoteLink::openNoteTitled(), u"wenkOpenNoteTitled"_s);
}

// A small wiki: a note with headings, one in a folder, a title that holds
// "#" itself, and a page linking to each in the common forms.
class WikiLinkForms : public ::testing::Test {
protected:
    Note guide = makeNote(u"# Guide\nintro\n```\n## Setup\n```\n## Setup\nsteps\n"_s, 2, u"/wiki/Guide.md"_s);
    // The folder is set after construction, hence the lambda. Title and file name differ here, so
    // both routes to the note can be told apart.
    Note nested = [] {
        Note note = makeNote(u"# Install notes\n"_s, 3, u"/wiki/Docs/Install.md"_s);
        note.folderPath = u"Docs"_s;
        return note;
    }();
    Note sharp = makeNote(u"# C# tips\n"_s, 4, u"/wiki/C# tips.md"_s);
    // Links to the guide three times, which must still count as one backlink.
    Note page = makeNote(u"# Page\n[[Guide#Setup]] [[Guide|the guide]] [[Docs/Install]] [[C# tips]] "
                         u"[[Guide#Setup|set up]] [[Missing#Part]]\n"_s,
                         5, u"/wiki/Page.md"_s);
    QList<Note> notes() const { return {guide, nested, sharp, page}; }
};

TEST_F(WikiLinkForms, ResolutionBacklinksAndClickTargets)
{
    struct Case {
        QString inner;
        std::optional<QUuid> note;
        std::optional<QString> heading;
        QString created; // the title a click makes when nothing resolves
    };
    // Heading and created title are read from the link text alone, without the notes. "C# tips"
    // therefore resolves whole to its note while still reporting heading "tips" and title "C". A
    // folder is dropped from the created title, so "docs/install#x" gives "install".
    const std::vector<Case> cases = {
        {u"Guide"_s, guide.id, std::nullopt, u"Guide"_s},
        {u"Guide#Setup"_s, guide.id, u"Setup"_s, u"Guide"_s},
        {u"Guide|the guide"_s, guide.id, std::nullopt, u"Guide"_s},
        {u"Guide#Setup|set up"_s, guide.id, u"Setup"_s, u"Guide"_s},
        {u"Docs/Install"_s, nested.id, std::nullopt, u"Install"_s},
        {u"docs/install#x"_s, nested.id, u"x"_s, u"install"_s},
        // The file's own name and its title both still resolve.
        {u"Install"_s, nested.id, std::nullopt, u"Install"_s},
        {u"Install notes"_s, nested.id, std::nullopt, u"Install notes"_s},
        // A title holding "#" is taken whole before a heading is read.
        {u"C# tips"_s, sharp.id, u"tips"_s, u"C"_s},
        {u"Missing#Part"_s, std::nullopt, u"Part"_s, u"Missing"_s},
        {u"Other/Guide"_s, std::nullopt, std::nullopt, u"Guide"_s},
    };
    const QSet<QString> linkable = NoteLink::linkableTitles(notes());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inner.toStdString());
        const auto found = NoteLink::noteLinked(notes(), c.inner);
        EXPECT_EQ(found ? std::optional(found->id) : std::nullopt, c.note);
        // The key set and the search through the notes are separate routes and must agree on
        // whether a link leads anywhere.
        EXPECT_EQ(NoteLink::resolves(linkable, c.inner), c.note.has_value());
        EXPECT_EQ(NoteLink::linkHeading(c.inner), c.heading);
        EXPECT_EQ(NoteLink::newNoteTitle(c.inner), c.created);
    }
    for (const Note &target : {guide, nested, sharp}) {
        SCOPED_TRACE(target.title().toStdString());
        EXPECT_EQ(ids(NoteLink::backlinks(notes(), target)), QList<QUuid>{page.id});
    }
}

TEST_F(WikiLinkForms, TheHeadingLineIsOutsideCode)
{
    const QString text = *guide.loadText(false);
    EXPECT_EQ(NoteLink::headingLine(text, u"setup"_s), 5);
    EXPECT_EQ(NoteLink::headingLine(text, u"Guide"_s), 0);
    EXPECT_EQ(NoteLink::headingLine(text, u"steps"_s), std::nullopt);
    // The closing # marks and the carriage return are not part of the heading's text.
    EXPECT_EQ(NoteLink::headingLine(u"## Closed ##\r\n"_s, u"closed"_s), 0);
}
