/*
 * Checks what a NoteStore answers about its notes (lists, counts, tag trees, subfolders, open
 * tasks) and that the answers stay right once they are cached and the notes change. A test turns
 * short specs into notes, puts them into a fresh store with install(), asks questions and compares
 * the answers with literal values or with the ref functions, which walk all the notes again for
 * each call. Whether an answer was computed or came from the cache shows in the "miss" lines that
 * the store writes to the CorePerf log and TimingLines collects. A fixed noon is passed as the
 * current time where the day matters, so results do not depend on when the tests run.
 */
#include "NoteStoreFixture.h"

#include "Platform/Calendar.h"
#include "Platform/CorePerf.h"
#include "Platform/Text.h"

#include <QRandomGenerator>
#include <QSignalSpy>

#include <algorithm>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// A Tuesday in March; Berlin is on winter time.
const QDateTime noon(QDate(2026, 3, 10), QTime(12, 0));

// The tests fill this by position, so the order of the fields matters: text, folder, modified,
// created, then the flags pinned, archived, trashed. Moving a field would silently change the
// meaning of many initialisers, since the two dates and the three flags share their types.
struct Spec {
    QString text;
    QString folder;
    // Three days before noon, so a note with default dates is never in the "today" place when noon
    // is the current time.
    QDateTime modified = noon.addDays(-3);
    QDateTime created = noon.addDays(-30);
    bool pinned = false;
    bool archived = false;
    bool trashed = false;
};

// Each call draws a new identifier, so two notes made from the same spec are still different
// notes. Tests that need the identifier take it from the returned note or from the store.
Note makeNote(const Spec &spec)
{
    Note note(QUuid::createUuid(), spec.text, spec.created, spec.modified);
    note.folderPath = spec.folder;
    note.pinned = spec.pinned;
    note.archived = spec.archived;
    note.trashed = spec.trashed;
    return note;
}

QStringList titlesOf(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes) out.append(note.title());
    return out;
}

// Collects the timing lines while it lives.
struct TimingLines {
    QStringList lines;
    TimingLines()
    {
        // The callback holds a pointer to this object, so the object must stay where it is for as
        // long as the log is set.
        CorePerf::setLog([this](const QString &line) { lines.append(line); });
    }
    // Takes the callback out before the lines it writes to are destroyed. It sets an empty log and
    // does not bring back one that was set earlier, so two of these must not overlap.
    ~TimingLines() { CorePerf::setLog({}); }
    // The prefixes used with this begin with two blanks, as the logged lines do. Without them
    // nothing would match, and a test that expects no misses would pass for the wrong reason.
    QStringList starting(const QString &prefix) const
    {
        QStringList out;
        for (const QString &line : lines)
            if (line.startsWith(prefix)) out.append(line);
        return out;
    }
};

// ---- The answers computed from scratch, straight from the rules ----

bool refInFolder(const QString &folderPath, const QString &folder)
{
    // The added slash keeps names that merely start alike apart: folder "a" takes "a" and "a/b"
    // but not "ab". An empty folder means the root and takes every path.
    return folder.isEmpty() || folderPath == folder || folderPath.startsWith(folder + u'/');
}

// Says whether a note belongs to a place, without looking at any other note. For that reason
// recent is the same as live here; the limit of 25 needs the whole list and is applied in
// refFiltered and refCount.
bool refMatches(const SidebarItem &place, const Note &note, const QDateTime &now)
{
    const bool live = !note.archived && !note.trashed;
    switch (place.kind()) {
    case SidebarItem::Kind::notes:
    case SidebarItem::Kind::recent: return live;
    case SidebarItem::Kind::untagged: return live && note.tags().isEmpty();
    // A note with one of two boxes ticked has 1 < 2 and belongs. One of one gives 1 < 1, and a
    // note without boxes gives 0 < 0, so neither does.
    case SidebarItem::Kind::todo: return live && note.todoDone() < note.todoTotal();
    case SidebarItem::Kind::today: return live && Calendar::current().isSameDay(note.modified, now);
    // Trash wins over archive: a note with both flags is listed in the trash only.
    case SidebarItem::Kind::archive: return note.archived && !note.trashed;
    case SidebarItem::Kind::trash: return note.trashed;
    case SidebarItem::Kind::tag:
        // The same slash rule as for folders: the tag "work/clients" counts for "work", while
        // "workshop" does not.
        return live && std::any_of(note.tags().cbegin(), note.tags().cend(), [&](const QString &tag) {
                   return tag == place.path() || tag.startsWith(place.path() + u'/');
               });
    case SidebarItem::Kind::folder: return live && refInFolder(note.folderPath, place.path());
    }
    return false;
}

// Takes the list by value, so the caller's order is untouched. The sort must be stable, because
// notes that compare equal have to keep their order in the notes list. The comparator is the
// store's own listOrder, so comparisons built on this check which notes are listed and where ties
// go; the literal title lists in ListsArePinnedFirstThenInTheChosenOrder check the order itself.
QList<Note> refSorted(QList<Note> notes, SortOrder order)
{
    std::stable_sort(notes.begin(), notes.end(),
                     [&](const Note &a, const Note &b) { return NoteStore::listOrder(a, b, order); });
    return notes;
}

// Works out a list from the store's current notes. There are three paths: recent picks its 25
// notes first and then searches within them, a text with words hands the members to the store's
// search, and anything else is sorted by the given order. The scope is applied last and only to
// places that are not folders.
QList<Note> refFiltered(NoteStore &store, const SidebarItem &place, const QString &search, SortOrder order,
                        const std::optional<QString> &folder, const QDateTime &now)
{
    const QString scope = folder.value_or(QString());
    // Decided after folding and splitting at blanks, so a text of blanks only counts as no search.
    const bool words = !Text::folded(search).split(u' ', Qt::SkipEmptyParts).isEmpty();
    QList<Note> out;
    if (place.kind() == SidebarItem::Kind::recent) {
        QList<Note> live;
        // The scope is applied before the cut to 25. The other way round, a folder with only old
        // notes would come out empty.
        for (const Note &note : store.notes())
            if (!note.archived && !note.trashed && refInFolder(note.folderPath, scope)) live.append(note);
        // Sorts by date alone, without regard to pins, so pinning an old note does not bring it
        // among the newest.
        std::stable_sort(live.begin(), live.end(),
                         [](const Note &a, const Note &b) { return a.modified > b.modified; });
        QSet<QUuid> kept;
        for (qsizetype i = 0; i < std::min<qsizetype>(25, live.size()); ++i) kept.insert(live[i].id);
        // The second pass runs over all live notes in modified order, whatever order the caller
        // asked for, and keeps those picked above. No scope is passed because the picked notes
        // already lie in it. With a search, this finds matches among the 25 newest rather than the
        // 25 newest matches.
        for (const Note &note : refFiltered(store, SidebarItem::notes(), search, SortOrder::modified, {}, now))
            if (kept.contains(note.id)) out.append(note);
        return out;
    }
    QList<Note> members;
    for (const Note &note : store.notes())
        if (refMatches(place, note, now)) members.append(note);
    if (words) {
        // With words the result keeps the order in which search() returns it; the sort order asked
        // for plays no part.
        out = store.search(search, members);
    } else if (place.kind() == SidebarItem::Kind::folder) {
        // Members of a folder include its subfolders, but without a search only the notes lying
        // directly in it are listed. For "a", a note in "a/b" is a member and is dropped here.
        for (const Note &note : refSorted(members, order))
            if (note.folderPath == place.path()) out.append(note);
        return out;
    } else {
        out = refSorted(members, order);
    }
    // A search in a folder covers its subfolders and ignores the scope, just as the plain folder
    // list above does.
    if (place.kind() == SidebarItem::Kind::folder) return out;
    QList<Note> scoped;
    for (const Note &note : out)
        if (refInFolder(note.folderPath, scope)) scoped.append(note);
    return scoped;
}

// Unlike the list, the count of a folder place includes its subfolders and does respect the scope:
// folder "a" counted with scope "ab" gives 0, although its list would still show the notes of "a".
int refCount(NoteStore &store, const SidebarItem &place, const std::optional<QString> &folder, const QDateTime &now)
{
    const QString scope = folder.value_or(QString());
    // With 33 live notes in scope this gives 25, with 2 it gives 2. The limit comes after the
    // scope, as in refFiltered.
    if (place.kind() == SidebarItem::Kind::recent)
        return std::min(25, refCount(store, SidebarItem::notes(), folder, now));
    return int(std::count_if(store.notes().cbegin(), store.notes().cend(), [&](const Note &note) {
        return refMatches(place, note, now) && refInFolder(note.folderPath, scope);
    }));
}

QList<TreeNode> refTagTree(NoteStore &store, const std::optional<QString> &folder)
{
    // A set, so a tag used by several notes enters the tree once.
    QSet<QString> tags;
    for (const Note &note : store.notes())
        if (!note.archived && !note.trashed && refInFolder(note.folderPath, folder.value_or(QString())))
            for (const QString &tag : note.tags()) tags.insert(tag);
    return TreeNode::build(tags);
}

int refOpenTasks(NoteStore &store, const std::optional<QString> &folder)
{
    int open = 0;
    for (const Note &note : store.notes())
        if (!note.archived && !note.trashed && refInFolder(note.folderPath, folder.value_or(QString())))
            open += note.todoTotal() - note.todoDone();
    return open;
}

// A tree as its ids and names, depth first, with the depth.
QStringList flat(const QList<TreeNode> &nodes, int depth = 0)
{
    QStringList out;
    for (const TreeNode &node : nodes) {
        // The blanks in front make the depth part of the text, so a tag that hangs under the wrong
        // parent shows up as a difference even if its id and name are right.
        out.append(QString(depth, u' ') + node.id + u'=' + node.name);
        out += flat(node.children, depth + 1);
    }
    return out;
}

// Same notes in the same order, each as it is now (dates, flags, stamp, tags).
::testing::AssertionResult sameNotes(const QList<Note> &actual, const QList<Note> &expected)
{
    // Sizes are compared first, which also keeps the index below within both lists.
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " notes instead of " << expected.size() << ": "
                                             << titlesOf(actual).join(u", "_s).toStdString() << " / expected "
                                             << titlesOf(expected).join(u", "_s).toStdString();
    for (qsizetype i = 0; i < actual.size(); ++i) {
        // Tags and to-do counts are compared on their own as well, so a list still holding a note
        // from before an edit is caught whatever the equality operator covers.
        if (!(actual[i] == expected[i]) || actual[i].tags() != expected[i].tags()
            || actual[i].todoCounts() != expected[i].todoCounts())
            return ::testing::AssertionFailure() << "note " << i << " is " << actual[i].title().toStdString()
                                                 << ", expected " << expected[i].title().toStdString()
                                                 << " as it is now";
    }
    return ::testing::AssertionSuccess();
}

class NoteStoreQueries : public NoteStoreFixture {
protected:
    // Starts over with makeStore() and then hands in all the notes at once. The returned list
    // holds the notes in the order of the specs, so a test can take identifiers and earlier values
    // from it after the store has changed.
    QList<Note> install(const QList<Spec> &specs)
    {
        makeStore();
        QList<Note> notes;
        for (const Spec &spec : specs) notes.append(makeNote(spec));
        store->setNotes(notes);
        return notes;
    }
};

} // namespace

// ---- Membership ----

TEST_F(NoteStoreQueries, EachPlaceHoldsTheNotesItsRuleNames)
{
    // The field "in" names every place that must hold the note; each place of the list below that
    // is not named there must refuse it.
    struct Case {
        const char *name;
        Spec note;
        QList<SidebarItem> in;
    };
    // Holds near misses on purpose: "workshop" beside "work" and folder "ab" beside "a" would
    // catch a plain comparison of beginnings.
    const QList<SidebarItem> all = {SidebarItem::notes(),        SidebarItem::untagged(),
                                    SidebarItem::todo(),         SidebarItem::today(),
                                    SidebarItem::recent(),       SidebarItem::archive(),
                                    SidebarItem::trash(),        SidebarItem::tag(u"work"_s),
                                    SidebarItem::tag(u"work/clients"_s), SidebarItem::tag(u"workshop"_s),
                                    SidebarItem::folder(QString()), SidebarItem::folder(u"a"_s),
                                    SidebarItem::folder(u"a/b"_s), SidebarItem::folder(u"ab"_s)};
    const Case cases[] = {
        {"plain live note at the root", {u"Plain"_s},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::recent(), SidebarItem::folder(QString())}},
        {"archived", {u"Old"_s, {}, noon.addDays(-3), noon.addDays(-30), false, true}, {SidebarItem::archive()}},
        {"archived and trashed", {u"Gone"_s, {}, noon.addDays(-3), noon.addDays(-30), false, true, true},
         {SidebarItem::trash()}},
        {"trashed", {u"Bin"_s, {}, noon.addDays(-3), noon.addDays(-30), false, false, true}, {SidebarItem::trash()}},
        {"nested tag counts for its parents, not for a longer name", {u"T #work/clients"_s},
         {SidebarItem::notes(), SidebarItem::recent(), SidebarItem::tag(u"work"_s),
          SidebarItem::tag(u"work/clients"_s), SidebarItem::folder(QString())}},
        {"open to-do", {u"Do\n- [ ] one\n- [x] two"_s},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::todo(), SidebarItem::recent(),
          SidebarItem::folder(QString())}},
        {"only ticked to-dos", {u"Done\n- [x] one"_s},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::recent(), SidebarItem::folder(QString())}},
        {"edited today, created long ago", {u"Fresh"_s, {}, noon.addSecs(-3600), noon.addYears(-2)},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::today(), SidebarItem::recent(),
          SidebarItem::folder(QString())}},
        {"created today, last edited yesterday", {u"Stale"_s, {}, noon.addDays(-1), noon.addSecs(-60)},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::recent(), SidebarItem::folder(QString())}},
        {"in a subfolder: its folder and the folders above", {u"Deep"_s, u"a/b"_s},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::recent(), SidebarItem::folder(QString()),
          SidebarItem::folder(u"a"_s), SidebarItem::folder(u"a/b"_s)}},
        {"a folder whose name starts like another", {u"Other"_s, u"ab"_s},
         {SidebarItem::notes(), SidebarItem::untagged(), SidebarItem::recent(), SidebarItem::folder(QString()),
          SidebarItem::folder(u"ab"_s)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Note note = makeNote(c.note);
        // Checks both directions, 14 places for each of 11 notes, so a rule that lets in too much
        // fails just like one that leaves a note out. Recent holds every live note here, since
        // matches() sees one note and cannot know the 25 newest.
        for (const SidebarItem &place : all)
            EXPECT_EQ(NoteStore::matches(place, note, noon), c.in.contains(place)) << place.key().toStdString();
    }
}

TEST_F(NoteStoreQueries, TodayFollowsTheLocalDayAcrossTheDaylightSavingChange)
{
    // Berlin moves its clocks forward in the night to 2026-03-29: that day has 23 hours.
    const QDateTime changeDay(QDate(2026, 3, 29), QTime(12, 0));
    // Both edges of the short day. Midnight to the 30th comes exactly 23 hours after midnight to
    // the 29th, so a day taken as 24 hours from its start would wrongly include it. The last
    // moment is given in UTC: 01:30 in Berlin, before the clocks change, is 00:30 UTC and still
    // the same local day.
    const struct {
        QDateTime modified;
        bool today;
    } cases[] = {
        {QDateTime(QDate(2026, 3, 29), QTime(0, 0)), true},
        {QDateTime(QDate(2026, 3, 29), QTime(23, 59, 59)), true},
        {QDateTime(QDate(2026, 3, 28), QTime(23, 59, 59)), false},
        {QDateTime(QDate(2026, 3, 30), QTime(0, 0)), false},
        {QDateTime(QDate(2026, 3, 29), QTime(1, 30)).toUTC(), true},
    };
    for (const auto &c : cases) {
        const Note note = makeNote({u"n"_s, {}, c.modified});
        EXPECT_EQ(NoteStore::matches(SidebarItem::today(), note, changeDay), c.today)
            << c.modified.toString(Qt::ISODate).toStdString();
    }
}

// ---- Lists ----

TEST_F(NoteStoreQueries, ListsArePinnedFirstThenInTheChosenOrder)
{
    // Zebra is pinned and leads in every order, although it has the last title and the oldest
    // change.
    install({{u"Note 10"_s, {}, noon.addDays(-1), noon.addDays(-9)},
             {u"Zebra"_s, {}, noon.addDays(-5), noon.addDays(-5), true},
             {u"note 2"_s, {}, noon.addDays(-2), noon.addDays(-1)},
             {u"Apple"_s, {}, noon.addDays(-2), noon.addDays(-20)}});
    // Titles compare without regard to case and with numbers by value: "note 2" comes before "Note
    // 10", because 2 is less than 10.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::notes(), {}, SortOrder::title, {}, noon)),
              (QStringList{u"Zebra"_s, u"Apple"_s, u"note 2"_s, u"Note 10"_s}));
    // Equal dates keep the order of the notes list.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::notes(), {}, SortOrder::modified, {}, noon)),
              (QStringList{u"Zebra"_s, u"Note 10"_s, u"note 2"_s, u"Apple"_s}));
    // Newest first: after the pinned note come the ones created 1, 9 and 20 days ago.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::notes(), {}, SortOrder::created, {}, noon)),
              (QStringList{u"Zebra"_s, u"note 2"_s, u"Note 10"_s, u"Apple"_s}));
}

TEST_F(NoteStoreQueries, RecentListsTheTwentyFiveNewestLiveNotes)
{
    QList<Spec> specs;
    // Each note is one minute older than the one before, so N0 to N24 are the 25 newest and N25 to
    // N29 fall out.
    for (int i = 0; i < 30; ++i) specs.append({u"N%1"_s.arg(i), {}, noon.addSecs(-60 * i)});
    specs[27].pinned = true; // too old to be among the 25, pinned or not
    specs[3].pinned = true;  // among them: first whatever the order
    // As new as N0, but not live; if it were let in, it would push N24 out.
    specs.append({u"Archived"_s, {}, noon, noon, false, true});
    install(specs);

    const QList<Note> recent = store->filtered(SidebarItem::recent(), {}, SortOrder::title, {}, noon);
    // The pinned N3, then N0, N1, N2, N4 and so on up to N24.
    QStringList expected = {u"N3"_s};
    for (int i = 0; i < 25; ++i)
        if (i != 3) expected.append(u"N%1"_s.arg(i));
    EXPECT_EQ(titlesOf(recent), expected);
    EXPECT_EQ(store->count(SidebarItem::recent(), {}, noon), 25);

    // With fewer than 25 live notes all of them are listed; the trashed one counts neither in the
    // list nor in the count.
    install({{u"A"_s}, {u"B"_s}, {u"C"_s, {}, noon, noon, false, false, true}});
    EXPECT_EQ(store->filtered(SidebarItem::recent(), {}, SortOrder::modified, {}, noon).size(), 2);
    EXPECT_EQ(store->count(SidebarItem::recent(), {}, noon), 2);
}

TEST_F(NoteStoreQueries, RecentWithAFolderTakesTheNewestOfThatFolder)
{
    QList<Spec> specs;
    // All 30 notes outside are newer than the three inside. Cutting to 25 before looking at the
    // folder would leave none of the three.
    for (int i = 0; i < 30; ++i) specs.append({u"Out %1"_s.arg(i), {}, noon.addSecs(-i)});
    for (int i = 0; i < 3; ++i) specs.append({u"In %1"_s.arg(i), u"a/b"_s, noon.addDays(-10 - i)});
    install(specs);
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::recent(), {}, SortOrder::modified, u"a"_s, noon)),
              (QStringList{u"In 0"_s, u"In 1"_s, u"In 2"_s}));
    EXPECT_EQ(store->count(SidebarItem::recent(), u"a"_s, noon), 3);
}

TEST_F(NoteStoreQueries, AFolderListsItsOwnNotesButCountsAndSearchesItsSubfolders)
{
    install({{u"Top note"_s, u"a"_s}, {u"Sub note one"_s, u"a/b"_s}, {u"Sub note two"_s, u"a/b"_s},
             {u"Beside note"_s, u"ab"_s}, {u"Root note"_s}});
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::folder(u"a"_s), {}, SortOrder::title, {}, noon)),
              (QStringList{u"Top note"_s}));
    // One note in "a" and two in "a/b" make 3; the note in "ab" is not below "a".
    EXPECT_EQ(store->count(SidebarItem::folder(u"a"_s), {}, noon), 3);
    // Every text here contains "note", so the search returns all it covers: the folder and its
    // subfolder, but neither the root nor "ab".
    EXPECT_EQ(store->filtered(SidebarItem::folder(u"a"_s), u"note"_s, SortOrder::title, {}, noon).size(), 3);
    // The root lists its own notes only.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::folder(QString()), {}, SortOrder::title, {}, noon)),
              (QStringList{u"Root note"_s}));
    // A scope narrows other places to the folder and below; a folder place ignores it.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::notes(), {}, SortOrder::title, u"a"_s, noon)),
              (QStringList{u"Sub note one"_s, u"Sub note two"_s, u"Top note"_s}));
    // The scope "ab" would leave nothing if it were applied, so the unchanged list shows that it
    // is ignored.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::folder(u"a"_s), {}, SortOrder::title, u"ab"_s, noon)),
              (QStringList{u"Top note"_s}));
    EXPECT_EQ(store->count(SidebarItem::notes(), u"a"_s, noon), 3);
}

TEST_F(NoteStoreQueries, ASearchTextOfSpacesIsNoSearch)
{
    install({{u"One"_s}, {u"Two"_s}});
    // Set up after install(), so that only the three questions below are recorded.
    TimingLines timing;
    EXPECT_EQ(store->filtered(SidebarItem::notes(), u"   "_s, SortOrder::title, {}, noon).size(), 2);
    EXPECT_EQ(store->filtered(SidebarItem::notes(), {}, SortOrder::title, {}, noon).size(), 2);
    EXPECT_EQ(store->filtered(SidebarItem::notes(), u"tw"_s, SortOrder::title, {}, noon).size(), 1);
    // Each text is its own question.
    EXPECT_EQ(timing.starting(u"  filtered miss "_s).size(), 3);
}

// ---- Counts, trees and folders ----

TEST_F(NoteStoreQueries, OpenTaskCountSumsTheOpenToDosOfLiveNotesInScope)
{
    install({{u"Ticked\n- [x] a"_s}});
    EXPECT_EQ(store->openTaskCount(), 0);
    // Open boxes are 2 in "a" and 1 in "b". The archived note's box is left out, so the total is
    // 3, and a folder without notes gives 0.
    install({{u"One\n- [ ] a\n- [x] b\n- [ ] c"_s, u"a"_s},
             {u"Two\n- [ ] a"_s, u"b"_s},
             {u"Archived\n- [ ] a"_s, u"a"_s, noon, noon, false, true}});
    EXPECT_EQ(store->openTaskCount(), 3);
    EXPECT_EQ(store->openTaskCount(u"a"_s), 2);
    EXPECT_EQ(store->openTaskCount(u"c"_s), 0);
}

TEST_F(NoteStoreQueries, TheTagTreeHoldsTheTagsOfLiveNotesInScope)
{
    install({{u"One #work/clients #home"_s, u"a"_s},
             {u"Two #reading"_s, u"b"_s},
             {u"Three #secret"_s, u"a"_s, noon, noon, false, true}});
    // Goes two levels deep, which is enough for "work/clients", the deepest tag used here.
    const auto ids = [](const QList<TreeNode> &nodes) {
        QStringList out;
        for (const TreeNode &node : nodes) {
            out.append(node.id);
            for (const TreeNode &child : node.children) out.append(child.id);
        }
        return out;
    };
    // Neighbours come in name order, children follow their parent, and an id is the full tag path.
    // The tag of the archived note does not appear.
    EXPECT_EQ(ids(store->tagTree()), (QStringList{u"home"_s, u"reading"_s, u"work"_s, u"work/clients"_s}));
    EXPECT_EQ(ids(store->tagTree(u"a"_s)), (QStringList{u"home"_s, u"work"_s, u"work/clients"_s}));
    EXPECT_TRUE(store->tagTree(u"c"_s).isEmpty());
}

TEST_F(NoteStoreQueries, SubfoldersAndItemCountsOfAFolderLibrary)
{
    writeFile(path(u"a/top.md"_s), "top");
    writeFile(path(u"a/b/one.md"_s), "one");
    writeFile(path(u"a/b/two.md"_s), "two");
    writeFile(path(u"a/b/c/three.md"_s), "three");
    writeFile(path(u"Notes 10/x.md"_s), "x");
    writeFile(path(u"Notes 2/y.md"_s), "y");
    writeFile(path(u"root.md"_s), "root");
    // The files must exist before open() is called, since the answers below rest on what the
    // library folder holds.
    makeStore();
    open();

    // Only direct subfolders, as full paths, with numbers compared by value: "Notes 2" before
    // "Notes 10".
    EXPECT_EQ(store->subfolders(QString()), (QStringList{u"a"_s, u"Notes 2"_s, u"Notes 10"_s}));
    EXPECT_EQ(store->subfolders(u"a"_s), (QStringList{u"a/b"_s}));
    EXPECT_EQ(store->subfolders(u"a/b/c"_s), QStringList());
    // Counts direct notes and direct subfolders: "a" has top.md and the folder b, so 2. "a/b" has
    // two notes and the folder c, so 3. The root has one note and three folders, so 4.
    EXPECT_EQ(store->itemCount(u"a"_s), 2);
    EXPECT_EQ(store->itemCount(u"a/b"_s), 3);
    EXPECT_EQ(store->itemCount(QString()), 4);
    // A count takes notes only, but from all levels: top, one, two and three.
    EXPECT_EQ(store->count(SidebarItem::folder(u"a"_s)), 4);
}

// ---- Caching ----

TEST_F(NoteStoreQueries, AQuestionIsAnsweredOnceUntilTheNotesChange)
{
    install({{u"One #work"_s}, {u"Two"_s, u"a"_s}});
    TimingLines timing;
    // Two rounds of the same three questions; each kind must log exactly one miss, from the first
    // round.
    for (int i = 0; i < 2; ++i) {
        store->filtered(SidebarItem::tag(u"work"_s), {}, SortOrder::modified, {}, noon);
        store->count(SidebarItem::notes(), u"a"_s, noon);
        store->tagTree(u"a"_s);
    }
    const QStringList filtered = timing.starting(u"  filtered miss "_s);
    ASSERT_EQ(filtered.size(), 1);
    // The logged question is made of place, search text, order and scope joined by "|". The empty
    // part between the bars is the missing search text, and the one after the last bar the missing
    // scope.
    EXPECT_TRUE(filtered[0].startsWith(u"  filtered miss tag(\"work\")||modified|: "_s)) << filtered[0].toStdString();
    EXPECT_TRUE(filtered[0].endsWith(u" ms"_s));
    const QStringList counts = timing.starting(u"  count miss "_s);
    ASSERT_EQ(counts.size(), 1);
    EXPECT_TRUE(counts[0].startsWith(u"  count miss notes|a: "_s)) << counts[0].toStdString();
    const QStringList trees = timing.starting(u"  tagTree miss "_s);
    ASSERT_EQ(trees.size(), 1);
    EXPECT_TRUE(trees[0].startsWith(u"  tagTree miss a: "_s)) << trees[0].toStdString();

    // Replacing the notes through setNotes() drops the cached list, so the same question logs a
    // second miss. Updates of a single note behave differently, see
    // AnUpdateOfOneNoteCarriesTheListsOver.
    QList<Note> notes = store->notes();
    notes[0].pinned = true;
    store->setNotes(notes);
    store->filtered(SidebarItem::tag(u"work"_s), {}, SortOrder::modified, {}, noon);
    EXPECT_EQ(timing.starting(u"  filtered miss "_s).size(), 2);
}

// Texts and paths may hold the "|" that joins the parts of a key: no two
// questions may share an entry.
TEST_F(NoteStoreQueries, QuestionsThatWouldJoinToTheSameTextKeepTheirOwnAnswers)
{
    // The folder names contain the separator and quotes themselves, so that a key joined without
    // care could be read in two ways.
    const QList<Spec> specs = {{u"alpha"_s, u"b|title|"_s}, {u"beta"_s, u"w\")|w"_s}, {u"gamma #w"_s, u"c"_s}};
    struct Pair {
        const char *name;
        // The answers are wrapped in QVariant so that lists of titles and counts fit the same type
        // and can be compared alike.
        std::function<QVariant(NoteStore &)> first, second, firstExpected, secondExpected;
    };
    const auto list = [](const SidebarItem &place, const QString &search, SortOrder order,
                         const std::optional<QString> &folder) {
        // Captures copies: the closure is called long after the arguments it was made from are
        // gone.
        return [=](NoteStore &store) { return QVariant(titlesOf(store.filtered(place, search, order, folder, noon))); };
    };
    const auto refList = [](const SidebarItem &place, const QString &search, SortOrder order,
                            const std::optional<QString> &folder) {
        return [=](NoteStore &store) {
            return QVariant(titlesOf(refFiltered(store, place, search, order, folder, noon)));
        };
    };
    const auto count = [](const SidebarItem &place, const std::optional<QString> &folder) {
        return [=](NoteStore &store) { return QVariant(store.count(place, folder, noon)); };
    };
    const auto refCounted = [](const SidebarItem &place, const std::optional<QString> &folder) {
        return [=](NoteStore &store) { return QVariant(refCount(store, place, folder, noon)); };
    };
    // In the first pair both questions would join to notes|a|modified|b|title| although one
    // searches for "a|modified|b" and the other for "a" within the folder "b|title|". The first
    // finds nothing, the second finds alpha.
    const Pair pairs[] = {
        {"a search text holding the separator and a folder",
         list(SidebarItem::notes(), u"a|modified|b"_s, SortOrder::title, {}),
         list(SidebarItem::notes(), u"a"_s, SortOrder::modified, u"b|title|"_s),
         refList(SidebarItem::notes(), u"a|modified|b"_s, SortOrder::title, {}),
         refList(SidebarItem::notes(), u"a"_s, SortOrder::modified, u"b|title|"_s)},
        {"a folder path holding quotes and the separator",
         count(SidebarItem::folder(u"w\")|w"_s), u"w\")|w"_s), count(SidebarItem::folder(u"w"_s), u"w\")|w"_s),
         refCounted(SidebarItem::folder(u"w\")|w"_s), u"w\")|w"_s),
         refCounted(SidebarItem::folder(u"w"_s), u"w\")|w"_s)},
        {"a tag named like a folder", count(SidebarItem::tag(u"w"_s), {}), count(SidebarItem::folder(u"w"_s), {}),
         refCounted(SidebarItem::tag(u"w"_s), {}), refCounted(SidebarItem::folder(u"w"_s), {})},
    };
    for (const Pair &pair : pairs) {
        SCOPED_TRACE(pair.name);
        // Each pair is asked in both orders on a fresh store. With a shared entry the question
        // asked second would get the answer of the first, so either one has to come second once.
        for (int firstFirst = 0; firstFirst < 2; ++firstFirst) {
            install(specs);
            if (firstFirst) {
                EXPECT_EQ(pair.first(*store), pair.firstExpected(*store));
                EXPECT_EQ(pair.second(*store), pair.secondExpected(*store));
            } else {
                EXPECT_EQ(pair.second(*store), pair.secondExpected(*store));
                EXPECT_EQ(pair.first(*store), pair.firstExpected(*store));
            }
        }
        // Guards the test itself: if both right answers were equal, a shared entry would go
        // unnoticed.
        EXPECT_NE(pair.firstExpected(*store), pair.secondExpected(*store)) << "the pair should tell a mix-up";
    }
}

TEST_F(NoteStoreQueries, TodayIsNotYesterdaysListAfterMidnight)
{
    // Two minutes apart, but on different days. Nothing changes the notes between the questions,
    // so the answers differ only if the cache takes the day into account.
    const QDateTime evening(QDate(2026, 3, 10), QTime(23, 59));
    const QDateTime morning(QDate(2026, 3, 11), QTime(0, 1));
    install({{u"Late"_s, {}, QDateTime(QDate(2026, 3, 10), QTime(23, 0))},
             {u"Early"_s, {}, QDateTime(QDate(2026, 3, 11), QTime(0, 0, 30))}});
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::today(), {}, SortOrder::modified, {}, evening)),
              QStringList{u"Late"_s});
    EXPECT_EQ(store->count(SidebarItem::today(), {}, evening), 1);
    // No change of the notes in between.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::today(), {}, SortOrder::modified, {}, morning)),
              QStringList{u"Early"_s});
    EXPECT_EQ(store->count(SidebarItem::today(), {}, morning), 1);
    // Asking for the earlier day again must not return the list computed for the later one.
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::today(), {}, SortOrder::modified, {}, evening)),
              QStringList{u"Late"_s});
}

TEST_F(NoteStoreQueries, AnObserverOfTheChangeReadsTheNewAnswers)
{
    install({{u"One"_s}, {u"Two"_s}});
    EXPECT_EQ(store->count(SidebarItem::notes()), 2);
    // A value no count can have, which would show that the observer never ran.
    int seen = -1;
    QObject context;
    // The observer asks while the signal is being sent, so the store must have its cached answers
    // up to date, or dropped, before it sends notesChanged. Otherwise it would still read 2.
    QObject::connect(store.get(), &NoteStore::notesChanged, &context,
                     [&] { seen = store->count(SidebarItem::notes()); });
    store->flipArchived(store->notes().first().id);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(store->count(SidebarItem::notes()), 1);
    QList<Note> notes = store->notes();
    notes.removeLast();
    store->setNotes(notes);
    // The second note was removed and the first is archived, so no live note is left.
    EXPECT_EQ(seen, 0);
}

// An update of one note carries the lists over instead of computing them
// again; lists handed out before stay as they were.
TEST_F(NoteStoreQueries, AnUpdateOfOneNoteCarriesTheListsOver)
{
    install({{u"A #work"_s, {}, noon.addDays(-1)},
             {u"B #work"_s, {}, noon.addDays(-2)},
             {u"C"_s, {}, noon.addDays(-3)}});
    // This copy is kept across the update and compared at the end: carrying a list over must not
    // reach into lists handed out earlier.
    const QList<Note> shown = store->filtered(SidebarItem::notes(), {}, SortOrder::modified, {}, noon);
    store->filtered(SidebarItem::tag(u"work"_s), {}, SortOrder::modified, {}, noon);
    store->count(SidebarItem::tag(u"work"_s), {}, noon);
    store->tagTree();

    // Created only now, because the questions above had to be computed once and their misses
    // should not count.
    TimingLines timing;
    const QUuid c = store->notes()[2].id;
    // The edit changes everything the cached answers depend on: the new date moves the note from
    // last place to first, and the new tags bring it into the work list, the count and the tree.
    store->applyText(c, u"C #work #home"_s, true, noon);
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::notes(), {}, SortOrder::modified, {}, noon)),
              (QStringList{u"C #work #home"_s, u"A #work"_s, u"B #work"_s}));
    EXPECT_EQ(titlesOf(store->filtered(SidebarItem::tag(u"work"_s), {}, SortOrder::modified, {}, noon)),
              (QStringList{u"C #work #home"_s, u"A #work"_s, u"B #work"_s}));
    EXPECT_EQ(store->count(SidebarItem::tag(u"work"_s), {}, noon), 3);
    EXPECT_EQ(flat(store->tagTree()), (QStringList{u"home=home"_s, u"work=work"_s}));
    // The right answers alone would not prove that they were carried over, as a fresh computation
    // gives the same. The empty log does.
    EXPECT_TRUE(timing.starting(u"  filtered miss"_s).isEmpty()) << timing.lines.join(u'\n').toStdString();
    EXPECT_TRUE(timing.starting(u"  count miss"_s).isEmpty());
    EXPECT_TRUE(timing.starting(u"  tagTree miss"_s).isEmpty());
    EXPECT_EQ(titlesOf(shown), (QStringList{u"A #work"_s, u"B #work"_s, u"C"_s}));
}

TEST_F(NoteStoreQueries, AnObserverThatChangesTheNotesAgainLeavesNoStaleAnswer)
{
    install({{u"One"_s}, {u"Two"_s}, {u"Three"_s}});
    EXPECT_EQ(store->count(SidebarItem::notes(), {}, noon), 3);
    EXPECT_EQ(store->filtered(SidebarItem::notes(), {}, SortOrder::title, {}, noon).size(), 3);
    QObject context;
    bool once = true;
    QObject::connect(store.get(), &NoteStore::notesChanged, &context, [&] {
        // setNotes() below sends notesChanged again, so without this guard the observer would call
        // itself over and over.
        if (!std::exchange(once, false)) return;
        QList<Note> notes = store->notes();
        notes.removeLast();
        store->setNotes(notes);
    });
    // The observer replaces the notes while this update is still sending its signal. Whatever the
    // update does afterwards must not put back answers for the three notes it started with, now
    // that two are left.
    store->flipPinned(store->notes().first().id);
    EXPECT_EQ(store->count(SidebarItem::notes(), {}, noon), 2);
    EXPECT_TRUE(sameNotes(store->filtered(SidebarItem::notes(), {}, SortOrder::title, {}, noon),
                          refFiltered(*store, SidebarItem::notes(), {}, SortOrder::title, {}, noon)));
}

// ---- In-place updates ----

TEST_F(NoteStoreQueries, FlagUpdatesChangeTheirFlagsAndNothingElse)
{
    struct Case {
        const char *name;
        Spec before;
        // A pointer to the member function, so that updates which differ only in name share one
        // loop.
        void (NoteStore::*update)(const QUuid &);
        bool pinned, archived, trashed;
    };
    // Pinning goes away when a note is trashed or archived, whereas the archived flag survives
    // trash and restore: a note that was archived before returns to the archive.
    const Case cases[] = {
        {"pin", {u"n"_s}, &NoteStore::flipPinned, true, false, false},
        {"unpin", {u"n"_s, {}, noon, noon, true}, &NoteStore::flipPinned, false, false, false},
        {"trash unpins", {u"n"_s, {}, noon, noon, true}, &NoteStore::markTrashed, false, false, true},
        {"archive unpins", {u"n"_s, {}, noon, noon, true}, &NoteStore::flipArchived, false, true, false},
        {"unarchive", {u"n"_s, {}, noon, noon, false, true}, &NoteStore::flipArchived, false, false, false},
        {"restore keeps archived", {u"n"_s, {}, noon, noon, false, true, true}, &NoteStore::markRestored, false,
         true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Note before = install({c.before}).first();
        // Set up after install(), so the change from filling the store is not counted.
        QSignalSpy changes(store.get(), &NoteStore::notesChanged);
        (store.get()->*c.update)(before.id);
        EXPECT_EQ(changes.size(), 1);
        const Note after = store->notes().first();
        EXPECT_EQ(after.pinned, c.pinned);
        EXPECT_EQ(after.archived, c.archived);
        EXPECT_EQ(after.trashed, c.trashed);
        // A flag change is no edit: the date stays, and the note is not marked dirty.
        EXPECT_EQ(after.modified, before.modified);
        EXPECT_TRUE(store->dirty().isEmpty());

        // An identifier no note has changes nothing.
        (store.get()->*c.update)(QUuid::createUuid());
        EXPECT_EQ(changes.size(), 1);
    }
}

TEST_F(NoteStoreQueries, ApplyTextRederivesAndMarksOnlyAChangedText)
{
    const Note before = install({{u"Old #work"_s}}).first();
    QSignalSpy changes(store.get(), &NoteStore::notesChanged);

    // The same text again still sends one signal but leaves the note clean.
    store->applyText(before.id, u"Old #work"_s, false, noon);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_TRUE(store->dirty().isEmpty());

    // A changed text sends two signals, taking the total from 1 to 3, and marks the note dirty.
    // Title and tags must come from the new text, with nothing left of the old tag.
    store->applyText(before.id, u"New #home\n- [ ] call"_s, true, noon);
    EXPECT_EQ(changes.size(), 3);
    const Note after = store->notes().first();
    EXPECT_EQ(after.title(), u"New #home"_s);
    EXPECT_EQ(after.tags(), QStringList{u"home"_s});
    EXPECT_EQ(after.modified, noon);
    EXPECT_TRUE(store->dirty().contains(before.id));

    // An unknown identifier sends nothing, so the total stays at 3.
    store->applyText(QUuid::createUuid(), u"x"_s, true, noon);
    EXPECT_EQ(changes.size(), 3);
}

// Lists and counts asked before and after every step of a random mix of edits,
// moves and flag changes stay what a computation from scratch gives.
TEST_F(NoteStoreQueries, AnswersStayRightThroughARandomMixOfChanges)
{
    // A fixed seed gives the same choices in each run, and notes are picked by position rather
    // than by their random identifiers, so a failing step can be repeated.
    QRandomGenerator random(20260310);
    const QStringList folders = {QString(), u"a"_s, u"a/b"_s, u"ab"_s, u"c"_s};
    const QStringList tags = {u"#work"_s, u"#work/clients"_s, u"#workshop"_s, u"#home"_s};
    // One date appears twice to make ties more likely. The last one, 11:00 on the next day, is
    // "today" only for the second of the two current times used below.
    const QList<QDateTime> dates = {noon.addDays(-400), noon.addDays(-2), noon.addDays(-1), noon.addSecs(-7200),
                                    noon.addSecs(-7200), noon, noon.addDays(1).addSecs(-3600)};
    const QStringList words = {u"Alpha"_s, u"beta"_s, u"Gamma"_s, u"alpha"_s, u"Note 2"_s, u"Note 10"_s};
    const auto pick = [&](const auto &list) { return list.at(random.bounded(int(list.size()))); };
    const auto text = [&] {
        QString out = pick(words) + u' ' + QString::number(random.bounded(3));
        // Each tag has a chance of one in three, and up to two boxes follow, so a note can have no
        // tags, nested tags, or both open and ticked boxes.
        for (const QString &tag : tags)
            if (random.bounded(3) == 0) out += u' ' + tag;
        for (int i = random.bounded(3); i > 0; --i) out += random.bounded(2) ? u"\n- [ ] do"_s : u"\n- [x] done"_s;
        return out;
    };

    QList<Spec> specs;
    // Braced values are evaluated from left to right, so the random draws happen in the order of
    // the fields.
    for (int i = 0; i < 40; ++i)
        specs.append({text(), pick(folders), pick(dates), pick(dates), random.bounded(4) == 0, random.bounded(6) == 0,
                      random.bounded(8) == 0});
    install(specs);

    const QList<SidebarItem> places = {
        SidebarItem::notes(),          SidebarItem::untagged(),         SidebarItem::todo(),
        SidebarItem::today(),          SidebarItem::recent(),           SidebarItem::archive(),
        SidebarItem::trash(),          SidebarItem::tag(u"work"_s),     SidebarItem::tag(u"work/clients"_s),
        SidebarItem::tag(u"home"_s),   SidebarItem::folder(QString()),  SidebarItem::folder(u"a"_s),
        SidebarItem::folder(u"a/b"_s), SidebarItem::folder(u"ab"_s)};
    const QStringList searches = {QString(), u" "_s, u"alpha"_s, u"note 1"_s};
    const QList<std::optional<QString>> scopes = {std::nullopt, u"a"_s, u"c"_s};
    const QList<QDateTime> nows = {noon, noon.addDays(1)};

    // Compares the store with the ref functions for its present notes. The lists are a random
    // sample of 40, so across the steps some are asked for the first time and others come from an
    // earlier step. Counts are checked for every mix of 14 places, 3 scopes and 2 times. A failing
    // ASSERT leaves only this lambda, so the remaining checks of the step are skipped while the
    // loop goes on.
    const auto check = [&](int step) {
        SCOPED_TRACE(step);
        for (int i = 0; i < 40; ++i) {
            const SidebarItem place = pick(places);
            const QString search = pick(searches);
            const SortOrder order = pick(SortOrders::allCases);
            const auto scope = pick(scopes);
            const QDateTime now = pick(nows);
            ASSERT_TRUE(sameNotes(store->filtered(place, search, order, scope, now),
                                  refFiltered(*store, place, search, order, scope, now)))
                << place.key().toStdString() << " \"" << search.toStdString() << "\" "
                << SortOrders::rawValue(order).toStdString() << " " << scope.value_or(u"-"_s).toStdString();
        }
        for (const SidebarItem &place : places)
            for (const auto &scope : scopes)
                for (const QDateTime &now : nows)
                    ASSERT_EQ(store->count(place, scope, now), refCount(*store, place, scope, now))
                        << place.key().toStdString() << " " << scope.value_or(u"-"_s).toStdString();
        for (const QString &folder : folders) {
            // Only notes count here. A note in "a/b" does not add a subfolder to the item count of
            // "a", as these notes were handed in with setNotes() and not read from a folder
            // library.
            const int direct = int(std::count_if(store->notes().cbegin(), store->notes().cend(), [&](const Note &note) {
                return !note.archived && !note.trashed && note.folderPath == folder;
            }));
            ASSERT_EQ(store->itemCount(folder), direct) << folder.toStdString();
        }
        for (const auto &scope : scopes) {
            ASSERT_EQ(flat(store->tagTree(scope)), flat(refTagTree(*store, scope)));
            ASSERT_EQ(store->openTaskCount(scope), refOpenTasks(*store, scope));
        }
    };

    // The check runs before each change, so the questions it asks fill the cache that the change
    // then has to carry over or drop.
    for (int step = 0; step < rounds(300); ++step) {
        check(step);
        // None of the changes below removes a note, so there is always one to pick.
        const QUuid id = pick(store->notes()).id;
        switch (random.bounded(9)) {
        case 0:
        case 1: store->applyText(id, text(), random.bounded(2), pick(dates)); break;
        // The same text with another date: the order may change although tags and boxes do not.
        case 2: store->applyText(id, store->note(id)->text(), true, pick(dates)); break;
        case 3: store->flipPinned(id); break;
        case 4: store->flipArchived(id); break;
        case 5: store->markTrashed(id); break;
        case 6: store->markRestored(id); break;
        case 7: {
            // A move to another folder.
            QList<Note> notes = store->notes();
            // Edits a copy and hands the whole list back, which is the path through setNotes()
            // rather than an update of one note.
            notes[random.bounded(int(notes.size()))].folderPath = pick(folders);
            store->setNotes(notes);
            break;
        }
        case 8: store->updateText(id, text(), random.bounded(2)); break;
        }
    }
    // The loop checks before it changes, so the last change still needs its own check.
    check(300);
}

// Every list asked before a change is carried over it: after each random
// edit, creation, deletion or flag change, every cached list in every order
// and scope holds the notes a full sort gives, in its order. Titles, dates
// and pins repeat, so ties are decided by the notes list as a sort would.
TEST_F(NoteStoreQueries, CachedListsFollowEveryChangeAsAFullSortWould)
{
    QRandomGenerator random(20261216);
    const QStringList folders = {QString(), u"a"_s, u"a/b"_s, u"c"_s};
    // Titles that differ only in case, contain numbers or begin with an accented letter put the
    // title order to work; the small choice makes equal titles common.
    const QStringList titles = {u"Alpha"_s, u"alpha"_s, u"Beta"_s, u"Note 2"_s, u"Note 10"_s, u"Zeta"_s, u"Émile"_s};
    const QList<QDateTime> dates = {noon.addDays(-9), noon.addDays(-1), noon.addSecs(-60), noon, noon.addSecs(60)};
    const auto pick = [&](const auto &list) { return list.at(random.bounded(int(list.size()))); };
    const auto text = [&] {
        QString out = pick(titles);
        if (random.bounded(2)) out += u' ' + QString::number(random.bounded(3));
        if (random.bounded(3) == 0) out += u" #work"_s;
        if (random.bounded(3) == 0) out += u"\n- [ ] do"_s;
        return out;
    };
    QList<Spec> specs;
    for (int i = 0; i < 120; ++i)
        specs.append({text(), pick(folders), pick(dates), pick(dates), random.bounded(5) == 0, random.bounded(8) == 0,
                      random.bounded(10) == 0});
    install(specs);

    // Today, recent and searches are not asked here, where not a single miss is allowed. The test
    // above compares those with a fresh computation.
    const QList<SidebarItem> places = {SidebarItem::notes(),        SidebarItem::todo(),
                                       SidebarItem::untagged(),     SidebarItem::archive(),
                                       SidebarItem::trash(),        SidebarItem::tag(u"work"_s),
                                       SidebarItem::folder(u"a"_s), SidebarItem::folder(QString())};
    const QList<std::optional<QString>> scopes = {std::nullopt, u"a"_s};
    // Calls visit for every mix of place, order and scope. Filling the cache, looking for misses
    // and comparing all go through it, so they ask exactly the same questions.
    const auto everyList = [&](const auto &visit) {
        for (const SidebarItem &place : places)
            for (const SortOrder order : SortOrders::allCases)
                for (const auto &scope : scopes) visit(place, order, scope);
    };

    for (int step = 0; step < rounds(150); ++step) {
        // Puts every list into the cache before the change. A list not asked here would log a miss
        // afterwards and fail the test.
        everyList([&](const SidebarItem &place, SortOrder order, const std::optional<QString> &scope) {
            store->filtered(place, {}, order, scope, noon);
        });
        // Picking needs at least one note. Creating and deleting are equally likely, one in seven
        // each, so on average the number stays near the 120 it starts from.
        const QUuid id = pick(store->notes()).id;
        const int kind = random.bounded(7);
        switch (kind) {
        case 0:
        case 1: store->applyText(id, text(), random.bounded(2), pick(dates)); break;
        case 2: store->flipPinned(id); break;
        case 3: random.bounded(2) ? store->flipArchived(id) : store->markTrashed(id); break;
        case 4: store->markRestored(id); break;
        case 5: store->create(text(), pick(folders)); break;
        case 6: store->deletePermanently(id); break;
        }
        SCOPED_TRACE(step);
        SCOPED_TRACE(kind);
        // Carried over, not computed again.
        TimingLines timing;
        // This pass only asks. Its misses are checked before the comparison, since a list computed
        // afresh would also be right and hide that it was not carried over.
        everyList([&](const SidebarItem &place, SortOrder order, const std::optional<QString> &scope) {
            store->filtered(place, {}, order, scope, noon);
        });
        const QStringList misses = timing.starting(u"  filtered miss "_s);
        // Stands in the test body and not in a lambda, so a miss ends the whole test.
        ASSERT_TRUE(misses.isEmpty()) << misses.join(u'\n').toStdString();
        everyList([&](const SidebarItem &place, SortOrder order, const std::optional<QString> &scope) {
            ASSERT_TRUE(sameNotes(store->filtered(place, {}, order, scope, noon),
                                  refFiltered(*store, place, {}, order, scope, noon)))
                << place.key().toStdString() << " " << SortOrders::rawValue(order).toStdString() << " "
                << scope.value_or(u"-"_s).toStdString();
        });
    }
}
