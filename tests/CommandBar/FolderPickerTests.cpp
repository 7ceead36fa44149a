/*
 * Checks the picker that moves notes to a folder, first its model alone and then the overlay on a
 * main window. The model takes folder paths, the library's name, the notes' present folders and
 * the number of notes, and answers with rows, a selected index and a choice that closes, picks or
 * does nothing. The window tests open the picker by a posted command, type into its field and look
 * for the files on disk. Closing takes a few turns of the event loop and a move can take longer,
 * so they turn the loop or wait before they look.
 */
#include "CommandBar/FolderPicker.h"
#include "CommandBar/FolderPickerModel.h"

#include "Window/KeysFixture.h"

#include <QClipboard>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QTest>

using namespace Qt::StringLiterals;

namespace wenk::test {
namespace {

// Pads the numbers to three digits, f000 to f299, so that the order by name is also the order by
// number.
QStringList manyFolders(int count)
{
    QStringList folders;
    for (int i = 0; i < count; ++i) folders << u"f%1"_s.arg(i, 3, 10, QChar(u'0'));
    return folders;
}

// Five folders make six rows, because the model puts the root first as an empty path. Row 1 is
// then "Archive" and row 5 "Work", the numbers that the tests below use.
const QStringList someFolders{u"Archive"_s, u"Clients"_s, u"Clients/Acme"_s, u"Clients/Acme/2026"_s, u"Work"_s};

TEST(FolderPickerModel, titleCountsTheNotes)
{
    EXPECT_EQ(FolderPickerModel({}, u"Lib"_s, {}, 1).title(), u"Move to folder…"_s);
    EXPECT_EQ(FolderPickerModel({}, u"Lib"_s, {}, 3).title(), u"Move 3 notes to…"_s);
}

TEST(FolderPickerModel, rowsFilterOverTheWholePathWithCaps)
{
    struct Case {
        QStringList folders;
        QString query;
        QStringList rows; // empty: only the count is checked
        qsizetype count;
    };
    // The caps differ: without a query the list ends at 200 rows with the root counted, and with
    // one it ends at 50, though all 300 folders match "f".
    const QList<Case> cases{
        {someFolders, {}, {QString(), u"Archive"_s, u"Clients"_s, u"Clients/Acme"_s, u"Clients/Acme/2026"_s, u"Work"_s}, 6},
        {someFolders, u" \t "_s, {}, 6},                                  // blanks filter nothing
        {someFolders, u"acme"_s, {u"Clients/Acme"_s, u"Clients/Acme/2026"_s}, 2}, // a parent's name finds its children
        {someFolders, u"2026"_s, {u"Clients/Acme/2026"_s}, 1},
        {someFolders, u"lib"_s, {QString()}, 1},                          // the root matches by the library's name
        {someFolders, u"zzz"_s, {}, 0},
        {manyFolders(300), {}, {}, 200},                                  // the root and 199 folders
        {manyFolders(300), u"f"_s, {}, 50},
    };
    for (const Case &c : cases) {
        FolderPickerModel model(c.folders, u"Library"_s, {}, 1);
        model.setQuery(c.query);
        const QStringList rows = model.rows();
        EXPECT_EQ(rows.size(), c.count) << c.query.toStdString();
        // An empty expected list skips the comparison; for "zzz" the count of 0 has already said
        // the same.
        if (!c.rows.isEmpty()) {
            EXPECT_EQ(rows, c.rows) << c.query.toStdString();
        }
        // Row 0 is the root, which leaves 199 places for f000 to f198.
        if (c.count == 200) {
            EXPECT_EQ(rows.last(), u"f198"_s);
        }
    }
}

TEST(FolderPickerModel, arrowsClampAndTypingResetsTheSelection)
{
    FolderPickerModel model(someFolders, u"Library"_s, {}, 1);
    model.up();
    EXPECT_EQ(model.index(), 0);
    // More presses than the six rows need, so the index must stop at 5.
    for (int i = 0; i < 10; ++i) model.down();
    EXPECT_EQ(model.index(), 5);
    model.setQuery(u"c"_s);
    EXPECT_EQ(model.index(), 0);
    model.setQuery(u"zzz"_s);
    // With no rows, clamping to the last row must not give -1; the index stays at 0 and choosing
    // there yields nothing.
    model.down();
    EXPECT_EQ(model.index(), 0);
    EXPECT_EQ(model.chooseSelected().kind, FolderPickerModel::Choice::Kind::none);
}

// A folder counts as current only when all the notes come from it, and choosing it just closes the
// picker. With notes from both "Work" and "Archive", either folder is a real target, since the
// notes of the other one still have to move.
TEST(FolderPickerModel, oneSourceFolderIsCurrentAndChoosingItCloses)
{
    using Kind = FolderPickerModel::Choice::Kind;
    struct Case {
        QSet<QString> current;
        int row;
        Kind kind;
        QString path;
        bool marked;
    };
    // The root is an ordinary target with an empty path, and it can be the current folder as well.
    // Rows 6 and -1 lie just outside the six rows and choose nothing.
    const QList<Case> cases{
        {{u"Work"_s}, 5, Kind::close, u"Work"_s, true},
        {{u"Work"_s}, 1, Kind::pick, u"Archive"_s, false},
        {{u"Work"_s}, 0, Kind::pick, QString(), false},
        {{QString()}, 0, Kind::close, QString(), true},
        {{u"Work"_s, u"Archive"_s}, 5, Kind::pick, u"Work"_s, false},
        {{u"Work"_s, u"Archive"_s}, 1, Kind::pick, u"Archive"_s, false},
        {{u"Work"_s}, 6, Kind::none, QString(), false},
        {{u"Work"_s}, -1, Kind::none, QString(), false},
    };
    for (const Case &c : cases) {
        const FolderPickerModel model(someFolders, u"Library"_s, c.current, int(c.current.size()));
        const auto choice = model.choose(c.row);
        EXPECT_EQ(choice.kind, c.kind) << c.row;
        EXPECT_EQ(choice.path, c.path) << c.row;
        // Only a choice other than none has a row that can be looked up; -1 and 6 would index
        // outside the list.
        if (c.kind != Kind::none) {
            EXPECT_EQ(model.isCurrent(model.rows()[c.row]), c.marked) << c.row;
        }
    }
}

TEST(FolderPickerModel, namesAndParentPaths)
{
    const FolderPickerModel model(someFolders, u"Notes"_s, {}, 1);
    EXPECT_EQ(model.name(QString()), u"Notes"_s);
    EXPECT_EQ(model.name(u"Clients/Acme/2026"_s), u"2026"_s);
    // The last part of the path is left out and the others are joined by "›". A top folder and the
    // root have no parent to show, so both give an empty text.
    EXPECT_EQ(FolderPickerModel::parentText(u"Clients/Acme/2026"_s), u"Clients › Acme"_s);
    EXPECT_EQ(FolderPickerModel::parentText(u"Clients"_s), QString());
    EXPECT_EQ(FolderPickerModel::parentText(QString()), QString());
    EXPECT_EQ(FolderPickerModel::libraryName(NoteStore::Library::builtIn()), u"On This Computer"_s);
    // A folder library goes by the last part of its path.
    EXPECT_EQ(FolderPickerModel::libraryName(NoteStore::Library::folder(u"/home/ana/Notes"_s)), u"Notes"_s);
}

// The picker on the real main window with the application's key chain.
class FolderPickerWindow : public KeysFixture {
protected:
    MainWindow *window = nullptr;

    void SetUp() override
    {
        KeysFixture::SetUp();
        // Two notes in "Work" and one in "Home" allow moves from one folder or from two; "Archive"
        // is the target and has a note of its own.
        folderLibrary({{u"Work/a.md"_s, u"# A\n"_s},
                       {u"Work/b.md"_s, u"# B\n"_s},
                       {u"Home/c.md"_s, u"# C\n"_s},
                       {u"Archive/keep.md"_s, u"# Keep\n"_s}});
        window = &openMainWindow();
    }

    // The form in which the moveNote: command carries an id: upper case, without braces.
    QString upper(const QUuid &id) const { return id.toString(QUuid::WithoutBraces).toUpper(); }

    // Null while no picker is open. It is asked for anew each time, because a pointer kept across
    // a close would be stale.
    FolderPicker *picker() const { return window->folderPicker(); }

    // Typing puts the selection back on the first match and Return chooses that one, so the query
    // must rank the wanted folder first. The turns afterwards let the picker close.
    void pick(const QString &query)
    {
        QTest::keyClicks(picker()->field(), query);
        QTest::keyClick(picker()->field(), Qt::Key_Return);
        turns(3);
    }
};

TEST_F(FolderPickerWindow, oneNoteInItsOwnFolderClosesWithoutMoving)
{
    QWidget *before = QApplication::focusWidget();
    send(u"moveNote:"_s + upper(idOf(u"Work/a.md"_s)));
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->field()->placeholderText(), u"Move to folder…"_s);
    // The picker covers the whole window, with the panel on top of it; what lies outside the panel
    // is the backdrop that a click closes.
    EXPECT_EQ(picker()->geometry(), window->rect());
    EXPECT_EQ(picker()->panel()->width(), FolderPicker::panelWidth);
    EXPECT_TRUE(picker()->field()->hasFocus());
    // The note is already in "Work", so the choice is to close: the pending move is dropped and
    // the file stays where it is.
    pick(u"Work"_s);
    EXPECT_FALSE(picker());
    EXPECT_FALSE(window->model().moving());
    EXPECT_TRUE(QFileInfo::exists(library.file(u"Work/a.md"_s)));
    EXPECT_TRUE(waitUntil([&] { return QApplication::focusWidget() == before; }, 5000));
}

TEST_F(FolderPickerWindow, notesFromTwoFoldersAllMove)
{
    auto &model = window->model();
    model.setMarked({idOf(u"Work/a.md"_s), idOf(u"Work/b.md"_s), idOf(u"Home/c.md"_s)});
    send(u"moveMarked"_s);
    ASSERT_TRUE(picker());
    EXPECT_EQ(picker()->field()->placeholderText(), u"Move 3 notes to…"_s);
    // The notes come from "Work" and "Home", so neither folder may be marked as the current one.
    for (const QString &path : picker()->model().rows()) EXPECT_FALSE(picker()->model().isCurrent(path));
    pick(u"Arch"_s);
    EXPECT_FALSE(picker());
    for (const QString &name : {u"a.md"_s, u"b.md"_s, u"c.md"_s})
        EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(library.file(u"Archive/"_s + name)); }, 5000)) << name.toStdString();
}

TEST_F(FolderPickerWindow, escapeAndTheBackdropClose)
{
    // The first round closes with Escape and the second with a click on the backdrop, near the
    // lower left corner. The second round also shows that the picker opens again after a close.
    for (int way = 0; way < 2; ++way) {
        send(u"moveNote:"_s + upper(idOf(u"Home/c.md"_s)));
        ASSERT_TRUE(picker());
        // A click on the panel outside its rows keeps the picker.
        QTest::mouseClick(picker()->panel(), Qt::LeftButton, {}, QPoint(picker()->panel()->width() - 4, picker()->panel()->height() - 4));
        turns(3);
        ASSERT_TRUE(picker());
        if (way == 0) QTest::keyClick(picker()->field(), Qt::Key_Escape);
        else QTest::mouseClick(picker(), Qt::LeftButton, {}, QPoint(5, picker()->height() - 5));
        turns(3);
        EXPECT_FALSE(picker()) << way;
        EXPECT_FALSE(window->model().moving()) << way;
    }
    EXPECT_TRUE(QFileInfo::exists(library.file(u"Home/c.md"_s)));
}

// Folders made or removed while the picker is open come and go in its list;
// the selected row stays selected.
TEST_F(FolderPickerWindow, theListFollowsFoldersMadeAndRemovedWhileOpen)
{
    send(u"moveNote:"_s + upper(idOf(u"Home/c.md"_s)));
    ASSERT_TRUE(picker());
    // Reads the texts of the list widget and not the model's rows, so the tests below see whether
    // the list on screen was filled again.
    const auto rows = [&] {
        QStringList shown;
        for (int i = 0; i < picker()->list()->count(); ++i) shown << picker()->list()->item(i)->text();
        return shown;
    };
    ASSERT_FALSE(rows().contains(u"Later"_s));
    // Leaves row 0, as a selection that was wrongly reset to the top could not be told from a kept
    // one there.
    QTest::keyClick(picker()->field(), Qt::Key_Down);
    // Remembers the path and not the index, since a folder that comes in above would shift the
    // rows.
    const QString selected = picker()->model().rows().value(picker()->model().index());

    ASSERT_TRUE(store->createFolder(u"Later"_s));
    EXPECT_TRUE(waitUntil([&] { return rows().contains(u"Later"_s); }, 5000)) << rows().join(u", "_s).toStdString();
    EXPECT_EQ(picker()->model().rows().value(picker()->model().index()), selected);
    EXPECT_EQ(picker()->list()->count(), picker()->model().rows().size());

    store->trashFolder(u"Later"_s);
    EXPECT_TRUE(waitUntil([&] { return !rows().contains(u"Later"_s); }, 5000)) << rows().join(u", "_s).toStdString();
    // The picker must still work after its list has changed twice under it.
    pick(u"Arch"_s);
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(library.file(u"Archive/c.md"_s)); }, 5000));
}

TEST_F(FolderPickerWindow, windowChordsAreHeldOffWhileOpen)
{
    send(u"moveNote:"_s + upper(idOf(u"Home/c.md"_s)));
    ASSERT_TRUE(picker());
    const qsizetype notes = store->notes().size();
    // Starts an empty record, so that only what the two chords post is looked at.
    sent.clear();
    QTest::keyClick(picker()->field(), Qt::Key_N, Qt::ControlModifier);
    QTest::keyClick(picker()->field(), Qt::Key_K, Qt::ControlModifier);
    turns(3);
    EXPECT_TRUE(sent.isEmpty()) << sent.join(u' ').toStdString();
    EXPECT_EQ(store->notes().size(), notes);
    // Chords that edit the text, such as paste, must still reach the field while the window's own
    // are held off.
    QApplication::clipboard()->setText(u"Arch"_s);
    QTest::keyClick(picker()->field(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(picker()->field()->text(), u"Arch"_s);
    // Arrows move within the list, clamped.
    QTest::keyClick(picker()->field(), Qt::Key_A, Qt::ControlModifier);
    // The field is emptied so that all rows are back before the arrows are tried.
    QTest::keyClick(picker()->field(), Qt::Key_Backspace);
    // Nine presses are more than the root and the three folders need, so the index must stop at
    // the last row.
    for (int i = 0; i < 9; ++i) QTest::keyClick(picker()->field(), Qt::Key_Down);
    EXPECT_EQ(picker()->model().index(), int(picker()->model().rows().size()) - 1);
    EXPECT_EQ(picker()->list()->count(), picker()->model().rows().size());
}

} // namespace
} // namespace wenk::test
