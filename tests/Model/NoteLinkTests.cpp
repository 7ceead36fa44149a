#include "support/TestSupport.h"
#include "Model/NoteLink.h"

#include <gtest/gtest.h>

#include <QUuid>


using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

QDateTime day(int d)
{
    return QDateTime(QDate(2026, 3, d), QTime(9, 0), Qt::UTC);
}

struct Flags {
    bool archived = false;
    bool trashed = false;
};

Note makeNote(const QString &text, int modifiedDay, const std::optional<QString> &file = std::nullopt,
              Flags flags = {})
{
    Note note(QUuid::createUuid(), text, day(1), day(modifiedDay), file);
    note.archived = flags.archived;
    note.trashed = flags.trashed;
    return note;
}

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
    EXPECT_EQ(NoteLink::title(u"wenk-note:50%"_s), std::nullopt);
    EXPECT_EQ(NoteLink::title(QUrl(u"https://example.com"_s)), std::nullopt);
}

TEST(NoteLink, NoteTitledPrefersLiveThenTitleThenNewer)
{
    const Note archivedPlan = makeNote(u"# Plan"_s, 20, std::nullopt, {.archived = true});
    const Note livePlan = makeNote(u"# Plan"_s, 2);
    const Note trashedPlan = makeNote(u"# Plan"_s, 25, std::nullopt, {.trashed = true});
    EXPECT_EQ(NoteLink::noteTitled({trashedPlan, archivedPlan, livePlan}, u"plan")->id, livePlan.id);
    EXPECT_EQ(NoteLink::noteTitled({trashedPlan, archivedPlan}, u"plan")->id, archivedPlan.id);

    const Note byFile = makeNote(u"# Other"_s, 9, u"/lib/ideas.md"_s);
    const Note byTitle = makeNote(u"# Ideas"_s, 3);
    ASSERT_EQ(byFile.title(), u"Other"_s);
    EXPECT_EQ(NoteLink::noteTitled({byFile, byTitle}, u"  IDEAS ")->id, byTitle.id);
    EXPECT_EQ(NoteLink::noteTitled({byFile}, u"Ideas")->id, byFile.id);

    const Note olderLog = makeNote(u"# Log"_s, 4), newerLog = makeNote(u"# Log"_s, 5);
    const Note sameDayLog = makeNote(u"# Log"_s, 5);
    EXPECT_EQ(NoteLink::noteTitled({olderLog, newerLog}, u"log")->id, newerLog.id);
    EXPECT_EQ(NoteLink::noteTitled({newerLog, sameDayLog}, u"log")->id, newerLog.id);
    EXPECT_EQ(NoteLink::noteTitled({sameDayLog, newerLog}, u"log")->id, sameDayLog.id);

    EXPECT_EQ(NoteLink::noteTitled({livePlan}, u"  \t"), std::nullopt);
    EXPECT_EQ(NoteLink::noteTitled({livePlan}, u"Plans"), std::nullopt);
}

TEST(NoteLink, BacklinksAreLiveLinkingNotesNewestFirst)
{
    const Note plan = makeNote(u"# Plan\nsee [[Plan]] myself"_s, 1, u"/lib/plan-file.md"_s);
    const Note older = makeNote(u"Old\n[[plan]]"_s, 3);
    const Note newer = makeNote(u"New\n[[Plan|the plan]]"_s, 8);
    const Note byFile = makeNote(u"File\n[[Plan-File]]"_s, 5);
    const Note archived = makeNote(u"A\n[[Plan]]"_s, 9, std::nullopt, {.archived = true});
    const Note trashed = makeNote(u"T\n[[Plan]]"_s, 9, std::nullopt, {.trashed = true});
    const Note unrelated = makeNote(u"U\n[[Other]]"_s, 9);
    const QList<Note> notes {plan, older, archived, newer, trashed, unrelated, byFile};
    EXPECT_EQ(ids(NoteLink::backlinks(notes, plan)), (QList<QUuid> {newer.id, byFile.id, older.id}));
}

TEST(NoteLink, LinkableTitlesLeaveOutTheTrash)
{
    const Note archived = makeNote(u"# Kept"_s, 1, std::nullopt, {.archived = true});
    const Note trashed = makeNote(u"# Gone"_s, 1, std::nullopt, {.trashed = true});
    const Note filed = makeNote(u"# Heading"_s, 1, u"/lib/Some File.md"_s);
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
    EXPECT_EQ(NoteLink::completionTitles({olderUpper, middle, empty, newer, archived}),
              (QStringList {u"Agenda"_s, u"Budget"_s}));
}

TEST(NoteLink, KeysTrimBlanksButNotLineBreaks)
{
    EXPECT_EQ(NoteLink::key(u"\u00A0 Plan\t"), u"plan"_s);
    EXPECT_EQ(NoteLink::key(u"Plan\n"), u"plan\n"_s);
    EXPECT_EQ(NoteLink::openNoteTitled(), u"wenkOpenNoteTitled"_s);
}
