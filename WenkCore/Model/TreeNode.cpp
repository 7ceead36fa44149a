#include "Model/TreeNode.h"

#include "Platform/Text.h"

#include <QHash>

#include <unordered_map>

#include <algorithm>
#include <utility>
#include <vector>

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

// The nodes being built, in one list: a node's children come after it, so
// converting from the last node to the first finishes every child before its
// parent, and freeing the list frees every node without walking a path.
struct Builder {
    struct Node {
        QString name;
        QString id;
        // Keyed by the canonically composed component, so «é» typed two ways is one node.
        std::unordered_map<QString, std::size_t> children;
    };
    std::vector<Node> nodes{Node{}}; // the root first

    void add(const QString &path)
    {
        std::size_t at = 0;
        for (const QStringView &part : QStringView(path).split(u'/', Qt::SkipEmptyParts)) {
            const QString name = part.toString().normalized(QString::NormalizationForm_C);
            const auto found = nodes[at].children.find(name);
            if (found != nodes[at].children.end()) {
                at = found->second;
                continue;
            }
            const std::size_t child = nodes.size();
            nodes[at].children.emplace(name, child);
            const QString &prefix = nodes[at].id;
            nodes.push_back(Node{name, prefix.isEmpty() ? name : prefix + u'/' + name, {}});
            at = child;
        }
    }

    QList<TreeNode> convert()
    {
        std::vector<QList<TreeNode>> made(nodes.size());
        for (std::size_t i = nodes.size(); i-- > 0;) {
            std::vector<std::size_t> sorted;
            sorted.reserve(nodes[i].children.size());
            for (const auto &[name, child] : nodes[i].children) sorted.push_back(child);
            std::sort(sorted.begin(), sorted.end(),
                      [&](std::size_t a, std::size_t b) { return siblingLess(nodes[a].name, nodes[b].name); });
            QList<TreeNode> &out = made[i];
            out.reserve(qsizetype(sorted.size()));
            for (std::size_t child : sorted)
                out.append(TreeNode(std::move(nodes[child].id), std::move(nodes[child].name), std::move(made[child])));
        }
        return std::move(made[0]);
    }
};

} // namespace

TreeNode::~TreeNode()
{
    // Each list whose nodes go with it hands their children over first, so
    // no node is freed while it still holds a subtree.
    if (children.isEmpty()) return;
    std::vector<QList<TreeNode>> pending;
    pending.push_back(std::move(children));
    while (!pending.empty()) {
        QList<TreeNode> list = std::move(pending.back());
        pending.pop_back();
        // A list other trees share keeps its nodes alive: nothing is freed here.
        if (!list.isDetached()) continue;
        for (TreeNode &node : list)
            if (!node.children.isEmpty()) pending.push_back(std::move(node.children));
    }
}

bool TreeNode::operator==(const TreeNode &other) const
{
    std::vector<std::pair<const TreeNode *, const TreeNode *>> pending{{this, &other}};
    while (!pending.empty()) {
        const auto [a, b] = pending.back();
        pending.pop_back();
        if (a->id != b->id || a->name != b->name || a->children.size() != b->children.size()) return false;
        // Lists that share their storage are equal without a look inside.
        if (a->children.constData() == b->children.constData()) continue;
        for (qsizetype i = 0; i < a->children.size(); ++i) pending.emplace_back(&a->children[i], &b->children[i]);
    }
    return true;
}

QList<TreeNode> TreeNode::build(const QSet<QString> &paths)
{
    Builder builder;
    for (const QString &path : paths)
        if (!path.isEmpty()) builder.add(path);
    return builder.convert();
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
    // Depth first, each node before its children, as a recursive hash would.
    std::vector<const TreeNode *> pending{&node};
    size_t h = seed;
    while (!pending.empty()) {
        const TreeNode *next = pending.back();
        pending.pop_back();
        h = qHashMulti(h, next->id, next->name);
        for (qsizetype i = next->children.size(); i-- > 0;) pending.push_back(&next->children[i]);
    }
    return h;
}

} // namespace wenk
