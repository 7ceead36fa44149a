/*
 * Tests the list of notes offered while a link is typed, from the text to the finished link.
 * Trigger::find looks left of the caret for an open "[[" or "](" and gives the query range;
 * LinkPicker::results ranks the notes for that query and createTitle decides whether a new note is
 * offered. The LinkPicking tests drive this by key presses on the text view and read the
 * controller, model and panel, and LinkInsertion checks the text written for a picked note. The
 * last test compares an index kept between queries with a ranking made from scratch.
 */
#include "LinkTestSupport.h"

#include "Appearance/Prefs.h"
#include "Editor/LinkPickerController.h"
#include "Editor/LinkPickerModel.h"
#include "Editor/LinkPickerPanel.h"

#include <gtest/gtest.h>

#include <QInputMethodEvent>

#include <random>
#include <QLineEdit>

using namespace Qt::StringLiterals;
using namespace wenk;

namespace {

using Trigger = MarkdownTextView::LinkTrigger;
using Kind = Trigger::Kind;

// Keeps the order of the notes, so comparing the lists checks the ranking as well as the members.
QStringList titlesOf(const QList<Note> &notes)
{
    QStringList out;
    for (const Note &note : notes) out.append(note.title());
    return out;
}

// Counts back from a fixed time, so a larger `minutesAgo` is an older note and equal values are
// exact ties. Without `file` the note has no path.
Note made(const QString &text, int minutesAgo = 0, const std::optional<QString> &file = std::nullopt,
          const QString &folder = {})
{
    const QDateTime when = QDateTime(QDate(2026, 12, 16), QTime(10, 0)).addSecs(-60 * minutesAgo);
    Note note(QUuid::createUuid(), text, when, when, file);
    note.folderPath = folder;
    return note;
}

} // namespace

TEST(LinkTrigger, TheLaterOpenMarkerLeftOfTheCaret)
{
    // Only text left of the caret counts. In "[x](a) [[tw" the target is already closed and the
    // wiki marker wins; in the two-line row the open "[[" stands on the line before and the target
    // wins. The rows with Trigger::longestQuery pin the limit: a query of exactly that length is
    // found, one unit more is not.
    const struct {
        QString text; // the caret at its end unless `caret` says
        std::optional<Kind> kind;
        QString query;
        qsizetype caret = -1;
    } cases[] = {
        {u"[["_s, Kind::wiki, u""_s},
        {u"see [[Pla"_s, Kind::wiki, u"Pla"_s},
        {u"[[one]] and [x]("_s, Kind::target, u""_s},
        {u"[x](a) [[tw"_s, Kind::wiki, u"tw"_s},
        {u"first line [[\nsecond [x](no"_s, Kind::target, u"no"_s},
        {u"[x](http://"_s, std::nullopt, {}},
        {u"[x](#intro"_s, std::nullopt, {}},
        {u"[x](mailto:"_s, std::nullopt, {}},
        {u"[[Title|"_s, std::nullopt, {}},
        {u"[[Title]"_s, std::nullopt, {}},
        {u"[[a[b"_s, std::nullopt, {}},
        {u"[x](notes/a)"_s, std::nullopt, {}},
        {u"[[abc]] after"_s, std::nullopt, {}},
        {u"[[one\nno marker here"_s, std::nullopt, {}},
        {u"[[abc]] and more"_s, Kind::wiki, u"ab"_s, 4},
        {u"plain text"_s, std::nullopt, {}},
        // A "[" ends a wiki query, not a target's: the walk back goes on to "](".
        {u"[x](no [ta"_s, Kind::target, u"no [ta"_s},
        {u"[[a](b) c|d"_s, std::nullopt, {}},
        {u"[["_s + QString(Trigger::longestQuery, u'a'), Kind::wiki, QString(Trigger::longestQuery, u'a')},
        {u"[["_s + QString(Trigger::longestQuery + 1, u'a'), std::nullopt, {}},
    };
    for (const auto &c : cases) {
        // -1 stands for the end of the text, since 0 is a valid caret.
        const qsizetype caret = c.caret < 0 ? c.text.size() : c.caret;
        const auto trigger = Trigger::find(c.text, caret);
        // ASSERT, because the lines below read both optionals and need them to agree.
        ASSERT_EQ(trigger.has_value(), c.kind.has_value()) << c.text.toStdString();
        if (!trigger) continue;
        EXPECT_EQ(trigger->kind, *c.kind) << c.text.toStdString();
        EXPECT_EQ(c.text.mid(trigger->range.location, trigger->range.length), c.query) << c.text.toStdString();
        // The range runs from behind the marker up to the caret: "[[abc]] and more" with the caret
        // at 4 gives {2, 2}, "ab", and leaves the "c" out.
        EXPECT_EQ(trigger->range.end(), caret) << c.text.toStdString();
    }
}

// A query of spaces and tabs counts as blank and lists notes by age, newest first, ten at most. Of
// the 16 notes, Note 0 is archived, Note 1 trashed and Note 3 current, which leaves 13; Notes 11
// to 13 fall off the end.
TEST(LinkPickerResults, RecentNotesForABlankQueryLeaveOutTheCurrentArchivedAndTrashed)
{
    QList<Note> notes;
    for (int i = 0; i < 14; ++i) notes.append(made(u"# Note %1"_s.arg(i), i));
    notes[0].archived = true;
    notes[1].trashed = true;
    // These two tie with Note 2. The expected order is the order in the list, so the sort must be
    // stable.
    notes.append(made(u"# Same age A"_s, 2));
    notes.append(made(u"# Same age B"_s, 2));
    const QUuid current = notes[3].id;
    EXPECT_EQ(titlesOf(LinkPicker::results(notes, current, u" \t"_s)),
              (QStringList{u"Note 2"_s, u"Same age A"_s, u"Same age B"_s, u"Note 4"_s, u"Note 5"_s, u"Note 6"_s,
                           u"Note 7"_s, u"Note 8"_s, u"Note 9"_s, u"Note 10"_s}));
}

TEST(LinkPickerResults, TitleMatchesThenPathMatchesAndTheCreateTitle)
{
    // The title Other sits on the file Pla.md, and Budget matches "Pla" only through its folder
    // Plans, so file name and path matches can be told apart from title matches.
    const QList<Note> notes{
        made(u"# Airplane"_s, 0, u"/lib/Airplane.md"_s),
        made(u"# Budget"_s, 0, u"/lib/Plans/Budget.md"_s, u"Plans"_s),
        made(u"# Plan"_s, 0, u"/lib/Work/Plan.md"_s, u"Work"_s),
        made(u"# Other"_s, 0, u"/lib/Pla.md"_s),
        made(u"# My Plan"_s),
        made(u"# 100% done"_s),
        made(u"# Unrelated"_s),
    };
    // `create` is the title offered for a new note. "Pla" and "Plan" offer none because a file or
    // a title already has that name; "100%" only begins "100% done", so it is still offered. A
    // query with a slash offers none even where it finds something, and " plane " is offered
    // without its spaces.
    const struct {
        QString query;
        QStringList titles;
        std::optional<QString> create;
    } cases[] = {
        // Prefix (title or file name), then word start, then substring; paths last.
        {u"Pla"_s, {u"Plan"_s, u"Other"_s, u"My Plan"_s, u"Airplane"_s, u"Budget"_s}, std::nullopt},
        {u"Plan"_s, {u"Plan"_s, u"My Plan"_s, u"Airplane"_s, u"Budget"_s}, std::nullopt},
        {u"work/pl"_s, {u"Plan"_s}, std::nullopt},
        {u"My%20Plan"_s, {u"My Plan"_s}, std::nullopt},
        {u"100%"_s, {u"100% done"_s}, u"100%"_s},
        // "Plans/Budget.md" holds p, l, a, n, e close together.
        {u" plane "_s, {u"Airplane"_s, u"Budget"_s}, u"plane"_s},
        {u"zzz"_s, {}, u"zzz"_s},
        {u"a/b"_s, {u"Budget"_s}, std::nullopt},
        // Decoded control characters and line breaks stay as typed.
        {u"x%0Ay"_s, {}, u"x%0Ay"_s},
        {u"x%00y"_s, {}, u"x%00y"_s},
        {u"x%E2%80%A8y"_s, {}, u"x%E2%80%A8y"_s},
    };
    for (const auto &c : cases) {
        // No current note is passed, so no note is left out on that account.
        const QList<Note> results = LinkPicker::results(notes, std::nullopt, c.query);
        EXPECT_EQ(titlesOf(results), c.titles) << c.query.toStdString();
        // createTitle gets the results of the same query, as it looks among them for a note that
        // already has the name.
        EXPECT_EQ(LinkPicker::createTitle(results, c.query), c.create) << c.query.toStdString();
    }
}

// The second line of a row is the folder path with its slashes shown as "›", then the file name. A
// note at the root shows the file name alone, a note without a file its first tag, and one with
// neither an empty string.
TEST(LinkPickerResults, NoteDetail)
{
    const Note nested = made(u"# Plan"_s, 0, u"/lib/Work/2026/Plan.md"_s, u"Work/2026"_s);
    const Note root = made(u"# Plan"_s, 0, u"/lib/Plan.md"_s);
    const Note tagged = made(u"# Milk\n#shopping #weekly"_s);
    EXPECT_EQ(LinkPicker::noteDetail(nested), u"Work \u203a 2026 \u203a Plan.md"_s);
    EXPECT_EQ(LinkPicker::noteDetail(root), u"Plan.md"_s);
    EXPECT_EQ(LinkPicker::noteDetail(tagged), u"#shopping"_s);
    EXPECT_EQ(LinkPicker::noteDetail(made(u"# Bare"_s)), QString());
}

namespace {

// Types into a real editor window over a folder library. Keys are sent to the text view, not to
// the panel, because the view keeps the focus and passes on the ones that steer the list.
class LinkPicking : public test::LibraryEditorFixture {
protected:
    LinkPickerController &picker() { return *view().linkPicker(); }
    LinkPickerModel &model() { return picker().model(); }
    bool shown() { return picker().isVisible(); }
    void type(const QString &keys) { QTest::keyClicks(&view(), keys); }
    void key(Qt::Key k) { QTest::keyClick(&view(), k); }

    // Opens Notes/Current.md with the caret at its end, position 11, among five other notes.
    // `more` adds files for tests that need a longer list.
    void openPlans(const QList<std::pair<QString, QString>> &more = {})
    {
        QList<std::pair<QString, QString>> files{
            {u"Notes/Current.md"_s, u"# Current\n\n"_s},
            {u"Work/Plan.md"_s, u"# Plan\n"_s},
            {u"Planet.md"_s, u"# Planet\n"_s},
            {u"Notes/Airplane.md"_s, u"# Airplane\n"_s},
            {u"Plans/Budget.md"_s, u"# Budget\n"_s},
            {u"Other.md"_s, u"# Other\n"_s},
        };
        files.append(more);
        openLibrary(files, u"Notes/Current.md"_s);
        view().setSelectedRange({view().noteText().size(), 0});
    }
};

} // namespace

TEST_F(LinkPicking, TypingOpensTheListAndTheKeyboardStaysInTheText)
{
    openPlans();
    type(u"[[Pla"_s);
    ASSERT_TRUE(shown());
    LinkPickerPanel *panel = picker().panel();
    EXPECT_FALSE(panel->isWindow());
    EXPECT_EQ(panel->parentWidget(), window.get());
    EXPECT_EQ(panel->focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(QApplication::focusWidget(), &view());
    // The text is 11 units long and "[[" takes two more, so the query starts at 13 and holds the
    // three letters of "Pla".
    EXPECT_EQ(view().activeLinkTrigger, (Trigger{Kind::wiki, {13, 3}}));
    const QStringList titles = titlesOf(model().results());
    ASSERT_EQ(titles.size(), 4);
    // Plan and Planet both start with the query; a set is compared so that the test does not
    // depend on which comes first.
    EXPECT_EQ(QSet<QString>(titles.begin(), titles.begin() + 2), (QSet<QString>{u"Plan"_s, u"Planet"_s}));
    EXPECT_EQ(titles.mid(2), (QStringList{u"Airplane"_s, u"Budget"_s}));
    EXPECT_EQ(model().createTitle(), u"Pla"_s);
    EXPECT_EQ(model().index(), 0);

    // Up on the first row goes to the last, the create row; Down wraps back.
    key(Qt::Key_Up);
    // Four notes take rows 0 to 3, so the create row is 4.
    EXPECT_EQ(model().index(), 4);
    key(Qt::Key_Down);
    EXPECT_EQ(model().index(), 0);
    EXPECT_EQ(QApplication::focusWidget(), &view());

    // The panel keeps its place and only its height follows the list.
    const QRect before = panel->geometry();
    type(u"n"_s);
    EXPECT_EQ(panel->geometry().topLeft(), before.topLeft());
    // "Plan" is the title of an existing note, so the create row goes and the list is one row
    // shorter.
    EXPECT_LT(panel->height(), before.height());

    // Escape closes it and writes nothing.
    const QString text = view().noteText();
    key(Qt::Key_Escape);
    EXPECT_FALSE(shown());
    EXPECT_EQ(view().noteText(), text);
    EXPECT_EQ(view().activeLinkTrigger, std::nullopt);

    // A path finds the note by its folder; a "/" offers no new note.
    type(u" [[work/pl"_s);
    ASSERT_TRUE(shown());
    // The "[[Plan" typed before is still in the text; the marker nearer the caret decides the
    // query.
    EXPECT_EQ(titlesOf(model().results()), QStringList{u"Plan"_s});
    EXPECT_EQ(model().createTitle(), std::nullopt);

    // "|" or "]" ends the link and the list.
    type(u"|"_s);
    EXPECT_FALSE(shown());
}

// The create row comes on top of the ten notes, and a name is taken if either a title or a file
// has it.
TEST_F(LinkPicking, AtMostTenRowsAndNoCreateRowForANameThatExists)
{
    QList<std::pair<QString, QString>> more;
    // Twelve titles start with "Pla " but none is just "Pla", so the list is cut at ten while the
    // create row remains.
    for (int i = 1; i <= 12; ++i) more.append({u"Pla %1.md"_s.arg(i), u"# Pla %1\n"_s.arg(i)});
    openPlans(more);
    type(u"[[Pla"_s);
    ASSERT_TRUE(shown());
    EXPECT_EQ(model().results().size(), 10);
    EXPECT_EQ(model().rowCount(), 11);
    // A point 20 pixels above the panel's bottom edge belongs to no row, so a click there picks
    // nothing.
    EXPECT_EQ(picker().panel()->rowAt(QPoint(20, picker().panel()->height() - 20)), -1); // the hint line

    openLibrary({{u"Pla.md"_s, u"# Something else\n"_s}, {u"Current.md"_s, u"# Current\n"_s}}, u"Current.md"_s, {},
                u"second"_s);
    view().setSelectedRange({view().noteText().size(), 0});
    type(u"[[pla"_s);
    ASSERT_TRUE(shown());
    // The note is found by its file name Pla.md although its title differs, and "pla" counts as
    // the same name in spite of its case.
    EXPECT_EQ(titlesOf(model().results()), QStringList{u"Something else"_s});
    EXPECT_EQ(model().createTitle(), std::nullopt);
}

// No note matches "zz/qq" and the slash rules out a new one, so the panel shows without a row.
// Return then has nothing to pick and must reach the text as an ordinary line break.
TEST_F(LinkPicking, ReturnWithoutRowsBreaksTheLine)
{
    openPlans();
    type(u"[[zz/qq"_s);
    ASSERT_TRUE(shown());
    EXPECT_EQ(model().rowCount(), 0);
    key(Qt::Key_Up); // consumed, nothing to move to
    EXPECT_EQ(model().index(), 0);
    const qsizetype caret = view().selectedRange().location;
    key(Qt::Key_Return);
    EXPECT_FALSE(shown());
    // The caret was at the end of the text, so whatever follows its old position is what Return
    // wrote.
    EXPECT_EQ(view().noteText().mid(caret), u"\n"_s);
}

TEST_F(LinkPicking, TheCreateRowWritesTheNoteBesideThisOneAndLinksIt)
{
    openPlans();
    type(u"see [[Pla"_s);
    ASSERT_TRUE(shown());
    // Up from the first row wraps to the last one, which is the create row.
    key(Qt::Key_Up);
    // `edits` counts the changes reported by the editor; the note, the file and the link together
    // must raise it by one only.
    const int before = edits;
    key(Qt::Key_Return);
    EXPECT_FALSE(shown());
    EXPECT_EQ(test::readFile(path(u"Notes/Pla.md"_s)), QByteArray("# Pla\n\n"));
    // The new file lies in Notes beside Current.md, so the relative target is the bare file name.
    EXPECT_TRUE(view().noteText().endsWith(u"see [Pla](Pla.md)"_s));
    EXPECT_EQ(edits, before + 1);
    EXPECT_NE(noteAt(u"Notes/Pla.md"_s), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), &view());
}

TEST_F(LinkPicking, ABareTargetOpensOnlyInAFolderLibrary)
{
    openPlans();
    // In a folder library "](" opens the list at once, before a query is typed.
    type(u"[x]("_s);
    EXPECT_TRUE(shown());
    key(Qt::Key_Escape);

    // The built-in library: its notes have no files to point at.
    window.reset();
    makeStore();
    store->loadBuiltIn();
    settle();
    // The caret goes to 5, the end of "text ".
    showEditor({}, u"text "_s);
    view().setSelectedRange({5, 0});
    type(u"[x]("_s);
    EXPECT_FALSE(shown());
    EXPECT_EQ(view().activeLinkTrigger, std::nullopt);
    // One letter makes the query non-blank, and from then on the list opens here as well.
    type(u"W"_s);
    EXPECT_TRUE(shown());
}

TEST_F(LinkPicking, MovingIntoALinkOpensNothingUntilTyping)
{
    openPlans();
    view().loadText(u"[[abc]] after"_s);
    // Position 4 lies between "b" and "c", inside a finished link. A caret move alone must not
    // open the list, or walking through a note would keep popping it up.
    view().setSelectedRange({4, 0});
    EXPECT_FALSE(shown());
    type(u"x"_s);
    EXPECT_TRUE(shown());
    // The text is now "[[abxc]]"; the query stops at the caret, so the "c" behind it is not part
    // of it.
    EXPECT_EQ(model().query(), u"abx"_s);
    // A caret move while it shows re-reads the text: past the "]]" it closes.
    view().setSelectedRange({view().noteText().size(), 0});
    EXPECT_FALSE(shown());
    EXPECT_EQ(view().activeLinkTrigger, std::nullopt);
}

TEST_F(LinkPicking, AComposingInputMethodOpensNothing)
{
    openPlans();
    type(u"[["_s);
    ASSERT_TRUE(shown());
    // Only preedit text is sent and nothing is committed, which leaves the composition open.
    QInputMethodEvent compose(u"pl"_s, {});
    QApplication::sendEvent(&view(), &compose);
    // While a composition is open no trigger is reported, although "[[" is still left of the
    // caret; the update that follows therefore closes the list.
    EXPECT_EQ(view().linkTrigger(), std::nullopt);
    view().updateLinkPicker();
    EXPECT_FALSE(shown());
}

TEST_F(LinkPicking, ClosesOnNoteSwitchAndFocusLoss)
{
    openPlans();
    type(u"[[Pla"_s);
    ASSERT_TRUE(shown());
    EditorInput other = input(u"# Plan\n"_s);
    // Another id makes this update a switch of notes and not a new text for the same one. The
    // trigger has to go with it, since its range belongs to the old text.
    other.noteID = noteNamed(u"Work/Plan.md"_s).id;
    editor->update(other);
    EXPECT_FALSE(shown());
    EXPECT_EQ(view().activeLinkTrigger, std::nullopt);

    view().setSelectedRange({view().noteText().size(), 0});
    type(u"[[Pla"_s);
    ASSERT_TRUE(shown());
    // The window owns the field, so it needs no delete here.
    auto *field = new QLineEdit(window.get());
    field->show();
    field->setFocus();
    // No events are run in between, so the list must close within the focus change itself.
    EXPECT_FALSE(shown());
}

TEST_F(LinkPicking, PlacedUnderTheCaretOrAboveItsLine)
{
    openPlans();
    type(u"[["_s);
    ASSERT_TRUE(shown());
    const QRect caret = view().caretInWindow();
    // The panel is a child of the window, so its geometry and the caret's rectangle share the same
    // coordinates.
    const QRect panel = picker().panel()->geometry();
    // The typed "[[" stays in sight above the panel.
    const QRectF typed = view().fragments({view().noteText().size() - 2, 2}).first().rect;
    // The fragment is in content coordinates; taking off the scroll offset and adding the
    // viewport's place in the window makes it comparable with the panel.
    const qreal typedBottom =
        typed.bottom() - view().scrollOffset().y() + view().viewport()->mapTo(window.get(), QPoint()).y();
    EXPECT_LE(typedBottom, panel.top());
    EXPECT_EQ(panel.left(), caret.left() - 14);
    // QRect::bottom() is the last row inside the rectangle, so 1 is added to reach the edge and 6
    // more for the gap.
    EXPECT_EQ(panel.top(), caret.bottom() + 1 + 6);
    key(Qt::Key_Escape);

    view().loadText(QString(u"\n"_s).repeated(22));
    // After 22 line breaks the caret stands too low for the panel to fit below, so it must end 6
    // pixels above the caret instead.
    view().setSelectedRange({22, 0});
    type(u"[["_s);
    ASSERT_TRUE(shown());
    EXPECT_EQ(picker().panel()->geometry().bottom() + 1, view().caretInWindow().top() - 6);
}

TEST_F(LinkPicking, TheLinkCommandListsRecentNotesUntilTheCaretMoves)
{
    openPlans();
    view().loadText(u"read the plan today"_s);
    // {5, 8} covers "the plan". The command takes this selection as its range without using it as
    // a query, so recent notes are listed: all five besides the current one, and no create row.
    view().setSelectedRange({5, 8});
    ASSERT_TRUE(view().perform(u"qLinkToNote:"_s));
    ASSERT_TRUE(shown());
    EXPECT_EQ(view().activeLinkTrigger, (Trigger{Kind::command, {5, 8}}));
    EXPECT_EQ(model().results().size(), 5);
    EXPECT_EQ(model().createTitle(), std::nullopt);
    // There is no typed marker to read again, so a caret move ends the command.
    view().setSelectedRange({0, 0});
    EXPECT_FALSE(shown());
}

namespace {

class LinkInsertion : public test::LibraryEditorFixture {};

} // namespace

TEST_F(LinkInsertion, WorkedResultsEachOneUndoStepAndOneEdit)
{
    // Each row gives the text around the caret, or a selection for the command, and the exact
    // result. A "]]" or ")" already behind the caret is reused, but a single "]" is not and stays,
    // giving "[[Plan]]]". A typed "](" gets a path even in wiki style. Without a file of its own
    // the current note has no folder to start a relative path from, so markdown style falls back
    // to "[[Plan]]". A selection becomes the link's label.
    const struct {
        QString name;
        QString style;
        QList<std::pair<QString, QString>> files;
        QString current; // empty: a note the library does not hold, so without a file
        QString target;
        QString before;
        QString after;
        std::optional<TextRange> selection; // the link command on this selection
        QString expected;
        qsizetype caret;
    } cases[] = {
        {u"wiki"_s, u"wiki"_s, {{u"Cur.md"_s, u"x"_s}, {u"Plan.md"_s, u"# Plan\n"_s}}, u"Cur.md"_s, u"Plan.md"_s,
         u"see [[pla"_s, {}, {}, u"see [[Plan]]"_s, 12},
        {u"wiki before ]]"_s, u"wiki"_s, {{u"Cur.md"_s, u"x"_s}, {u"Plan.md"_s, u"# Plan\n"_s}}, u"Cur.md"_s,
         u"Plan.md"_s, u"see [[pla"_s, u"]] today"_s, {}, u"see [[Plan]] today"_s, 12},
        {u"wiki before one ]"_s, u"wiki"_s, {{u"Cur.md"_s, u"x"_s}, {u"Plan.md"_s, u"# Plan\n"_s}}, u"Cur.md"_s,
         u"Plan.md"_s, u"see [[pla"_s, u"] x"_s, {}, u"see [[Plan]]] x"_s, 12},
        {u"markdown, one folder"_s, u"markdown"_s,
         {{u"Notes/Cur.md"_s, u"x"_s}, {u"Notes/My Plan.md"_s, u"# Plan\n"_s}}, u"Notes/Cur.md"_s,
         u"Notes/My Plan.md"_s, u"see [[pla"_s, {}, {}, u"see [Plan](My%20Plan.md)"_s, 24},
        {u"target before )"_s, u"wiki"_s, {{u"Cur.md"_s, u"x"_s}, {u"Plan.md"_s, u"# Plan\n"_s}}, u"Cur.md"_s,
         u"Plan.md"_s, u"see [x](pla"_s, u")"_s, {}, u"see [x](Plan.md)"_s, 16},
        {u"target, other folder"_s, u"markdown"_s,
         {{u"Notes/Cur.md"_s, u"x"_s}, {u"Work/Plan.md"_s, u"# Plan\n"_s}}, u"Notes/Cur.md"_s, u"Work/Plan.md"_s,
         u"see [x](pla"_s, {}, {}, u"see [x](../Work/Plan.md)"_s, 24},
        {u"command, no file"_s, u"markdown"_s, {{u"Plan.md"_s, u"# Plan\n"_s}}, {}, u"Plan.md"_s, {}, {},
         TextRange{0, 0}, u"[[Plan]]"_s, 8},
        {u"command on a selection"_s, u"wiki"_s, {{u"Cur.md"_s, u"x"_s}, {u"Plan.md"_s, u"# Plan\n"_s}},
         u"Cur.md"_s, u"Plan.md"_s, u"the plan"_s, {}, TextRange{0, 8}, u"[[Plan|the plan]]"_s, 17},
        {u"markdown command on a selection"_s, u"markdown"_s,
         {{u"Cur.md"_s, u"x"_s}, {u"Plan.md"_s, u"# Plan\n"_s}}, u"Cur.md"_s, u"Plan.md"_s, u"the plan"_s, {},
         TextRange{0, 8}, u"[the plan](Plan.md)"_s, 19},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        defaults->set(QString(Prefs::linkStyle), c.style);
        // A new name for each row keeps the files of one case out of the next.
        openLibrary(c.files, c.current, u"x"_s, u"case%1"_s.arg(++n));
        const Note target = noteNamed(c.target);
        // Rows with a selection go through the command; the others type the query, which has to
        // open the list by itself.
        if (c.selection) {
            view().loadText(c.before);
            view().setSelectedRange(*c.selection);
            ASSERT_TRUE(view().perform(u"qLinkToNote:"_s));
        } else {
            typeAt(c.before, c.after);
            ASSERT_TRUE(view().linkPicker()->isVisible());
        }
        // Taken after typing and before the insertion, as this is the text that one undo must
        // bring back.
        const QString typed = view().noteText();
        const int before = edits;
        // Inserts the target directly, so the result does not hang on its place in the list. The
        // range to replace comes from the active trigger.
        view().insertPickedLink(target);
        EXPECT_EQ(view().noteText(), c.expected);
        EXPECT_EQ(view().selectedRange(), (TextRange{c.caret, 0}));
        // Replacing the query, adding the closing marks and moving the caret must be reported as
        // one edit.
        EXPECT_EQ(edits, before + 1);
        EXPECT_FALSE(view().linkPicker()->isVisible());
        EXPECT_EQ(view().activeLinkTrigger, std::nullopt);
        // A stale pick after the picker closed changes nothing.
        view().insertPickedLink(target);
        EXPECT_EQ(view().noteText(), c.expected);
        view().undoEdit();
        EXPECT_EQ(view().noteText(), typed);
    }
}

TEST_F(LinkPicking, Screenshots)
{
    // Gives the pictures longer titles, nested folders and tags. All three still match "Pla": by
    // word start, by title prefix and by title prefix again, or through the path.
    QList<std::pair<QString, QString>> more{
        {u"Kitchen/Weekly groceries.md"_s, u"# Weekly groceries\n\n#shopping\n"_s},
        {u"Recipes/Plantain fritters.md"_s, u"# Plantain fritters\n\n#recipe\n"_s},
        {u"Work/2026/Planning review.md"_s, u"# Planning review\n"_s},
    };
    openPlans(more);
    const QString folder = test::screenshotFolder();
    for (const Theme &theme : {Theme::paper(), Theme::graphite()}) {
        EditorStyle style;
        style.theme = theme;
        editor->update(input(u"# Current\n\n"_s, style));
        // "[[Pla" shows notes and a create row; "[[zz/q" matches nothing and has a slash, so the
        // panel stays empty. With two themes this makes four images.
        for (const auto &[name, typed] : {std::pair{u"create-row"_s, u"[[Pla"_s}, std::pair{u"empty"_s, u"[[zz/q"_s}}) {
            view().loadText(u"# Current\n\nNext steps: "_s);
            view().setSelectedRange({view().noteText().size(), 0});
            QApplication::processEvents(); // laid out, as a line is by the time a link is typed on it
            type(typed);
            ASSERT_TRUE(shown()) << name.toStdString();
            EXPECT_EQ(model().theme.id, theme.id);
            EXPECT_EQ(model().createTitle().has_value(), name == u"create-row"_s);
            QApplication::processEvents();
            const QImage image = window->grab().toImage();
            const QRect panel = picker().panel()->geometry();
            // Reads a pixel 3 pixels inside the panel's left edge, clear of the rows' text; the
            // mask drops alpha so that only the colour is compared.
            EXPECT_EQ(image.pixelColor(panel.left() + 3, panel.center().y()).rgb() & 0xffffff,
                      theme.listBG.rgb() & 0xffffff);
            // Cuts 700 pixels of width and 30 below the panel, but not past the bottom of the
            // window.
            EXPECT_TRUE(image.copy(QRect(0, 0, 700, std::min(image.height(), panel.bottom() + 30)))
                            .save(folder + u"/link-picker-"_s + name + u'-' + theme.id + u".png"_s));
            // Closes the list, so that the next text starts without an active trigger.
            key(Qt::Key_Escape);
        }
    }
}

TEST(LinkPickerIndex, AKeptIndexRanksAsAFreshOneWhileNotesChangeUnderIt)
{
    // Random edits, renames, moves, additions and removals between queries
    // that grow, shrink or start over: the kept index must never answer
    // from what it folded before.
    std::mt19937 random(7);
    const QStringList words{u"plan"_s, u"work"_s, u"Plane"_s, u"résumé"_s, u"notes"_s, u"wplan"_s, u"alpha"_s};
    const auto pick = [&](const QStringList &from) { return from[random() % from.size()]; };
    // About two in three notes have a file; the others have neither path nor folder and can match
    // by title alone.
    const auto makeNote = [&] {
        const QString title = pick(words) + u' ' + pick(words);
        const bool filed = random() % 3 != 0;
        const QString folder = filed ? pick({QString(), u"Work"_s, u"Plans/2026"_s}) : QString();
        return made(u"# "_s + title + u"\n"_s, int(random() % 100),
                    filed ? std::optional(u"/lib/"_s + folder + u'/' + pick(words) + u".md"_s) : std::nullopt,
                    folder);
    };
    QList<Note> notes;
    for (int i = 0; i < 40; ++i) notes.append(makeNote());
    // One index lives through all rounds. Creating it inside the loop would make the comparison
    // pointless.
    LinkPickerIndex index;
    QString query, target; // the query grows along the target
    for (int round = 0; round < test::rounds(1000); ++round) {
        switch (random() % 7) {
        case 0: notes[random() % notes.size()] = makeNote(); break;
        case 1:
        case 5: { // the same note, retitled
            // Id, dates and path stay while the title changes, so an index that recognised a note
            // by those alone would answer with the old title.
            Note &note = notes[random() % notes.size()];
            note = Note(note.id, u"# "_s + pick(words) + u"\n"_s, note.created, note.modified, note.filePath());
            break;
        }
        case 2: notes.move(random() % notes.size(), random() % notes.size()); break;
        case 3: notes.insert(random() % (notes.size() + 1), makeNote()); break;
        case 4:
            // Never goes below five notes, which also keeps the modulo operations away from zero.
            if (notes.size() > 5) notes.removeAt(random() % notes.size());
            break;
        default: notes[random() % notes.size()].trashed ^= true; break;
        }
        const int step = int(random() % 5);
        // Starts over at random or when the target is fully typed. The first round comes here too,
        // as both strings are empty, and a cleared query tests the blank list.
        if (step == 0 || query.size() >= target.size()) {
            query.clear();
            target = pick(words) + u' ' + pick(words);
        } else if (step == 1 && !query.isEmpty()) {
            query.chop(1);
        } else {
            // The first branch has ruled out a query as long as the target, so the index is in
            // range. A longer query is the case where an index might narrow its previous answer
            // instead of searching afresh.
            query += target[query.size()];
        }
        const std::optional<QUuid> exclude = notes[random() % notes.size()].id;
        // LinkPicker::results ranks from the notes alone and serves as the reference. ASSERT stops
        // at the first difference, and the message gives the round and query to look at.
        ASSERT_EQ(titlesOf(index.results(notes, exclude, query)), titlesOf(LinkPicker::results(notes, exclude, query)))
            << "round " << round << " query " << query.toStdString();
    }
}
