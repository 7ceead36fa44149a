/*
 * Checks the settings dialog and the shortcuts list against a preference store in a temporary
 * folder, with the system's light or dark setting replaced by one the test controls. Dialog tests
 * change either a control or the store and then read the other side, which shows that both
 * directions are wired. Controls are found by object name, and the label beside a slider has the
 * slider's name plus ":value". The shortcuts tests compare the printed chords with the key table
 * and with real menu items, then measure the laid out rows. Some tests also save screenshots for
 * viewing by eye.
 */
#include "Appearance/ColorScheme.h"
#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"
#include "Events/AppEvents.h"
#include "Menus/AppMenus.h"
#include "Platform/Defaults.h"
#include "Settings/SettingsDialog.h"
#include "Settings/ShortcutsView.h"
#include "Settings/ThemeSwatch.h"
#include "Store/NoteStore.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QSlider>
#include <QTabWidget>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// Replaces the system's answer with a plain field. Changing the field notifies nobody, so a test
// sets it before it builds the dialog that is to see it.
class Appearance : public SystemAppearance {
public:
    ColorScheme scheme = ColorScheme::light;
    ColorScheme colorScheme() const override { return scheme; }
};

class SettingsTest : public ::testing::Test {
protected:
    // Declared before defaults, whose initializer takes its path from it. Members are destroyed in
    // reverse order, so the folder also outlives the store.
    TempDir data;
    Defaults defaults{u"test.settings"_s, data.file(u"config"_s)};
    Appearance appearance;

    void SetUp() override { SystemAppearance::install(&appearance); }
    // The installed pointer leads to a member of this fixture, so it is taken back before the
    // fixture is destroyed.
    void TearDown() override { SystemAppearance::install(nullptr); }

    // Collects every selected swatch, not just the first, so comparing with a list of one name
    // also proves that no other swatch is selected.
    static QStringList selected(const SettingsDialog &dialog)
    {
        QStringList names;
        for (const ThemeSwatch *swatch : dialog.swatches())
            if (swatch->isSelected()) names << swatch->objectName();
        return names;
    }
    // Gives null unless a child has both this name and this type. The tests use the result
    // directly, so names and types here must match the dialog's.
    template <typename T> static T *control(const SettingsDialog &dialog, const QString &name)
    {
        return dialog.findChild<T *>(name);
    }
};

TEST_F(SettingsTest, NothingStoredShowsTheDefaults)
{
    SettingsDialog dialog(defaults);
    EXPECT_EQ(dialog.size(), QSize(600, 680));
    // One more than there are themes, for the swatch that follows the system.
    EXPECT_EQ(dialog.swatches().size(), Theme::all().size() + 1);
    EXPECT_EQ(selected(dialog), QStringList{u"swatch:system"_s});
    EXPECT_EQ(control<QComboBox>(dialog, u"autoLightTheme"_s)->currentData().toString(), u"paper"_s);
    EXPECT_EQ(control<QComboBox>(dialog, u"autoDarkTheme"_s)->currentData().toString(), u"graphite"_s);
    EXPECT_EQ(control<QComboBox>(dialog, u"editorFont"_s)->currentData().toString(), u"avenir"_s);
    EXPECT_EQ(control<QLabel>(dialog, u"editorFontSize:value"_s)->text(), u"16 pt"_s);
    EXPECT_EQ(control<QLabel>(dialog, u"lineHeight:value"_s)->text(), u"1.40"_s);
    EXPECT_EQ(control<QLabel>(dialog, u"lineWidth:value"_s)->text(), u"720"_s);
    for (const QString &toggle : {u"hideMarkup"_s, u"spellcheck"_s, u"showWordCount"_s, u"showFileNames"_s, u"swipeToToggle"_s})
        EXPECT_TRUE(control<QCheckBox>(dialog, toggle)->isChecked()) << toggle.toStdString();
    EXPECT_EQ(control<QComboBox>(dialog, u"linkStyle"_s)->currentData().toString(), u"markdown"_s);
    QStringList tabs;
    for (int i = 0; i < dialog.tabs()->count(); ++i) tabs << dialog.tabs()->tabText(i);
    EXPECT_EQ(tabs, (QStringList{u"Appearance"_s, u"Editor"_s, u"Shortcuts"_s}));
    // Comes after the controls were built and read, so a control that stores its default while
    // being filled is caught.
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty()) << "showing wrote preferences";
}

// One dialog lives through all the cases, so each change has to reach swatches already built. An
// unknown ID selects nothing instead of falling back to the system swatch, and the comparison
// minds case: "System" is unknown. The last case shows that a selection returns after none.
TEST_F(SettingsTest, OnlyAKnownIdOrExactlySystemSelectsASwatch)
{
    SettingsDialog dialog(defaults);
    const std::pair<QString, QStringList> cases[] = {
        {u"graphite"_s, {u"swatch:graphite"_s}},
        {u"no-such-theme"_s, {}},
        {u"System"_s, {}},
        {u"system"_s, {u"swatch:system"_s}},
    };
    for (const auto &[stored, expected] : cases) {
        defaults.set(Prefs::theme, stored);
        EXPECT_EQ(selected(dialog), expected) << stored.toStdString();
    }
}

TEST_F(SettingsTest, ControlsWriteAtOnceAndFollowOutsideChanges)
{
    SettingsDialog dialog(defaults);
    dialog.findChild<ThemeSwatch *>(u"swatch:graphite"_s)->click();
    EXPECT_EQ(defaults.stringValue(Prefs::theme), u"graphite"_s);

    auto *size = control<QSlider>(dialog, u"editorFontSize"_s);
    // Setting the value in code emits the slider's change signal, so this takes the same path as a
    // user's move.
    size->setValue(20);
    EXPECT_EQ(Prefs::number(Prefs::editorFontSize, defaults), 20.0);
    auto *height = control<QSlider>(dialog, u"lineHeight"_s);
    // The slider holds whole steps of 0.05: 22 gives 1.10, 44 gives 2.20 and 29 gives 1.45. The
    // label keeps two decimals, so 1.1 reads "1.10".
    for (const auto &[step, text] : {std::pair{22, u"1.10"_s}, std::pair{44, u"2.20"_s}, std::pair{29, u"1.45"_s}}) {
        height->setValue(step);
        EXPECT_EQ(control<QLabel>(dialog, u"lineHeight:value"_s)->text(), text);
    }
    // The loop's last step is what remains stored. The comparison is exact, so the value has to be
    // the double nearest to 1.45; a product such as 29 * 0.05 can land just beside it.
    EXPECT_EQ(Prefs::number(Prefs::lineHeight, defaults), 1.45);
    // This slider counts steps as well: position 50 stands for a width of 1000.
    control<QSlider>(dialog, u"lineWidth"_s)->setValue(50);
    EXPECT_EQ(Prefs::number(Prefs::lineWidth, defaults), 1000.0);

    // From elsewhere: the controls show the stored values.
    const Theme darkBefore = dialog.swatches().first()->split().value();
    defaults.set(Prefs::autoDarkTheme, u"midnight"_s);
    EXPECT_EQ(control<QComboBox>(dialog, u"autoDarkTheme"_s)->currentData().toString(), u"midnight"_s);
    // The first swatch shows two themes at once. Its split half follows the dark choice, while
    // theme(), checked below, must stay with the light one.
    EXPECT_EQ(dialog.swatches().first()->split()->id, u"midnight"_s);
    // Without this the check above could pass with no update at all, had the dark half been
    // midnight from the start.
    EXPECT_NE(darkBefore.id, u"midnight"_s);
    EXPECT_EQ(dialog.swatches().first()->theme().id, u"paper"_s);
    defaults.set(Prefs::editorFontSize, 24.0);
    // The pointer was fetched before the change, so this also needs the dialog to update its
    // slider in place.
    EXPECT_EQ(size->value(), 24);
    EXPECT_EQ(control<QLabel>(dialog, u"editorFontSize:value"_s)->text(), u"24 pt"_s);
    defaults.set(u"swipeToToggle"_s, false);
    EXPECT_FALSE(control<QCheckBox>(dialog, u"swipeToToggle"_s)->isChecked());
    defaults.set(Prefs::linkStyle, u"wiki"_s);
    EXPECT_EQ(control<QComboBox>(dialog, u"linkStyle"_s)->currentData().toString(), u"wiki"_s);
}

TEST_F(SettingsTest, FontsAreNamedAfterTheFamilyDrawnAndPalettesCredited)
{
    SettingsDialog dialog(defaults);
    auto *fonts = control<QComboBox>(dialog, u"editorFont"_s);
    ASSERT_EQ(fonts->count(), 5);
    QSet<QString> names;
    for (int i = 0; i < fonts->count(); ++i) {
        // QFontInfo names the family really used, which differs from the one asked for when that
        // is not installed. The test thus holds on machines with other fonts, and startsWith
        // leaves room for a suffix that tells apart two choices drawn alike.
        const QFont drawn = fonts->itemData(i, Qt::FontRole).value<QFont>();
        EXPECT_TRUE(fonts->itemText(i).startsWith(QFontInfo(drawn).family())) << fonts->itemText(i).toStdString();
        names.insert(fonts->itemText(i));
    }
    // Two choices drawn in one family still read differently.
    EXPECT_EQ(names.size(), 5);

    // The labels share one column and the sliders start at one x.
    dialog.show();
    // Positions are settled only once the pending layout events have run.
    QCoreApplication::processEvents();
    QList<int> starts;
    for (const QString &key : {u"editorFontSize"_s, u"lineHeight"_s, u"lineWidth"_s})
        starts << control<QSlider>(dialog, key)->mapTo(&dialog, QPoint(0, 0)).x();
    // All three are compared with the first, so what counts is that they line up, not at which x.
    EXPECT_EQ(starts, (QList<int>{starts[0], starts[0], starts[0]}));

    Theme a = Theme::paper(), b = Theme::fog(), c = Theme::sepia();
    // Themes without a credit add nothing, and with none credited the line is empty, without even
    // its "Palettes:" prefix.
    EXPECT_EQ(SettingsDialog::palettesLine({a, b}), QString());
    a.credit = u"Zed"_s;
    b.credit = u"Alpha"_s;
    c.credit = u"Zed"_s;
    // The credits come in as Zed, Alpha, Zed and go out sorted, each once.
    EXPECT_EQ(SettingsDialog::palettesLine({a, b, c}), u"Palettes: Alpha · Zed"_s);
}

TEST_F(SettingsTest, EachTabLightAndDark)
{
    for (const auto &[scheme, name] : {std::pair{ColorScheme::light, u"light"_s}, std::pair{ColorScheme::dark, u"dark"_s}}) {
        // Set before the dialog is built, and each scheme gets a dialog of its own.
        appearance.scheme = scheme;
        SettingsDialog dialog(defaults);
        dialog.show();
        for (int tab = 0; tab < dialog.tabs()->count(); ++tab) {
            dialog.tabs()->setCurrentIndex(tab);
            spin(20);
            const QImage shot = dialog.grab().toImage();
            // A grabbed image is measured in device pixels: at a ratio of 2 the 600 x 680 window
            // gives 1200 x 1360.
            EXPECT_EQ(shot.size(), QSize(600, 680) * shot.devicePixelRatio());
            shot.save(screenshotFolder() + u"/settings-%1-%2.png"_s.arg(dialog.tabs()->tabText(tab).toLower(), name));
        }
        // The whole Appearance form, below what the window shows at once.
        auto *appearanceTab = qobject_cast<QScrollArea *>(dialog.tabs()->widget(0));
        // An assertion that ends the test, since the next line goes through this pointer.
        ASSERT_NE(appearanceTab, nullptr);
        appearanceTab->widget()->grab().save(screenshotFolder() + u"/settings-appearance-whole-%1.png"_s.arg(name));
    }
}

TEST_F(SettingsTest, OtherAreasAddSectionsAndTabs)
{
    SettingsDialog dialog(defaults);
    auto *reminders = new QLabel(u"Reminders"_s);
    dialog.addEditorSection(reminders);
    dialog.addTab(new QLabel(u"sync"_s), u"Sync"_s, u"icloud"_s);
    // An added tab goes in before Shortcuts, which moves from index 2 to 3 and stays last.
    EXPECT_EQ(dialog.tabs()->tabText(2), u"Sync"_s);
    EXPECT_EQ(dialog.tabs()->tabText(3), u"Shortcuts"_s);
    // The label was made without a parent, so this shows that the dialog placed it inside the
    // Editor tab.
    EXPECT_TRUE(dialog.tabs()->widget(1)->isAncestorOf(reminders));
}

// ---- The shortcuts list ----

class ShortcutsTest : public ::testing::Test {
protected:
    TempDir data;
    Defaults defaults{u"test.shortcuts"_s, data.file(u"config"_s)};
};

TEST_F(ShortcutsTest, ReadsLikeTheMenus)
{
    // The menus and the list of places both come from this one store, so the table is checked
    // against what the app would show for it.
    NoteStore store(NoteStoreOptions{&defaults, false, data.file(u"data"_s), {}});
    store.loadBuiltIn();
    AppEvents events;
    AppMenus menus(store, defaults, events);
    QStringList places;
    for (const SidebarItem &place : store.libraryItems()) places << place.title();

    const QList<ShortcutsView::Section> table = ShortcutsView::table(places);
    // Ends the test on a mismatch, because the lines below take the first and last section and
    // later index 4.
    ASSERT_EQ(table.size(), 8);
    EXPECT_EQ(table.first().title.toUpper(), u"MOVING AROUND"_s);
    EXPECT_EQ(table.last().rows.last().description, u"This list"_s);
    EXPECT_EQ(table.last().rows.last().keys, u"Ctrl+/"_s);
    int rows = 0, checked = 0;
    for (const ShortcutsView::Section &section : table) {
        for (const ShortcutsView::Row &row : section.rows) {
            ++rows;
            // Every chord the row prints is the one its menu item prints.
            for (const KeyAction &action : row.actions) {
                const QString chord = KeyTable::chordFor(action).text();
                ASSERT_FALSE(chord.isEmpty()) << row.description.toStdString();
                EXPECT_TRUE(row.keys.contains(chord)) << row.description.toStdString();
                // An action without a menu item gives null and is held only to the key table.
                // Those with one are counted, so the test cannot pass by finding no items.
                if (const QAction *item = menus.item(action)) {
                    // A menu item's text holds its chord after a tab: "Bold\tCtrl+B" gives
                    // "Ctrl+B".
                    EXPECT_EQ(item->text().section(u'\t', 1), chord) << row.description.toStdString();
                    ++checked;
                }
            }
        }
    }
    // The layout test below expects the same number of key labels, so a row added to the table
    // changes both.
    EXPECT_EQ(rows, 61);
    EXPECT_GT(checked, 30);

    // The section title must exist and the index be in range, as neither is checked here.
    const auto row = [&](const QString &section, qsizetype index) {
        const auto found = std::find_if(table.begin(), table.end(), [&](const auto &s) { return s.title == section; });
        return found->rows[index];
    };
    EXPECT_EQ(row(u"Formatting"_s, 0).keys, u"Ctrl+B  Ctrl+I"_s);
    EXPECT_TRUE(row(u"Notes"_s, 9).keys.endsWith(u"  (Backspace in list)"_s)) << row(u"Notes"_s, 9).keys.toStdString();
    // The places and chords the View menu binds, for each kind of library.
    EXPECT_EQ(row(u"Library"_s, 2).description, u"Notes, Todo, Recent…"_s);
    EXPECT_EQ(row(u"Library"_s, 2).keys, u"Ctrl+Shift+1 – Ctrl+Shift+5"_s);
    // With just three places the description lists them all and drops the ellipsis, and the chord
    // range ends at 3 instead of 5.
    const auto folders = ShortcutsView::table({u"Notes"_s, u"Todo"_s, u"Recent"_s});
    EXPECT_EQ(folders[4].rows[2].description, u"Notes, Todo, Recent"_s);
    EXPECT_EQ(folders[4].rows[2].keys, u"Ctrl+Shift+1 – Ctrl+Shift+3"_s);
}

TEST_F(ShortcutsTest, ScrollsOnlyDownAndKeepsItsMinimumSize)
{
    ShortcutsView view;
    view.resize(480, 500);
    view.show();
    spin(20);
    EXPECT_EQ(view.minimumSize(), QSize(460, 480));
    EXPECT_EQ(view.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // A maximum above zero means the rows are taller than the view, so there is something to
    // scroll.
    EXPECT_GT(view.verticalScrollBar()->maximum(), 0);
    const QList<QLabel *> headings = view.findChildren<QLabel *>(u"heading"_s);
    ASSERT_FALSE(headings.isEmpty());
    EXPECT_EQ(headings.first()->text(), u"MOVING AROUND"_s);
    view.grab().save(screenshotFolder() + u"/shortcuts.png"_s);
}

// At the window's own size every row shows its keys whole, flush right inside
// the window: nothing is cut at the right edge, nothing needs a sideways scroll.
TEST_F(ShortcutsTest, EveryRowsKeysShowWholeAtTheRightEdge)
{
    ShortcutsView view;
    view.resize(480, 640);
    view.show();
    spin(20);
    QWidget *content = view.widget();
    // With the content no wider than the viewport, a label inside the content is not cut off
    // sideways.
    EXPECT_LE(content->width(), view.viewport()->width());
    const QList<QLabel *> keys = content->findChildren<QLabel *>(u"keys"_s);
    ASSERT_EQ(keys.size(), 61);
    for (const QLabel *label : keys) {
        // Labels may sit in nested widgets, so the position is mapped to the content before it is
        // compared with the content's width.
        const QRect at(label->mapTo(content, QPoint(0, 0)), label->size());
        EXPECT_GE(label->width(), 40) << label->text().toStdString();
        // QRect::right() is the last pixel inside, x + width - 1, so at least 24 pixels stay free
        // beside the keys.
        EXPECT_LE(at.right(), content->width() - 24) << label->text().toStdString();
        // heightForWidth gives the height the text needs at the width it got, so a wrapped text
        // with its last line cut fails.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
        // Flush right: the text ends at the label's right edge.
        EXPECT_TRUE(label->alignment() & Qt::AlignRight);
    }
}

} // namespace
