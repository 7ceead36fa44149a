/*
 * Checks how a query becomes results, without a view. The start of the query decides the mode;
 * results() then returns notes, folders and commands with a flag that tells whether the commands
 * come first, and items() joins them into one list whose entries have ids. The fixture makes the
 * model from its store and defaults and gives it a fixed clock, so that relative dates have one
 * right answer.
 */
#include "CommandBar/QuickOpenModel.h"

#include "Window/WindowFixture.h"

#include "Store/FuzzyMatch.h"

#include <QFile>

using namespace Qt::StringLiterals;

namespace wenk::test {
namespace {

// "Tomorrow" is therefore 2026-03-11, the date that the reminder test expects in the file.
const QDateTime fixedNow(QDate(2026, 3, 10), QTime(14, 0));

TEST(QuickOpenQuery, modesAndReminderPhrases)
{
    using Mode = QuickOpenModel::Mode;
    struct Case {
        QString query;
        Mode mode;
        std::optional<QString> phrase;
    };
    // A reminder needs text after its marker words, so "remind me" and "Remind Me To" stay
    // searches and don't become reminders of "me" or "to". The marker must be a whole word, which
    // leaves out "reminders list". Blanks in front are ignored for a reminder, but they make "
    // #work" a search.
    const QList<Case> cases{
        {u""_s, Mode::empty, {}},
        {u" \t "_s, Mode::empty, {}},
        {u">"_s, Mode::commands, {}},
        {u"> bold"_s, Mode::commands, {}},
        {u"#"_s, Mode::tags, {}},
        {u" #work"_s, Mode::search, {}},
        {u"Reminder pay rent friday"_s, Mode::reminder, u"pay rent friday"_s},
        {u"remind to pay rent friday"_s, Mode::reminder, u"pay rent friday"_s},
        {u"  remind me to call Ana  "_s, Mode::reminder, u"call Ana"_s},
        {u"remind me call"_s, Mode::reminder, u"call"_s},
        {u"remind"_s, Mode::search, {}},
        {u"remind me"_s, Mode::search, {}},
        {u"remind me "_s, Mode::search, {}},
        {u"Remind Me To"_s, Mode::search, {}},
        {u"reminder"_s, Mode::search, {}},
        {u"reminders list"_s, Mode::search, {}},
        {u"meeting notes"_s, Mode::search, {}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(QuickOpenModel::mode(c.query), c.mode) << c.query.toStdString();
        EXPECT_EQ(QuickOpenModel::reminderPhrase(c.query), c.phrase) << c.query.toStdString();
    }
}

class QuickOpenResults : public WindowFixture {
protected:
    std::unique_ptr<QuickOpenModel> bar;

    // The model was built on the fixture's store and defaults, so it goes first, before the base
    // class tears down.
    void TearDown() override
    {
        bar.reset();
        WindowFixture::TearDown();
    }

    // Replaces the model of an earlier call and fixes its clock before any query is made.
    QuickOpenModel &makeBar()
    {
        bar = std::make_unique<QuickOpenModel>(*store, *defaults);
        bar->setNow([] { return fixedNow; });
        return *bar;
    }

    static QStringList titles(const QList<BarCommand> &commands)
    {
        QStringList found;
        for (const BarCommand &c : commands) found << c.title;
        return found;
    }

    // Notes with these texts, the first the newest, a minute apart.
    QList<Note> notes(const QStringList &texts)
    {
        QList<Note> made;
        for (qsizetype i = 0; i < texts.size(); ++i) {
            // Counts from one minute before the fixed time, so the first text gets 13:59, the
            // second 13:58, and none lies in the future.
            const QDateTime at = fixedNow.addSecs(-60 * (i + 1));
            made.append(Note(QUuid::createUuid(), texts[i], at, at));
        }
        return made;
    }
};

TEST_F(QuickOpenResults, emptyQueryListsRecentNotesOutsideTheTrashThenCommonRows)
{
    store->loadBuiltIn();
    // Of the seven, N1 is dropped as trashed and N3 stays though archived. Five places then take
    // N2 to N6, and N7 falls off the end.
    QList<Note> made = notes({u"# N1"_s, u"# N2"_s, u"# N3"_s, u"# N4"_s, u"# N5"_s, u"# N6"_s, u"# N7"_s});
    made[0].trashed = true;
    made[2].archived = true;
    std::reverse(made.begin(), made.end()); // the store's order is not the date order
    store->setNotes(made);
    makeBar();
    for (const QString &query : {QString(), u"  "_s}) {
        const auto results = bar->results(query);
        QStringList shown;
        for (const Note &note : results.notes) shown << note.title();
        EXPECT_EQ(shown, (QStringList{u"N2"_s, u"N3"_s, u"N4"_s, u"N5"_s, u"N6"_s}));
        EXPECT_FALSE(results.commandsFirst);
        EXPECT_EQ(titles(results.commands), (QStringList{u"New Note"_s, u"New Reminder…"_s, u"Open Folder…"_s,
                                                         u"Go to Todo"_s, u"Show Markdown"_s, u"Settings…"_s}));
        const auto items = QuickOpenModel::items(results);
        // Five notes and the six common commands.
        ASSERT_EQ(items.size(), 11);
        EXPECT_EQ(items.first().kind, QuickOpenModel::Item::Kind::note);
        EXPECT_EQ(items.first().id(), u"note:"_s + results.notes.first().id.toString(QUuid::WithoutBraces).toUpper());
        EXPECT_EQ(items.last().id(), u"cmd:Settings…"_s);
    }
}

TEST_F(QuickOpenResults, commandQueriesRankTheWholeTable)
{
    builtIn({u"# Bold ideas"_s});
    makeBar();
    const auto all = bar->results(u">"_s);
    // The bare ">" keeps the order of the table; ranking starts with the text after it.
    EXPECT_EQ(titles(all.commands), titles(BarCommand::all(*store, *defaults)));
    EXPECT_TRUE(all.notes.isEmpty());
    EXPECT_TRUE(all.folders.isEmpty());
    const auto bold = bar->results(u"> bold"_s);
    ASSERT_FALSE(bold.commands.isEmpty());
    EXPECT_EQ(bold.commands.first().title, u"Bold"_s);
    EXPECT_TRUE(bold.notes.isEmpty());
    EXPECT_TRUE(bar->results(u">zzqqxx"_s).commands.isEmpty());
}

TEST_F(QuickOpenResults, tagQueriesSortPathsLikeTheFileManagerWithCaps)
{
    store->loadBuiltIn();
    // The tags stand here in the wrong order, so the results below can only come from sorting.
    QStringList texts{u"#a10 #a2 #work/projects #work"_s};
    for (int i = 0; i < 250; ++i) texts << u"#t%1"_s.arg(i);
    store->setNotes(notes(texts));
    makeBar();
    const auto all = bar->results(u"#"_s);
    EXPECT_TRUE(all.commandsFirst);
    ASSERT_EQ(all.commands.size(), QuickOpenModel::tagListCap);
    // Digits compare as numbers, so a2 comes before a10; by characters alone it would be the other
    // way round.
    EXPECT_EQ(titles(all.commands.mid(0, 3)), (QStringList{u"#a2"_s, u"#a10"_s, u"#t0"_s}));
    EXPECT_EQ(all.commands.first().action.text, u"tag:a2"_s);
    EXPECT_EQ(all.commands.first().symbol, u"number"_s);
    EXPECT_EQ(bar->results(u"#t"_s).commands.size(), QuickOpenModel::tagQueryCap);
    EXPECT_EQ(titles(bar->results(u"# work "_s).commands), (QStringList{u"#work"_s, u"#work/projects"_s}));

    // A new tag shows once the tree changes.
    QList<Note> more = store->notes();
    more.append(notes({u"#a1"_s}));
    // The same model must notice the change: #a1 sorts ahead of #a2 and becomes the first row.
    store->setNotes(more);
    EXPECT_EQ(bar->results(u"#"_s).commands.first().title, u"#a1"_s);
}

TEST_F(QuickOpenResults, reminderRowHidesItsMarkerAndAddsTheTaskToTheInbox)
{
    folderLibrary({{u"a.md"_s, u"# A\n"_s}});
    makeBar();
    const auto results = bar->results(u"remind me to call Ana tomorrow at 9"_s);
    ASSERT_EQ(results.commands.size(), 1);
    EXPECT_TRUE(results.commandsFirst);
    const BarCommand &row = results.commands.first();
    // Both the marker words and the time are cut from the title; the time appears in the place of
    // the shortcut.
    EXPECT_EQ(row.title, u"Remind me: call Ana"_s);
    EXPECT_EQ(row.symbol, u"bell.badge"_s);
    EXPECT_TRUE(row.shortcut.startsWith(u"Tomorrow "_s)) << row.shortcut.toStdString();
    // value(0) gives a default row when there are no commands, so this also holds for an empty
    // list.
    EXPECT_FALSE(bar->results(u"remind me"_s).commands.value(0).title.startsWith(u"Remind me"_s));

    row.perform({store.get(), defaults.get(), &events, {}, {}, {}, {}, {}, {}});
    // Writes the store's pending changes, as the next lines read the file itself.
    store->saveNow();
    QFile inbox(library.file(u"Inbox.md"_s));
    ASSERT_TRUE(inbox.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(inbox.readAll()).trimmed().endsWith(u"- [ ] call Ana @remind(2026-03-11 09:00)"_s));
}

TEST_F(QuickOpenResults, strongCommandsLeadWeakOnesFollow)
{
    folderLibrary({{u"Projects/plan.md"_s, u"# Bold plan\n"_s}, {u"Boldly/x.md"_s, u"# X\n"_s}});
    makeBar();
    const auto strong = bar->results(u"bold"_s);
    EXPECT_TRUE(strong.commandsFirst);
    EXPECT_EQ(strong.commands.first().title, u"Bold"_s);
    // Next to a strong match, commands that match only as a scattered subsequence are left out.
    for (const BarCommand &c : strong.commands) EXPECT_TRUE(FuzzyMatch::matches(u"bold"_s, c.title)) << c.title.toStdString();
    EXPECT_EQ(strong.folders, QStringList{u"Boldly"_s});
    const auto items = QuickOpenModel::items(strong);
    EXPECT_EQ(items.first().kind, QuickOpenModel::Item::Kind::command);
    // A command, a folder and a note all match "bold" here, and their ids must still differ.
    QSet<QString> ids;
    for (const auto &item : items) ids.insert(item.id());
    EXPECT_EQ(ids.size(), items.size());

    const auto weak = bar->results(u"nwnt"_s); // New Note, as a subsequence only
    // The letters n, w, n, t occur in "New Note" in that order but not together. Such weak matches
    // are still listed, up to the cap, but behind the rest.
    EXPECT_FALSE(weak.commandsFirst);
    ASSERT_FALSE(weak.commands.isEmpty());
    EXPECT_LE(weak.commands.size(), QuickOpenModel::commandCap);
    EXPECT_EQ(QuickOpenModel::items(weak).last().kind, QuickOpenModel::Item::Kind::command);
}

} // namespace
} // namespace wenk::test
