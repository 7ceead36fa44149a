/*
 * Checks how well a typed query fits a text, how lists are ordered by that, and which folders,
 * notes and excerpts a quick search shows. A query is prepared once and compared with a text to
 * give a tier, or nothing when it doesn't match; ranking sorts by tier and then by list order or
 * date. The plain tests work on values built by the helpers below. The store tests first make a
 * store and fill it, and wait for the index where an excerpt has to come from it.
 */
#include "support/TestSupport.h"
#include "Store/FuzzyMatch.h"
#include "Store/QuickSearch.h"
#include "Todos/ScheduleOption.h"

#include "SearchStoreFixture.h"

#include <gtest/gtest.h>

#include <QUuid>


using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

using Tier = FuzzyMatch::Tier;

// Only the query is prepared; the text goes in as it stands. An empty result means no match at
// all, which ranks below even a subsequence.
std::optional<Tier> tierOf(QStringView query, QStringView text)
{
    return FuzzyMatch::tier(FuzzyMatch::prepared(query), text);
}

// The day is one of March 2026, so it has to lie between 1 and 31. Only the day differs between
// notes, which makes it the sole source of date order, and a fresh id keeps notes with equal text
// apart.
Note noteAt(const QString &text, int modifiedDay, const std::optional<QString> &file = std::nullopt)
{
    const QDateTime modified(QDate(2026, 3, modifiedDay), QTime(9, 0), Qt::UTC);
    return Note(QUuid::createUuid(), text, modified, modified, file);
}

// Keeps the order of the notes, so comparing the titles also checks the ranking.
QStringList titles(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes) out.append(note.title());
    return out;
}

ScheduleOption option(const QString &id, const QString &title, const QString &keywords)
{
    ScheduleOption o;
    o.id = id;
    o.title = title;
    o.keywords = keywords;
    return o;
}

} // namespace

TEST(FuzzyMatch, TiersOfAQueryInAText)
{
    struct Case {
        QString query;
        QString text;
        std::optional<Tier> tier;
    };
    // Case and accents don't count, and a word starts after anything but a letter or digit. The
    // best place in the text decides, not the first: «moon on» is a word start for «on». For
    // «ener» in «Engine error» the letters are found at 0, 1, 5 and 8, a span of 9 where 2·4 + 2 =
    // 10 are allowed. «mtg» in «Management of things» spans 19 where 8 are allowed, so it doesn't
    // match. Blanks in a query aren't counted in its length.
    const Case cases[] = {
        {u"ener"_s, u"Énergie"_s, Tier::prefix},
        {u"ENER"_s, u"energie"_s, Tier::prefix},
        {u"ener"_s, u"Solar énergie"_s, Tier::wordStart},
        {u"ener"_s, u"Generator"_s, Tier::substring},
        {u"ener"_s, u"Engine error"_s, Tier::subsequence},
        {u"mtg"_s, u"Meeting"_s, Tier::subsequence},
        {u"mtg"_s, u"Management of things"_s, std::nullopt},
        {u"2b"_s, u"ab2b"_s, Tier::substring},
        {u"2b"_s, u"ab-2b"_s, Tier::wordStart},
        {u"on"_s, u"moon on"_s, Tier::wordStart},
        {u"on"_s, u"moon"_s, Tier::substring},
        {u"on"_s, u"(on)"_s, Tier::wordStart},
        {u"on"_s, u"x\non"_s, Tier::wordStart},
        {u"on"_s, u"9on"_s, Tier::substring},
        {u"on"_s, u"éon"_s, Tier::substring}, // a letter with its accent is still a letter
        {u"ab"_s, u"ＡＢＣ"_s, Tier::prefix},  // full-width letters
        {u"  ab\t"_s, u"abc"_s, Tier::prefix},
        {u""_s, u"anything"_s, Tier::prefix},
        {u" "_s, u""_s, Tier::prefix},
        // «a b»: the span from a to b may be at most 2·2 + 2 characters.
        {u"a b"_s, u"a1234b"_s, Tier::subsequence},
        {u"a b"_s, u"a12345b"_s, std::nullopt},
        {u"ab"_s, u"xyz"_s, std::nullopt},
        {u"ba"_s, u"ab"_s, std::nullopt},
        // The walk is greedy: the first «a» starts the span even though a later one fits closer.
        {u"ab"_s, u"a-------a-b"_s, std::nullopt},
        // The span counts user-perceived characters, not code units.
        {u"ab"_s, u"a😀😀😀😀b"_s, Tier::subsequence},
        {u"ab"_s, u"a😀😀😀😀😀b"_s, std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(tierOf(c.query, c.text), c.tier) << c.query.toStdString() << " in " << c.text.toStdString();
}

TEST(FuzzyMatch, StrongMatchesAreSubstringOrBetter)
{
    EXPECT_TRUE(FuzzyMatch::isStrongMatch(u"ener", u"Generator"));
    // A subsequence is a match but not a strong one, while a blank query counts as strong because
    // it is a prefix of everything.
    EXPECT_FALSE(FuzzyMatch::isStrongMatch(u"mtg", u"Meeting"));
    EXPECT_FALSE(FuzzyMatch::isStrongMatch(u"zz", u"Meeting"));
    EXPECT_TRUE(FuzzyMatch::isStrongMatch(u"  ", u"Meeting"));
    EXPECT_TRUE(FuzzyMatch::matches(u"MEET", u"meeting"));
}

TEST(FuzzyMatch, RankOrdersByTierThenListOrder)
{
    const QStringList items {u"Engine error"_s, u"Generator"_s, u"Solar energie"_s, u"Énergie"_s, u"Other"_s,
                             u"energy"_s};
    const auto self = [](const QString &s) { return s; };
    // «Énergie» and «energy» are both prefixes and keep their list order; «Other» lacks an n and
    // drops out.
    EXPECT_EQ(FuzzyMatch::rank(items, self, u"ener", FuzzyMatch::noLimit),
              (QStringList {u"Énergie"_s, u"energy"_s, u"Solar energie"_s, u"Generator"_s, u"Engine error"_s}));
    // The limit applies after sorting: the two best stand fourth and sixth in the list, so cutting
    // first would lose both.
    EXPECT_EQ(FuzzyMatch::rank(items, self, u"ener", 2), (QStringList {u"Énergie"_s, u"energy"_s}));
    // A blank query puts every item in the same tier, which leaves the first three in list order.
    EXPECT_EQ(FuzzyMatch::rank(items, self, u" ", 3), items.first(3));
    EXPECT_TRUE(FuzzyMatch::rank(items, self, u"qqq", 5).isEmpty());
}

TEST(FuzzyMatch, ScheduleOptionsAreFoundByTheirKeywords)
{
    const QList<ScheduleOption> options {
        option(u"today"_s, u"Today"_s, u"now"_s),
        option(u"remind-tomorrow"_s, u"Remind Me Tomorrow"_s, u"reminder alarm notify morning"_s),
        option(u"someday"_s, u"Someday"_s, u"later maybe"_s),
        option(u"remind-later"_s, u"Remind Me Later Today"_s, u"reminder alarm notify"_s),
    };
    const auto ranked = [&](QStringView query) {
        QStringList out;
        for (const ScheduleOption &o : ScheduleOption::rank(options, query, 8)) out.append(o.id);
        return out;
    };
    // «Someday later maybe» holds a, l, a, r, m closely enough, but only as a subsequence.
    EXPECT_EQ(ranked(u"alarm"), (QStringList {u"remind-tomorrow"_s, u"remind-later"_s, u"someday"_s}));
    // A keyword counts as much as a title: «later» starts a word in the keywords of the one and in
    // the title of the other, so list order decides.
    EXPECT_EQ(ranked(u"later"), (QStringList {u"someday"_s, u"remind-later"_s}));
    // «Today» is a prefix here, while «Remind Me Later Today» has it only at a word start and so
    // comes second.
    EXPECT_EQ(ranked(u"tod"), (QStringList {u"today"_s, u"remind-later"_s}));
}

TEST(FuzzyMatch, NotesRankByTitleOrFileNameThenNewer)
{
    const Note plan = noteAt(u"# Plan"_s, 3, u"/lib/Budget.md"_s);
    const Note budgetOld = noteAt(u"# Budget 2025"_s, 1);
    const Note budgetNew = noteAt(u"# Budget 2026"_s, 5);
    const Note homeBudget = noteAt(u"# Home budget"_s, 9);
    const Note other = noteAt(u"# Other"_s, 9);
    const QList<Note> notes {budgetOld, homeBudget, plan, other, budgetNew};

    // Three notes match at the start, «Plan» through its file name Budget.md, and follow each
    // other by day: 5, 3, 1. «Home budget» is the newest, from day 9, but matches only at a word
    // start and comes last.
    EXPECT_EQ(titles(FuzzyMatch::rank(notes, u"bud", 10)),
              (QStringList {u"Budget 2026"_s, u"Plan"_s, u"Budget 2025"_s, u"Home budget"_s}));
    EXPECT_EQ(titles(FuzzyMatch::rank(notes, u"bud", 1)), (QStringList {u"Budget 2026"_s}));
    // A blank query lists the most recently modified, equal dates in list order.
    EXPECT_EQ(titles(FuzzyMatch::rank(notes, u"", 3)),
              (QStringList {u"Home budget"_s, u"Other"_s, u"Budget 2026"_s}));
}

TEST(QuickSearch, FoldersMatchByTheirOwnName)
{
    const QSet<QString> folders {u"Archive/Projects"_s, u"Projects/Archive"_s, u"Work/March"_s, u"Research"_s,
                                 u"Arch"_s};
    // Only the last part of a path is compared, so «Archive/Projects» is missing although its
    // parent fits. A set has no order of its own, so folders of the same tier have to be sorted
    // for the result to be stable.
    EXPECT_EQ(QuickSearch::folders(u"arch", folders, 10),
              (QStringList {u"Arch"_s, u"Projects/Archive"_s, u"Research"_s, u"Work/March"_s}));
    EXPECT_EQ(QuickSearch::folders(u"arch", folders, 2), (QStringList {u"Arch"_s, u"Projects/Archive"_s}));
    // Unlike the ranking of notes, a blank query lists no folders.
    EXPECT_TRUE(QuickSearch::folders(u"  ", folders, 10).isEmpty());
}

class QuickSearchStore : public SearchStoreFixture {
protected:
    // An id stays the same when a note's text changes, so one note can be followed from before it
    // is locked to after.
    QList<QUuid> idsOf(const QList<Note> &notes) const
    {
        QList<QUuid> ids;
        for (const Note &note : notes) ids.append(note.id);
        return ids;
    }
};

TEST_F(QuickSearchStore, FoldersComeOnlyFromAFolderLibrary)
{
    // The files are there before the store is made, so opening the folder finds both subfolders.
    writeFile(path(u"Projects/Archive/a.md"_s), "# A\n");
    writeFile(path(u"Archive/Projects/b.md"_s), "# B\n");
    makeStore();
    EXPECT_TRUE(QuickSearch::folders(u"arch", *store, 4).isEmpty()); // nothing open yet: the built-in library
    open();
    EXPECT_EQ(QuickSearch::folders(u"arch", *store, 4), (QStringList {u"Archive"_s, u"Projects/Archive"_s}));
    store->loadBuiltIn();
    // Lets the change of library finish before the folders are asked for again.
    settle();
    EXPECT_TRUE(QuickSearch::folders(u"arch", *store, 4).isEmpty());
}

TEST(QuickSearch, SnippetsAroundTheWord)
{
    EXPECT_EQ(QuickSearch::snippet(u"## [Plan] *now*"_s, u"plan"), u"Plan now"_s);
    EXPECT_EQ(QuickSearch::snippet(u"Nothing here"_s, u"plan"), std::nullopt);
    EXPECT_EQ(QuickSearch::snippet(u"Nothing here"_s, u""), std::nullopt);

    const QString tail = QString(200, u'x');
    // The 60 characters kept after the match are the space and 59 of the x. Nothing is cut in
    // front, so there is no leading ellipsis.
    EXPECT_EQ(QuickSearch::snippet(u"Plan "_s + tail, u"plan"), u"Plan "_s + QString(59, u'x') + u'…');

    // 40 characters before, 60 after, counted as the user sees them.
    const QString before = QString(50, u'a'), after = QString(70, u'b');
    EXPECT_EQ(QuickSearch::snippet(before + u"Crème"_s + after, u"creme"),
              u'…' + QString(40, u'a') + u"Crème"_s + QString(60, u'b') + u'…');
    QString emoji;
    for (int i = 0; i < 45; ++i) emoji += u"😀"_s;
    // Of the 45 emoji 40 stay. The 5 dropped ones take two code units each, hence sliced(10).
    EXPECT_EQ(QuickSearch::snippet(emoji + u"word"_s, u"WORD"), u'…' + emoji.sliced(10) + u"word"_s);

    // Line breaks become spaces; the match keeps the accent it has in the text.
    EXPECT_EQ(QuickSearch::snippet(u"first line\r\nsecond Éclair\nthird"_s, u"eclair"),
              u"first line second Éclair third"_s);
    EXPECT_EQ(QuickSearch::snippet(u"cafe\u0301 au lait"_s, u"CAFÉ"), u"cafe\u0301 au lait"_s);
}

TEST(QuickSearch, SnippetOfALongNoteFindsALateWord)
{
    QString text;
    for (int i = 0; i < 20000; ++i) text += u"lorem ipsum dolor sit amet "_s;
    text += u"needle"_s;
    // The text runs to 540,000 characters before the word. The last 46 are the 40 kept in front of
    // the match and the 6 of «needle» itself.
    EXPECT_EQ(QuickSearch::snippet(text, u"needle"), u"…"_s + text.right(46));
}

TEST(QuickSearch, NoteSnippets)
{
    const Note plain = noteAt(u"Title\nsome words about the budget here"_s, 1);
    // An excerpt handed in from the index wins over the note's own text, even though that holds
    // the word too, and gets an ellipsis at both ends.
    EXPECT_EQ(QuickSearch::noteSnippet(plain, u"from the index"_s, u"budget"), u"…from the index…"_s);
    // Without one the note's text is used, with its title line and the line break turned into a
    // space.
    EXPECT_EQ(QuickSearch::noteSnippet(plain, std::nullopt, u"  budget here"),
              u"Title some words about the budget here"_s);
    EXPECT_EQ(QuickSearch::firstWord(u"  two  words "), u"two"_s);
    EXPECT_EQ(QuickSearch::firstWord(u"\tone"), u"one"_s);
}

// The index may still hold the words a note had before it was locked.
TEST(QuickSearch, ALockedNoteShowsNoSnippet)
{
    const Note locked = noteAt(u"🔒 Secret\nwenk-locked:v1:c2VjcmV0IGJ1ZGdldA=="_s, 1);
    // If the text weren't taken for a locked note, the checks below would be about an ordinary
    // one.
    ASSERT_TRUE(locked.isLocked());
    // The excerpt handed in is refused as well, not just the note's own text.
    EXPECT_EQ(QuickSearch::noteSnippet(locked, u"the old budget in plain text"_s, u"budget"), std::nullopt);
    // Not even a word from the title line, which is still readable, gives a snippet.
    EXPECT_EQ(QuickSearch::noteSnippet(locked, std::nullopt, u"Secret"), std::nullopt);
}

TEST_F(QuickSearchStore, NotesAreTitleMatchesThenAtLeastThreeFullTextResults)
{
    // «Budget i» from i = first down to last.
    const auto budgets = [](int first, int last) {
        QStringList out;
        for (int i = first; i >= last; --i) out.append(u"Budget %1"_s.arg(i));
        return out;
    };
    const auto others = [](int first, int last) {
        QStringList out;
        for (int i = first; i >= last; --i) out.append(u"Other %1"_s.arg(i));
        return out;
    };
    struct Case {
        int titled;           // notes titled Budget; the others hold the word in their text
        QStringList expected; // limits 6 and 9
    };
    // Title matches take up to 6 places and full-text results fill the list up to 9. With 8 titled
    // notes, Budget 7 to 2 come by title, then Budget 1 and 0 and Other 9 by full text. With 2
    // titled notes, the full text adds the seven from Other 9 to Other 3.
    const Case cases[] = {
        // Found by their names, the two left over lead the full-text list.
        {8, budgets(7, 0) + others(9, 9)},
        {6, budgets(5, 0) + others(9, 7)},
        {2, budgets(1, 0) + others(9, 3)},
        {0, others(9, 1)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.titled);
        makeStore();
        QList<Note> notes;
        // The Budget notes are from days 1 to 8 and the others from days 11 to 20. Every other
        // note is thus newer, and a Budget note ahead of one shows that a title match outweighs
        // the date.
        for (int i = 0; i < c.titled; ++i) notes.append(::noteAt(u"# Budget %1\nplain"_s.arg(i), 1 + i));
        for (int i = 0; i < 10; ++i) notes.append(::noteAt(u"# Other %1\nthe budget for %1"_s.arg(i), 11 + i));
        store->setNotes(notes);

        const QuickSearch::NoteResults results = QuickSearch::notes(u"  budget "_s, *store, 6, 9);
        EXPECT_EQ(::titles(results.notes), c.expected);
        // Only the full-text results carry an excerpt, here of their text.
        QHash<QUuid, QString> excerpts;
        // Skips the title matches, at most six of them, which must have no excerpt.
        for (const Note &note : results.notes.sliced(std::min(6, c.titled))) {
            // The excerpt runs title and text together: sliced(6) takes the 9 from «Other 9»,
            // which gives «Other 9 the budget for 9».
            const QString rest = note.title().startsWith(u"Other"_s)
                                     ? QString(u" the budget for "_s + note.title().sliced(6))
                                     : QString(u" plain"_s);
            excerpts.insert(note.id, note.title() + rest);
        }
        // Comparing the whole map also fails on an excerpt that a title match shouldn't have.
        EXPECT_EQ(results.snippets, excerpts);
    }
}

// A blank query fills its two title places with the newest notes, Live and the archived Old. The
// Notes list then adds nothing, since Live isn't repeated and the others are archived or in the
// trash.
TEST_F(QuickSearchStore, TrashedNotesNeverShowAndArchivedOnlyByTitle)
{
    makeStore();
    Note trashed = ::noteAt(u"# Budget trashed"_s, 1);
    trashed.trashed = true;
    Note archived = ::noteAt(u"# Budget archived"_s, 2);
    archived.archived = true;
    Note archivedText = ::noteAt(u"# Old\nthe budget"_s, 3);
    archivedText.archived = true;
    const Note live = ::noteAt(u"# Live\nthe budget"_s, 4);
    store->setNotes({trashed, archived, archivedText, live});

    // Old holds the word only in its text and is archived, so the full-text part leaves it out,
    // while the archived note with the word in its title is shown.
    EXPECT_EQ(::titles(QuickSearch::notes(u"budget", *store, 6, 9).notes),
              (QStringList {u"Budget archived"_s, u"Live"_s}));
    // Without a query: the newest as title matches, then the Notes list.
    EXPECT_EQ(::titles(QuickSearch::notes(u"", *store, 2, 9).notes), (QStringList {u"Live"_s, u"Old"_s}));
}

TEST_F(QuickSearchStore, ANoteLockedSinceItWasIndexedShowsNoExcerpt)
{
    makeSearchStore();
    const Note vault = ::noteAt(u"# Vault\nmy budget secrets"_s, 1);
    store->setNotes({vault, ::noteAt(u"# Work\nnothing"_s, 2)});
    // The index has to hold the readable text before the note is locked; that is the state the
    // rest of the test depends on.
    waitForIndex();

    // No title matches asked for: every note comes from the full-text search.
    QuickSearch::NoteResults results = QuickSearch::notes(u"budget", *store, 0, 9);
    EXPECT_EQ(idsOf(results.notes), QList<QUuid> {vault.id});
    ASSERT_TRUE(results.snippets.contains(vault.id));
    EXPECT_TRUE(results.snippets[vault.id].startsWith(u"…"_s)); // the index's excerpt
    EXPECT_TRUE(results.snippets[vault.id].contains(u"budget secrets"_s));

    store->updateText(vault.id, u"🔒 Vault\nwenk-locked:v1:c2VjcmV0IGJ1ZGdldA=="_s, true);
    // The round without waiting has to come first: once the index has caught up, its older state
    // can't be looked at again.
    for (const bool indexed : {false, true}) {
        SCOPED_TRACE(indexed ? "index caught up" : "index behind");
        if (indexed) waitForIndex();
        // The word is gone from the note, so it must not be found even if the index still lists
        // it.
        EXPECT_TRUE(QuickSearch::notes(u"budget", *store, 0, 9).notes.isEmpty());
        // The title can still be found in both rounds, but neither the results nor the store may
        // give an excerpt for it.
        results = QuickSearch::notes(u"vault", *store, 0, 9);
        EXPECT_EQ(idsOf(results.notes), QList<QUuid> {vault.id});
        EXPECT_FALSE(results.snippets.contains(vault.id));
        EXPECT_EQ(store->searchSnippet(vault.id), std::nullopt);
    }
}
