/*
 * Checks the table of commands: which rows a library kind gets, what their titles, shortcuts and
 * symbols say, and what performing them does. The fixture builds the table anew from the store and
 * the defaults at each lookup, so a row shows the settings of that moment. Names posted through
 * AppEvents collect in a list that tests clear before the step they look at. Each test loads a
 * library before it asks for rows.
 */
#include "CommandBar/BarCommand.h"

#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"
#include "Keys/KeyChord.h"

#include "Window/WindowFixture.h"

using namespace Qt::StringLiterals;

namespace wenk::test {
namespace {

class BarCommandTable : public WindowFixture {
protected:
    QStringList sent;

    void SetUp() override
    {
        WindowFixture::SetUp();
        QObject::connect(&events, &AppEvents::command, &events, [this](const QString &name) { sent << name; });
    }

    // The last six members stay empty; a test that needs one, such as sendToFocusedEditor, sets it
    // on the returned value.
    BarContext context() { return {store.get(), defaults.get(), &events, {}, {}, {}, {}, {}, {}}; }

    QList<BarCommand> table() { return BarCommand::all(*store, *defaults); }

    QStringList titles(bool commonOnly = false)
    {
        QStringList found;
        for (const BarCommand &row : table())
            if (!commonOnly || row.common) found << row.title;
        return found;
    }

    // Takes the row from a fresh table. An unknown title marks the test as failed but lets it go
    // on with a default row, since the fatal ASSERT macros can't be used in a function that
    // returns a value.
    BarCommand row(const QString &title)
    {
        for (const BarCommand &row : table())
            if (row.title == title) return row;
        ADD_FAILURE() << "no row " << title.toStdString();
        return {};
    }
};

TEST_F(BarCommandTable, rowsFollowTheLibraryKind)
{
    // One row for each theme and one for "Automatic", so the totals below hold when a theme is
    // added.
    const qsizetype themes = Theme::all().size() + 1;
    builtIn({u"# One"_s});
    QStringList rows = titles();
    EXPECT_EQ(rows.size(), 64 + themes);
    EXPECT_EQ(rows.indexOf(u"Archive / Unarchive Note"_s), rows.indexOf(u"Duplicate Note"_s) + 1);
    EXPECT_FALSE(rows.contains(u"New Folder…"_s));
    EXPECT_FALSE(rows.contains(u"Show in File Manager"_s));
    EXPECT_EQ(titles(true), (QStringList{u"New Note"_s, u"New Reminder…"_s, u"Open Folder…"_s, u"Go to Todo"_s,
                                        u"Show Markdown"_s, u"Settings…"_s}));
    // removeDuplicates() returns how many entries it removed, so 0 means that no title occurs
    // twice. row() depends on this too, as it stops at the first match.
    EXPECT_EQ(rows.removeDuplicates(), 0) << "titles are the rows' identities";

    folderLibrary({{u"a.md"_s, u"# A\n"_s}});
    rows = titles();
    EXPECT_EQ(rows.size(), 63 + themes);
    EXPECT_EQ(rows.indexOf(u"New Folder…"_s), rows.indexOf(u"New Reminder…"_s) + 1);
    EXPECT_EQ(rows.indexOf(u"Show in File Manager"_s), rows.indexOf(u"Clean Up Unused Images…"_s) + 1);
    EXPECT_EQ(rows.indexOf(u"Import Task Lists…"_s), rows.indexOf(u"Print…"_s) + 1);
    EXPECT_EQ(rows.indexOf(u"Clean Up Unused Images…"_s), rows.indexOf(u"Import Task Lists…"_s) + 1);
    EXPECT_FALSE(rows.contains(u"Archive / Unarchive Note"_s));
    EXPECT_EQ(titles(true), (QStringList{u"New Note"_s, u"New Reminder…"_s, u"New Folder…"_s, u"Open Folder…"_s,
                                        u"Go to Todo"_s, u"Show Markdown"_s, u"Settings…"_s}));

    // The synced library has folders, but nothing of it is on disk.
    syncedLibrary();
    rows = titles();
    EXPECT_TRUE(rows.contains(u"New Folder…"_s));
    EXPECT_FALSE(rows.contains(u"Show in File Manager"_s));
    EXPECT_FALSE(rows.contains(u"Archive / Unarchive Note"_s));
}

TEST_F(BarCommandTable, goToRowsPostTheirPlacePosition)
{
    builtIn({u"# One"_s});
    const QStringList names{u"Notes"_s, u"Todo"_s, u"Recent"_s, u"Archive"_s, u"Trash"_s};
    const Qt::Key digits[] = {Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5};
    for (int n = 0; n < names.size(); ++n) {
        const BarCommand go = row(u"Go to "_s + names[n]);
        EXPECT_EQ(go.shortcut, KeyChord::written(KeyChord::ctrl | KeyChord::cmd, digits[n]).text());
        sent.clear();
        go.perform(context());
        EXPECT_EQ(sent, QStringList{u"section:%1"_s.arg(n)});
    }
    EXPECT_EQ(row(u"Bold"_s).shortcut, KeyChord::written(KeyChord::cmd, Qt::Key_B).text());
    // Two empty texts would also pass the comparison above.
    EXPECT_FALSE(row(u"Bold"_s).shortcut.isEmpty());
}

TEST_F(BarCommandTable, themeRowsMarkTheCurrentOne)
{
    builtIn({});
    const auto current = [this] {
        QStringList marked;
        for (const BarCommand &r : table())
            if (r.shortcut == u"Current"_s) marked << r.title;
        return marked;
    };
    EXPECT_EQ(current(), QStringList{u"Theme: Automatic"_s});
    const Theme second = Theme::all().value(1);
    // The title shows the display name, while the setting stores the theme's id.
    row(u"Theme: "_s + second.displayName()).perform(context());
    EXPECT_EQ(defaults->stringValue(Prefs::theme), second.id);
    EXPECT_EQ(current(), QStringList{u"Theme: "_s + second.displayName()});
    // An id that no theme has marks no row at all, not even "Automatic".
    defaults->set(Prefs::theme, u"no-such-theme"_s);
    EXPECT_TRUE(current().isEmpty());
}

TEST_F(BarCommandTable, markdownRowNegatesTheFlagItWasBuiltWith)
{
    builtIn({});
    const BarCommand shown = row(u"Show Markdown"_s);
    EXPECT_EQ(shown.symbol, u"eye"_s);
    shown.perform(context());
    EXPECT_FALSE(Prefs::boolean(Prefs::hideMarkup, *defaults));
    EXPECT_EQ(row(u"Hide Markdown"_s).symbol, u"eye.slash"_s);
    // The row was built while markup was hidden, so it writes false both times. A row that read
    // the setting again here would turn it back to true.
    shown.perform(context()); // a stale row keeps its reading
    EXPECT_FALSE(Prefs::boolean(Prefs::hideMarkup, *defaults));
}

TEST_F(BarCommandTable, textSizeStaysWithinItsRange)
{
    builtIn({});
    struct Case {
        std::optional<double> stored;
        QString title;
        double written;
    };
    // The steps are one point and the range is 12 to 26. With nothing stored the size counts as
    // 16, so bigger gives 17; a stored 30 would become 29 and is clamped to 26.
    const QList<Case> cases{
        {std::nullopt, u"Bigger Text"_s, 17}, {26.0, u"Bigger Text"_s, 26}, {12.0, u"Smaller Text"_s, 12},
        {30.0, u"Smaller Text"_s, 26},        {20.0, u"Actual Text Size"_s, 16},
    };
    for (const Case &c : cases) {
        // The cases share one defaults object, so each sets its own start; an invalid QVariant
        // stands for no stored size.
        if (c.stored) defaults->set(Prefs::editorFontSize, *c.stored);
        else defaults->set(Prefs::editorFontSize, QVariant());
        row(c.title).perform(context());
        EXPECT_EQ(defaults->doubleValue(Prefs::editorFontSize), c.written) << c.title.toStdString();
    }
}

TEST_F(BarCommandTable, formatActionWaitsForTheEditor)
{
    builtIn({});
    struct Case {
        int focusedAfter; // tries before the editor has the focus; -1 never
        int delivered;
        int tries;
    };
    // With 4, tries one to four find no focus and the fifth delivers. With -1 the first try and
    // all the retries fail, and nothing is delivered.
    for (const Case c : {Case{0, 1, 1}, Case{4, 1, 5}, Case{-1, 0, 1 + BarCommand::retries}}) {
        int tries = 0, delivered = 0;
        BarContext with = context();
        with.sendToFocusedEditor = [&](const QString &selector) {
            EXPECT_EQ(selector, u"qBold:"_s);
            // The count is compared before it goes up, so 0 means the first try succeeds. For -1
            // the && stops early and leaves the count alone, which is why the next line adds to
            // it.
            const bool focused = c.focusedAfter >= 0 && tries++ >= c.focusedAfter;
            if (c.focusedAfter < 0) ++tries;
            if (focused) ++delivered;
            return focused;
        };
        sent.clear();
        row(u"Bold"_s).perform(with);
        EXPECT_TRUE(waitUntil([&] { return tries == c.tries; }, 3000)) << tries;
        // Waits three more retry intervals, so that a try made after a delivery or after the last
        // retry would show in the count.
        spin(3 * BarCommand::retryMs);
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(delivered, c.delivered);
        // The focus is asked for once however many tries follow, and not at all when the first try
        // delivers.
        EXPECT_EQ(sent, c.focusedAfter == 0 ? QStringList() : QStringList{u"focusEditor"_s});
    }
}

} // namespace
} // namespace wenk::test
