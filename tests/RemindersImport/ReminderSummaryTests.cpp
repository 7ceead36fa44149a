/*
 * Checks how imported lists are reduced to counts, and how caveats turns those counts into
 * sentences for the user. The sentences on order and attachments are there even without lists and
 * enclose the ones that depend on a count; the one on flat task lists comes first when the
 * argument is false and is left out when it is true.
 */
#include "RemindersImport/ReminderImportSummary.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QString ordered = u"The order inside each list follows when reminders were created."_s;
const QString flat = u"Task lists have no groups, sections or flags: each arrives as one list."_s;
const QString attachments = u"Attachments aren\u2019t kept."_s;

// The title doubles as the identifier, and the list gets exactly one section, untitled unless a
// name is given.
ImportedList list(const QString &title, std::optional<QString> group, QList<ImportedReminder> reminders,
                  std::optional<QString> section = std::nullopt)
{
    return ImportedList{title, title, std::move(group), {ImportedSection{std::move(section), std::move(reminders)}}};
}

} // namespace

TEST(ReminderSummary, NoListsGiveTheFixedSentences)
{
    const ReminderImportSummary none(QList<ImportedList>{});
    EXPECT_EQ(none, ReminderImportSummary());
    EXPECT_EQ(none.caveats(false), (QStringList{flat, ordered, attachments}));
    EXPECT_EQ(none.caveats(true), (QStringList{ordered, attachments}));
}

TEST(ReminderSummary, CountsEveryReminderAtEveryDepth)
{
    ImportedReminder parent(u"p"_s, u"P"_s);
    ImportedReminder child(u"c"_s, u"C"_s);
    child.done = true;
    child.children = {ImportedReminder(u"g"_s, u"G"_s)};
    parent.children = {child, ImportedReminder(u"d"_s, u"D"_s)};
    parent.tags = {u"t"_s};
    parent.flagged = true;
    parent.priority = 5;
    parent.extraAlerts = 3;
    ImportedReminder placed(u"x"_s, u"X"_s);
    // A location that is set but empty still counts as one.
    placed.location = QString();
    placed.recurrenceSimplified = true;

    const ReminderImportSummary summary({list(u"A"_s, u"Work"_s, {parent}, u"S"_s), list(u"B"_s, u"Work"_s, {placed}),
                                         list(u"C"_s, u"Home"_s, {}, u"Empty"_s), list(u"D"_s, std::nullopt, {})});
    EXPECT_EQ(summary.lists, 4);
    // "Work" is on two lists but counts once, which with "Home" makes 2.
    EXPECT_EQ(summary.groups, 2);
    // Sections count by their title: "S" and the empty "Empty" do, the two untitled ones don't.
    EXPECT_EQ(summary.sections, 2);
    // C, G and D hang below P at two depths; P and X are top-level.
    EXPECT_EQ(summary.subtasks, 3);
    EXPECT_EQ(summary.open + summary.done, 5);
    EXPECT_EQ(summary.done, 1);
    EXPECT_EQ(summary.tagged, 1);
    EXPECT_EQ(summary.flagged, 1);
    EXPECT_EQ(summary.priorities, 1);
    EXPECT_EQ(summary.locations, 1);
    EXPECT_EQ(summary.simplifiedRepeats, 1);
    // This adds up alerts, whereas the counts above it are of reminders: P alone contributes all
    // 3.
    EXPECT_EQ(summary.extraAlerts, 3);
    EXPECT_EQ(summary.caveats(true),
              (QStringList{ordered, u"1 with a priority: the priority isn\u2019t kept."_s,
                           u"1 with a location alert: kept as a line under the to-do, without the alert."_s,
                           u"1 repeats in a way that\u2019s simplified (end dates and rules like \u201clast Friday\u201d "
                           u"are dropped)."_s,
                           u"3 extra alerts (beyond the first on a reminder) aren\u2019t kept."_s, attachments}));
}

TEST(ReminderSummary, SingularAndPlural)
{
    ReminderImportSummary summary;
    // The counts are set directly, as caveats needs no lists, and cover the forms not seen above:
    // plural "repeat" and singular "alert".
    summary.simplifiedRepeats = 2;
    summary.extraAlerts = 1;
    const QStringList caveats = summary.caveats(true);
    // Two fixed sentences plus one for each count set. The size is asserted because the next lines
    // index into the list.
    ASSERT_EQ(caveats.size(), 4);
    EXPECT_TRUE(caveats[1].startsWith(u"2 repeat in a way"_s)) << caveats[1].toStdString();
    EXPECT_TRUE(caveats[2].startsWith(u"1 extra alert (beyond"_s)) << caveats[2].toStdString();
}
