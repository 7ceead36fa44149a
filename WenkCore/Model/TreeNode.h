#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

namespace wenk {

// A node of the folder or tag tree: its full "/"-separated path as id, its
// last component as name, and its children in the file manager's order.
struct TreeNode {
    QString id;
    QString name;
    QList<TreeNode> children;

    bool operator==(const TreeNode &) const = default;

    // The forest of every path and every prefix of one ("a/b/c" gives a, a/b
    // and a/b/c). Empty components vanish; components differing in case are
    // different nodes.
    static QList<TreeNode> build(const QSet<QString> &paths);

    // Whether `path` is `ancestor` itself or lies below it: "Work/a" is
    // within "Work", "Workshop" is not.
    static bool isWithin(QStringView path, QStringView ancestor)
    {
        return path.startsWith(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == u'/');
    }
};

size_t qHash(const TreeNode &node, size_t seed = 0);

} // namespace wenk
