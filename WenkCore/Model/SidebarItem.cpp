/*
 * Maps a place in the sidebar to its shown title, its symbol name and its key, each worked out
 * afresh from the kind and path alone.
 */
#include "Model/SidebarItem.h"

#include <QStringList>

namespace wenk {

using namespace Qt::StringLiterals;

QString SidebarItem::title() const
{
    switch (m_kind) {
    case Kind::tag:
    case Kind::folder: {
        // The root folder shares its title with the notes place, so a title cannot identify an
        // item; the key can.
        if (m_kind == Kind::folder && m_path.isEmpty()) return u"Notes"_s;
        const QStringList parts = m_path.split(u'/', Qt::SkipEmptyParts);
        // "work/clients/" gives "clients"; a path of slashes alone has no parts and is shown
        // unchanged.
        return parts.isEmpty() ? m_path : parts.last();
    }
    case Kind::notes: return u"Notes"_s;
    case Kind::untagged: return u"Untagged"_s;
    case Kind::todo: return u"Todo"_s;
    case Kind::today: return u"Today"_s;
    case Kind::recent: return u"Recent"_s;
    case Kind::archive: return u"Archive"_s;
    case Kind::trash: return u"Trash"_s;
    }
    return {};
}

QString SidebarItem::icon() const
{
    switch (m_kind) {
    case Kind::tag: return u"number"_s;
    case Kind::folder: return u"folder"_s;
    case Kind::notes: return u"note.text"_s;
    case Kind::untagged: return u"tag.slash"_s;
    case Kind::todo: return u"checklist"_s;
    case Kind::today: return u"sun.max"_s;
    case Kind::recent: return u"clock"_s;
    case Kind::archive: return u"archivebox"_s;
    case Kind::trash: return u"trash"_s;
    }
    // No switch here has a default, so compilers can warn when a new kind lacks a case.
    return {};
}

QString SidebarItem::key() const
{
    switch (m_kind) {
    // The prefix keeps a tag and a folder with the same path apart.
    case Kind::tag: return u"tag:"_s + m_path;
    case Kind::folder: return u"folder:"_s + m_path;
    case Kind::notes: return u"notes"_s;
    case Kind::untagged: return u"untagged"_s;
    case Kind::todo: return u"todo"_s;
    case Kind::today: return u"today"_s;
    case Kind::recent: return u"recent"_s;
    case Kind::archive: return u"archive"_s;
    case Kind::trash: return u"trash"_s;
    }
    return {};
}

} // namespace wenk
