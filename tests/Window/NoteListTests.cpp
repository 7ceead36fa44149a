// The note list: its rows, clicks and keys, deleting, drops, header and menus.
#include "WindowFixture.h"

#include "Appearance/Prefs.h"
#include "MainWindow/MainWindow.h"
#include "Model/SortOrder.h"
#include "NoteList/NoteCardDelegate.h"
#include "NoteList/NoteListHeader.h"
#include "NoteList/NoteListModel.h"
#include "NoteList/NoteListPane.h"
#include "NoteList/NoteListView.h"
#include "NoteList/NoteMenus.h"

#include <QClipboard>
#include <QDir>
#include <QApplication>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QToolTip>

#include <random>

#include <unistd.h>

namespace wenk {
namespace {

using namespace Qt::StringLiterals;
using Key = NoteListModel::Key;
using Click = NoteListModel::ClickMode;

// Works mostly on NoteListModel without a widget: tests change the model or the store, call
// list->refresh() and read the rows. What the list sends out, commands and questions, is caught in
// the members below.
class NoteListFixture : public test::WindowFixture {
protected:
    // Null until makeList() runs. Tests that open a whole MainWindow leave it null and use the
    // list model inside the window's pane.
    std::unique_ptr<NoteListModel> list;
    // Names of the application commands sent, in order, with their arguments after a colon.
    QStringList commands;
    // One entry per question, holding the number of notes it was about; an empty list proves that
    // nothing was asked.
    QList<int> asked;
    QStringList buttons; // the title of the button that goes ahead, per question
    // The answer given to each question. It starts as a refusal, so a test that means to delete
    // has to say so.
    bool agree = false;

    // The list refers to *model, so it goes before the base class tears its members down.
    void TearDown() override
    {
        list.reset();
        WindowFixture::TearDown();
    }

    // Builds the model and then the list on it, so the library has to be filled before the call.
    // The real confirmation is replaced by one that records the count and the button title and
    // answers with agree, which keeps a dialog from blocking the test. The refresh at the end
    // gives the list its first rows.
    NoteListModel &makeList()
    {
        makeModel();
        list = std::make_unique<NoteListModel>(*model);
        list->setConfirmDelete([this](int count, const QString &button) {
            asked.append(count);
            buttons.append(button);
            return agree;
        });
        QObject::connect(&events, &AppEvents::command, [this](const QString &name) { commands << name; });
        list->refresh();
        return *list;
    }

    // The rows as "folder:path@depth" or "title@depth".
    QStringList rowNames() const
    {
        // note() is read for note rows only; a folder row has a path instead.
        QStringList names;
        for (const auto &row : list->rows())
            names << (row.isFolder ? u"folder:"_s + row.path : row.note().title()) + u'@' + QString::number(row.depth);
        return names;
    }

    // Where the user sees the cursor: the row reached by a held key if there is one, otherwise the
    // selected note, otherwise a null id that matches no note.
    QUuid shownCursor() const { return list->keySelection().value_or(model->selection().value_or(QUuid())); }

    // One note at the root, one folder with a folder inside it and one flat folder: the smallest
    // tree that shows nesting, sibling order and a move into a descendant.
    void folderTree()
    {
        folderLibrary({{u"Root note.md"_s, u"# Root note\n"_s},
                       {u"Alpha/One.md"_s, u"# One\n"_s},
                       {u"Alpha/Deep/Two.md"_s, u"# Two\n"_s},
                       {u"Beta/Three.md"_s, u"# Three\n"_s}});
    }
};

// ---- Rows ----

TEST_F(NoteListFixture, TheRootListsSubFoldersThenNotesAndExpansionNests)
{
    folderTree();
    makeList();
    // An empty folder path stands for the root of the library.
    model->setSidebar(SidebarItem::folder({}));
    list->refresh();
    EXPECT_EQ(rowNames(), (QStringList{u"folder:Alpha@0"_s, u"folder:Beta@0"_s, u"Root note@0"_s}));

    // toggleExpanded() rebuilds the rows itself; no refresh() is needed before reading them.
    list->toggleExpanded(u"Alpha"_s);
    EXPECT_EQ(rowNames(), (QStringList{u"folder:Alpha@0"_s, u"folder:Alpha/Deep@1"_s, u"One@1"_s, u"folder:Beta@0"_s,
                                       u"Root note@0"_s}));
    list->toggleExpanded(u"Alpha/Deep"_s);
    // Sub-folders come before notes on each level, and an open folder's contents follow it
    // directly. So Deep and its note Two stand above One, although One lies higher up in the tree.
    const QStringList deep{u"folder:Alpha@0"_s, u"folder:Alpha/Deep@1"_s, u"Two@2"_s, u"One@1"_s,
                           u"folder:Beta@0"_s,  u"Root note@0"_s};
    EXPECT_EQ(rowNames(), deep);
    // Collapsing the parent hides the whole subtree; reopening it restores the deeper level.
    list->toggleExpanded(u"Alpha"_s);
    EXPECT_EQ(rowNames(), (QStringList{u"folder:Alpha@0"_s, u"folder:Beta@0"_s, u"Root note@0"_s}));
    list->toggleExpanded(u"Alpha"_s);
    EXPECT_EQ(rowNames(), deep);

    // A search lists notes only.
    model->setSearch(u"o"_s);
    list->refresh();
    // The tree is replaced by a flat result while a search is on, whatever is expanded.
    for (const auto &row : list->rows()) EXPECT_FALSE(row.isFolder);
    // A note row's id is its UUID in upper case without braces. The drop tests use the same form
    // as the dragged text.
    EXPECT_EQ(list->row(0).id(), list->row(0).note().id.toString(QUuid::WithoutBraces).toUpper());
}

TEST_F(NoteListFixture, ASharedFolderRowRepaintsAloneWhenItsShareComesOrGoes)
{
    folderTree();
    makeList();
    QSet<QString> shared;
    // The hook reads the set by reference, so changing the set is enough to change the answer at
    // the next refresh.
    model->actions().isSharedFolder = [&](const QString &path) { return shared.contains(path); };
    model->setSidebar(SidebarItem::folder({}));
    // Opens Alpha so that Alpha/Deep has a row of its own to repaint.
    list->toggleExpanded(u"Alpha"_s);
    list->refresh();
    const auto sharedRows = [&] {
        QStringList names;
        for (const auto &row : list->rows())
            if (row.shared) names << row.path;
        return names;
    };
    EXPECT_TRUE(sharedRows().isEmpty());
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(list.get(), &QAbstractItemModel::dataChanged);
    // First the share appears, then it goes again; both directions have to repaint the row.
    for (const QSet<QString> &now : {QSet<QString>{u"Alpha/Deep"_s}, QSet<QString>{}}) {
        changes.clear();
        shared = now;
        list->refresh();
        EXPECT_EQ(sharedRows(), QStringList(now.begin(), now.end()));
        // One signal whose first and last row are both Deep's: the neighbours are left alone.
        ASSERT_EQ(changes.size(), 1);
        EXPECT_EQ(changes[0][0].toModelIndex().row(), list->rowOf(u"folder:Alpha/Deep"_s));
        EXPECT_EQ(changes[0][1].toModelIndex().row(), list->rowOf(u"folder:Alpha/Deep"_s));
    }
    // A reset would make a view drop its scroll position and state, so the change has to arrive as
    // dataChanged.
    EXPECT_EQ(resets.size(), 0);

    // The card draws the folder with the people badge.
    NoteCardDelegate delegate(*list);
    const int row = list->rowOf(u"folder:Beta"_s);
    // Refreshes the list and paints one card into an image over white, without a view. The same
    // state has to give the same pixels, which lets the test compare whole images.
    const auto drawn = [&] {
        list->refresh();
        QImage image(320, delegate.rowHeight(row, 320), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        delegate.paint(&painter, option, list->index(row));
        return image;
    };
    const QImage plain = drawn();
    shared = {u"Beta"_s};
    EXPECT_NE(drawn(), plain);
    shared.clear();
    // Taking the share away has to bring back the first picture exactly, so nothing of the badge
    // is left behind.
    EXPECT_EQ(drawn(), plain);
}

TEST_F(NoteListFixture, EmptyStatesSayWhyTheListIsEmpty)
{
    // The single note belongs to none of the places below and does not match the search, so each
    // list comes out empty for a different reason.
    builtIn({u"# Old note"_s});
    makeList();
    struct Case {
        SidebarItem place;
        QString search;
        QString symbol;
        QString message;
    };
    const Case cases[] = {
        {SidebarItem::trash(), {}, u"trash"_s, u"Trash is empty"_s},
        {SidebarItem::today(), {}, u"sun.max"_s, u"No notes"_s},
        {SidebarItem::notes(), u"zebra"_s, u"magnifyingglass"_s, u"No results"_s},
        {SidebarItem::archive(), {}, u"archivebox"_s, u"No notes"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.place.key().toStdString());
        model->setSidebar(c.place);
        // Set in every round, so that "zebra" does not carry over into the archive case.
        model->setSearch(c.search);
        list->refresh();
        EXPECT_EQ(list->rowCount(), 0);
        // The search case uses the same place as an ordinary list but reports "No results": while
        // a search is on, its message takes the place of the usual one.
        EXPECT_EQ(list->emptyState(), std::make_pair(c.symbol, c.message));
    }
}

TEST_F(NoteListFixture, AnEditedNoteRepaintsOnlyItsRowAndNewNotesInsert)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s, u"# D"_s});
    makeList();
    model->setSelection(ids[0]);
    list->refresh();
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    QSignalSpy changes(list.get(), &QAbstractItemModel::dataChanged);
    QSignalSpy inserts(list.get(), &QAbstractItemModel::rowsInserted);
    QSignalSpy removes(list.get(), &QAbstractItemModel::rowsRemoved);
    store->togglePin(ids[2]); // C moves to the top
    list->refresh();
    EXPECT_EQ(resets.size(), 0);
    EXPECT_EQ(list->row(0).note().id, ids[2]);
    // Pinning C may have caused repaints of its own; only those of the edits below are to be
    // counted.
    changes.clear();
    // Text alone is not part of what a row draws from until the date moves.
    store->applyText(ids[1], u"# B\n\nmore"_s, false);
    list->refresh();
    EXPECT_EQ(changes.size(), 0);
    // The last argument says whether the edit moves the note's date. With true the row draws a new
    // date and has to repaint.
    store->applyText(ids[1], u"# B\n\nmore words"_s, true);
    list->refresh();
    EXPECT_EQ(resets.size(), 0);
    // More than one signal is allowed, but each range has to include B's row.
    ASSERT_GE(changes.size(), 1);
    for (const auto &change : changes) {
        const int first = change[0].toModelIndex().row();
        const int last = change[1].toModelIndex().row();
        EXPECT_TRUE(first <= list->rowOf(ids[1]) && list->rowOf(ids[1]) <= last);
    }
    store->create(u"# E"_s);
    list->refresh();
    // The new note arrives as one insert, not as a removal and a fresh build.
    EXPECT_EQ(inserts.size(), 1);
    EXPECT_EQ(removes.size(), 0);
    EXPECT_EQ(resets.size(), 0);
}

// What a row shows, as a view keeps it from the model's signals.
struct ShownRow {
    QUuid id;
    QDateTime modified;
    bool pinned = false;
    bool separator = false;
    bool highlighted = false;
    bool dirty = true; // told to draw again, read when the view next paints
    // The comparison includes dirty, which is why paint() clears that flag in its copy before
    // comparing.
    bool operator==(const ShownRow &) const = default;
};

// A copy of the rows kept only from the model's signals: what a view shows.
class ShownRows {
public:
    // Fills itself once and from then on follows the signals alone, so a missing or wrong signal
    // leaves it different from the list. The lambdas hold this without a context object: the list
    // must not emit after this copy is gone.
    explicit ShownRows(NoteListModel &list) : m_list(list)
    {
        reset();
        QObject::connect(&list, &QAbstractItemModel::modelReset, [this] { reset(); });
        QObject::connect(&list, &QAbstractItemModel::rowsInserted, [this](const QModelIndex &, int first, int last) {
            // New rows start blank and dirty; their contents are read at the next paint(), as a
            // view would do.
            for (int i = first; i <= last; ++i) rows.insert(i, ShownRow());
        });
        QObject::connect(&list, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex &, int first, int last) { rows.remove(first, last - first + 1); });
        // Qt gives the target as a position counted before the row is taken out, while
        // QList::move() wants the final index. Moving row 1 to before row 4 comes as to = 4 and
        // becomes move(1, 3); moving row 5 up to row 2 stays move(5, 2).
        QObject::connect(&list, &QAbstractItemModel::rowsMoved,
                         [this](const QModelIndex &, int first, int last, const QModelIndex &, int to) {
                             // The arithmetic below handles a single row, so a move of a whole
                             // block counts as a failure here.
                             ASSERT_EQ(first, last);
                             rows.move(first, to > first ? to - 1 : to);
                         });
        // Only marks the rows. Reading them is left to paint(), so several signals for one row
        // count as one repaint.
        QObject::connect(&list, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex &from, const QModelIndex &to) {
                             for (int i = from.row(); i <= to.row(); ++i) rows[i].dirty = true;
                         });
    }
    // Reads the row as the list has it now, with dirty set to false. It calls note(), so it is
    // meant for lists without folder rows.
    ShownRow shown(int i) const
    {
        const auto &row = m_list.row(i);
        return {row.note().id, row.note().modified, row.note().pinned, m_list.separatorBelow(i),
                m_list.rowIsHighlighted(i), false};
    }
    // A new ShownRow is dirty, so the paint() that follows reads every row. Blank rows have a null
    // id and differ from real ones, so they do not add to needless.
    void reset()
    {
        rows = QList<ShownRow>(m_list.rowCount());
        paint();
    }
    // The rows told to draw again read the model now; those that read what
    // they showed were told for nothing.
    void paint()
    {
        for (int i = 0; i < rows.size(); ++i) {
            // A clean row keeps its old values even if the list has changed underneath. That
            // difference is what gives a missing signal away.
            if (!rows[i].dirty) continue;
            ShownRow now = shown(i);
            ShownRow before = rows[i];
            before.dirty = false;
            if (before == now) ++needless;
            rows[i] = now;
        }
    }
    QList<ShownRow> rows;
    // Counts repaints that changed nothing, over the whole life of the copy.
    int needless = 0;

private:
    NoteListModel &m_list;
};

TEST_F(NoteListFixture, RowsAndSignalsAfterRandomChangesMatchAListBuiltAfresh)
{
    QStringList texts;
    // 7 and 24 share no factor, so i * 7 % 24 reaches each of the 24 letters once, in the order A,
    // H, O, V, E and so on. The titles are distinct and differ from the order of creation.
    for (int i = 0; i < 24; ++i) texts << u"# Note %1\n\nbody"_s.arg(QChar(u'A' + (i * 7) % 24));
    QList<QUuid> ids = builtIn(texts);
    makeList();
    // Made after the list has its first rows and before the first change, so that it sees each
    // signal from then on.
    ShownRows shown(*list);
    QSignalSpy resets(list.get(), &QAbstractItemModel::modelReset);
    // A fixed seed makes a failure repeat. The engine's numbers are set by the standard, but the
    // distributions may give other picks with another standard library.
    std::mt19937 random(45);
    // Needs a list that is not empty; the size checks on the removing steps below see to that.
    const auto pick = [&] { return ids[std::uniform_int_distribution<qsizetype>(0, ids.size() - 1)(random)]; };
    // The notes carry over from one order to the next, so each order starts from what the last one
    // left behind, and changing the order is itself a change to be signalled.
    for (const SortOrder order : SortOrders::allCases) {
        SCOPED_TRACE(SortOrders::rawValue(order).toStdString());
        defaults->set(Prefs::sortOrder, SortOrders::rawValue(order));
        list->refresh();
        for (int step = 0; step < 120; ++step) {
            const QUuid id = pick();
            const int choice = std::uniform_int_distribution<int>(0, 9)(random);
            // Gives each step a time of its own, so dated edits differ and the order by date is
            // not left to ties.
            clock.advance(1000);
            if (choice < 4) {
                // An edit, often of the title, with or without a new date.
                const QString title = QChar(u'A' + std::uniform_int_distribution<int>(0, 25)(random));
                // Choices 0 to 2 move the date and 3 leaves it, so titles change both with and
                // without a new date.
                store->applyText(id, u"# "_s + title + u"\n\nbody "_s + QString::number(step), choice < 3);
            } else if (choice == 4) {
                store->togglePin(id);
            } else if (choice == 5) {
                ids.append(store->create(u"# New %1"_s.arg(step)).id);
            } else if (choice == 6 && ids.size() > 4) {
                // The id leaves the pool along with the note, so later steps act on notes still in
                // the list. Once four or fewer are left, choices 6 and 9 do nothing.
                store->trash(id);
                ids.removeOne(id);
            } else if (choice == 7) {
                model->setSelection(id);
            } else if (choice == 8) {
                // Both picks may be the same note, which gives a single mark.
                model->setMarked({id, pick()});
            } else if (ids.size() > 4) {
                store->toggleArchive(id);
                ids.removeOne(id);
            }
            list->refresh();
            // A second list on the same model has no history, so its rows are what the
            // incrementally updated list must arrive at.
            NoteListModel fresh(*model);
            fresh.refresh();
            ASSERT_EQ(list->rowCount(), fresh.rowCount()) << "step " << step;
            for (int i = 0; i < fresh.rowCount(); ++i) {
                ASSERT_EQ(list->row(i).note(), fresh.row(i).note()) << "step " << step << " row " << i;
                ASSERT_EQ(list->row(i).note().title(), fresh.row(i).note().title());
                ASSERT_EQ(list->separatorBelow(i), fresh.separatorBelow(i)) << "step " << step << " row " << i;
            }
            ASSERT_EQ(shown.rows.size(), fresh.rowCount());
            // Painted before the comparison: rows that were signalled catch up, and a row that
            // changed without a signal stays old and fails below.
            shown.paint();
            for (int i = 0; i < fresh.rowCount(); ++i)
                ASSERT_EQ(shown.rows[i], shown.shown(i)) << "step " << step << " row " << i << " not signalled";
        }
    }
    // Each change came as moves, inserts, removes and repaints.
    EXPECT_EQ(resets.size(), 0);
}

// Typing on narrows the result and reorders it (a title that equals the
// longer word scores higher); backspace widens it again. The rows the list
// keeps from its signals stay those of a list built afresh.
TEST_F(NoteListFixture, TypingASearchKeepsTheShownRowsThoseOfAListBuiltAfresh)
{
    // The words share letters and beginnings, so each further letter drops some notes and keeps
    // others, and the ranking shifts.
    const QStringList words = {u"meet"_s, u"meeting"_s, u"mee"_s, u"met"_s, u"memo"_s, u"emmet"_s, u"team"_s};
    std::mt19937 random(113);
    const auto word = [&] { return words[std::uniform_int_distribution<qsizetype>(0, words.size() - 1)(random)]; };
    QStringList texts;
    // Two random words in the title and one in the body, so notes match in different places and
    // with different scores.
    for (int i = 0; i < 40; ++i) texts << u"# %1 %2\n\n%3 body"_s.arg(word(), word(), word());
    const QList<QUuid> ids = builtIn(texts);
    makeList();
    ShownRows shown(*list);
    struct Case {
        const char *name;
        QStringList typed; // the search text after each keystroke
        std::optional<qsizetype> selected;
    };
    // The cases run one after another on the same list. "typed back" therefore starts from the
    // "meeti" that "typed on" ended with, and a selected note stays selected in the cases that
    // follow it.
    const Case cases[] = {
        {"typed on", {u"m"_s, u"me"_s, u"mee"_s, u"meet"_s, u"meeti"_s}, std::nullopt},
        {"typed back", {u"meet"_s, u"mee"_s, u"me"_s, u"m"_s, u""_s}, std::nullopt},
        {"a second word", {u"meet"_s, u"meet "_s, u"meet t"_s, u"meet te"_s, u"meet"_s}, std::nullopt},
        {"with a note selected", {u"me"_s, u"mee"_s, u"meet"_s, u"mee"_s, u"met"_s, u"e"_s, u""_s}, 7},
        {"nothing left", {u"memo"_s, u"memox"_s, u"memo"_s}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.selected) model->setSelection(ids[*c.selected]);
        for (const QString &typed : c.typed) {
            SCOPED_TRACE(typed.toStdString());
            model->setSearch(typed);
            list->refresh();
            // Built after the search is set, so it shows the result as if it had been typed in one
            // go.
            NoteListModel fresh(*model);
            fresh.refresh();
            ASSERT_EQ(list->rowCount(), fresh.rowCount());
            ASSERT_EQ(shown.rows.size(), fresh.rowCount());
            shown.paint();
            for (int i = 0; i < fresh.rowCount(); ++i) {
                ASSERT_EQ(list->row(i).note().id, fresh.row(i).note().id) << "row " << i;
                ASSERT_EQ(list->separatorBelow(i), fresh.separatorBelow(i)) << "row " << i;
                ASSERT_EQ(shown.rows[i], shown.shown(i)) << "row " << i << " not signalled";
            }
            // Notes that stay and look the same are not drawn again.
            ASSERT_EQ(shown.needless, 0);
        }
    }
}

TEST_F(NoteListFixture, OnlySmallChangesInTheSamePlaceAreShownArriving)
{
    folderTree();
    makeList();
    model->setSidebar(SidebarItem::folder({}));
    list->refresh();
    // rowsArrived is the signal that tells a view to show rows sliding in; the table says for each
    // change whether it is expected.
    QSignalSpy arrived(list.get(), &NoteListModel::rowsArrived);
    struct Case {
        const char *name;
        std::function<void()> change;
        bool animated;
    };
    // Set by the first case and used by the second, so those two have to stay in this order.
    QUuid fresh;
    const Case cases[] = {
        {"a new note in the place", [&] { fresh = store->create(u"# Fresh"_s).id; }, true},
        {"trashing a note of the place", [&] { store->trash(fresh); }, true},
        {"expanding a folder", [&] { list->toggleExpanded(u"Alpha"_s); }, false},
        {"another place", [&] { model->setSidebar(SidebarItem::folder(u"Alpha"_s)); }, false},
        {"a search", [&] { model->setSearch(u"one"_s); }, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        test::turns(1); // an expansion's guard clears on the next turn
        // Drops what the previous case sent, so that an earlier arrival is not counted again.
        arrived.clear();
        c.change();
        list->refresh();
        // Only whether the signal came is checked, not how many times.
        EXPECT_EQ(!arrived.isEmpty(), c.animated);
    }
}

// ---- Clicks and keys ----

TEST_F(NoteListFixture, ModifierClicksMarkAndSelect)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s, u"# D"_s});
    struct Step {
        int note;
        Click mode;
    };
    struct Case {
        const char *name;
        std::optional<int> selectedFirst;
        QList<Step> clicks;
        QSet<int> marked;
        std::optional<int> selected;
    };
    // The selected note is the starting point for both modifiers. From note 0, a ctrl-click on 1
    // marks {0, 1} and selects 1; a second ctrl-click on 1 leaves {0} and the selection falls back
    // to 0. From note 1, a shift-click on 3 marks 1, 2 and 3, both ends included.
    const Case cases[] = {
        {"ctrl-click adds the selected note and the clicked one", 0, {{1, Click::toggle}}, {0, 1}, 1},
        {"ctrl-click on the selected marked note unmarks it", 0, {{1, Click::toggle}, {1, Click::toggle}}, {0}, 0},
        {"shift-click marks the range", 1, {{3, Click::range}}, {1, 2, 3}, 3},
        {"shift-click upwards", 3, {{0, Click::range}}, {0, 1, 2, 3}, 0},
        {"shift-click with nothing selected is a plain click", std::nullopt, {{2, Click::range}}, {}, 2},
        {"a plain click clears the marks", 0, {{2, Click::toggle}, {3, Click::plain}}, {}, 3},
    };
    makeList();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one model, so marks and selection are set anew each time, the marks
        // first.
        model->setMarked({});
        model->setSelection(c.selectedFirst ? std::optional<QUuid>(ids[*c.selectedFirst]) : std::nullopt);
        for (const Step &step : c.clicks) list->clickNote(ids[step.note], step.mode);
        QSet<QUuid> expected;
        for (int i : c.marked) expected.insert(ids[i]);
        EXPECT_EQ(model->marked(), expected);
        // Dereferenced without a check: a new case has to name a selected note.
        EXPECT_EQ(model->selection(), ids[*c.selected]);
        EXPECT_EQ(model->listFocus(), ListFocus::list);
    }
}

TEST_F(NoteListFixture, HeldDownMovesTheHighlightAndSelectsLate)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s, u"# D"_s, u"# E"_s});
    makeList();
    model->setSelection(ids[0]);
    QSignalSpy selections(model.get(), &MainWindowModel::selectionChanged);
    // The first step selects at once; the repeats only move the highlight.
    list->handleKey(Key::down);
    EXPECT_EQ(model->selection(), ids[1]);
    // Three repeats, 30 ms apart, move the highlight to the third, fourth and fifth note while the
    // selection stays on the second, so the notes passed over are not loaded.
    for (int i = 2; i <= 4; ++i) {
        clock.advance(30);
        list->handleKey(Key::down, true);
        EXPECT_EQ(shownCursor(), ids[i]);
        EXPECT_TRUE(list->isHighlighted(ids[i]));
        EXPECT_FALSE(list->isHighlighted(ids[1]));
        EXPECT_EQ(model->selection(), ids[1]);
    }
    const qsizetype before = selections.size();
    // The selection follows 150 ms after the last repeat, not the first. The repeats fall at 30,
    // 60 and 90 ms, so it is due at 240. A timer that was not restarted would have fired at 180,
    // and this check at 239 would see it.
    clock.advance(149);
    EXPECT_EQ(model->selection(), ids[1]);
    clock.advance(1);
    EXPECT_EQ(model->selection(), ids[4]);
    // A single signal for the whole run: the rows in between were never selected.
    EXPECT_EQ(selections.size(), before + 1);
    // Once the selection has caught up there is no separate key cursor any more.
    EXPECT_FALSE(list->keySelection());

    // Two presses a second apart each select at once; the last row holds.
    clock.advance(1000);
    list->handleKey(Key::up);
    EXPECT_EQ(model->selection(), ids[3]);
    // Far longer than the 150 ms, so this press starts a new run and selects at once.
    clock.advance(1000);
    list->handleKey(Key::up);
    EXPECT_EQ(model->selection(), ids[2]);
    // No delayed selection is left waiting that could change the note later.
    EXPECT_EQ(clock.pending(), 0);
}

// Return in the list opens the shown note: a locked one is unlocked (the
// locked view's default button), any other takes the editor's keyboard.
TEST_F(NoteListFixture, ReturnUnlocksTheShownLockedNote)
{
    const QList<QUuid> ids = builtIn({u"🔒 Diary\nwenk-locked:v1:AAAA"_s, u"# Plain\n\ntext"_s});
    makeList();
    model->setListFocus(ListFocus::list);
    model->setSelection(ids[0]);
    // The editor's content follows the selection a few turns of the event loop later, and Return
    // acts on the content, so it has to be there first.
    test::turns(3);
    ASSERT_EQ(model->editorContent().kind, MainWindowModel::EditorContent::Kind::locked);
    EXPECT_TRUE(list->handleKey(Key::enter));
    EXPECT_EQ(locks.calls, QStringList{u"unlock Diary"_s});

    model->setSelection(ids[1]);
    test::turns(3);
    ASSERT_EQ(model->editorContent().kind, MainWindowModel::EditorContent::Kind::editor);
    EXPECT_TRUE(list->handleKey(Key::enter));
    // Still the one call from before: Return on a plain note is handled, but does not reach the
    // lock service.
    EXPECT_EQ(locks.calls.size(), 1);
}

TEST_F(NoteListFixture, KeysOverFolderRowsAndEscapeAndSelectAll)
{
    folderTree();
    makeList();
    model->setSidebar(SidebarItem::folder({}));
    list->refresh();
    // With nothing selected or highlighted the first Down goes to the first row, which is a
    // folder.
    model->setSelection(std::nullopt);
    list->handleKey(Key::down);
    EXPECT_EQ(list->highlightedFolder(), u"Alpha"_s);
    // A folder row is highlighted, never selected, so the editor does not change while the keys
    // pass over it.
    EXPECT_FALSE(model->selection());
    list->handleKey(Key::right); // expands
    EXPECT_TRUE(list->expanded().contains(u"Alpha"_s));
    list->handleKey(Key::left); // collapses
    EXPECT_FALSE(list->expanded().contains(u"Alpha"_s));
    list->handleKey(Key::left); // at the root: the focus goes to the sidebar
    // Left first closes an open folder. Only when there is nothing to close, on the top level,
    // does it hand the keyboard on.
    EXPECT_EQ(model->listFocus(), ListFocus::sidebar);
    list->handleKey(Key::enter);
    // The list does not open the folder itself; it sends a command with the path.
    EXPECT_EQ(commands, QStringList{u"openFolder:Alpha"_s});

    // Escape clears two marks, not one; Ctrl+A marks all and selects the first.
    list->refresh();
    const QList<Note> notes = model->visibleNotes();
    ASSERT_FALSE(notes.isEmpty());
    model->setSelection(std::nullopt);
    EXPECT_TRUE(list->handleKey(Key::selectAll));
    EXPECT_EQ(model->marked().size(), notes.size());
    EXPECT_EQ(model->selection(), notes.first().id);
    // A single mark is not worth an Escape: the key is reported as unhandled, so it can mean
    // something else further up, and the mark stays.
    model->setMarked({notes.first().id});
    EXPECT_FALSE(list->handleKey(Key::escape));
    EXPECT_EQ(model->marked().size(), 1);
}

TEST_F(NoteListFixture, EscapeClearsTwoMarks)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    makeList();
    model->setMarked({ids[0], ids[1]});
    // True means that the key was used up here.
    EXPECT_TRUE(list->handleKey(Key::escape));
    EXPECT_TRUE(model->marked().isEmpty());
}

// ---- Deleting ----

TEST_F(NoteListFixture, DeleteInNotesSendsTheFileToTheDesktopTrash)
{
    folderLibrary({{u"Doomed.md"_s, u"# Doomed\n"_s}, {u"Kept.md"_s, u"# Kept\n"_s}});
    makeList();
    // idOf() finds the note by its path in the library.
    model->setSelection(idOf(u"Doomed.md"_s));
    EXPECT_TRUE(list->deleteSelection());
    EXPECT_TRUE(asked.isEmpty()); // trashing is immediate
    EXPECT_FALSE(QFile::exists(library.file(u"Doomed.md"_s)));
    // The trash folder in the user's data directory, as desktops on Linux lay it out; its "files"
    // part keeps the deleted file under its own name.
    const QString trash = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + u"/Trash/files"_s;
    EXPECT_TRUE(QFile::exists(trash + u"/Doomed.md"_s)) << trash.toStdString();
    EXPECT_TRUE(QFile::exists(library.file(u"Kept.md"_s)));
}

TEST_F(NoteListFixture, DeletingForGoodAsksOnceAndCancelKeeps)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    makeList();
    // Both notes are put in the trash first, since only a delete from there is final and needs a
    // question.
    store->trash(ids[0]);
    store->trash(ids[1]);
    model->setSidebar(SidebarItem::trash());
    model->setSelection(ids[0]);
    agree = false;
    // True although nothing was deleted: the key was dealt with, and the refusal is part of that.
    EXPECT_TRUE(list->deleteSelection());
    // Only the selected note is counted, not both notes in the trash.
    EXPECT_EQ(asked, QList<int>{1});
    EXPECT_EQ(buttons, QStringList{u"Delete"_s});
    EXPECT_TRUE(store->note(ids[0]));
    // A held key neither asks again nor deletes.
    EXPECT_TRUE(list->deleteSelection(true));
    // The argument marks a repeat of a held key. It is used up without asking, so holding the key
    // cannot run through one question after another.
    EXPECT_TRUE(list->deleteSelection(true));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_TRUE(store->note(ids[0]));
    agree = true;
    // A fresh press asks again. This time only the selected note goes and its neighbour in the
    // trash stays.
    EXPECT_TRUE(list->deleteSelection());
    EXPECT_FALSE(store->note(ids[0]));
    EXPECT_TRUE(store->note(ids[1]));
    // A highlighted folder row takes no delete.
    list->setHighlightedFolder(u"x"_s);
    // False leaves the key to others. The highlighted folder takes precedence over the note
    // selection.
    EXPECT_FALSE(list->deleteSelection());
}

TEST_F(NoteListFixture, EmptyTrashCountsTheWholeTrashNotTheSearch)
{
    QStringList texts;
    for (int i = 0; i < 6; ++i) texts << (i < 2 ? u"# meeting %1"_s : u"# other %1"_s).arg(i);
    const QList<QUuid> ids = builtIn(texts);
    makeList();
    // Five of the six go to the trash, the two "meeting" notes among them. The search then shows
    // 2, while the question has to speak of 5.
    for (int i = 0; i < 5; ++i) store->trash(ids[i]);
    model->setSidebar(SidebarItem::trash());
    model->setSearch(u"meeting"_s);
    list->refresh();
    ASSERT_EQ(model->visibleNotes().size(), 2);
    agree = true;
    list->emptyTrash();
    // The command works on the whole trash whatever is on screen, so the number in the question
    // has to match what will be deleted.
    EXPECT_EQ(asked, QList<int>{5});
    EXPECT_EQ(buttons, QStringList{u"Empty Trash"_s});
    EXPECT_EQ(NoteListModel::deleteQuestion(asked[0]), u"Permanently delete 5 notes?"_s);
    EXPECT_EQ(NoteListModel::deleteQuestion(1), u"Permanently delete 1 note?"_s);
    EXPECT_TRUE(list->trashContents().isEmpty());
    // The sixth note was never trashed and has to survive.
    EXPECT_TRUE(store->note(ids[5]));
}

// ---- Drops ----

TEST_F(NoteListFixture, DroppingOneOfThreeMarkedNotesMovesAllThree)
{
    folderLibrary({{u"a.md"_s, u"# a\n"_s}, {u"b.md"_s, u"# b\n"_s}, {u"c.md"_s, u"# c\n"_s},
                   {u"d.md"_s, u"# d\n"_s}, {u"Work/w.md"_s, u"# w\n"_s}});
    makeList();
    // The marked set leaves d.md out, to show that the drop takes the marks and not the whole
    // list.
    const QList<QUuid> three{idOf(u"a.md"_s), idOf(u"b.md"_s), idOf(u"c.md"_s)};
    model->setMarked({three.cbegin(), three.cend()});
    const QString dragged = three[1].toString(QUuid::WithoutBraces).toUpper();
    // Only one id is dragged, but it belongs to the marked set, so the set moves with it.
    EXPECT_TRUE(list->dropOnFolder({dragged}, u"Work"_s));
    for (const QString &name : {u"a.md"_s, u"b.md"_s, u"c.md"_s}) {
        EXPECT_TRUE(QFile::exists(library.file(u"Work/"_s + name))) << name.toStdString();
        EXPECT_FALSE(QFile::exists(library.file(name))) << name.toStdString();
    }
    EXPECT_TRUE(QFile::exists(library.file(u"d.md"_s)));
    // The folder that was lit up as the target is released after the drop.
    EXPECT_FALSE(list->dropTarget());
    // Text that names nothing is refused.
    EXPECT_FALSE(list->dropOnFolder({u"hello"_s}, u"Work"_s));
}

TEST_F(NoteListFixture, ADropThatCannotMoveShowsTheErrorAndIsRefused)
{
    // A read-only folder refuses the file, unless the tests run as root, who
    // may write anywhere; a folder gone from disk refuses it for everyone.
    struct Case {
        const char *name;
        // spoil makes the move impossible and mend undoes it. "gone" comes last, since it cannot
        // be undone.
        std::function<void(const QString &folder)> spoil;
        std::function<void(const QString &folder)> mend;
    };
    const Case cases[] = {
        {"read-only",
         [](const QString &folder) { QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner); },
         [](const QString &folder) {
             QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         }},
        {"gone", [](const QString &folder) { QDir(folder).removeRecursively(); }, [](const QString &) {}},
    };
    folderLibrary({{u"a.md"_s, u"# a\n"_s}, {u"Work/w.md"_s, u"# w\n"_s}});
    makeList();
    const QUuid id = idOf(u"a.md"_s);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // name is a char pointer, so it is compared through std::string to compare the letters and
        // not the addresses. Root can write to a read-only folder, so the move would succeed there
        // and the case is skipped.
        if (c.name == std::string("read-only") && geteuid() == 0) continue;
        // Each case has to bring its own error.
        ui.errors.clear();
        c.spoil(library.file(u"Work"_s));
        EXPECT_FALSE(list->dropOnFolder({id.toString(QUuid::WithoutBraces)}, u"Work"_s));
        // Put back before the checks, because the files of a read-only folder could not be removed
        // when the test cleans up.
        c.mend(library.file(u"Work"_s));
        EXPECT_TRUE(QFile::exists(library.file(u"a.md"_s)));
        // An error shows that a move was tried and failed; text that names no note would also be
        // refused, but for another reason.
        EXPECT_FALSE(ui.errors.isEmpty());
    }
}

TEST_F(NoteListFixture, AFolderNeverDropsIntoItselfOrItsDescendants)
{
    folderTree();
    makeList();
    struct Case {
        QString item;
        QString target;
    };
    // Once onto the folder itself and once onto a folder inside it: either would put Alpha below
    // itself and cut its contents off from the library.
    for (const Case &c : {Case{u"folder:Alpha"_s, u"Alpha"_s}, Case{u"folder:Alpha"_s, u"Alpha/Deep"_s}}) {
        EXPECT_FALSE(list->dropOnFolder({c.item}, c.target)) << c.target.toStdString();
        EXPECT_TRUE(QFile::exists(library.file(u"Alpha/Deep/Two.md"_s)));
    }
    // The allowed counterpart. A dragged folder is written as "folder:" and its path, and it moves
    // with its contents, so Beta/Three.md ends up under Alpha/Beta.
    EXPECT_TRUE(list->dropOnFolder({u"folder:Beta"_s}, u"Alpha"_s));
    EXPECT_TRUE(QFile::exists(library.file(u"Alpha/Beta/Three.md"_s)));
}

// ---- Header ----

TEST_F(NoteListFixture, HeaderTitleEnclosingFoldersAndCounts)
{
    folderLibrary({{u"a/b/c/n.md"_s, u"# n\n"_s}, {u"a/x.md"_s, u"# x\n"_s}, {u"a/y.md"_s, u"# y\n"_s}});
    makeList();
    // The root has no name of its own in the library, so its title is the name of the folder on
    // disk.
    const QString root = QFileInfo(library.path()).fileName();
    struct Case {
        QString folder;
        QString title;
        QStringList enclosing;
        QString counts;
    };
    // Counts cover the place itself, not what lies deeper: "a" holds x and y and the folder b, so
    // "2 notes · 1 folder", although n.md is below it too. With no sub-folder that part is left
    // out. The enclosing folders run from the nearest outwards: for a/b/c they are b, a and the
    // root.
    const Case cases[] = {
        {{}, root, {}, u"0 notes · 1 folder"_s},
        {u"a"_s, u"a"_s, {root}, u"2 notes · 1 folder"_s},
        {u"a/b/c"_s, u"c"_s, {u"b"_s, u"a"_s, root}, u"1 note"_s},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        model->setSidebar(SidebarItem::folder(c.folder));
        EXPECT_EQ(list->title(), c.title);
        QStringList names;
        for (const auto &[name, path] : list->enclosingFolders()) names << name;
        EXPECT_EQ(names, c.enclosing);
        EXPECT_EQ(list->countsLine(), c.counts);
        // Each folder can be renamed from the header except the root.
        EXPECT_EQ(bool(list->renamableFolderPath()), !c.folder.isEmpty());
    }
    model->setSidebar(SidebarItem::folder(u"a"_s));
    model->setSearch(u"x"_s);
    // A search lists no folders, so only the notes are counted and the part about folders goes,
    // although "a" has one.
    EXPECT_EQ(list->countsLine(), u"1 note"_s);
    EXPECT_EQ(list->title(), u"a"_s);
}

TEST_F(NoteListFixture, RenamingTheShownFolderSendsOnceAndEscapeSendsNothing)
{
    folderTree();
    makeList();
    model->setSidebar(SidebarItem::folder(u"Alpha/Deep"_s));
    NoteListHeader header(*list);
    // isVisible() on the field is true only if its parents are shown too.
    header.show();
    // Called on the list, not on the header: the header follows and opens its field.
    list->startRename();
    ASSERT_TRUE(header.renameField()->isVisible());
    // Only the last part of the path is offered for editing, since a rename does not move the
    // folder.
    EXPECT_EQ(header.renameField()->text(), u"Deep"_s);
    QTest::keyClick(header.renameField(), Qt::Key_Escape);
    EXPECT_FALSE(header.renameField()->isVisible());
    EXPECT_TRUE(commands.isEmpty());

    list->startRename();
    // The old name is selected so that typing replaces it.
    header.renameField()->selectAll();
    QTest::keyClicks(header.renameField(), u"Deeper"_s);
    QTest::keyClick(header.renameField(), Qt::Key_Return);
    // The old path and the new name travel in one command, divided by a line break.
    EXPECT_EQ(commands, QStringList{u"renameFolderTo:Alpha/Deep\nDeeper"_s});
    // Leaving the field also ends an edit. After Return that must not send the same rename a
    // second time.
    header.renameField()->clearFocus();
    EXPECT_EQ(commands.size(), 1);
}

TEST_F(NoteListFixture, TheTrashButtonAndTheScopeChip)
{
    const QList<QUuid> ids = builtIn({u"# A"_s});
    makeList();
    NoteListHeader header(*list);
    model->setSidebar(SidebarItem::trash());
    header.refresh();
    // An empty trash leaves nothing to empty, so the button is there but disabled.
    EXPECT_FALSE(header.actionButton()->isEnabled());
    store->trash(ids[0]);
    // This header was never shown; the test asks it to read the model again after each change.
    header.refresh();
    EXPECT_TRUE(header.actionButton()->isEnabled());
    EXPECT_EQ(header.actionButton()->toolTip(), u"Empty Trash"_s);
    model->setSidebar(SidebarItem::notes());
    header.refresh();
    EXPECT_FALSE(header.actionButton()->menu()); // no New Folder in the built-in library
}

// The chip names the folder a list is narrowed to wherever the place does
// not already say it: a folder place says it only while not searching.
// The header's tooltips print the chords the key table binds.
TEST_F(NoteListFixture, TheScopeChipAndTheHeadersChords)
{
    folderTree();
    makeList();
    NoteListHeader header(*list);
    struct Case {
        const char *name;
        SidebarItem place;
        QString search;
        QString chip; // empty: hidden
        // The default lets most cases leave the field out.
        std::optional<QString> scope = std::nullopt; // narrowed by hand after the place is chosen
    };
    const Case cases[] = {
        {"a folder place", SidebarItem::folder(u"Alpha"_s), {}, {}},
        {"searching in a folder place", SidebarItem::folder(u"Alpha"_s), u"o"_s, u"in Alpha"_s},
        {"searching in a subfolder", SidebarItem::folder(u"Alpha/Deep"_s), u"t"_s, u"in Deep"_s},
        {"the library's root", SidebarItem::folder({}), u"o"_s, {}},
        {"recent, narrowed to a folder", SidebarItem::recent(), {}, u"in Deep"_s, u"Alpha/Deep"_s},
        {"the trash", SidebarItem::trash(), u"o"_s, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        model->setSidebar(c.place);
        // After the place, because the scope narrows whatever place is chosen.
        if (c.scope) model->setScope(c.scope);
        model->setSearch(c.search);
        list->refresh();
        header.refresh();
        EXPECT_EQ(header.scopeLabel()->text(), c.chip);
        // The header is not on screen, so isVisible() would be false for each case. isVisibleTo()
        // asks whether the chip would show if the header did.
        EXPECT_EQ(header.scopeLabel()->isVisibleTo(&header), !c.chip.isEmpty());
    }
    // The last case left a search behind, and the tooltips are to be read without one.
    model->setSearch({});

    model->setSidebar(SidebarItem::folder(u"Alpha/Deep"_s));
    list->refresh();
    header.refresh();
    EXPECT_EQ(header.actionButton()->toolTip(), u"New Note (Ctrl+N) · hold for New Folder (Ctrl+Shift+N)"_s);
    EXPECT_EQ(header.titleLabel()->toolTip(), u"Go to an enclosing folder (Ctrl+Up) · double-click to rename"_s);
}

// ---- Menus ----

TEST_F(NoteListFixture, MenusListTheirEntries)
{
    folderLibrary({{u"a.md"_s, u"# a\n"_s}, {u"b.md"_s, u"# b\n"_s}, {u"c.md"_s, u"# c\n"_s},
                   {u"Work/w.md"_s, u"# w\n"_s}});
    makeList();
    // Without a handler for revealPath the entry stays in its place but is disabled; dump() writes
    // that behind the title.
    EXPECT_TRUE(NoteMenus::dump(NoteMenus::folderMenu(*list, u"Work"_s)).contains(u"Show in File Manager (disabled)"_s));
    QStringList revealed;
    model->actions().revealPath = [&](const QString &path) { revealed << path; };
    // Built again after the handler is set, since a menu takes its state from the moment it is
    // made.
    const QList<MenuEntry> folder = NoteMenus::folderMenu(*list, u"Work"_s);
    // Each separator is an entry of its own, written as "-". Counting from 0 with the separators,
    // "Show in File Manager" is entry 8, the index used below.
    EXPECT_EQ(NoteMenus::dump(folder),
              (QStringList{u"Open"_s, u"-"_s, u"New Note in Folder"_s, u"New Folder Inside…"_s, u"-"_s, u"Rename…"_s,
                           u"Add to Favorites"_s, u"Copy Path"_s, u"Show in File Manager"_s, u"-"_s,
                           u"Move to Trash"_s}));
    // The folder itself goes to the file manager, to be shown selected in its parent.
    folder[8].action();
    ASSERT_EQ(revealed.size(), 1);
    // Compared as canonical paths, so a symbolic link on the way to the temporary folder makes no
    // difference.
    EXPECT_EQ(QFileInfo(revealed[0]).canonicalFilePath(), QFileInfo(library.file(u"Work"_s)).canonicalFilePath());
    // The sync side's items come right after "Rename…", asked with the folder's path.
    std::optional<QString> askedFor;
    // This hook belongs to NoteMenus as a whole and not to one list, and the lambda refers to a
    // local variable. It is therefore taken out again as soon as the menu has been read, or it
    // would reach into later tests.
    NoteMenus::setSharingItems([&](const std::optional<QString> &path) {
        askedFor = path;
        return QList<MenuEntry>{MenuEntry::separator(), {u"Share Folder…"_s, {}}};
    });
    const QStringList shared = NoteMenus::dump(NoteMenus::folderMenu(*list, u"Work"_s));
    NoteMenus::setSharingItems({});
    EXPECT_EQ(shared, (QStringList{u"Open"_s, u"-"_s, u"New Note in Folder"_s, u"New Folder Inside…"_s, u"-"_s,
                                   u"Rename…"_s, u"-"_s, u"Share Folder…"_s, u"Add to Favorites"_s, u"Copy Path"_s,
                                   u"Show in File Manager"_s, u"-"_s, u"Move to Trash"_s}));
    ASSERT_TRUE(askedFor);
    EXPECT_EQ(QFileInfo(*askedFor).canonicalFilePath(), QFileInfo(library.file(u"Work"_s)).canonicalFilePath());
    const QSet<QUuid> three{idOf(u"a.md"_s), idOf(u"b.md"_s), idOf(u"c.md"_s)};
    // The labels carry the number of marked notes. The last argument would name the tag the list
    // is narrowed to; there is none here.
    const QStringList bulk = NoteMenus::dump(NoteMenus::bulkMenu(*list, three, std::nullopt));
    EXPECT_EQ(bulk, (QStringList{u"Pin 3 Notes"_s, u"Add Tag to 3 Notes…"_s, u"Move 3 Notes To…"_s, u"-"_s,
                                 u"Copy Links"_s, u"Copy Markdown"_s, u"-"_s, u"Move 3 Notes to Trash"_s}));
}

// The synced library keeps its notes in folders, but its paths name no file
// on this computer: the folder items are there, those of the disk are not.
TEST_F(NoteListFixture, TheSyncedLibraryHasFoldersButNoFilesOnDisk)
{
    syncedLibrary();
    makeList();
    EXPECT_EQ(model->sidebar(), SidebarItem::folder({})); // opens at the folder tree, as a folder library does
    ASSERT_FALSE(list->rows().isEmpty());
    // Folders stand above notes, as in a library on disk.
    EXPECT_EQ(rowNames().first(), u"folder:Work@0"_s);

    const QStringList note = NoteMenus::dump(NoteMenus::noteMenu(*list, noteTitled(u"Groceries"_s), std::nullopt));
    for (const QString &there : {u"Rename File…"_s, u"Move To…"_s, u"Add to Favorites"_s})
        EXPECT_TRUE(note.contains(there)) << there.toStdString();
    for (const QString &absent : {u"Copy Path"_s, u"Show in File Manager"_s, u"Archive"_s})
        EXPECT_FALSE(note.contains(absent)) << absent.toStdString();

    // With this handler a folder on disk would offer the entry enabled, so its absence below is
    // due to the library. A call fails the test.
    model->actions().revealPath = [](const QString &) { ADD_FAILURE() << "revealed a synced folder"; };
    const QList<MenuEntry> folder = NoteMenus::folderMenu(*list, u"Work"_s);
    EXPECT_EQ(NoteMenus::dump(folder),
              (QStringList{u"Open"_s, u"-"_s, u"New Note in Folder"_s, u"New Folder Inside…"_s, u"-"_s, u"Rename…"_s,
                           u"Add to Favorites"_s, u"-"_s, u"Move to Trash"_s}));
    // Entry 6 is "Add to Favorites", counted from 0 with the separators. The favourite is kept
    // under the synced library's own path, which has the form of a path without naming a place on
    // disk.
    folder[6].action();
    EXPECT_TRUE(store->isFavorite(u"folder:/WenkCloud/Work"_s));

    // The header's button holds New Folder, as in a folder library.
    NoteListHeader header(*list);
    header.refresh();
    EXPECT_TRUE(header.actionButton()->menu());
}

TEST_F(NoteListFixture, NoteMenusInTheBuiltInLibrary)
{
    // The third note carries a nested tag, to test the removal of a tag by its parent.
    const QList<QUuid> ids = builtIn({u"# Shopping"_s, u"# Second"_s, u"# Third\n\n#work/2024"_s});
    makeList();
    store->trash(ids[1]);
    EXPECT_EQ(NoteMenus::dump(NoteMenus::noteMenu(*list, *store->note(ids[1]), std::nullopt)),
              (QStringList{u"Restore"_s, u"Copy Markdown"_s, u"-"_s, u"Delete Permanently"_s}));
    // The note has #work/2024, and the list is narrowed to "work": the parent counts as one of its
    // tags, so the entry to remove it is offered.
    const QStringList full = NoteMenus::dump(NoteMenus::noteMenu(*list, *store->note(ids[2]), u"work"_s));
    EXPECT_TRUE(full.contains(u"Remove Tag #work"_s));
    EXPECT_TRUE(full.contains(u"Archive"_s));
    EXPECT_FALSE(full.contains(u"Rename File…"_s));
    EXPECT_FALSE(full.contains(u"Copy Path"_s));
    // "wor" is only the beginning of the letters, not a level of the tag, so nothing is offered.
    EXPECT_FALSE(NoteMenus::dump(NoteMenus::noteMenu(*list, *store->note(ids[2]), u"wor"_s)).contains(u"Remove Tag #wor"_s));
    EXPECT_EQ(full.last(), u"Move to Trash"_s);

    // Three marked, one of them trashed: the full menu, and its trash item passes all three.
    const QSet<QUuid> marked{ids[0], ids[1], ids[2]};
    // One trashed note among the marks does not turn this into the trash's menu, and the count
    // stays at 3.
    const auto bulk = NoteMenus::bulkMenu(*list, marked, std::nullopt);
    EXPECT_EQ(NoteMenus::dump(bulk).last(), u"Move 3 Notes to Trash"_s);
    EXPECT_TRUE(NoteMenus::dump(bulk).contains(u"Archive 3 Notes"_s));

    // Deleting for good from the menu asks first.
    const auto trashed = NoteMenus::noteMenu(*list, *store->note(ids[1]), std::nullopt);
    agree = false;
    // The last entry is "Delete Permanently". It goes through the same question as the key, and
    // with agree false the note stays.
    trashed.last().action();
    EXPECT_EQ(asked, QList<int>{1});
    EXPECT_TRUE(store->note(ids[1]));

    // Copy Link is the wiki link of the title.
    NoteMenus::noteMenu(*list, *store->note(ids[0]), std::nullopt)[
        NoteMenus::dump(NoteMenus::noteMenu(*list, *store->note(ids[0]), std::nullopt)).indexOf(u"Copy Link to Note"_s)]
        .action();
    // dump() gives one string per entry, so the position of a title in it is also the index of its
    // entry in the menu.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), u"[[Shopping]]"_s);
}

TEST_F(NoteListFixture, LockItemsFollowTheNoteState)
{
    const QList<QUuid> ids = builtIn({u"# Plain"_s, u"🔒 Plans\nwenk-locked:v1:AAAA\n"_s});
    makeList();
    // The items before the first separator.
    const auto lockItems = [&](const QUuid &id) {
        const auto menu = NoteMenus::noteMenu(*list, *store->note(id), std::nullopt);
        const QStringList names = NoteMenus::dump(menu);
        // Returns the titles up to the first separator together with the whole menu, so that a
        // test can also run one of the entries.
        return std::pair{names.mid(0, names.indexOf(u"-"_s)), menu};
    };
    EXPECT_EQ(lockItems(ids[0]).first, QStringList{u"Lock Note…"_s});
    EXPECT_EQ(lockItems(ids[1]).first, (QStringList{u"Unlock…"_s, u"Remove Lock…"_s}));
    // Tells the fake lock service that the note is open. Its text in the store stays the locked
    // one; only the service's answer changes the entries.
    locks.open.insert(ids[1], u"Plans"_s);
    const auto [items, menu] = lockItems(ids[1]);
    EXPECT_EQ(items, (QStringList{u"Lock Now"_s, u"Remove Lock…"_s}));
    // Entry 1 is "Remove Lock…", directly after "Lock Now". The fake service records the call with
    // the note's title.
    menu[1].action();
    EXPECT_EQ(locks.calls, QStringList{u"removeLock Plans"_s});
}

// ---- The card ----

TEST(NoteCard, ProgressAndTagLabels)
{
    const QDateTime now = QDateTime::currentDateTime();
    struct Case {
        QString text;
        QString progress;
        QString tag;
    };
    // Progress is ticked boxes over all boxes, here 2 of 5; without boxes it is "0/0". The label
    // shows the first tag and the number of the others: three tags give "#work" and 3 - 1 = 2.
    const Case cases[] = {
        {u"# T\n- [x] a\n- [x] b\n- [ ] c\n- [ ] d\n- [ ] e\n"_s, u"2/5"_s, {}},
        {u"# T\n#work #home #play\n"_s, u"0/0"_s, u"#work  +2"_s},
        {u"# T\n#solo\n"_s, u"0/0"_s, u"#solo"_s},
    };
    for (const Case &c : cases) {
        const Note note(QUuid::createUuid(), c.text, now);
        EXPECT_EQ(NoteCardDelegate::progressText(note), c.progress);
        EXPECT_EQ(NoteCardDelegate::tagLabel(note.tags()), c.tag);
    }
    Theme theme = Theme::paper();
    // An invalid colour means no fill at all; the third argument changes nothing when the second
    // is false.
    EXPECT_FALSE(NoteCardDelegate::highlightFill(theme, false, true).isValid());
    EXPECT_EQ(NoteCardDelegate::highlightFill(theme, true, false), theme.listSelection);
    // The margin leaves room for a colour kept in 8 bits: 0.12 * 255 is 30.6, and rounded to 31 it
    // reads back as about 0.1216.
    EXPECT_NEAR(NoteCardDelegate::highlightFill(theme, true, true).alphaF(), 0.12, 0.002);
}

TEST_F(NoteListFixture, CardsWithoutASnippetAreShorter)
{
    builtIn({u"# Only a title"_s, u"# Title\n\nAnd a line of text below it.\n"_s});
    makeList();
    NoteCardDelegate delegate(*list);
    // The names fit only if row 0 holds the note without a snippet. The order of the two rows is
    // not relied on: the comparison swaps the heights when row 0 turns out to have one.
    const int bare = delegate.rowHeight(list->rowOf(list->row(0).note().id), 320);
    const int full = delegate.rowHeight(1, 320);
    EXPECT_LT(list->row(0).note().snippet().isEmpty() ? bare : full, list->row(0).note().snippet().isEmpty() ? full : bare);
}

// A row is as tall as the lines it draws: a snippet of narrow letters that
// fits one line gets one line, however many letters it has; one that does not
// fit gets two.
TEST_F(NoteListFixture, ACardIsAsTallAsTheSnippetLinesItDraws)
{
    // 57 narrow letters and spaces here against 64 in the wide text: the counts are close, so a
    // height worked out from the number of letters would treat both alike, while their drawn
    // widths are far apart.
    const QString narrow = u"ill fill till lilt "_s.repeated(3);
    const QString wide = u"WWW MMM WWW MMM "_s.repeated(4);
    builtIn({u"# A\n\n"_s + narrow, u"# B\n\nshort"_s, u"# C\n\n"_s + wide});
    makeList();
    NoteCardDelegate delegate(*list);
    // Looks the row up by title, so the test does not depend on the sort order.
    const auto heightOf = [&](const QString &title) {
        for (int row = 0; row < list->rowCount(); ++row)
            if (list->row(row).note().title() == title) return delegate.rowHeight(row, 320);
        return -1;
    };
    EXPECT_EQ(heightOf(u"A"_s), heightOf(u"B"_s));
    // The longer text gets its second line, so the row has to grow by it.
    EXPECT_GT(heightOf(u"C"_s), heightOf(u"B"_s));
}

// A folder's chevron says what a click does; the conflict badge says what
// the copy is. Everywhere else the row keeps its own tooltip.
TEST_F(NoteListFixture, ChevronsAndTheConflictBadgeCarryTooltips)
{
    // The words in brackets in the name mark the note as a conflicted copy.
    folderLibrary({{u"Plan (conflict, laptop).md"_s, u"# Plan (conflict, laptop)\n\nBoth kept.\n"_s},
                   {u"Work/w.md"_s, u"# w\n"_s}});
    makeList();
    model->setSidebar(SidebarItem::folder({}));
    list->refresh();
    NoteCardDelegate delegate(*list);
    // Stops the test if the order differs, because rows 0 and 1 are used by number below.
    ASSERT_EQ(rowNames(), (QStringList{u"folder:Work@0"_s, u"Plan (conflict, laptop)@0"_s}));

    const QRect folderRow(0, 0, 320, NoteCardDelegate::folderRowHeight);
    // The rectangle comes from the delegate itself, so the test follows the chevron if the layout
    // changes.
    const QPoint chevron = delegate.disclosureRect(folderRow).center();
    EXPECT_EQ(delegate.toolTipAt(folderRow, 0, chevron), u"Expand"_s);
    EXPECT_EQ(delegate.toolTipAt(folderRow, 0, QPoint(30, 15)), QString());
    list->toggleExpanded(u"Work"_s);
    EXPECT_EQ(delegate.toolTipAt(folderRow, 0, chevron), u"Collapse"_s);
    // Closed again so that the note is back on row 1; while Work is open, its own note stands
    // there.
    list->toggleExpanded(u"Work"_s);

    // The badge's tooltip covers a small square at the card's top right, nothing else.
    const QRect noteRow(0, 40, 320, delegate.rowHeight(1, 320));
    // Grows to the smallest rectangle around every pixel that answers with the conflict tooltip.
    // The checks below therefore also catch a single stray pixel elsewhere on the card.
    QRect tipped;
    for (int y = noteRow.top(); y <= noteRow.bottom(); ++y)
        for (int x = noteRow.left(); x <= noteRow.right(); ++x)
            if (delegate.toolTipAt(noteRow, 1, QPoint(x, y)) == NoteCardDelegate::conflictToolTip())
                tipped |= QRect(x, y, 1, 1);
    ASSERT_FALSE(tipped.isEmpty());
    EXPECT_LE(tipped.width(), 16);
    EXPECT_LE(tipped.height(), 16);
    // The whole area lies right of the middle and above it, which makes it the upper right
    // quarter.
    EXPECT_GT(tipped.left(), noteRow.center().x());
    EXPECT_LT(tipped.bottom(), noteRow.center().y());
    EXPECT_EQ(NoteCardDelegate::conflictToolTip(), u"Conflicted copy made by sync: both versions are kept"_s);
}

// ---- The widget in the window ----

TEST_F(NoteListFixture, DeleteKeyAndClicksThroughTheWidget)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s, u"# C"_s});
    // Not makeList(): the window brings a list model of its own, and this test goes through its
    // view.
    makeModel();
    // A local of the test, so it is gone before TearDown() starts on the model.
    MainWindow window(*model);
    window.show();
    NoteListView *view = window.notePane()->view();
    // The rows have to be laid out before visualRect() can give their positions.
    QCoreApplication::processEvents();
    const QRect second = view->visualRect(view->model()->index(1, 0));
    QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, second.center());
    // The first note was already selected when the ctrl-click came, so it is marked along with the
    // second: 2 marks from one click.
    EXPECT_EQ(model->marked().size(), 2);
    view->setFocus();
    QTest::keyClick(view, Qt::Key_Delete);
    EXPECT_TRUE(store->note(ids[0])->trashed);
    EXPECT_TRUE(store->note(ids[1])->trashed);
    EXPECT_FALSE(store->note(ids[2])->trashed);
}

TEST_F(NoteListFixture, AHeldDeleteKeyInTheTrashAsksOnceAndDeletesNothingMore)
{
    const QList<QUuid> ids = builtIn({u"# A"_s, u"# B"_s});
    makeModel();
    store->trash(ids[0]);
    store->trash(ids[1]);
    MainWindow window(*model);
    window.show();
    model->setSidebar(SidebarItem::trash());
    model->setMarked({ids[0], ids[1]});
    // Set on the list model inside the window; the question from makeList() does not apply here.
    window.notePane()->model().setConfirmDelete([this](int count, const QString &) {
        asked.append(count);
        return false;
    });
    NoteListView *view = window.notePane()->view();
    view->setFocus();
    // One real press and then three repeats, as a held key sends them. The events are built by
    // hand because QTest::keyClick() has no way to mark a repeat.
    for (bool repeat : {false, true, true, true}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, {}, repeat);
        // sendEvent() returns after the event has been handled, so the event can live on the stack
        // and the question has been asked by then.
        QCoreApplication::sendEvent(view, &press);
    }
    // One question for both marked notes, and none for the repeats.
    EXPECT_EQ(asked, QList<int>{2});
    EXPECT_TRUE(store->note(ids[0]));
    EXPECT_TRUE(store->note(ids[1]));
}

TEST_F(NoteListFixture, TheApplicationsDeleteRequestAndTheTreeReveal)
{
    folderTree();
    makeList();
    model->setSidebar(SidebarItem::folder({}));
    list->refresh();
    // The request counts only while the list has the keyboard.
    model->setSelection(idOf(u"Root note.md"_s));
    // The sidebar has the keyboard now. The selected note must survive a request that was not
    // meant for the list.
    model->setListFocus(ListFocus::sidebar);
    Q_EMIT events.listDelete();
    EXPECT_TRUE(QFile::exists(library.file(u"Root note.md"_s)));
    model->setListFocus(ListFocus::list);
    Q_EMIT events.listDelete();
    EXPECT_FALSE(QFile::exists(library.file(u"Root note.md"_s)));

    QSignalSpy centred(list.get(), &NoteListModel::centreRow);
    list->setHighlightedFolder(u"Beta"_s);
    // Takes the folders to open from the outermost inwards, then the note to show.
    Q_EMIT events.revealInTree({u"Alpha"_s, u"Alpha/Deep"_s}, idOf(u"Alpha/Deep/Two.md"_s));
    EXPECT_FALSE(list->highlightedFolder());
    // The row is centred on the next turn of the event loop, after the folders have been opened
    // and the rows exist.
    test::turns(1);
    ASSERT_EQ(centred.size(), 1);
    // The signal carries a row number, which counts in the rows after the expansion.
    EXPECT_EQ(list->row(centred[0][0].toInt()).note().title(), u"Two"_s);
}

TEST_F(NoteListFixture, Screenshots)
{
    folderLibrary({{u"Projects/Launch plan.md"_s, u"# Launch plan\n\n- [ ] Write the notes\n- [x] Book the room\n#work\n"_s},
                   {u"Projects/Budget.md"_s, u"# Budget\n\nNumbers for the spring, with a long line that runs on.\n"_s},
                   {u"Projects/Archive/Old.md"_s, u"# Old\n"_s},
                   {u"Journal/Monday.md"_s, u"# Monday\n\nA quiet start. #journal\n"_s},
                   {u"Ideas.md"_s, u"# Ideas\n\nA notebook that keeps out of the way.\n"_s},
                   {u"Plans (conflict, laptop).md"_s, u"# Plans\n\nBoth versions kept.\n"_s},
                   {u"Reading list.md"_s, u"# Reading list\n\n- The Dispossessed\n"_s}});
    makeModel();
    // Journal is shared with other people: its row shows the people badge.
    model->actions().isSharedFolder = [](const QString &path) { return path == u"Journal"_s; };
    MainWindow window(*model);
    window.show();
    NoteListPane *pane = window.notePane();
    model->setSidebar(SidebarItem::folder({}));
    // Done once before the loop: this and the pin below are switches, and in the loop the second
    // colour scheme would turn them off again.
    pane->model().toggleExpanded(u"Projects"_s);
    store->togglePin(idOf(u"Ideas.md"_s));
    model->setSelection(idOf(u"Ideas.md"_s));
    model->setMarked({idOf(u"Ideas.md"_s), idOf(u"Reading list.md"_s)});
    model->setListFocus(ListFocus::list);
    const QString folder = test::screenshotFolder();
    ASSERT_TRUE(QDir().mkpath(folder));
    // Handles what is pending before the picture is taken, and checks the size so that a state
    // that stretches the window is noticed.
    const auto shoot = [&](const QString &name) {
        QCoreApplication::processEvents();
        const QPixmap shot = window.grab();
        EXPECT_EQ(shot.size(), QSize(1260, 820) * shot.devicePixelRatio());
        EXPECT_TRUE(shot.save(folder + u'/' + name));
    };
    for (const auto scheme : {ColorScheme::light, ColorScheme::dark}) {
        appearance.set(scheme);
        const QString suffix = scheme == ColorScheme::light ? u"light"_s : u"dark"_s;
        // The end of the first round leaves another place shown, so place, selection, marks and
        // focus are set again for each scheme.
        model->setSidebar(SidebarItem::folder({}));
        model->setSelection(idOf(u"Ideas.md"_s));
        model->setMarked({idOf(u"Ideas.md"_s), idOf(u"Reading list.md"_s)});
        model->setListFocus(ListFocus::list);
        pane->header()->setCountsShown(false);
        shoot(u"notelist-tree-%1.png"_s.arg(suffix));
        {
            // The chevron's tooltip, drawn into the window's picture where it shows.
            NoteListView *view = pane->view();
            // Stays -1 if the folder has no row, which the check after the loop reports.
            int journal = -1;
            for (int row = 0; row < pane->model().rowCount(); ++row)
                if (pane->model().row(row).isFolder && pane->model().row(row).path == u"Journal"_s) journal = row;
            ASSERT_GE(journal, 0);
            const QRect rowRect = view->visualRect(pane->model().index(journal));
            const QPoint chevron = view->delegate()->disclosureRect(rowRect).center();
            // Sent by hand in place of a resting pointer. It needs both the position in the
            // viewport and the one on the screen, where the tooltip will open.
            QHelpEvent help(QEvent::ToolTip, chevron, view->viewport()->mapToGlobal(chevron));
            QCoreApplication::sendEvent(view->viewport(), &help);
            // The tooltip need not be on screen when sendEvent() returns.
            ASSERT_TRUE(test::waitUntil([] { return QToolTip::isVisible(); }, 2000));
            EXPECT_EQ(QToolTip::text(), u"Expand"_s);
            QWidget *tip = nullptr;
            // Qt shows tooltips in a private top-level widget of the class QTipLabel, so it can
            // only be found by its class name.
            for (QWidget *top : QApplication::topLevelWidgets())
                if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
            ASSERT_TRUE(tip);
            QPixmap shot = window.grab();
            QPainter painter(&shot);
            // The tooltip is a window of its own and is missing from window.grab(). Its corner is
            // mapped to the screen and from there into the main window, which puts it where the
            // user sees it.
            painter.drawPixmap(window.mapFromGlobal(tip->mapToGlobal(QPoint())), tip->grab());
            // The painter has to let go of the pixmap before it is saved.
            painter.end();
            EXPECT_TRUE(shot.save(folder + u"/notelist-expand-tooltip-%1.png"_s.arg(suffix)));
            // Taken away so that it does not stay up during the next pictures.
            QToolTip::hideText();
        }
        model->setSidebar(SidebarItem::trash());
        shoot(u"notelist-empty-trash-%1.png"_s.arg(suffix));
        model->setSidebar(SidebarItem::recent());
        model->setScope(u"Projects"_s);
        pane->header()->setCountsShown(true);
        shoot(u"notelist-counts-scope-%1.png"_s.arg(suffix));
        // With the counts shown the chip follows them on the same line and starts with a dot to
        // part the two; without them it is just "in" and the name.
        EXPECT_EQ(pane->header()->scopeLabel()->text(), u"· in Projects"_s);
        // Lifted so that the next scheme starts with the whole library.
        model->setScope(std::nullopt);
    }
}

} // namespace
} // namespace wenk
