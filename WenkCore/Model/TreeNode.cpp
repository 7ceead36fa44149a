#include "Model/TreeNode.h"

#include "Platform/Text.h"

#include <QHash>

#include <unordered_map>

#include <algorithm>
#include <memory>

namespace wenk {

namespace {

// The order of siblings: the file manager's order of names; "Work" and
// "work" collate equal, so their code units keep the order fixed.
bool siblingLess(const QString &a, const QString &b)
{
    const int c = Text::localizedStandardCompare(a, b);
    return c != 0 ? c < 0 : a < b;
}

// The composed components of a path, empty ones dropped.
QStringList components(QStringView path)
{
    QStringList parts;
    for (const QStringView &part : path.split(u'/', Qt::SkipEmptyParts))
        parts.append(part.toString().normalized(QString::NormalizationForm_C));
    return parts;
}

qsizetype childNamed(const QList<TreeNode> &nodes, const QString &name)
{
    for (qsizetype i = 0; i < nodes.size(); ++i)
        if (nodes[i].name == name) return i;
    return -1;
}

struct Builder {
    // Keyed by the canonically composed component, so «é» typed two ways is one node.
    std::unordered_map<QString, std::unique_ptr<Builder>> children;
    QString name;

    QList<TreeNode> convert(const QString &prefix) const
    {
        QList<const Builder *> sorted;
        sorted.reserve(children.size());
        for (const auto &[name, child] : children) sorted.append(child.get());
        std::sort(sorted.begin(), sorted.end(),
                  [](const Builder *a, const Builder *b) { return siblingLess(a->name, b->name); });
        QList<TreeNode> out;
        out.reserve(sorted.size());
        for (const Builder *child : sorted) {
            TreeNode node;
            node.id = prefix.isEmpty() ? child->name : prefix + u'/' + child->name;
            node.name = child->name;
            node.children = child->convert(node.id);
            out.append(std::move(node));
        }
        return out;
    }
};

} // namespace

QList<TreeNode> TreeNode::build(const QSet<QString> &paths)
{
    Builder root;
    for (const QString &path : paths) {
        if (path.isEmpty()) continue;
        Builder *node = &root;
        for (const QStringView &part : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
            const QString name = part.toString().normalized(QString::NormalizationForm_C);
            auto &child = node->children[name];
            if (!child) {
                child = std::make_unique<Builder>();
                child->name = name;
            }
            node = child.get();
        }
    }
    return root.convert({});
}

void TreeNode::insert(QList<TreeNode> &forest, QStringView path)
{
    QList<TreeNode> *level = &forest;
    QString prefix;
    for (const QString &name : components(path)) {
        const QString id = prefix.isEmpty() ? name : prefix + u'/' + name;
        qsizetype at = childNamed(*level, name);
        if (at < 0) {
            const auto place = std::lower_bound(level->cbegin(), level->cend(), name, [](const TreeNode &node, const QString &key) {
                return siblingLess(node.name, key);
            });
            at = place - level->cbegin();
            level->insert(at, TreeNode{id, name, {}});
        }
        level = &(*level)[at].children;
        prefix = id;
    }
}

void TreeNode::remove(QList<TreeNode> &forest, QStringView path, const std::function<bool(const QString &id)> &isPath)
{
    const QStringList names = components(path);
    if (names.isEmpty()) return;
    // The lists along the path, and each node's position in its list.
    QList<QList<TreeNode> *> levels{&forest};
    QList<qsizetype> positions;
    for (const QString &name : names) {
        const qsizetype at = childNamed(*levels.last(), name);
        if (at < 0) return;
        positions.append(at);
        levels.append(&(*levels.last())[at].children);
    }
    // From the path's own node upwards: a node goes when nothing lies below
    // it and it is none of the remaining paths itself.
    for (qsizetype depth = names.size() - 1; depth >= 0; --depth) {
        QList<TreeNode> &list = *levels[depth];
        const TreeNode &node = list[positions[depth]];
        if (!node.children.isEmpty()) return;
        if (isPath && isPath(node.id)) return;
        list.removeAt(positions[depth]);
    }
}

size_t qHash(const TreeNode &node, size_t seed)
{
    size_t h = qHashMulti(seed, node.id, node.name);
    for (const TreeNode &child : node.children) h = qHash(child, h);
    return h;
}

} // namespace wenk
