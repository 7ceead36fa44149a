/*
 * Holds the filter text, selected row and folder list behind the move-to-folder picker and turns
 * them into rows and a decision. The row list is rebuilt from the folders and the query at each
 * use, so the selection is just an index into whatever rows() gives at that moment. That is why a
 * new query resets it and a new folder list looks it up again by path.
 */
#include "CommandBar/FolderPickerModel.h"

#include "Store/FuzzyMatch.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

FolderPickerModel::FolderPickerModel(QStringList folders, QString rootName, QSet<QString> current, int count)
    : m_folders(std::move(folders))
    , m_rootName(std::move(rootName))
    , m_current(std::move(current))
    , m_count(count)
{
}

QString FolderPickerModel::libraryName(const NoteStore::Library &library)
{
    if (library.isFolder()) {
        const QString folder = library.folderURL().value_or(QString());
        const QString name = QDir(folder).dirName();
        // dirName() is empty for the file system root, so the path "/" stands as its own name.
        return name.isEmpty() ? folder : name;
    }
    if (library.isSynced()) return library.name();
    return u"On This Computer"_s;
}

QString FolderPickerModel::title() const
{
    return m_count < 2 ? u"Move to folder…"_s : u"Move %1 notes to…"_s.arg(m_count);
}

bool FolderPickerModel::setFolders(QStringList folders)
{
    if (folders == m_folders) return false;
    const QStringList before = rows();
    // The selected path must be read before m_folders is replaced, as the index means nothing in
    // the new rows. A vanished path gives -1 from indexOf, which max turns into row 0.
    const QString selected = m_index >= 0 && m_index < before.size() ? before[m_index] : QString();
    m_folders = std::move(folders);
    m_index = std::max(0, int(rows().indexOf(selected)));
    return true;
}

void FolderPickerModel::setQuery(const QString &query)
{
    m_query = query;
    m_index = 0;
}

QStringList FolderPickerModel::rows() const
{
    QStringList all;
    all.reserve(m_folders.size() + 1);
    all.append(QString());
    all.append(m_folders);
    // The cap counts the root row: with 250 folders, the root and the first 199 folders remain.
    if (FuzzyMatch::prepared(m_query).isEmpty()) {
        if (all.size() > listCap) all.resize(listCap);
        return all;
    }
    // The whole path is matched, so "acme" finds Clients/Acme/2026 too.
    return FuzzyMatch::rank(
        all, [this](const QString &path) { return path.isEmpty() ? m_rootName : path; }, m_query, queryCap);
}

void FolderPickerModel::down()
{
    // With no matching rows the size is 0, and max keeps last at 0 instead of -1.
    const int last = std::max(0, int(rows().size()) - 1);
    m_index = std::min(m_index + 1, last);
}

void FolderPickerModel::up() { m_index = std::max(m_index - 1, 0); }

FolderPickerModel::Choice FolderPickerModel::choose(int row) const
{
    const QStringList visible = rows();
    if (row < 0 || row >= visible.size()) return {};
    const QString &path = visible[row];
    if (isCurrent(path)) return {Choice::Kind::close, path};
    return {Choice::Kind::pick, path};
}

bool FolderPickerModel::isCurrent(const QString &path) const
{
    return m_current.size() == 1 && *m_current.cbegin() == path;
}

QString FolderPickerModel::name(const QString &path) const
{
    return path.isEmpty() ? m_rootName : path.section(u'/', -1);
}

QString FolderPickerModel::parentText(const QString &path)
{
    QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    if (parts.size() < 2) return {};
    parts.removeLast();
    return parts.join(u" › "_s);
}

} // namespace wenk
