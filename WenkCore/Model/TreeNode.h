#pragma once

#include <QHashFunctions>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <functional>
#include <utility>

namespace wenk {

// A node of the folder or tag tree: its full "/"-separated path as id, its
// last component as name, and its children in the file manager's order.
//
// Nothing here recurses along a path: building, comparing, hashing and
// freeing a tree walk it with a list of their own, so a tree as deep as any
// path in a library fits the stack.
struct TreeNode {
    QString id;
    QString name;
    QList<TreeNode> children;

    TreeNode() = default;
    TreeNode(QString id_, QString name_, QList<TreeNode> children_ = {})
        : id(std::move(id_)), name(std::move(name_)), children(std::move(children_))
    {
    }
    TreeNode(const TreeNode &) = default;
    TreeNode(TreeNode &&) noexcept = default;
    TreeNode &operator=(const TreeNode &) = default;
    TreeNode &operator=(TreeNode &&) noexcept = default;
    ~TreeNode();

    bool operator==(const TreeNode &other) const;

    // The forest of every path and every prefix of one ("a/b/c" gives a, a/b
    // and a/b/c). Empty components vanish; components differing in case are
    // different nodes.
    static QList<TreeNode> build(const QSet<QString> &paths);

    // The forest build() gives for its paths plus `path`, made from the
    // forest of its paths by adding only the nodes `path` needs.
    static void insert(QList<TreeNode> &forest, QStringView path);
    // The forest build() gives for its paths less `path`, made by dropping
    // `path`'s node and then each of its ancestors, for as long as the node
    // has nothing below it and `isPath` says it is none of the remaining paths.
    // Paths are compared in their composed form: the caller's remaining
    // paths must be composed (NFC) for `isPath` to answer by plain equality.
    static void remove(QList<TreeNode> &forest, QStringView path, const std::function<bool(const QString &id)> &isPath);

    // Whether `path` is `ancestor` itself or lies below it: "Work/a" is
    // within "Work", "Workshop" is not.
    static bool isWithin(QStringView path, QStringView ancestor)
    {
        return path.startsWith(ancestor) && (path.size() == ancestor.size() || path[ancestor.size()] == u'/');
    }
};

size_t qHash(const TreeNode &node, size_t seed = 0);

} // namespace wenk
