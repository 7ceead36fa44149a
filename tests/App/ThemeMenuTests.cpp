/*
 * Checks the theme menu by turning it into lines of text and by triggering its rows. Most tests
 * bind the menu to a plain string, so a pick can be read straight back from it; the last one binds
 * it to a real preference store and checks that the menu follows changes. Marks are compared as a
 * list of all checked rows, so a second mark fails as surely as a missing one.
 */
#include "Appearance/Prefs.h"
#include "Appearance/ThemeMenu.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QMenu>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

// The menu as text: one line per row, submenus indented under "Title >",
// "---" for dividers, "(Light)" for a plain label, " ✓" after a checked row.
QStringList dump(const QMenu *menu, const QString &indent = {})
{
    QStringList lines;
    for (const QAction *action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + u"---"_s;
        } else if (const QMenu *submenu = action->menu()) {
            // A checked submenu title gets its mark too, so a test can prove that it has none.
            lines << indent + submenu->title() + u" >"_s + (action->isChecked() ? u" ✓"_s : QString());
            lines << dump(submenu, indent + u"  "_s);
        } else if (!action->isEnabled()) {
            // Section labels are recognised only by being disabled.
            lines << indent + u'(' + action->text() + u')';
        } else {
            lines << indent + action->text() + (action->isChecked() ? u" ✓"_s : QString());
        }
    }
    return lines;
}

// Keeps the indent, so "  Paper ✓" also tells that the row sits inside a submenu.
QStringList checked(const QStringList &lines)
{
    QStringList result;
    for (const QString &line : lines)
        if (line.endsWith(u" ✓"_s)) result << line;
    return result;
}

// An empty submenuTitle searches only the top level, otherwise only the rows directly inside the
// submenu of that title. Gives the first match, or null.
QAction *find(const QMenu *menu, const QString &submenuTitle, const QString &text)
{
    for (QAction *action : menu->actions()) {
        if (QMenu *submenu = action->menu()) {
            if (submenu->title() == submenuTitle)
                for (QAction *inner : submenu->actions())
                    if (inner->text() == text) return inner;
        } else if (submenuTitle.isEmpty() && action->text() == text) {
            return action;
        }
    }
    return nullptr;
}

struct Bound {
    QString value;
    ThemeMenu::Binding binding()
    {
        // Both functions hold this object's address, so it must stay in place for as long as a
        // menu uses them. Each test declares it before its ThemeMenu, which is therefore destroyed
        // first.
        return {[this] { return value; }, [this](const QString &id) { value = id; }};
    }
};

} // namespace

TEST(ThemeMenu, PaperIsCheckedInsideItsFamilySubmenu)
{
    QMenu menu;
    Bound bound{u"paper"_s};
    ThemeMenu themeMenu(&menu, bound.binding());
    const QStringList lines = dump(&menu);

    EXPECT_EQ(lines.mid(0, 5), (QStringList{u"Automatic"_s, u"---"_s, u"(Light)"_s, u"Wenk >"_s, u"  Paper ✓"_s}));
    EXPECT_EQ(checked(lines), QStringList{u"  Paper ✓"_s}); // the submenu's title carries no mark
    const qsizetype dark = lines.indexOf(u"(Dark)"_s);
    // indexOf gives -1 for a missing label, and the next line reads the row before it, so the test
    // must stop here otherwise.
    ASSERT_GT(dark, 0);
    EXPECT_EQ(lines[dark - 1], u"---"_s);
    EXPECT_EQ(lines[dark + 1], u"Wenk >"_s);
    EXPECT_EQ(lines[dark + 2], u"  Graphite"_s);
}

TEST(ThemeMenu, ChecksOnlyAKnownChoice)
{
    // An ID that is unknown, or differs only in case as "Paper" does from "paper", leaves the
    // whole menu unmarked; it does not fall back to Automatic.
    struct Case {
        QString stored;
        QStringList marked;
    };
    const Case cases[] = {
        {u"system"_s, {u"Automatic ✓"_s}},
        {u"no-such-theme"_s, {}},
        {u"Paper"_s, {}},
        {u"tokyo-night-moon"_s, {u"  Moon ✓"_s}},
    };
    for (const Case &c : cases) {
        QMenu menu;
        Bound bound{c.stored};
        ThemeMenu themeMenu(&menu, bound.binding());
        EXPECT_EQ(checked(dump(&menu)), c.marked) << c.stored.toStdString();
    }
}

TEST(ThemeMenu, FoldsOnlyFamiliesOfSeveralThemes)
{
    QMenu menu;
    Bound bound{u"system"_s};
    ThemeMenu themeMenu(&menu, bound.binding());
    const QStringList lines = dump(&menu);
    const qsizetype dark = lines.indexOf(u"(Dark)"_s);
    // Family titles can occur in both halves, so each half is searched by itself.
    const QStringList lightPart = lines.mid(0, dark), darkPart = lines.mid(dark);

    // One light Catppuccin scheme is a plain row under its name; the dark ones a submenu.
    EXPECT_TRUE(lightPart.contains(u"Latte"_s));
    EXPECT_FALSE(lightPart.contains(u"Catppuccin >"_s));
    const qsizetype catppuccin = darkPart.indexOf(u"Catppuccin >"_s);
    ASSERT_GE(catppuccin, 0);
    EXPECT_EQ(darkPart.mid(catppuccin + 1, 3), (QStringList{u"  Frappé"_s, u"  Macchiato"_s, u"  Mocha"_s}));
    // Rows show the theme's name, not its display name.
    EXPECT_TRUE(lightPart.contains(u"Dawn"_s));
    EXPECT_FALSE(lines.contains(u"Catppuccin Latte"_s));
}

TEST(ThemeMenu, PickingWritesTheIdentifier)
{
    QMenu menu;
    Bound bound{u"paper"_s};
    ThemeMenu themeMenu(&menu, bound.binding());
    // Two rows are called "Moon"; each writes its own scheme.
    QAction *moon = find(&menu, u"Rosé Pine"_s, u"Moon"_s);
    ASSERT_TRUE(moon);
    moon->trigger();
    EXPECT_EQ(bound.value, u"rose-pine-moon"_s);
    // Rows are looked up anew for each pick, since a pick may rebuild the menu and leave earlier
    // action pointers dangling.
    find(&menu, u"Tokyo Night"_s, u"Moon"_s)->trigger();
    EXPECT_EQ(bound.value, u"tokyo-night-moon"_s);
    find(&menu, {}, u"Dawn"_s)->trigger();
    EXPECT_EQ(bound.value, u"rose-pine-dawn"_s);
    find(&menu, {}, u"Automatic"_s)->trigger();
    EXPECT_EQ(bound.value, u"system"_s);
}

TEST(ThemeMenu, BoundToThePreferenceItFollowsTheStore)
{
    TempDir dir;
    Defaults defaults(u"menu.test"_s, dir.path());
    QMenu menu;
    ThemeMenu::forPreference(&menu, defaults);
    EXPECT_EQ(checked(dump(&menu)), QStringList{u"Automatic ✓"_s});

    // The pick rebuilds the menu from inside the picked row's own signal.
    find(&menu, u"Nightfox"_s, u"Terafox"_s)->trigger();
    // What is stored is the theme's ID, not the text of its row.
    EXPECT_EQ(defaults.object(Prefs::theme), QVariant(u"terafox"_s));
    // Objects given to deleteLater() wait for an event loop, which this test does not run. Forcing
    // the deletion here shows that the rebuilt menu does not depend on the old rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(checked(dump(&menu)), QStringList{u"  Terafox ✓"_s});

    // This change does not come from the menu, so the mark can move only if the menu listens to
    // the store.
    defaults.set(Prefs::theme, u"ink"_s);
    EXPECT_EQ(checked(dump(&menu)), QStringList{u"  Ink ✓"_s});
}
