/*
 * Checks what the sidebar and the note list are built on: titles and keys of sidebar items, list
 * orders, date labels, and the forest made from slash-separated paths. Tables of cases cover the
 * fixed rules, while the tree tests also apply random edits and compare the result with a forest
 * built anew. There shape gives a readable failure text, and sameForest adds the names that shape
 * leaves out.
 */
#include "Model/SidebarItem.h"
#include "Model/SortOrder.h"
#include "Model/TreeNode.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QRandomGenerator>
#include <QSet>
#include <QThread>

#include <algorithm>

using namespace wenk;
using namespace Qt::StringLiterals;

TEST(SidebarItem, TitlesIconsAndEquality)
{
    struct Case {
        SidebarItem item;
        QString title;
        QString icon;
    };
    // A title is the last non-empty part of the path, so "Work/2024/" gives "2024". The tag "/"
    // has no such part and keeps its path, while the empty folder path stands for the root and is
    // called "Notes".
    const Case cases[] = {
        {SidebarItem::tag(u"work/projects/alpha"_s), u"alpha"_s, u"number"_s},
        {SidebarItem::tag(u"alpha"_s), u"alpha"_s, u"number"_s},
        {SidebarItem::tag(u"/"_s), u"/"_s, u"number"_s},
        {SidebarItem::folder({}), u"Notes"_s, u"folder"_s},
        {SidebarItem::folder(u"Work/2024"_s), u"2024"_s, u"folder"_s},
        {SidebarItem::folder(u"Work/2024/"_s), u"2024"_s, u"folder"_s},
        {SidebarItem::notes(), u"Notes"_s, u"note.text"_s},
        {SidebarItem::untagged(), u"Untagged"_s, u"tag.slash"_s},
        {SidebarItem::todo(), u"Todo"_s, u"checklist"_s},
        {SidebarItem::today(), u"Today"_s, u"sun.max"_s},
        {SidebarItem::recent(), u"Recent"_s, u"clock"_s},
        {SidebarItem::archive(), u"Archive"_s, u"archivebox"_s},
        {SidebarItem::trash(), u"Trash"_s, u"trash"_s},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.item.title(), c.title) << qPrintable(c.item.key());
        EXPECT_EQ(c.item.icon(), c.icon) << qPrintable(c.item.key());
    }
    // The kind counts as well as the path, and letter case matters.
    EXPECT_NE(SidebarItem::tag(u"a"_s), SidebarItem::folder(u"a"_s));
    EXPECT_NE(SidebarItem::tag(u"Work"_s), SidebarItem::tag(u"work"_s));
    EXPECT_EQ(SidebarItem::tag(u"a"_s), SidebarItem::tag(u"a"_s));
    // Three items go in and two stay: the repeated tag collapses, while the folder with the same
    // path is kept.
    QSet<SidebarItem> set{SidebarItem::tag(u"a"_s), SidebarItem::folder(u"a"_s), SidebarItem::tag(u"a"_s)};
    EXPECT_EQ(set.size(), 2);
    // Cache keys must not collide between a tag and a folder of the same path.
    EXPECT_NE(SidebarItem::tag(u"a"_s).key(), SidebarItem::folder(u"a"_s).key());
}

TEST(SortOrder, RawValuesAndLabels)
{
    EXPECT_EQ(SortOrders::fromRawValue(u"modified"_s), SortOrder::modified);
    EXPECT_EQ(SortOrders::fromRawValue(u"title"_s), SortOrder::title);
    // Raw values are matched by exact case, and an unknown one gives an empty result instead of a
    // default.
    EXPECT_FALSE(SortOrders::fromRawValue(u"Modified"_s));
    EXPECT_FALSE(SortOrders::fromRawValue(u""_s));
    EXPECT_EQ(SortOrders::label(SortOrder::modified), u"Date Edited"_s);
    EXPECT_EQ(SortOrders::label(SortOrder::created), u"Date Created"_s);
    EXPECT_EQ(SortOrders::label(SortOrder::title), u"Title"_s);
    EXPECT_EQ(SortOrders::allCases.front(), SortOrder::modified);
}

namespace {
// Holds just a title, the pin and the two dates, so the order can be tested without deriving
// anything from a note's text.
struct Row {
    QString title;
    bool pinned = false;
    QDateTime modified;
    QDateTime created;
};

QStringList sorted(SortOrder order, QList<Row> rows)
{
    // A stable sort keeps rows that compare equal in the order they were given.
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row &a, const Row &b) { return SortOrders::comesBefore(order, a, b); });
    QStringList titles;
    for (const Row &r : rows) titles.append(r.title);
    return titles;
}
} // namespace

TEST(SortOrder, ListOrder)
{
    const QDateTime t0(QDate(2026, 1, 1), QTime(9, 0)), t1 = t0.addSecs(60);
    // The pinned row comes first despite its title. Numbers compare by value, so "note 2" precedes
    // "note 10".
    EXPECT_EQ(sorted(SortOrder::title, {{u"Apple"_s}, {u"Zebra"_s, true}, {u"note 10"_s}, {u"note 2"_s}}),
              (QStringList{u"Zebra"_s, u"Apple"_s, u"note 2"_s, u"note 10"_s}));
    // Newest first: b was modified at t1 and leads. a and c share t0 and stay in the order a, c.
    EXPECT_EQ(sorted(SortOrder::modified, {{u"a"_s, false, t0, t1}, {u"b"_s, false, t1, t0}, {u"c"_s, false, t0, t0}}),
              (QStringList{u"b"_s, u"a"_s, u"c"_s}));
    // The modified dates are equal, so only the later creation date can put b first.
    EXPECT_EQ(sorted(SortOrder::created, {{u"a"_s, false, t0, t0}, {u"b"_s, false, t0, t1}}),
              (QStringList{u"b"_s, u"a"_s}));
}

TEST(DateLabels, TodayYesterdayThisYearAndOlder)
{
    // The labels follow the default locale, so it is fixed here and set back to the system's at
    // the end.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime now(QDate(2026, 12, 16), QTime(14, 30));
    struct Case {
        QDateTime date;
        QString relative;
        QString compact;
    };
    // "Yesterday" goes by calendar day, not by hours: 23:59 on the 15th is less than 15 hours
    // before now. Within the same year the relative label leaves out the year, while the compact
    // one keeps it.
    const Case cases[] = {
        {now.addSecs(-60), u"2:29\u202FPM"_s, u"2:29\u202FPM"_s},
        {QDateTime(QDate(2026, 12, 15), QTime(23, 59)), u"Yesterday"_s, u"Yesterday"_s},
        {QDateTime(QDate(2026, 1, 5), QTime(8, 0)), u"Jan 5"_s, u"01/05/26"_s},
        {QDateTime(QDate(2025, 12, 31), QTime(8, 0)), u"Dec 31, 2025"_s, u"12/31/25"_s},
    };
    for (const Case &c : cases) {
        // Qt's CLDR data may use a plain or a narrow no-break space before AM/PM.
        QString relative = relativeDateLabel(c.date, now), compact = compactDateLabel(c.date, now);
        relative.replace(u' ', u'\u202F');
        compact.replace(u' ', u'\u202F');
        // The expected texts get the same replacement, because labels such as "Jan 5" hold plain
        // spaces too and would no longer match.
        QString expectedRelative = c.relative, expectedCompact = c.compact;
        expectedRelative.replace(u' ', u'\u202F');
        expectedCompact.replace(u' ', u'\u202F');
        EXPECT_EQ(relative, expectedRelative);
        EXPECT_EQ(compact, expectedCompact);
    }
    QLocale::setDefault(QLocale::system());
}

namespace {
// "id(children...)" for compact comparison.
QString shape(const QList<TreeNode> &nodes)
{
    // Ids are full paths, so "b" under "a" is printed as "a(a/b)".
    QStringList parts;
    for (const TreeNode &n : nodes)
        parts.append(n.children.isEmpty() ? n.id : n.id + u'(' + shape(n.children) + u')');
    return parts.join(u' ');
}
} // namespace

TEST(TreeNode, BuildsSortedForest)
{
    struct Case {
        QSet<QString> paths;
        QString shape;
    };
    // Missing parents are created, so "a/b/c" alone gives three levels. Empty parts are skipped,
    // which makes "a//b/" and "/a/b" one node, and a decomposed accent joins its composed form.
    // "Work" and "work" stay two nodes.
    const Case cases[] = {
        {{}, u""_s},
        {{u""_s, u"/"_s}, u""_s},
        {{u"b"_s, u"a/x"_s, u"a"_s}, u"a(a/x) b"_s},
        {{u"a//b/"_s, u"/a/b"_s}, u"a(a/b)"_s},
        {{u"Notes 10"_s, u"Notes 9"_s, u"notes 1"_s}, u"notes 1 Notes 9 Notes 10"_s},
        {{u"Work"_s, u"work"_s}, u"Work work"_s},
        {{u"a/b/c"_s}, u"a(a/b(a/b/c))"_s},
        {{u"Caf\u00e9"_s, u"Cafe\u0301/x"_s}, u"Caf\u00e9(Caf\u00e9/x)"_s},
    };
    for (const Case &c : cases) EXPECT_EQ(shape(TreeNode::build(c.paths)), c.shape);
    auto forest = TreeNode::build({u"a//b/"_s});
    ASSERT_EQ(forest.size(), 1);
    // The name is only the last part, while the id is the whole path.
    EXPECT_EQ(forest[0].children[0].name, u"b"_s);
}

namespace {
bool sameForest(const QList<TreeNode> &a, const QList<TreeNode> &b)
{
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].name != b[i].name || !sameForest(a[i].children, b[i].children)) return false;
    return true;
}
} // namespace

// Adding or dropping one path changes the forest in place exactly as
// building it again from the paths would.
TEST(TreeNode, InsertAndRemoveMatchABuildOfThePaths)
{
    // Chosen for awkward edits: paths whose parents are not listed, names that differ only in
    // case, numbers, and "//a//" as a second spelling of "a".
    const QStringList pool = {u"a"_s,     u"a/b"_s,  u"a/b/c"_s,      u"a/d"_s,      u"b"_s,          u"b/x/y/z"_s,
                              u"Notes 9"_s, u"Notes 10"_s, u"notes 1/x"_s, u"Work"_s,  u"work"_s,     u"work/plans"_s,
                              u"caf\u00e9"_s, u"caf\u00e9/menu"_s, u"z/z"_s, u"//a//"_s};
    // The fixed seed repeats the same edits on each run, so the round and step in a failure
    // message can be found again.
    QRandomGenerator random(7);
    for (int round = 0; round < test::rounds(300); ++round) {
        QSet<QString> paths;
        for (const QString &path : pool)
            if (random.bounded(2)) paths.insert(path);
        QList<TreeNode> forest = TreeNode::build(paths);
        for (int step = 0; step < 12; ++step) {
            const QString path = pool[random.bounded(int(pool.size()))];
            // Each step toggles one path: present, it is removed; absent, it is added.
            if (paths.contains(path)) {
                paths.remove(path);
                // The remaining paths in the composed form that node ids use.
                QSet<QString> composed;
                for (const QString &p : std::as_const(paths))
                    composed.insert(p.split(u'/', Qt::SkipEmptyParts).join(u'/'));
                // The callback tells remove which ids are still paths themselves. With both "a"
                // and "//a//" in the set, dropping one must leave the node "a" in place.
                TreeNode::remove(forest, path, [&](const QString &id) { return composed.contains(id); });
            } else {
                paths.insert(path);
                TreeNode::insert(forest, path);
            }
            // Compared as text first, because a failure then prints both forests, where sameForest
            // would only say false.
            ASSERT_EQ(shape(forest), shape(TreeNode::build(paths))) << "round " << round << " step " << step;
            ASSERT_TRUE(sameForest(forest, TreeNode::build(paths)));
        }
    }
}

// A tree as deep as a path can make is built, compared, hashed, copied and
// freed on a thread with a small stack: nothing walks it by recursion.
TEST(TreeNode, DeepTreesNeedNoStack)
{
    constexpr int depth = 3000;
    QStringList parts;
    for (int i = 0; i < depth; ++i) parts.append(u"a"_s);
    const QString path = parts.join(u'/');
    bool done = false;
    QThread *thread = QThread::create([&] {
        QList<TreeNode> forest = TreeNode::build({path, u"b"_s});
        QList<TreeNode> other = TreeNode::build({path, u"b"_s});
        const QList<TreeNode> copy = forest;
        int levels = 0;
        // Follows first() down because "a" sorts before "b", so the chain of 3000 levels is the
        // one that is counted.
        for (const QList<TreeNode> *level = &forest; !level->isEmpty(); level = &level->first().children) ++levels;
        // The last two trees differ only in their deepest node, so comparing them has to go all
        // the way down.
        done = levels == depth && forest == other && copy == forest && qHash(forest[0]) == qHash(other[0])
               && !(TreeNode::build({path + u"/b"_s}) == TreeNode::build({path + u"/c"_s}));
        // Freeing a copy's own nodes and the shared ones, too.
        other[0].children[0].name = u"changed"_s;
    });
    // Far below what a walk of 3000 levels by recursion takes.
    thread->setStackSize(128 * 1024);
    // The stack size only takes effect when it is set before the thread starts.
    thread->start();
    // done is a plain bool, so it may be read only after wait() has seen the thread finish.
    ASSERT_TRUE(thread->wait(60000));
    delete thread;
    EXPECT_TRUE(done);
}
