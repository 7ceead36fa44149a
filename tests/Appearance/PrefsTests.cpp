/*
 * Pins down how settings are read from and written to a Defaults store through Prefs. Each key has
 * a type and a default, and a read gives the default whenever the stored value is missing, of the
 * wrong type or outside the allowed set, without writing anything back. Layout numbers go through
 * further accessors that also clamp them, while the commands for markup and text size read the
 * current value, change it and store the result. Every test starts from an empty store in a
 * temporary folder of its own.
 */
#include "Appearance/Prefs.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class PrefsTest : public ::testing::Test {
protected:
    TempDir dir;
    Defaults defaults{u"prefs.test"_s, dir.path()};
};

constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

} // namespace

TEST_F(PrefsTest, FreshStoreReadsEveryDefault)
{
    EXPECT_EQ(Prefs::text(Prefs::theme, defaults), u"system"_s);
    EXPECT_EQ(Prefs::font(defaults), EditorFont::avenir);
    EXPECT_EQ(Prefs::number(Prefs::editorFontSize, defaults), 16.0);
    EXPECT_EQ(Prefs::number(Prefs::lineHeight, defaults), 1.4);
    EXPECT_EQ(Prefs::number(Prefs::lineWidth, defaults), 720.0);
    // These switches default to true, so a missing key must not be read as a plain false.
    for (QLatin1StringView key : {Prefs::hideMarkup, Prefs::spellcheck, Prefs::showWordCount, Prefs::showFileNames,
                                  Prefs::alarmNotch, Prefs::alarmRing})
        EXPECT_TRUE(Prefs::boolean(key, defaults)) << key.data();
    EXPECT_EQ(Prefs::noteOrder(defaults), SortOrder::modified);
    EXPECT_EQ(Prefs::text(Prefs::autoLightTheme, defaults), u"paper"_s);
    EXPECT_EQ(Prefs::text(Prefs::autoDarkTheme, defaults), u"graphite"_s);
    // The default link style is markdown, so wiki links are off until "wiki" is stored.
    EXPECT_FALSE(Prefs::writesWikiLinks(defaults));
    EXPECT_EQ(Prefs::text(Prefs::alarmSound, defaults), u"chime"_s);
    // Reading stores nothing: no defaults are registered.
    EXPECT_TRUE(defaults.dictionaryRepresentation().isEmpty());
}

TEST_F(PrefsTest, EveryKeyHasADefaultOfItsType)
{
    for (QLatin1StringView key : Prefs::allKeys) {
        // The accessors hand the default out as the key's own type, so a default written as an int
        // for a number key, for example, is an error here.
        const QVariant fallback = Prefs::defaultValue(key);
        switch (Prefs::type(key)) {
        case Prefs::Type::text: EXPECT_EQ(fallback.typeId(), QMetaType::QString) << key.data(); break;
        case Prefs::Type::number: EXPECT_EQ(fallback.typeId(), QMetaType::Double) << key.data(); break;
        case Prefs::Type::boolean: EXPECT_EQ(fallback.typeId(), QMetaType::Bool) << key.data(); break;
        }
    }
    // Collects the keys that are not synced, in the order of allKeys. The exact list below means
    // that a new key must either join syncedKeys or be added here on purpose.
    QStringList local;
    for (QLatin1StringView key : Prefs::allKeys)
        if (std::find(Prefs::syncedKeys.begin(), Prefs::syncedKeys.end(), key) == Prefs::syncedKeys.end())
            local.append(key);
    EXPECT_EQ(local, (QStringList{u"editorFontSize"_s, u"lineWidth"_s, u"alarmNotch"_s, u"alarmRing"_s}));
}

TEST_F(PrefsTest, StoredValuesOfTheWrongTypeOrOutsideTheirSetReadAsTheDefault)
{
    struct Case {
        QLatin1StringView key;
        QVariant stored;
        QVariant expected;
    };
    // Nothing is converted between kinds: the text "no" and the number 0 are not booleans, and the
    // text "18" and true are not numbers. An integer is accepted for a number key, so 18 reads as
    // 18.0. Texts from a fixed set match by exact case, so "Title" falls back to "modified" while
    // "title" is kept.
    const Case cases[] = {
        {Prefs::hideMarkup, u"no"_s, true},
        {Prefs::hideMarkup, 0, true},
        {Prefs::hideMarkup, false, false},
        {Prefs::alarmNotch, u"false"_s, true},
        {Prefs::editorFont, u"Helvetica"_s, u"avenir"_s},
        {Prefs::editorFont, u"Serif"_s, u"avenir"_s},
        {Prefs::editorFont, u"serif"_s, u"serif"_s},
        {Prefs::sortOrder, u"Title"_s, u"modified"_s},
        {Prefs::sortOrder, u"title"_s, u"title"_s},
        {Prefs::linkStyle, u"Wiki"_s, u"markdown"_s},
        {Prefs::linkStyle, u"wiki"_s, u"wiki"_s},
        {Prefs::alarmSound, u"gong"_s, u"chime"_s},
        {Prefs::alarmSound, u"windchimes"_s, u"windchimes"_s},
        {Prefs::theme, 5, u"system"_s},
        {Prefs::theme, u"nord"_s, u"nord"_s},
        {Prefs::editorFontSize, u"18"_s, 16.0},
        {Prefs::editorFontSize, true, 16.0},
        {Prefs::editorFontSize, 18, 18.0},
        {Prefs::lineHeight, 1.75, 1.75},
    };
    for (const Case &c : cases) {
        defaults.set(c.key, c.stored);
        QVariant read;
        // Each key is read through the accessor of its type, so the comparison covers both the
        // value and the path that callers take.
        switch (Prefs::type(c.key)) {
        case Prefs::Type::text: read = Prefs::text(c.key, defaults); break;
        case Prefs::Type::number: read = Prefs::number(c.key, defaults); break;
        case Prefs::Type::boolean: read = Prefs::boolean(c.key, defaults); break;
        }
        EXPECT_EQ(read, c.expected) << c.key.data() << " holding " << c.stored.toString().toStdString();
        // Several cases use the same key, so the store is emptied again before the next one.
        defaults.remove(c.key);
    }
}

TEST_F(PrefsTest, MarkupCommandCountsOnlyAStoredBoolean)
{
    // The text "no" is no boolean, so the default true applies: markup counts as hidden, the title
    // offers to show it, and the toggle stores false, the opposite of true.
    defaults.set(Prefs::hideMarkup, u"no"_s);
    EXPECT_EQ(Prefs::markupCommandTitle(defaults), u"Show Markdown"_s);
    Prefs::toggleMarkup(defaults);
    EXPECT_EQ(defaults.object(Prefs::hideMarkup), QVariant(false));
    EXPECT_EQ(Prefs::markupCommandTitle(defaults), u"Hide Markdown"_s);

    defaults.remove(Prefs::hideMarkup);
    Prefs::toggleMarkup(defaults); // a never-written key becomes false on first use
    EXPECT_EQ(defaults.object(Prefs::hideMarkup), QVariant(false));
}

TEST_F(PrefsTest, TextSizeCommandsWriteTheirSizes)
{
    using Source = Prefs::TextSizeSource;
    struct Case {
        Source source;
        int step;
        QVariant stored; // invalid: never written
        double written;
    };
    // The command bar holds its result to 12 to 26 whichever way it steps, so 30 − 1 = 29 becomes
    // 26 and 5 + 1 = 6 becomes 12. The View menu checks the upper limit when stepping up and the
    // lower one when stepping down, so the same two steps give 29 and 6, and a size out of range
    // moves back gradually.
    const Case cases[] = {
        {Source::viewMenu, +1, 26.0, 26},       {Source::commandBar, +1, 26.0, 26},
        {Source::viewMenu, -1, 12.0, 12},       {Source::commandBar, -1, 12.0, 12},
        {Source::viewMenu, -1, {}, 15},         {Source::commandBar, -1, {}, 15},
        {Source::viewMenu, +1, {}, 17},         {Source::commandBar, +1, 20, 21},
        // Out of range: the View menu clamps only the way it steps.
        {Source::viewMenu, -1, 30.0, 29},       {Source::commandBar, -1, 30.0, 26},
        {Source::viewMenu, +1, 5.0, 6},         {Source::commandBar, +1, 5.0, 12},
        // Not a usable number: stepped from 16.
        {Source::commandBar, -1, u"20"_s, 15},  {Source::viewMenu, -1, notANumber, 15},
        {Source::commandBar, +1, infinity, 17},
    };
    for (const Case &c : cases) {
        // An invalid QVariant has to clear the key. The case before the first such one leaves 12
        // stored, and the expected 15 can come only from the default, 16 − 1.
        defaults.set(Prefs::editorFontSize, c.stored);
        Prefs::changeTextSize(c.step, c.source, defaults);
        const QVariant written = defaults.object(Prefs::editorFontSize);
        // The size is stored as a double even where an integer 20 was read, so the stored type
        // does not depend on the command's history.
        EXPECT_EQ(written.typeId(), QMetaType::Double);
        EXPECT_EQ(written.toDouble(), c.written)
            << (c.source == Source::viewMenu ? "menu " : "command bar ") << c.step << " from "
            << c.stored.toString().toStdString();
    }
    Prefs::resetTextSize(defaults);
    EXPECT_EQ(defaults.object(Prefs::editorFontSize), QVariant(16.0));
}

TEST_F(PrefsTest, LayoutNumbersAreUsableWhateverIsStored)
{
    struct Case {
        QVariant stored;
        double size, lineHeight, width;
    };
    // One value is tried on three different ranges. For 40 the size stays, the line height is cut
    // to its upper limit 4 and the width raised to its lower limit 240. For 1e9 all three stop at
    // their upper limits. Zero, negative numbers, NaN, infinity and text give the default instead
    // of the nearest limit.
    const Case cases[] = {
        {40.0, 40, 4, 240},       // plain values stay, only beyond reason is clamped
        {notANumber, 16, 1.4, 720}, {infinity, 16, 1.4, 720}, {0.0, 16, 1.4, 720}, {-3.0, 16, 1.4, 720},
        {1e9, 144, 4, 10000},     {u"abc"_s, 16, 1.4, 720},
    };
    for (const Case &c : cases) {
        for (QLatin1StringView key : {Prefs::editorFontSize, Prefs::lineHeight, Prefs::lineWidth})
            defaults.set(key, c.stored);
        // These accessors, not the raw number, are what keeps layout from getting a zero or
        // endless size.
        EXPECT_EQ(Prefs::fontSize(defaults), c.size) << c.stored.toString().toStdString();
        EXPECT_EQ(Prefs::lineHeightMultiple(defaults), c.lineHeight) << c.stored.toString().toStdString();
        EXPECT_EQ(Prefs::columnWidth(defaults), c.width) << c.stored.toString().toStdString();
    }
}
