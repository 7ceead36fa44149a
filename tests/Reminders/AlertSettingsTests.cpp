/*
 * Checks the alert section of the reminder settings against a Defaults store kept in a temporary
 * folder. The widget gets hooks that write into a Recorder, so a sound preview becomes a list
 * entry and a reschedule a count. Both directions are covered: values set in the store must show
 * in the controls without side effects, and clicks must reach the store and the hooks. The
 * remaining tests save a light and a dark picture and check when the footer mentions sync.
 */
#include "Reminders/ReminderAlertSettings.h"

#include "Platform/Defaults.h"
#include "support/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

struct Recorder {
    QStringList previews;
    int reschedules = 0;
    // Both lambdas hold a pointer to this Recorder, so it has to outlive the widget that receives
    // them. As a fixture member it does, because the widgets are locals of the test bodies.
    ReminderAlertSettings::Hooks hooks()
    {
        return {[this](AlarmSound sound) { previews.append(sound.rawValue()); }, [this] { ++reschedules; }};
    }
};

class AlertSettingsTest : public ::testing::Test {
protected:
    // Declared before defaults because members are built in this order and destroyed in reverse:
    // the path must exist when Defaults opens it, and the folder goes last.
    QTemporaryDir folder;
    Defaults defaults{u"alert-settings-test"_s, folder.path()};
    Recorder recorder;
};

} // namespace

TEST_F(AlertSettingsTest, SoundsAreGroupedByFamilyWithCalmOnesApart)
{
    ReminderAlertSettings section(defaults, recorder.hooks());
    QStringList texts;
    // Choosable entries are indented under their header, so the texts are trimmed to compare names
    // alone.
    for (int i = 0; i < section.soundBox()->count(); ++i) texts.append(section.soundBox()->itemText(i).trimmed());
    EXPECT_EQ(texts, (QStringList{u"Classic"_s, u"Chime"_s, u"Beeps"_s, u"System Sound"_s, u"Classic · Calm"_s,
                                  u"Morning"_s, u"Soft Bell"_s, u"Sci-Fi"_s, u"Red Alert"_s, u"Transmission"_s,
                                  u"Hyperdrive"_s, u"Sci-Fi · Calm"_s, u"Orbit"_s, u"Nebula"_s, u"Fantasy"_s,
                                  u"Harp"_s, u"Fairy Dust"_s, u"Horn Call"_s, u"Fantasy · Calm"_s, u"Music Box"_s,
                                  u"Wind Chimes"_s}));
    // Headers cannot be chosen.
    const auto *model = section.soundBox()->model();
    EXPECT_FALSE(model->flags(model->index(0, 0)).testFlag(Qt::ItemIsSelectable));
    EXPECT_TRUE(model->flags(model->index(1, 0)).testFlag(Qt::ItemIsSelectable));
}

TEST_F(AlertSettingsTest, ShowsTheStoredChoiceWithoutPlaying)
{
    ReminderAlertSettings fresh(defaults, recorder.hooks());
    // Nothing is stored yet, so these are the defaults: Chime, with the notch switched on.
    EXPECT_EQ(fresh.soundBox()->currentText().trimmed(), u"Chime"_s);
    EXPECT_TRUE(fresh.notchToggle()->isChecked());

    defaults.set(u"alarmSound"_s, u"nebula"_s);
    defaults.set(u"alarmNotch"_s, false);
    // The first widget is still alive and shares the recorder, so the empty counts at the end
    // cover both widgets.
    ReminderAlertSettings stored(defaults, recorder.hooks());
    EXPECT_EQ(stored.soundBox()->currentText().trimmed(), u"Nebula"_s);
    EXPECT_FALSE(stored.notchToggle()->isChecked());
    // An outside change shows, and plays nothing either.
    defaults.set(u"alarmSound"_s, u"harp"_s);
    EXPECT_EQ(stored.soundBox()->currentText().trimmed(), u"Harp"_s);
    EXPECT_TRUE(recorder.previews.isEmpty());
    EXPECT_EQ(recorder.reschedules, 0);
}

TEST_F(AlertSettingsTest, ChoosingPlaysOnceAndReschedules)
{
    ReminderAlertSettings section(defaults, recorder.hooks());
    // findText compares the whole text by default, so the four spaces of indentation belong to the
    // search. Without them it would return -1 and select nothing.
    section.soundBox()->setCurrentIndex(section.soundBox()->findText(u"    System Sound"_s));
    EXPECT_EQ(recorder.previews, QStringList{u"system"_s});
    EXPECT_EQ(recorder.reschedules, 1);
    EXPECT_EQ(defaults.object(u"alarmSound"_s).toString(), u"system"_s);

    // The button replays the current sound. The choice has not changed, so the previews grow to
    // two while the reschedules stay at one.
    section.findChild<QPushButton *>()->click();
    EXPECT_EQ(recorder.previews, (QStringList{u"system"_s, u"system"_s}));
    EXPECT_EQ(recorder.reschedules, 1);

    // The toggle starts checked by default, so one click stores false.
    section.notchToggle()->click();
    EXPECT_EQ(defaults.object(u"alarmNotch"_s), QVariant(false));
}

TEST_F(AlertSettingsTest, Screenshots)
{
    for (const bool dark : {false, true}) {
        ReminderAlertSettings section(defaults, recorder.hooks());
        QPalette palette = section.palette();
        // Only the dark pass replaces colours; the light one keeps the palette the widget starts
        // with.
        if (dark) {
            palette.setColor(QPalette::Window, QColor(0x2B, 0x2B, 0x2E));
            palette.setColor(QPalette::WindowText, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::Base, QColor(0x1E, 0x1E, 0x20));
            palette.setColor(QPalette::Text, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::Button, QColor(0x3A, 0x3A, 0x3E));
            palette.setColor(QPalette::ButtonText, QColor(0xEE, 0xEE, 0xEE));
            palette.setColor(QPalette::PlaceholderText, QColor(0x99, 0x99, 0x99));
        }
        section.setPalette(palette);
        section.setAutoFillBackground(true);
        // The extra 16 of height makes room for the margins of 8 above and 8 below set on the next
        // line.
        section.resize(560, section.sizeHint().height() + 16);
        section.setContentsMargins(16, 8, 16, 8);
        EXPECT_TRUE(section.grab().save(test::screenshotFolder() + u"/alarm-settings-"_s +
                                        (dark ? u"dark"_s : u"light"_s) + u".png"_s));
    }
}

// Nothing syncs while sync is off, so the footer says nothing about it then.
TEST_F(AlertSettingsTest, TheSyncSentenceShowsOnlyWhileSyncIsOn)
{
    ReminderAlertSettings section(defaults, recorder.hooks());
    const QString sync = u"syncs to your other devices"_s;
    EXPECT_FALSE(section.footer()->text().contains(sync));
    EXPECT_TRUE(section.footer()->text().startsWith(u"A reminder at the top of the screen rings six times"_s));
    // The same widget stays open, so the footer has to follow the store while it is showing.
    defaults.set(u"syncWithICloud"_s, true);
    EXPECT_TRUE(section.footer()->text().startsWith(u"The sound syncs to your other devices. "_s));
    // QVariant's toBool would turn this text into true, so the check pins that only a real boolean
    // switches the sentence on.
    defaults.set(u"syncWithICloud"_s, u"yes"_s);
    EXPECT_FALSE(section.footer()->text().contains(sync));
}
