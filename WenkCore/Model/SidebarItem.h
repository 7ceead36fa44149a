#pragma once

#include <QHashFunctions>
#include <QString>

namespace wenk {

// A place whose notes a list shows. Tags and folders carry their path ("/"
// separated; the empty folder path is the library root).
class SidebarItem {
public:
    // In declaration order.
    enum class Kind { tag, folder, notes, untagged, todo, today, recent, archive, trash };

    static SidebarItem tag(const QString &path) { return {Kind::tag, path}; }
    static SidebarItem folder(const QString &path) { return {Kind::folder, path}; }
    static SidebarItem notes() { return {Kind::notes, {}}; }
    static SidebarItem untagged() { return {Kind::untagged, {}}; }
    static SidebarItem todo() { return {Kind::todo, {}}; }
    static SidebarItem today() { return {Kind::today, {}}; }
    static SidebarItem recent() { return {Kind::recent, {}}; }
    static SidebarItem archive() { return {Kind::archive, {}}; }
    static SidebarItem trash() { return {Kind::trash, {}}; }

    Kind kind() const { return m_kind; }
    // The tag or folder path; empty for the other places.
    const QString &path() const { return m_path; }

    QString title() const;
    // The symbol drawn beside the title.
    QString icon() const;
    // A text that names the item uniquely ("tag:work", "folder:", "notes"), for
    // cache keys and logs.
    QString key() const;

    // Same place and, for tags and folders, the same path (case-sensitive).
    bool operator==(const SidebarItem &other) const = default;

private:
    SidebarItem(Kind kind, QString path) : m_kind(kind), m_path(std::move(path)) {}
    Kind m_kind;
    QString m_path;
};

inline size_t qHash(const SidebarItem &item, size_t seed = 0)
{
    return qHashMulti(seed, int(item.kind()), item.path());
}

} // namespace wenk
