#include "WindowFixture.h"

#include <QDir>
#include <QSignalSpy>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Upper case without braces is the form in which the model stores a built-in note's identifier, so
// the result can be compared with the setting directly.
QString idText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The number in each title equals the note's index, so a check on the text "# Note 30" and one on
// ids[30] speak of the same note.
QStringList texts(int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i) out << u"# Note %1\n\nbody"_s.arg(i);
    return out;
}

// ---- The editor's deferred load ----

// The notes the editor loaded, in order, with the time each arrived.
struct Loads {
    QList<std::pair<QUuid, qint64>> seen;
    // The model's changed signal also fires for other reasons, so a load is counted only when the
    // editor's note differs from this one.
    std::optional<QUuid> last;
    // Starts from the note already in the editor, which is therefore not counted as a load. The
    // connection keeps references to this object and the clock, so both must stay alive for as
    // long as the model may emit changed.
    void watch(MainWindowModel &model, ManualClock &clock)
    {
        last = model.editorNote();
        QObject::connect(&model, &MainWindowModel::changed, [&model, &clock, this] {
            if (model.editorNote() == last) return;
            last = model.editorNote();
            // An editor left without a note updates `last` but adds no entry; returning to the
            // same note afterwards does count as a load.
            if (last) seen.append({*last, clock.now()});
        });
    }
};

struct StepCase {
    const char *name;
    bool autoRepeat; // the steps arrive as the repeats of a held key
    int gapMs;
    int immediateLoads; // loads before the last step's delayed one
};

class KeyStepping : public WindowFixture, public ::testing::WithParamInterface<StepCase> {};

// Takes thirty steps down the list and checks that the editor skips the notes passed on the way.
// Each step restarts the wait, so the final note arrives editorDelayMs after the last step and not
// after the first.
TEST_P(KeyStepping, TheEditorLoadsTheNoteRestedOn)
{
    const StepCase &c = GetParam();
    // Forty notes leave room below the thirtieth step, so no step runs into the end of the list.
    const QList<QUuid> ids = builtIn(texts(40));
    MainWindowModel &m = makeModel();
    ASSERT_EQ(m.editorNote(), ids[0]);
    // Puts a long pause between making the model and the first step, so that nothing from the
    // start-up counts as a step just before it.
    clock.advance(5000);
    Loads loads;
    loads.watch(m, clock);
    qint64 last = 0;
    for (int step = 1; step <= 30; ++step) {
        // The step is announced before the command, because the selection change the command
        // causes is judged by the steps noted so far.
        m.noteKeyStep(c.autoRepeat);
        send(u"next"_s);
        last = clock.now();
        // No gap follows the last step, so `last` is still the current time when the delay is
        // measured. With a gap of 30 ms the last step falls 29 × 30 = 870 ms after the first.
        if (step < 30) clock.advance(c.gapMs);
    }
    EXPECT_EQ(m.selection(), ids[30]);
    // Stops one millisecond short of the delay, where only the immediate loads may have happened;
    // the next millisecond must add exactly one. For HeldKeyRepeats the count goes from 0 to 1,
    // for the other two cases from 1 to 2.
    clock.advance(MainWindowModel::editorDelayMs - 1);
    EXPECT_EQ(loads.seen.size(), c.immediateLoads);
    clock.advance(1);
    ASSERT_EQ(loads.seen.size(), c.immediateLoads + 1);
    EXPECT_EQ(loads.seen.last(), std::make_pair(ids[30], last + MainWindowModel::editorDelayMs));
    EXPECT_EQ(m.editorContent().text, u"# Note 30\n\nbody"_s);
}

// Steps 90 ms apart still count as quick: steps 2 to 29 load nothing, just as at 30 ms.
INSTANTIATE_TEST_SUITE_P(
    Table, KeyStepping,
    ::testing::Values(StepCase{"HeldKeyRepeats", true, 30, 0},
                      // Without repeat marks the first step has no step before it and loads at once.
                      StepCase{"QuickStepsWithoutRepeat", false, 30, 1},
                      StepCase{"StepsNinetyMsApart", false, 90, 1}),
    [](const auto &info) { return std::string(info.param.name); });

// With 700 ms between them, steps are no longer a run, and each loads its note without any wait.
TEST_F(WindowFixture, SlowStepsAndClicksLoadAtOnce)
{
    const QList<QUuid> ids = builtIn(texts(5));
    MainWindowModel &m = makeModel();
    for (int i = 1; i < 4; ++i) {
        clock.advance(700);
        m.noteKeyStep();
        send(u"next"_s);
        EXPECT_EQ(m.editorNote(), ids[i]);
    }
    // A click right after a key step waits; a click after a pause does not.
    m.noteKeyStep();
    clock.advance(20);
    m.noteKeyStep();
    clock.advance(20);
    // The click comes 20 ms after a key step, so the selection moves at once while the editor
    // keeps ids[3] until the delay has run out.
    m.setSelection(ids[0]);
    EXPECT_EQ(m.editorNote(), ids[3]);
    clock.advance(200);
    EXPECT_EQ(m.editorNote(), ids[0]);
    m.setSelection(ids[4]);
    EXPECT_EQ(m.editorNote(), ids[4]);
    // A load made at once must leave no delayed one behind, which could later load a note again.
    EXPECT_EQ(clock.pending(), 0);
}

// ---- Choosing, keeping and discarding notes ----

TEST_F(WindowFixture, ANewEmptyNoteIsDeletedWhenLeftAnOldOneIsKept)
{
    // The second note holds only a heading mark and so counts as empty, but it exists before the
    // model does. Only notes made through the model are candidates for deletion on leaving.
    const QList<QUuid> ids = builtIn({u"# Kept"_s, u"# "_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[1]);
    m.setSelection(ids[0]);
    EXPECT_TRUE(store->note(ids[1])) << "an empty note from before launch stays";

    send(u"new"_s);
    const QUuid made = *m.selection();
    EXPECT_EQ(m.focusRequest().caretAtTitle, true);
    m.setSelection(ids[0]);
    EXPECT_FALSE(store->note(made));

    send(u"new"_s);
    const QUuid typed = *m.selection();
    // Text after the heading mark is enough to turn the new note into one that is kept.
    m.edit(typed, u"# Shopping\n"_s);
    m.setSelection(ids[0]);
    EXPECT_TRUE(store->note(typed));
}

// A note in a folder library is remembered by its file path, one in the built-in library by its
// identifier. The second model is made on the same defaults, so its selection can only come from
// the stored path.
TEST_F(WindowFixture, TheLastOpenNoteIsRememberedByPathOrIdentifier)
{
    folderLibrary({{u"a.md"_s, u"# A\n"_s}, {u"b.md"_s, u"# B\n"_s}});
    MainWindowModel &m = makeModel();
    m.setSelection(idOf(u"b.md"_s));
    EXPECT_EQ(defaults->stringValue(u"lastOpenNote"_s), library.file(u"b.md"_s));
    EXPECT_EQ(m.sidebar(), SidebarItem::folder({}));

    // Another window on the same store picks it up from the path.
    makeModel();
    EXPECT_EQ(model->selection(), idOf(u"b.md"_s));
    EXPECT_EQ(model->listFocus(), ListFocus::list);

    const Note inbox = store->create(u"# In\n"_s);
    Q_UNUSED(inbox);
    store->switchToBuiltIn();
    // Read after the switch, since the identifier has to belong to the library that is now open.
    const QUuid builtInNote = store->notes().first().id;
    model->setSelection(builtInNote);
    EXPECT_EQ(defaults->stringValue(u"lastOpenNote"_s), idText(builtInNote));
}

struct ScopeCase {
    const char *name;
    SidebarItem place;
    // No value means that going to the place clears the scope.
    std::optional<QString> scope;
};

class ScopeRules : public WindowFixture, public ::testing::WithParamInterface<ScopeCase> {};

// Each case begins with the scope "a". A folder place replaces it, Notes and Trash clear it, and a
// tag or the to-do place leaves it alone.
TEST_P(ScopeRules, FollowThePlace)
{
    folderLibrary({{u"a/x.md"_s, u"# X #work\n"_s}});
    MainWindowModel &m = makeModel();
    m.setScope(u"a"_s);
    m.setSidebar(GetParam().place);
    EXPECT_EQ(m.scope(), GetParam().scope);
}

// The library holds only a/x.md, so the case for "b" also shows that the scope follows the place
// without that folder being there.
INSTANTIATE_TEST_SUITE_P(Table, ScopeRules,
                         ::testing::Values(ScopeCase{"Folder", SidebarItem::folder(u"b"_s), u"b"_s},
                                           ScopeCase{"RootFolder", SidebarItem::folder(u"a"_s), u"a"_s},
                                           ScopeCase{"Notes", SidebarItem::notes(), std::nullopt},
                                           ScopeCase{"Trash", SidebarItem::trash(), std::nullopt},
                                           ScopeCase{"TagKeeps", SidebarItem::tag(u"work"_s), u"a"_s},
                                           ScopeCase{"TodoKeeps", SidebarItem::todo(), u"a"_s}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(WindowFixture, ShowNoteFindsTheNotesPlace)
{
    const QList<QUuid> ids = builtIn({u"# Live"_s, u"# Old"_s, u"# Gone"_s});
    store->toggleArchive(ids[1]);
    store->trash(ids[2]);
    MainWindowModel &m = makeModel();
    // The search would hide the note titled "Old", so showNote has to clear it as well as change
    // the place.
    m.setSearch(u"Live"_s);
    m.showNote(ids[1]);
    EXPECT_EQ(m.sidebar(), SidebarItem::archive());
    EXPECT_EQ(m.search(), QString());
    EXPECT_EQ(m.selection(), ids[1]);
    m.showNote(ids[2]);
    EXPECT_EQ(m.sidebar(), SidebarItem::trash());
    // In the Trash place a trashed note stays selected.
    EXPECT_EQ(m.selection(), ids[2]);
    // A new note cannot be shown in the Trash, so the command moves to Notes first.
    send(u"new"_s);
    EXPECT_EQ(m.sidebar(), SidebarItem::notes());
}

// An absent title gives the same bare heading mark that counts as an empty note elsewhere.
TEST_F(WindowFixture, CreateNoteTitledWithoutTitleIsAHeadingMark)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    m.createNoteTitled({});
    EXPECT_EQ(store->note(*m.selection())->text(), u"# "_s);
}

// ---- Place history ----

TEST(PlaceHistory, KeepsTheTwoHundredMostRecentPlaces)
{
    PlaceHistory history;
    QList<Place> places;
    // Distinct tags and fresh identifiers keep neighbouring places from being merged into one
    // entry.
    for (int i = 0; i < 250; ++i) places.append(Place{SidebarItem::tag(QString::number(i)), QUuid::createUuid()});
    for (const Place &place : places) history.record(place);
    ASSERT_EQ(history.back().size(), PlaceHistory::maxBack);
    // Of 250 places the last, 249, is the current one and 249 lie behind it. Keeping 200 of those
    // drops 0 to 48, which leaves 49 to 248.
    EXPECT_EQ(history.back().first(), places[49]);
    EXPECT_EQ(history.back().last(), places[248]);
    EXPECT_EQ(history.current(), places[249]);
}

// Choosing a first note in a place fills in the current entry and adds none, so the entry without
// a note never appears in back. Moving from `a` to `b` does add one.
TEST(PlaceHistory, ANoteChosenInAPlaceRefinesIt)
{
    PlaceHistory history;
    const QUuid a = QUuid::createUuid(), b = QUuid::createUuid();
    history.record({SidebarItem::notes(), std::nullopt});
    history.record({SidebarItem::notes(), a});
    history.record({SidebarItem::notes(), b});
    EXPECT_EQ(history.back(), (QList<Place>{{SidebarItem::notes(), a}}));
    // goBack asks this about the places it could return to; accepting all of them means none is
    // skipped.
    const auto all = [](const Place &) { return true; };
    EXPECT_EQ(history.goBack(all), (Place{SidebarItem::notes(), a}));
    EXPECT_EQ(history.forward(), (QList<Place>{{SidebarItem::notes(), b}}));
    // Recording a new place after going back drops what lay ahead.
    history.record({SidebarItem::trash(), std::nullopt});
    EXPECT_TRUE(history.forward().isEmpty());
}

TEST_F(WindowFixture, BackSkipsDeletedNotesAndBeepsWhenNothingIsLeft)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    MainWindowModel &m = makeModel();
    for (const QUuid &id : ids) {
        m.setSelection(id);
        // Recording waits for a later turn, so each choice needs its own turn to become a separate
        // entry.
        turns(1);
    }
    ASSERT_EQ(m.history().current(), (Place{SidebarItem::notes(), ids[2]}));
    store->deletePermanently(ids[1]);
    turns(1);
    send(u"back"_s);
    EXPECT_EQ(m.selection(), ids[0]);
    EXPECT_EQ(ui.beeps, 0);
    // Lets the guard set by the step back clear before the next command.
    turns(3);
    // Nothing lies behind A, so the command beeps and leaves the selection as it is.
    send(u"locBack"_s);
    EXPECT_EQ(ui.beeps, 1);
    EXPECT_EQ(m.selection(), ids[0]);
    // The deleted B is skipped in this direction too, so one step leads from A to C.
    send(u"forward"_s);
    EXPECT_EQ(m.selection(), ids[2]);
}

TEST_F(WindowFixture, AStepBackIsNotRecordedAndTheGuardClearsTwoTurnsLater)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[1]);
    turns(1);
    send(u"back"_s);
    // While the guard is set, the selection change made by the step back is not recorded as a new
    // visit. It survives the first turn and falls on the second.
    EXPECT_TRUE(m.navigatingHistory());
    turns(1);
    EXPECT_TRUE(m.navigatingHistory());
    turns(1);
    EXPECT_FALSE(m.navigatingHistory());
    EXPECT_EQ(m.history().forward().size(), 1);
    m.setSelection(ids[1]);
    turns(1);
    EXPECT_TRUE(m.history().forward().isEmpty()) << "the next click is recorded again";
}

TEST_F(WindowFixture, OpeningAnotherLibraryEmptiesTheHistory)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[1]);
    turns(1);
    ASSERT_TRUE(m.history().canGoBack());
    writeFile(library.file(u"x.md"_s), "# X\n");
    store->openFolder(library.path());
    // The folder loads in the background, so the test waits both for loading to end and for a note
    // to be selected.
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && m.selection(); }, 20000));
    EXPECT_FALSE(m.history().canGoBack());
    EXPECT_EQ(m.sidebar(), SidebarItem::folder({}));
    EXPECT_EQ(m.selection(), idOf(u"x.md"_s));
}

// ---- Focus between panes ----

TEST_F(WindowFixture, FocusCycleSkipsTheEditorOfAnEmptyPlace)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    bool editorFocused = false;
    // The flag takes the place of the real editor's focus: the test sets it, and the model's
    // request to give up the keyboard clears it.
    m.setFocusProbe({[&] { return editorFocused; }, [] { return false; }, [&] { editorFocused = false; }});
    // The token grows by one with each request to focus the editor, so comparing it shows whether
    // one was made.
    const int token = m.focusRequest().token;
    send(u"focusNext"_s);
    EXPECT_EQ(m.focusRequest().token, token + 1);
    editorFocused = true;
    // Hides the sidebar, so moving on from the editor must first bring the column back; the focus
    // itself follows a turn later.
    m.setColumns(Columns::doubleColumn);
    send(u"focusNext"_s);
    EXPECT_EQ(m.columns(), Columns::all);
    turns(1);
    EXPECT_EQ(m.listFocus(), ListFocus::sidebar);

    // An empty place: from the list the editor is skipped for the sidebar,
    // and from the sidebar backwards for the list.
    editorFocused = false;
    m.setSidebar(SidebarItem::archive());
    m.setSelection(std::nullopt);
    m.setListFocus(ListFocus::list);
    send(u"focusNext"_s);
    turns(1);
    EXPECT_EQ(m.listFocus(), ListFocus::sidebar);
    send(u"focusPrev"_s);
    turns(1);
    EXPECT_EQ(m.listFocus(), ListFocus::list);
    // The token has not moved since the first step, so the editor was never asked to take the
    // keyboard in the empty place.
    EXPECT_EQ(m.focusRequest().token, token + 1);
}

TEST_F(WindowFixture, EscapeFromTheEditorHandsTheKeysToTheList)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    bool editorFocused = true;
    m.setFocusProbe({[&] { return editorFocused; }, [&] { return editorFocused; }, [&] { editorFocused = false; }});
    send(u"layout3"_s);
    m.leaveEditor();
    EXPECT_FALSE(editorFocused);
    // The list has to be visible before it can take the keys, so leaving the editor changes the
    // columns at once.
    EXPECT_EQ(m.columns(), Columns::doubleColumn);
    // The list gets its focus only on the second turn, after the editor has let go; the static
    // currentListFocus is checked one turn later still.
    EXPECT_FALSE(m.listFocus());
    turns(1);
    EXPECT_FALSE(m.listFocus());
    turns(1);
    EXPECT_EQ(m.listFocus(), ListFocus::list);
    turns(1);
    EXPECT_EQ(MainWindowModel::currentListFocus(), ListFocus::list);
}

TEST_F(WindowFixture, FocusEditorWithNothingSelectedPicksTheFirstNote)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(std::nullopt);
    m.focusPane(2);
    EXPECT_EQ(m.selection(), ids[0]);
    // A new model has made no requests yet, so a token of 1 means exactly one.
    EXPECT_EQ(m.focusRequest().token, 1);
}

// ---- Appearance ----

TEST_F(WindowFixture, TheThemeFollowsTheSystemUnlessOneIsChosen)
{
    builtIn({u"# A"_s});
    MainWindowModel &m = makeModel();
    QSignalSpy restyled(&m, &MainWindowModel::appearanceChanged);
    EXPECT_EQ(m.appearanceOverride(), std::nullopt);
    EXPECT_EQ(m.theme().id, u"paper"_s);
    appearance.set(ColorScheme::dark);
    EXPECT_EQ(m.theme().id, u"graphite"_s);
    EXPECT_EQ(restyled.size(), 1);
    defaults->set(u"theme"_s, u"sepia"_s);
    // The system is still dark here, so a light result shows that the chosen theme wins.
    EXPECT_EQ(m.appearanceOverride(), ColorScheme::light);
    EXPECT_EQ(m.editorStyle().theme.id, u"sepia"_s);
    defaults->set(u"theme"_s, u"midnight"_s);
    EXPECT_EQ(m.appearanceOverride(), ColorScheme::dark);
    // One signal each for the system's change, for sepia and for midnight.
    EXPECT_EQ(restyled.size(), 3);
}

// ---- The editor column's redraws ----

TEST_F(WindowFixture, TheEditorColumnRedrawsOnlyForItsOwnInputs)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[0]);
    QSignalSpy redraws(&m, &MainWindowModel::editorChanged);
    // This note is not the one in the editor, so its change must not cause a redraw.
    store->applyText(ids[1], u"# B changed"_s, true);
    EXPECT_EQ(redraws.size(), 0);
    store->applyText(ids[0], u"# A changed"_s, true, QDateTime::currentDateTime().addSecs(5));
    EXPECT_EQ(redraws.size(), 1);
    send(u"info"_s);
    EXPECT_EQ(redraws.size(), 2);
    m.focusEditor();
    EXPECT_EQ(redraws.size(), 3);
    // The open note still matches "A", so the search changes the list without touching the
    // editor's input.
    m.setSearch(u"A"_s);
    EXPECT_EQ(redraws.size(), 3);
}

// ---- Mends ----

TEST_F(WindowFixture, FailedTrashDeleteAndMoveAreShown)
{
    // Each failure is brought about on disk behind the store's back. The error counts are running
    // totals, so every step must add exactly one message.
    folderLibrary({{u"a.md"_s, u"# A\n"_s}, {u"b.md"_s, u"# B\n"_s}, {u"dest/c.md"_s, u"# C\n"_s},
                   {u"sub/d.md"_s, u"# D\n"_s}});
    MainWindowModel &m = makeModel();

    // Trash: the file vanished under the store.
    m.setSelection(idOf(u"a.md"_s));
    QFile::remove(library.file(u"a.md"_s));
    send(u"trash"_s);
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_TRUE(ui.errors[0].contains(u"a.md"_s)) << ui.errors[0].toStdString();

    // Move: the destination folder is gone.
    m.setSelection(idOf(u"b.md"_s));
    // Marks the selected note as the one to move; moveMovingNotes then acts on that mark.
    send(u"moveSelected"_s);
    QDir(library.file(u"dest"_s)).removeRecursively();
    m.moveMovingNotes(u"dest"_s);
    EXPECT_EQ(ui.errors.size(), 2);
    EXPECT_TRUE(store->note(idOf(u"b.md"_s)));

    // Delete: a new empty note left behind whose folder became a file.
    m.setSidebar(SidebarItem::folder(u"sub"_s));
    send(u"new"_s);
    const QUuid made = *m.selection();
    // With a plain file where the folder was, deleting the empty note on leaving must fail, and
    // the note then has to stay in the store.
    QDir(library.file(u"sub"_s)).removeRecursively();
    writeFile(library.file(u"sub"_s), "not a folder");
    m.setSelection(idOf(u"b.md"_s));
    EXPECT_EQ(ui.errors.size(), 3);
    EXPECT_TRUE(store->note(made));
}

TEST_F(WindowFixture, ALockedNotesFiguresNeverComeFromItsSealedText)
{
    // The 500 repeated words stand where the sealed content would be, so any figure taken from
    // them would be far above the limit of 10 checked below.
    const QString sealed = u"🔒 Diary\nwenk-locked:v1:"_s + QString(u"word "_s).repeated(500);
    const QList<QUuid> ids = builtIn({sealed, u"# Plain\n\none two three"_s});
    MainWindowModel &m = makeModel();
    EXPECT_FALSE(m.figures(ids[0]));
    EXPECT_EQ(m.figures(ids[1])->words, store->note(ids[1])->wordCount());
    const QString plain = u"# Diary\n\ndear diary"_s;
    const Note reference(QUuid::createUuid(), plain, QDateTime::currentDateTime());
    // No changed signal is sent, so the figures have to look up the opened text when they are
    // asked for.
    locks.open.insert(ids[0], plain);
    const auto open = m.figures(ids[0]);
    ASSERT_TRUE(open);
    EXPECT_EQ(open->words, reference.wordCount());
    EXPECT_LT(open->words, 10);
    EXPECT_EQ(open->characters, plain.size());
    EXPECT_EQ(open->readingMinutes, 1);
    EXPECT_EQ(open->preview, reference.snippet());
    EXPECT_FALSE(open->preview.contains(u"word"_s));
}

TEST_F(WindowFixture, AFailedSaveOfAnOpenLockedNoteIsShownAndTheEditKept)
{
    const QString sealed = u"🔒 Diary\nwenk-locked:v1:AAAA"_s;
    const QList<QUuid> ids = builtIn({sealed, u"# Plain"_s});
    MainWindowModel &m = makeModel();
    m.setSelection(ids[0]);
    EXPECT_EQ(m.editorContent().kind, MainWindowModel::EditorContent::Kind::locked);
    locks.open.insert(ids[0], u"# Diary\n\nday one"_s);
    // The signal makes the model replace the locked view with the opened text.
    Q_EMIT locks.changed();
    EXPECT_EQ(m.editorContent().text, u"# Diary\n\nday one"_s);

    locks.failSaving = true;
    m.edit(ids[0], u"# Diary\n\nday two"_s);
    ASSERT_EQ(ui.errors.size(), 1);
    EXPECT_EQ(m.editorContent().text, u"# Diary\n\nday two"_s);
    // "# Diary" has 7 characters, the line breaks 2 and "day two" 7, which makes 16: the figures
    // follow the unsaved edit, not the sealed text.
    EXPECT_EQ(m.figures(ids[0])->characters, 16);
    EXPECT_EQ(store->note(ids[0])->text(), sealed) << "the plain text never reaches the store";

    locks.failSaving = false;
    m.edit(ids[0], u"# Diary\n\nday three"_s);
    EXPECT_EQ(locks.open.value(ids[0]), u"# Diary\n\nday three"_s);
    EXPECT_EQ(m.editorContent().text, u"# Diary\n\nday three"_s);
}

TEST_F(WindowFixture, NewNoteFromSelectionOnlyWhereTheEditorWrites)
{
    const QList<QUuid> ids = builtIn({u"# Plain\n\nan idea"_s, u"🔒 Diary\nwenk-locked:v1:AAAA"_s, u"# Old"_s});
    store->trash(ids[2]);
    MainWindowModel &m = makeModel();
    // A note in the Trash stays editable, so it may give a note too; a sealed one may not.
    const QList<std::pair<QUuid, bool>> cases = {{ids[0], true}, {ids[1], false}, {ids[2], true}};
    for (const auto &[id, enabled] : cases) {
        m.showNote(id);
        EXPECT_EQ(m.canMakeNoteFromSelection(), enabled) << store->note(id)->title().toStdString();
    }
}

TEST_F(WindowFixture, AFileFavouriteInAnotherLibraryIsShownOnceThatLibraryHasLoaded)
{
    builtIn({u"# Built-in A"_s, u"# Built-in B"_s});
    // The favourite is the oldest note of its folder, so the first note would be another.
    writeFile(library.file(u"deep/x.md"_s), "# X\n");
    QFile old(library.file(u"deep/x.md"_s));
    ASSERT_TRUE(old.open(QIODevice::ReadWrite));
    // The time can be set only through an open file, which is why the file is opened for writing
    // first.
    ASSERT_TRUE(old.setFileTime(QDateTime::currentDateTime().addYears(-1), QFileDevice::FileModificationTime));
    old.close();
    for (int i = 0; i < 50; ++i) writeFile(library.file(u"deep/n%1.md"_s.arg(i)), "# Newer\n");
    MainWindowModel &m = makeModel();
    m.openFavorite(u"file:"_s + library.file(u"deep/x.md"_s));
    // The file's folder becomes the library.
    EXPECT_EQ(store->library().folderURL(), library.file(u"deep"_s));
    // The path stays pending until the new library has loaded, as the note cannot be found before
    // then.
    ASSERT_TRUE(waitUntil([&] { return !store->isLoading() && !m.pendingFilePath(); }, 20000));
    turns(3);
    EXPECT_EQ(m.sidebar(), SidebarItem::folder({}));
    EXPECT_EQ(m.selection(), idOf(u"deep/x.md"_s));
    EXPECT_EQ(store->note(*m.selection())->title(), u"X"_s);
}

TEST_F(WindowFixture, FolderFavourites)
{
    folderLibrary({{u"a/b/x.md"_s, u"# X\n"_s}});
    MainWindowModel &m = makeModel();
    m.setColumns(Columns::detailOnly);
    m.openFavorite(u"folder:"_s + library.file(u"a/b"_s));
    EXPECT_EQ(m.sidebar(), SidebarItem::folder(u"a/b"_s));
    // From detailOnly, opening a folder must also bring the list into view.
    EXPECT_EQ(m.columns(), Columns::doubleColumn);
    m.openFavorite(u"file:"_s + library.file(u"a/b/x.md"_s));
    EXPECT_EQ(m.selection(), idOf(u"a/b/x.md"_s));
    // An identifier that cannot be read leaves the selection alone.
    m.openFavorite(u"note:nonsense"_s);
    EXPECT_EQ(m.selection(), idOf(u"a/b/x.md"_s));
}

TEST_F(WindowFixture, RevealInTreeOpensTheParentAndTheFolder)
{
    folderLibrary({{u"a/b/c/d/x.md"_s, u"# X\n"_s}, {u"a/y.md"_s, u"# Y\n"_s}, {u"z.md"_s, u"# Z\n"_s}});
    MainWindowModel &m = makeModel();
    QSignalSpy reveals(&events, &AppEvents::revealInTree);
    struct Case {
        QString file;
        SidebarItem shown;
        QStringList open;
    };
    // The list goes to the folder two levels above the note's own, or to the root when there are
    // fewer levels. For a/b/c/d/x.md that is a/b, with a/b/c and a/b/c/d to open; for a note in
    // the root nothing needs opening.
    const QList<Case> cases = {{u"a/b/c/d/x.md"_s, SidebarItem::folder(u"a/b"_s), {u"a/b/c"_s, u"a/b/c/d"_s}},
                               {u"a/y.md"_s, SidebarItem::folder({}), {u"a"_s}},
                               {u"z.md"_s, SidebarItem::folder({}), {}}};
    for (const Case &c : cases) {
        m.setSelection(idOf(c.file));
        send(u"revealInTree"_s);
        EXPECT_EQ(m.sidebar(), c.shown) << c.file.toStdString();
        // The signal waits one turn, so the sidebar has already changed to the new place when it
        // arrives.
        EXPECT_EQ(reveals.size(), 0);
        turns(1);
        ASSERT_EQ(reveals.size(), 1);
        // takeFirst also empties the spy, so the next case starts from zero again.
        EXPECT_EQ(reveals.takeFirst().at(0).toStringList(), c.open);
    }
    m.setSelection(std::nullopt);
    send(u"revealInTree"_s);
    EXPECT_EQ(ui.beeps, 1);
}

} // namespace
