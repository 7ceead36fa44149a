/*
 * Checks how a typed @ query is found in a list line and how a chosen option rewrites that line.
 * The range typedQuery() finds is what apply() later replaces, so the second test feeds one into
 * the other. The date and zone are fixed, which keeps the expected markers constant.
 */
#include "Todos/TodoTestSupport.h"

#include "Todos/ScheduleCompletion.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;
using namespace wenk;
using namespace wenk::test;

namespace {

// The result points into a static list that the next call refills, so use it before calling again.
// An unknown id throws, which fails the test.
const ScheduleOption &preset(const QString &id, const QDateTime &now, const Calendar &calendar)
{
    static QList<ScheduleOption> presets;
    presets = ScheduleOption::presets(now, calendar);
    for (const ScheduleOption &o : presets)
        if (o.id == id) return o;
    throw std::runtime_error("no such preset");
}

} // namespace

TEST(ScheduleCompletion, TypedQueryOnListLinesOnly)
{
    const auto at = [](const QString &line) {
        const auto query = ScheduleCompletion::typedQuery(line, line.size());
        // The quick look that spares reading a long line never turns a query away.
        if (query) {
            EXPECT_TRUE(ScheduleCompletion::mayHoldQuery(line, line.size())) << line.toStdString();
        }
        return query;
    };
    // The range starts at the @ and includes it, while the text leaves it out: in "- buy milk
    // @tom" the @ is at 11 and "@tom" is 4 long.
    EXPECT_EQ(at(u"- buy milk @tom"_s), (ScheduleCompletion::Query{{11, 4}, u"tom"_s}));
    EXPECT_EQ(at(u"- buy milk @"_s), (ScheduleCompletion::Query{{11, 1}, QString()}));
    EXPECT_EQ(at(u"  12) x\t@due by"_s), (ScheduleCompletion::Query{{8, 7}, u"due by"_s}));
    // 32 characters is the longest query accepted; the list below has 33, which is refused.
    EXPECT_EQ(at(u"- x @"_s + QString(32, u'a')).value().text.size(), 32);
    for (const QString &line : {u"- x,@tom"_s, u"buy milk @tom"_s, u"- x @ tom"_s, u"- x @next  week"_s,
                                QString(u"- x @"_s + QString(33, u'a')), u"- x @remind("_s, u"- x @a@b"_s, u"-x @tom"_s})
        EXPECT_FALSE(at(line)) << line.toStdString();
    // 38 is the line's end: 5 characters up to the @ and 33 after it.
    EXPECT_FALSE(ScheduleCompletion::mayHoldQuery(QString(u"- x @"_s + QString(33, u'a')), 38));
    EXPECT_FALSE(ScheduleCompletion::mayHoldQuery(u"- x @tom"_s, 3));
    // Only what lies before the caret counts.
    EXPECT_FALSE(ScheduleCompletion::typedQuery(u"- x @tom"_s, 3));
    // The line has 8 characters, so a caret at 9 lies outside it and gives no query.
    EXPECT_FALSE(ScheduleCompletion::typedQuery(u"- x @tom"_s, 9));
}

TEST(ScheduleCompletion, ApplyRewritesTheLine)
{
    const Calendar calendar = zone("Europe/Berlin");
    const QDateTime now = localAt(calendar, 2026, 12, 16, 10, 0);
    struct Case {
        QString line;
        QString option;
        QString expected;
        qsizetype caret;
    };
    // The caret ends up behind the words and before the markers: "- [ ] buy milk" is 14 long.
    // Numbered and starred items become open tasks, and a ticked box stays ticked.
    const Case cases[] = {
        {u"- buy milk @tom"_s, u"tomorrow"_s, u"- [ ] buy milk @when(2026-12-17)"_s, 14},
        {u"1. call @tod"_s, u"today"_s, u"- [ ] call @today"_s, 10},
        {u"- [ ] pay @due(2025-01-31) @cl"_s, u"clear"_s, u"- [ ] pay"_s, 9},
        // The rewrite puts markers one space after the words, whatever stood there.
        {u"  * x\t@tod"_s, u"today"_s, u"  - [ ] x @today"_s, 9},
        {u"- [x] done @tod"_s, u"today"_s, u"- [x] done @today"_s, 10},
        {u"- call  @rem"_s, u"remind-tomorrow"_s, u"- [ ] call @remind(2026-12-17 09:00)"_s, 10},
    };
    for (const Case &c : cases) {
        const auto query = ScheduleCompletion::typedQuery(c.line, c.line.size());
        ASSERT_TRUE(query) << c.line.toStdString();
        const auto applied =
            ScheduleCompletion::apply(preset(c.option, now, calendar), c.line, query->range, now, calendar);
        EXPECT_EQ(applied.line, c.expected) << c.line.toStdString();
        EXPECT_EQ(applied.caret, c.caret) << c.line.toStdString();
    }
}
