#include "Model/TreeNode.h"

#include "Platform/Text.h"

#include <QHash>

#include <unordered_map>

#include <algorithm>
#include <memory>

namespace wenk {

namespace {

struct Builder {
    // Keyed by the canonically composed component, so «é» typed two ways is one node.
    std::unordered_map<QString, std::unique_ptr<Builder>> children;
    QString name;

    QList<TreeNode> convert(const QString &prefix) const
    {
        QList<const Builder *> sorted;
        sorted.reserve(children.size());
        for (const auto &[name, child] : children) sorted.append(child.get());
        std::sort(sorted.begin(), sorted.end(), [](const Builder *a, const Builder *b) {
            int c = Text::localizedStandardCompare(a->name, b->name);
            // "Work" and "work" collate equal; keep their order fixed.
            return c != 0 ? c < 0 : a->name < b->name;
        });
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

size_t qHash(const TreeNode &node, size_t seed)
{
    size_t h = qHashMulti(seed, node.id, node.name);
    for (const TreeNode &child : node.children) h = qHash(child, h);
    return h;
}

} // namespace wenk
