/*
 * Checks what the editor pane shows for a note, first through its model alone and then through the
 * widget in a window. The model tests hand a note to paneFor() and read the state worked out from
 * it: content, banner, badge, toolbar and info. When the open texts of locked notes change,
 * refresh() has to be called, while changes made through the store reach the state by themselves.
 * The widget tests set up a library, call showPane() to make the window model and the pane, and
 * then select notes or click buttons. The window is taken down before the rest of the fixture.
 */
#include "WindowFixture.h"

#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"
#include "Editor/EditorView.h"
#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/ShoppingListView.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/EditorPlaceholders.h"
#include "MainWindow/NoteInfoView.h"
#include "Window/EditorPaneModel.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QToolButton>
#include <QVBoxLayout>

namespace wenk {
namespace {

using namespace Qt::StringLiterals;
using Content = EditorPaneModel::Content;

// A locked note as it is stored: the first line gives the readable title, here Diary, and the
// second carries the marker of the sealed body.
const QString sealed = u"🔒 Diary\nwenk-locked:v1:AAAA"_s;

// A note value the store does not hold: the pane then works from it as given.
Note loose(const QString &text, bool trashed = false, bool archived = false)
{
    // Every call makes a new random identifier, so the store finds no note under it. A test that
    // needs the same note twice has to keep the value.
    Note note(QUuid::createUuid(), text, QDateTime::currentDateTime());
    note.trashed = trashed;
    note.archived = archived;
    return note;
}

class EditorPaneModelTest : public test::WindowFixture {
protected:
    // Maps a note to its plain text. The pane asks through a callback each time, so a test edits
    // this table and then calls refresh().
    QHash<QUuid, QString> open; // the open locked notes
    // Holds the last wish to show or hide the info panel, and stays empty until the pane has
    // asked, so "not asked" and "asked to hide" can be told apart.
    std::optional<bool> infoAsked;

    // The callbacks capture the fixture, so the pane must not outlive it; the tests keep the
    // result in a local variable.
    std::unique_ptr<EditorPaneModel> paneFor(const Note &note, bool showWordCount = true)
    {
        // An open text is returned as an optional, so a note that is closed differs from one that
        // is open and empty.
        auto pane = std::make_unique<EditorPaneModel>(EditorPaneModel::Services{
            store.get(),
            [this](const QUuid &id) { return open.contains(id) ? std::optional(open.value(id)) : std::nullopt; },
            [this](bool shown) { infoAsked = shown; }});
        EditorPaneModel::Inputs inputs;
        inputs.note = note;
        inputs.showWordCount = showWordCount;
        // Setting the inputs works out the state at once, so callers can read it without a
        // refresh.
        pane->setInputs(inputs);
        return pane;
    }
};

TEST_F(EditorPaneModelTest, ContentBannerBadgeAndPinFollowTheNote)
{
    struct Case {
        QString name;
        Note note;
        Content content;
        std::optional<QString> banner; // the message; the button is the one that goes with it
        std::optional<QString> badge;
        bool pinEnabled;
    };
    // This note has sealed text and is a placeholder as well, so its row shows which of the two
    // wins.
    Note placeholder = loose(sealed);
    placeholder.setPlaceholder(true);
    const Note trashedLocked = loose(sealed, true);
    // Trash goes before archive when a note is both, and only one banner shows. Either of the two
    // switches the pin off, while a closed lock or a placeholder leaves it on. A closed locked
    // note has no badge, in the Trash or outside it.
    const QList<Case> cases{
        {u"trashed and archived: only the Trash banner"_s, loose(u"# A\n\none two"_s, true, true), Content::editor,
         u"This note is in the Trash."_s, EditorPaneModel::wordCountText(loose(u"# A\n\none two"_s).wordCount()),
         false},
        {u"archived"_s, loose(u"one"_s, false, true), Content::editor, u"This note is archived."_s, u"1 word"_s, false},
        {u"locked in the Trash: banner over the locked view"_s, trashedLocked, Content::locked,
         u"This note is in the Trash."_s, std::nullopt, false},
        {u"locked and closed: no badge"_s, loose(sealed), Content::locked, std::nullopt, std::nullopt, true},
        {u"one word"_s, loose(u"one"_s), Content::editor, std::nullopt, u"1 word"_s, true},
        {u"empty"_s, loose(u""_s), Content::editor, std::nullopt, u"0 words"_s, true},
        // Its text is not here, so it counts as no lock: the badge shows over it.
        {u"a placeholder wins over locked"_s, placeholder, Content::placeholder, std::nullopt, u"0 words"_s, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        // The pane is kept in a variable because the state below is a reference into it.
        const auto pane = paneFor(c.note);
        const auto &state = pane->state();
        EXPECT_EQ(state.content, c.content);
        // The banner is reduced to its message here; which button belongs to it is checked
        // separately below.
        EXPECT_EQ(state.banner ? std::optional(state.banner->message) : std::nullopt, c.banner);
        if (state.banner) {
            EXPECT_EQ(state.banner->button, state.note.trashed ? u"Restore"_s : u"Unarchive"_s);
        }
        EXPECT_EQ(state.badge, c.badge);
        // The test stops here if the count is wrong, because the next lines index into the list.
        ASSERT_EQ(state.toolbar.size(), 3);
        EXPECT_EQ(state.toolbar[0].enabled, c.pinEnabled);
        EXPECT_EQ(state.toolbar[1].title, u"Info"_s);
        EXPECT_EQ(state.toolbar[2].title, u"More"_s);
    }
    // Without the preference no badge at all.
    EXPECT_FALSE(paneFor(loose(u"one"_s), false)->state().badge);
}

TEST_F(EditorPaneModelTest, AnOpenLockedNoteIsEditedAndCountedFromItsOpenText)
{
    const Note locked = loose(sealed);
    const auto pane = paneFor(locked);
    // The spy starts after the inputs are set, so it counts only what the refreshes announce.
    QSignalSpy changed(pane.get(), &EditorPaneModel::changed);
    EXPECT_EQ(pane->state().content, Content::locked);

    open.insert(locked.id, u"# Diary\n\ndear diary, today"_s);
    // Filling the table tells the pane nothing. Without this call it would go on showing the
    // locked view.
    pane->refresh();
    EXPECT_EQ(changed.size(), 1);
    EXPECT_EQ(pane->state().content, Content::editor);
    EXPECT_EQ(pane->state().text, u"# Diary\n\ndear diary, today"_s);
    // An ordinary note with the open text gives the word count to compare with, independent of the
    // pane.
    const Note plain(locked.id, open.value(locked.id), locked.created);
    EXPECT_EQ(pane->state().badge, EditorPaneModel::wordCountText(plain.wordCount()));
    // Plain ASCII text has one code unit for each character, so size() is a fair measure here.
    EXPECT_EQ(pane->info().figures.characters, open.value(locked.id).size());

    // Closed again: the sealed text counts nothing, characters included.
    open.clear();
    pane->refresh();
    EXPECT_EQ(pane->state().content, Content::locked);
    EXPECT_FALSE(pane->state().badge);
    EXPECT_EQ(pane->info().figures, (NoteFigures{0, 0, 1, {}}));
    pane->refresh();
    // Three refreshes, two signals: one for opening, one for closing, and none for the last, which
    // changed nothing.
    EXPECT_EQ(changed.size(), 2) << "an unchanged state is not announced";
}

TEST_F(EditorPaneModelTest, AnUnreadableNoteKeepsBannerBadgeAndToolbar)
{
    folderLibrary({{u"gone.md"_s, u"# Gone\n\nsome words here\n"_s}});
    const QUuid id = idOf(u"gone.md"_s);
    // The file goes away behind the store's back, after the library has been read, so the store
    // still knows the note.
    QFile::remove(library.file(u"gone.md"_s));
    const auto pane = paneFor(*store->note(id));
    EXPECT_EQ(pane->state().content, Content::unreadable);
    // The badge keeps the count the store still has, while the info figures count no characters,
    // because the text can't be read.
    EXPECT_EQ(pane->state().badge, EditorPaneModel::wordCountText(store->note(id)->wordCount()));
    EXPECT_EQ(pane->state().toolbar.size(), 3);
    EXPECT_EQ(pane->info().figures.characters, 0);
}

TEST_F(EditorPaneModelTest, BannerAndPinCallTheStore)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    store->trash(ids[0]);
    store->toggleArchive(ids[1]);
    auto trashed = paneFor(*store->note(ids[0]));
    // Called directly, without the disabled button in between, so the model itself must refuse to
    // pin a note in the Trash.
    trashed->togglePin();
    EXPECT_FALSE(store->note(ids[0])->pinned) << "no pin in the Trash";
    trashed->runBanner();
    EXPECT_FALSE(store->note(ids[0])->trashed);
    // The test calls no refresh here: the pane must take in the change of the store by itself, or
    // the banner would stay.
    EXPECT_FALSE(trashed->state().banner);
    trashed->togglePin();
    EXPECT_TRUE(store->note(ids[0])->pinned);
    EXPECT_EQ(trashed->state().toolbar[0].title, u"Unpin"_s);

    auto archived = paneFor(*store->note(ids[1]));
    // The same call does the other job for an archived note, as the banner's action follows the
    // note's state.
    archived->runBanner();
    EXPECT_FALSE(store->note(ids[1])->archived);
    archived->toggleInfo();
    // Comparing with true also fails when the pane never asked, because an empty optional is not
    // equal to it.
    EXPECT_EQ(infoAsked, true);
}

// The tags in the text decide: #recipe adds the cook button and #shopping the list button, in that
// order and before the three fixed ones. A shopping list opens as a list even when it is a recipe
// too.
TEST_F(EditorPaneModelTest, KitchenNotesGetTheirButtonsAndShoppingListsTheirView)
{
    struct Case {
        QString name;
        QString text;
        QStringList toolbar; // ids, then the list button's title when there is one
        Content content;
    };
    const QList<Case> cases{
        {u"plain"_s, u"# A\n\nwords"_s, {u"pin"_s, u"info"_s, u"more"_s}, Content::editor},
        {u"recipe"_s, u"# Soup\n\n#recipe"_s, {u"cook"_s, u"pin"_s, u"info"_s, u"more"_s}, Content::editor},
        {u"shopping list"_s, u"# Buy\n\n#shopping"_s, {u"list"_s, u"pin"_s, u"info"_s, u"more"_s, u"Edit as Text"_s},
         Content::shoppingList},
        {u"both"_s, u"# Both\n\n#recipe #shopping"_s,
         {u"cook"_s, u"list"_s, u"pin"_s, u"info"_s, u"more"_s, u"Edit as Text"_s}, Content::shoppingList},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const auto pane = paneFor(loose(c.text));
        QStringList ids;
        for (const auto &item : pane->state().toolbar) ids << item.id;
        // The identifiers were added one for each item, so an index in them is also the index in
        // the toolbar.
        if (ids.contains(u"list"_s)) ids << pane->state().toolbar[ids.indexOf(u"list"_s)].title;
        EXPECT_EQ(ids, c.toolbar);
        EXPECT_EQ(pane->state().content, c.content);
    }
    const auto &cook = paneFor(loose(u"#recipe"_s))->state().toolbar[0];
    EXPECT_EQ(cook, (EditorPaneModel::ToolbarItem{u"cook"_s, u"Cook"_s, u"frying.pan"_s,
                                                  u"Cooking mode: step by step"_s, true}));
}

TEST_F(EditorPaneModelTest, AShoppingListSwitchedToTextStaysSoAcrossNotes)
{
    const QList<QUuid> ids = builtIn({u"# Buy\n\n#shopping\n\n- [ ] milk"_s, u"# Other"_s});
    auto pane = paneFor(*store->note(ids[0]));
    // Looks the button up by its identifier, since its place in the toolbar depends on the other
    // tags. Without such a button it returns two empty strings, and the comparison fails.
    const auto listButton = [&] {
        for (const auto &item : pane->state().toolbar)
            if (item.id == u"list"_s) return std::pair(item.title, item.symbol);
        return std::pair(QString(), QString());
    };
    EXPECT_EQ(listButton(), std::pair(u"Edit as Text"_s, u"text.alignleft"_s));
    // The button's title names where a click leads, not what is shown: over the list it reads
    // "Edit as Text", over the text "Show as List".
    pane->toggleListAsText();
    EXPECT_EQ(pane->state().content, Content::editor);
    EXPECT_EQ(pane->state().text, store->note(ids[0])->text());
    EXPECT_EQ(listButton(), std::pair(u"Show as List"_s, u"checklist"_s));

    // Starting from the current inputs changes only the note and keeps the other settings as they
    // are.
    EditorPaneModel::Inputs inputs = pane->inputs();
    inputs.note = *store->note(ids[1]);
    pane->setInputs(inputs);
    inputs.note = *store->note(ids[0]);
    pane->setInputs(inputs);
    EXPECT_EQ(pane->state().content, Content::editor) << "still text after another note";

    pane->toggleListAsText();
    EXPECT_EQ(pane->state().content, Content::shoppingList);
    // The list's own way to its text only ever goes there.
    pane->editAsText();
    // The second call must change nothing. A plain toggle would go back to the list here.
    pane->editAsText();
    EXPECT_EQ(pane->state().content, Content::editor);

    QSignalSpy cooking(pane.get(), &EditorPaneModel::cookingChanged);
    pane->setCooking(true);
    pane->setCooking(true);
    pane->setCooking(false);
    // Setting the same value again is not announced: true, true, false gives two signals.
    EXPECT_EQ(cooking.size(), 2);
}

TEST(NoteInfo, MinutesOfReading)
{
    // The rows fit 230 words a minute with halves rounded up and at least one minute. 344 words
    // are just under 1.5 and give 1, 345 are exactly 1.5 and give 2, and 575 are 2.5 and give 3.
    const QList<std::pair<int, int>> cases{{0, 1}, {115, 1}, {344, 1}, {345, 2}, {460, 2}, {575, 3}};
    for (const auto &[words, minutes] : cases) EXPECT_EQ(NoteFigures::readingMinutesFor(words), minutes) << words;
}

TEST_F(EditorPaneModelTest, InfoFactsAndFigures)
{
    struct Case {
        QString name;
        Note note;
        QStringList labels;
        std::optional<QString> todos;
        std::optional<QString> tags;
        std::optional<QString> file;
    };
    // The path is built from the real home folder, so its short form with "~" comes out the same
    // on any computer.
    Note inHome(QUuid::createUuid(), u"x"_s, QDateTime::currentDateTime(), std::nullopt,
                QDir::homePath() + u"/Notes/x.md"_s);
    const QList<Case> cases{
        {u"a built-in note without to-dos or tags"_s, loose(u"# Plain"_s), {u"Created"_s, u"Edited"_s},
         std::nullopt, std::nullopt, std::nullopt},
        {u"to-dos and tags"_s, loose(u"# T\n- [ ] a\n- [ ] b\n- [ ] c\n#a #b/c"_s),
         {u"To-dos"_s, u"Created"_s, u"Edited"_s, u"Tags"_s}, u"0 of 3 done"_s, u"#a  #b/c"_s, std::nullopt},
        {u"a file under the home folder"_s, inHome, {u"Created"_s, u"Edited"_s, u"File"_s}, std::nullopt,
         std::nullopt, u"~/Notes/x.md"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        const NoteInfo info = paneFor(c.note)->info();
        // The list keeps the order in which the facts appear, and the table of values lets single
        // facts be looked up by label.
        QStringList labels;
        QHash<QString, QString> values;
        for (const NoteInfo::Fact &fact : info.facts) {
            labels.append(fact.label);
            values.insert(fact.label, fact.value);
        }
        EXPECT_EQ(labels, c.labels);
        // A missing fact becomes an empty optional, so a row can demand that the fact is absent
        // and not merely blank.
        EXPECT_EQ(values.contains(u"To-dos"_s) ? std::optional(values[u"To-dos"_s]) : std::nullopt, c.todos);
        EXPECT_EQ(values.contains(u"Tags"_s) ? std::optional(values[u"Tags"_s]) : std::nullopt, c.tags);
        EXPECT_EQ(values.contains(u"File"_s) ? std::optional(values[u"File"_s]) : std::nullopt, c.file);
        // Revealing goes together with the File fact: either both are there or neither is.
        EXPECT_EQ(info.canReveal, c.file.has_value());
        EXPECT_FALSE(values[u"Created"_s].isEmpty());
    }
    // Characters are what a reader counts: one emoji, one accented letter.
    const NoteInfo counted = paneFor(loose(u"e\u0301\U0001F600 ab"_s))->info();
    // The string has 7 UTF-16 units: two for the accented letter, two for the emoji, then the
    // blank, a and b. A reader sees 5 characters.
    EXPECT_EQ(counted.figures.characters, 5);
    EXPECT_EQ(paneFor(loose(u""_s))->info().figures, (NoteFigures{0, 0, 1, {}}));
}

// A synced note's path is a name under the library's virtual root, never a
// file on this computer: no File fact, nothing to reveal.
TEST_F(EditorPaneModelTest, ASyncedNoteNamesNoFile)
{
    syncedLibrary();
    const Note note = noteTitled(u"Groceries"_s);
    // The note does have a path, so the missing File fact below can't be explained by an empty
    // one.
    ASSERT_TRUE(note.filePath());
    const NoteInfo info = paneFor(note)->info();
    for (const NoteInfo::Fact &fact : info.facts) EXPECT_NE(fact.label, u"File"_s) << fact.value.toStdString();
    EXPECT_FALSE(info.canReveal);
}

// ---- The widget in a window ----

class EditorPaneTest : public test::WindowFixture {
protected:
    // Owns the pane through Qt's parent link, so the plain pointer below must not be deleted and
    // is valid only while the window lives.
    std::unique_ptr<QWidget> window;
    EditorPane *pane = nullptr;

    void TearDown() override
    {
        // The pane was made with a reference to the window model, so it has to go before the base
        // class clears up.
        window.reset();
        WindowFixture::TearDown();
    }

    EditorPane &showPane(const QSize &size = {760, 520})
    {
        // The model is made here, which is why the tests set up their library before they call
        // this. The hooks in its actions can only be set afterwards.
        MainWindowModel &m = makeModel();
        window = std::make_unique<QWidget>();
        auto *layout = new QVBoxLayout(window.get());
        // Without margins the pane fills the window, so a position in one is the same as in the
        // other.
        layout->setContentsMargins(0, 0, 0, 0);
        pane = new EditorPane(m, window.get());
        layout->addWidget(pane);
        window->resize(size);
        window->show();
        QApplication::setActiveWindow(window.get());
        return *pane;
    }
};

TEST_F(EditorPaneTest, TheBadgeLetsClicksThroughToTheEditor)
{
    // Enough words to fill the pane, so there is editor text beneath the badge in the corner.
    const QList<QUuid> ids = builtIn({u"# A\n\n"_s + QString(u"word "_s).repeated(400)});
    showPane();
    model->setSelection(ids[0]);
    ASSERT_TRUE(pane->badge()->isVisible());
    EXPECT_EQ(pane->badge()->text(), EditorPaneModel::wordCountText(store->note(ids[0])->wordCount()));
    const QRect badge = pane->badge()->geometry();
    // QRect::right() is the last column inside the rectangle, hence the extra 1. In a pane 760
    // wide, a badge whose last column is 745 leaves 760 - 745 - 1 = 14. The bottom works the same
    // way.
    EXPECT_EQ(pane->width() - badge.right() - 1, 14);
    EXPECT_EQ(pane->height() - badge.bottom() - 1, 14);
    // childAt() passes over widgets that are transparent for the mouse, so it finds what a click
    // at this point would reach.
    QWidget *under = pane->childAt(badge.center());
    EXPECT_NE(under, pane->badge());
    // The hit is a widget inside the editor and not the editor itself, so the check asks for an
    // ancestor.
    EXPECT_TRUE(pane->editor()->isAncestorOf(under)) << (under ? under->metaObject()->className() : "nothing");
}

// The setting applies at once: no edit, no other note in between.
TEST_F(EditorPaneTest, TheWordCountFollowsItsSettingLive)
{
    const QList<QUuid> ids = builtIn({u"# A\n\none two three"_s});
    showPane();
    model->setSelection(ids[0]);
    test::turns(2);
    ASSERT_TRUE(pane->badge()->isVisible());
    defaults->set(Prefs::showWordCount, false);
    // No turn of the event loop lies between the setting and this check, so the pane has to react
    // directly.
    EXPECT_FALSE(pane->badge()->isVisible());
    defaults->set(Prefs::showWordCount, true);
    EXPECT_TRUE(pane->badge()->isVisible());
    EXPECT_EQ(pane->badge()->text(), EditorPaneModel::wordCountText(store->note(ids[0])->wordCount()));
}

TEST_F(EditorPaneTest, TheInfoPopupOpensBelowItsButtonAndClosesTheWindowState)
{
    const QList<QUuid> ids = builtIn({u"# Plain\n\n- [ ] a\n- [x] b\n#home"_s});
    showPane();
    model->setSelection(ids[0]);
    QTest::mouseClick(pane->toolButton(u"info"_s), Qt::LeftButton);
    // The click must go through the window's own state, because the panel's visibility is kept
    // there and not in the button.
    EXPECT_TRUE(model->showInfo());
    NoteInfoView *info = pane->infoView();
    ASSERT_TRUE(info && info->isVisible());
    EXPECT_TRUE(info->windowFlags() & Qt::Popup);
    EXPECT_EQ(info->width(), NoteInfoView::panelWidth);
    EXPECT_FALSE(info->revealButton()) << "a built-in note has no file";
    // The texts alternate between label and value: 0 is the first label, 1 its value, and the last
    // one is the value of the last fact.
    EXPECT_EQ(info->factTexts().value(0), u"To-dos"_s);
    EXPECT_EQ(info->factTexts().value(1), u"1 of 2 done"_s);
    EXPECT_EQ(info->factTexts().last(), u"#home"_s);
    QTest::mouseClick(info->copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), store->note(ids[0])->text());

    // It follows edits while it is open.
    store->updateText(ids[0], u"# Plain\n\n- [x] a\n- [x] b\n- [ ] c one two\n#home"_s, true);
    // The panel that is already open is read again, without being reopened: one more box ticked
    // and one line added turn "1 of 2" into "2 of 3".
    EXPECT_EQ(info->factTexts().value(1), u"2 of 3 done"_s);
    EXPECT_EQ(info->figureTexts().value(0), QString::number(store->note(ids[0])->wordCount()));

    info->close();
    // A deferred deletion runs only when the event loop is reached or when it is asked for by type
    // like this. Without it infoView() could still return the closed panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Closing the popup itself must clear the window's state, or the next click on the button
    // would hide a panel that is already gone.
    EXPECT_FALSE(model->showInfo());
    EXPECT_FALSE(pane->infoView());
}

// Names from the library are shown as written: a file named like an image
// tag once made its Info panel read /dev/zero until memory ran out.
TEST_F(EditorPaneTest, NamesThatLookLikeMarkupShowAsText)
{
    // The two plain slashes split this into two folders and a file. The slashes inside the file
    // name are written as %2F, since a name on disk can't contain one.
    const QString file = u"<b>Work</b>/<img src=\"%2Fdev%2Fzero\">.md"_s;
    folderLibrary({{file, u"# <img src=\"/dev/zero\">\n\n- [ ] <img src=\"/dev/zero\"> today\n#<i>tag</i> y#\n"_s}});
    showPane();
    model->setSelection(idOf(file));
    model->setShowInfo(true);
    ASSERT_TRUE(pane->infoView());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane->infoView()));
    EXPECT_EQ(pane->infoView()->titleText(), u"<img src=\"/dev/zero\">"_s);
    // The tag runs from the first "#" to the closing one, blank included, and is shown without the
    // closing sign.
    EXPECT_TRUE(pane->infoView()->factTexts().contains(u"#<i>tag</i> y"_s)) << pane->infoView()->factTexts().join(u" | "_s).toStdString();
    // Every label or text view that shows one of those names shows it as text.
    int shown = 0;
    // This goes over all widgets of the application and not just the pane's children, so the
    // popup, which is a window of its own, is covered too.
    for (QWidget *widget : QApplication::allWidgets()) {
        if (const auto *label = qobject_cast<QLabel *>(widget); label && label->text().contains(u'<')) {
            ++shown;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
        }
        if (const auto *view = qobject_cast<QTextEdit *>(widget); view && view->toPlainText().contains(u'<')) {
            ++shown;
            // Markup taken as text is escaped in the HTML, so an img element there would mean that
            // the name had been parsed.
            EXPECT_EQ(view->toHtml().contains(u"<img"_s), false) << view->toPlainText().toStdString();
        }
    }
    // Guards the loop itself: had it met no such widget, the checks above would have passed
    // without testing anything.
    EXPECT_GE(shown, 2);
}

TEST_F(EditorPaneTest, InfoOffersTheFileActionsThroughTheWindowsHooks)
{
    folderLibrary({{u"a.md"_s, u"# A\n"_s}});
    QList<QUuid> exported, revealed;
    showPane();
    // The hooks are replaced after showPane(), because the model doesn't exist before, and ahead
    // of opening the panel.
    model->actions().exportMarkdown = [&](const QUuid &id) { exported.append(id); };
    model->actions().revealInFileManager = [&](const QUuid &id) { revealed.append(id); };
    int sections = 0;
    pane->setBacklinksSection([&](const Note &, QWidget *parent) {
        ++sections;
        // The label is given the parent it was handed, which then owns and deletes it.
        return new QLabel(u"Linked from"_s, parent);
    });
    model->setSelection(idOf(u"a.md"_s));
    model->setShowInfo(true);
    ASSERT_TRUE(pane->infoView());
    // The section is built once for one opening of the panel.
    EXPECT_EQ(sections, 1);
    ASSERT_TRUE(pane->infoView()->revealButton());
    EXPECT_EQ(pane->infoView()->revealButton()->text(), u"Show in File Manager"_s);
    pane->infoView()->exportButton()->click();
    pane->infoView()->revealButton()->click();
    EXPECT_EQ(exported, QList<QUuid>{idOf(u"a.md"_s)});
    EXPECT_EQ(revealed, QList<QUuid>{idOf(u"a.md"_s)});
}

TEST_F(EditorPaneTest, TheBannerRestoresAndTheLockedViewSitsUnderIt)
{
    const QList<QUuid> ids = builtIn({u"# A\n\ntext"_s, sealed});
    store->trash(ids[0]);
    showPane();
    model->showNote(ids[0]);
    ASSERT_TRUE(pane->banner()->isVisible());
    EXPECT_EQ(pane->content()->currentWidget(), pane->editor());
    EXPECT_FALSE(pane->toolButton(u"pin"_s)->isEnabled());
    // The banner button acts on the store, and the pane must then drop the banner without a new
    // selection.
    QTest::mouseClick(pane->bannerButton(), Qt::LeftButton);
    EXPECT_FALSE(store->note(ids[0])->trashed);
    EXPECT_FALSE(pane->banner()->isVisible());

    store->trash(ids[1]);
    model->showNote(ids[1]);
    ASSERT_TRUE(pane->banner()->isVisible());
    // The banner sits outside the stack of contents, so it can show together with the locked view.
    EXPECT_EQ(pane->content()->currentWidget(), pane->lockedView());
    EXPECT_FALSE(pane->toolButton(u"pin"_s)->isEnabled());
    EXPECT_FALSE(pane->badge()->isVisible());
}

TEST_F(EditorPaneTest, TheLockedViewIsMadeForTheFirstLockedNoteInTheThemeShownAndFollowsIt)
{
    const QList<QUuid> ids = builtIn({u"# A\n\ntext"_s, sealed, u"🔒 Letters\nwenk-locked:v1:AAAA"_s});
    // The theme is chosen before the window exists, so a view made later has to start in it and
    // not in a default.
    defaults->set(u"theme"_s, u"graphite"_s);
    showPane();
    model->showNote(ids[0]);
    // Showing an open note makes no locked view; the first locked one does.
    EXPECT_EQ(pane->lockedView(), nullptr);
    EXPECT_TRUE(pane->findChildren<LockedNoteView *>().isEmpty());

    model->showNote(ids[1]);
    LockedNoteView *locked = pane->lockedView();
    ASSERT_TRUE(locked);
    EXPECT_EQ(pane->content()->currentWidget(), locked);
    EXPECT_TRUE(locked->isVisible());
    EXPECT_EQ(locked->title(), u"Diary"_s);
    EXPECT_EQ(locked->palette().color(QPalette::Window), model->theme().editorBG);

    // Another locked note reuses it; a theme chosen later restyles it.
    model->showNote(ids[2]);
    // The same object must come back with a new title. The last line counts the children to show
    // that no second one was made.
    EXPECT_EQ(pane->lockedView(), locked);
    EXPECT_EQ(locked->title(), u"Letters"_s);
    defaults->set(u"theme"_s, u"paper"_s);
    // The view already exists when the theme changes, so its palette has to be set again and not
    // just at creation.
    EXPECT_EQ(locked->palette().color(QPalette::Window), model->theme().editorBG);
    EXPECT_EQ(pane->findChildren<LockedNoteView *>().size(), 1);
}

TEST_F(EditorPaneTest, AShoppingListShowsAsAListAndCookAsksForTheCookingMode)
{
    const QList<QUuid> ids = builtIn({u"# Buy\n\n#shopping #recipe\n\n- [ ] milk\n"_s});
    GroceryClassifier classifier({data.file(GroceryClassifier::fileName), {}, {}, [] { return false; }});
    showPane();
    // The classifier is handed over before a note is selected, so it is in place when the list
    // view is made.
    pane->setGroceryClassifier(&classifier);
    QSignalSpy cook(pane, &EditorPane::cookRequested);
    model->setSelection(ids[0]);
    ASSERT_TRUE(pane->shoppingList());
    EXPECT_EQ(pane->content()->currentWidget(), pane->shoppingList());
    EXPECT_EQ(pane->shoppingList()->model().countsText(), u"1 to buy"_s);
    EXPECT_TRUE(pane->badge()->isVisible()) << "the word count shows over the list too";

    // The same button is used through the whole change of view. Only its tool tip changes, so the
    // pointer stays good for the second click.
    QToolButton *list = pane->toolButton(u"list"_s);
    ASSERT_TRUE(list->isVisible());
    EXPECT_EQ(list->toolTip(), u"Edit the list as text"_s);
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_EQ(pane->content()->currentWidget(), pane->editor());
    EXPECT_EQ(list->toolTip(), u"Show as a shopping list"_s);
    QTest::mouseClick(list, Qt::LeftButton);
    EXPECT_EQ(pane->content()->currentWidget(), pane->shoppingList());

    QToolButton *cookButton = pane->toolButton(u"cook"_s);
    ASSERT_TRUE(cookButton->isVisible());
    QTest::mouseClick(cookButton, Qt::LeftButton);
    ASSERT_EQ(cook.size(), 1);
    // The signal carries the note's identifier, so the receiver doesn't have to ask the pane which
    // note is meant.
    EXPECT_EQ(cook[0][0].toUuid(), ids[0]);
    EXPECT_TRUE(pane->paneModel().cooking());
    // The classifier is a local object, so pending saves are waited for before it goes out of
    // scope.
    classifier.waitForSaves();
}

TEST_F(EditorPaneTest, Screenshots)
{
    const QString text = u"# Weekend plans\n\nPack the **tent**, check the weather and call Sam.\n\n"
                         u"- [ ] buy milk\n- [x] book the train\n\n#travel #family/visits"_s;
    const QList<QUuid> ids = builtIn({text});
    // Archiving the note puts the banner into the picture as well.
    store->toggleArchive(ids[0]);
    const QString folder = test::screenshotFolder();
    for (const QString &themeID : {u"paper"_s, u"graphite"_s}) {
        defaults->set(u"theme"_s, themeID);
        // The window is made once, under the first theme. The second picture therefore also shows
        // that an open window follows a change of theme.
        if (!pane) showPane();
        model->showNote(ids[0]);
        test::spin(50);
        const Theme theme = model->theme();
        ASSERT_EQ(theme.id, themeID);
        const QImage picture = window->grab().toImage();
        // A point 3 pixels above the lower edge, halfway across, has to be plain editor
        // background, so no other colour may show below the text.
        EXPECT_EQ(picture.pixelColor(window->width() / 2, window->height() - 3), theme.editorBG);
        picture.save(folder + u"/editor-pane-"_s + themeID + u".png"_s);

        model->setShowInfo(true);
        ASSERT_TRUE(pane->infoView());
        // The panel is grabbed by itself, so its colours are set here from the theme for the
        // picture: the code background in a dark theme, white in a light one.
        QPalette palette = pane->infoView()->palette();
        palette.setColor(QPalette::Window, theme.isDark ? theme.codeBG : QColor(Qt::white));
        palette.setColor(QPalette::WindowText, theme.text);
        palette.setColor(QPalette::PlaceholderText, theme.muted);
        pane->infoView()->setPalette(palette);
        test::spin(30);
        pane->infoView()->grab().save(folder + u"/note-info-"_s + themeID + u".png"_s);
        // Closed again, so the next theme's window picture is taken without it and the panel is
        // opened anew.
        model->setShowInfo(false);
    }
}

} // namespace
} // namespace wenk
