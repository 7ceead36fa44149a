/*
 * Picks the wording of the main window's one-line prompt from its kind and, for tags, the number
 * of notes.
 */
#include "Window/WindowPrompt.h"

namespace wenk {

using namespace Qt::StringLiterals;

QString WindowPrompt::title() const
{
    switch (kind) {
    case Kind::newFolder: return u"New Folder"_s;
    case Kind::renameFolder: return u"Rename Folder"_s;
    case Kind::renameFile: return u"Rename File"_s;
    case Kind::addTag:
        // Three notes give "Add Tag to 3 Notes"; an empty list takes the same branch and shows 0.
        return notes.size() == 1 ? u"Add Tag"_s : u"Add Tag to "_s + QString::number(notes.size()) + u" Notes"_s;
    case Kind::saveArticle: return u"Save Article"_s;
    }
    // Reached only if kind holds no named value.
    return {};
}

QString WindowPrompt::confirmTitle() const
{
    switch (kind) {
    case Kind::newFolder: return u"Create"_s;
    case Kind::renameFolder:
    case Kind::renameFile: return u"Rename"_s;
    case Kind::addTag: return u"Add"_s;
    case Kind::saveArticle: return u"Save"_s;
    }
    return u"OK"_s;
}

QString WindowPrompt::placeholder() { return u"Name"_s; }

} // namespace wenk
