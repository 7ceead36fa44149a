// Note operations: everything that changes the set of notes goes through here.
#include "Store/NoteStore.h"

#include "Platform/FileIO.h"
#include "Platform/Platform.h"

#include <QFileInfo>

namespace wenk {

using namespace Qt::StringLiterals;

QString NoteStore::uniqueFileURL(const QString &folder, const QString &base, const QString &extension)
{
    const QString suffix = extension.isEmpty() ? QString() : u'.' + extension;
    QString candidate = folder + u'/' + base + suffix;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = folder + u'/' + base + u' ' + QString::number(n) + suffix;
    return FolderScan::standardized(candidate);
}

Note NoteStore::create(const QString &text, const QString &folderPath)
{
    requireMainThread();
    const QDateTime now = QDateTime::currentDateTime();
    Note note(QUuid::createUuid(), text, now, now);
    if (const auto root = m_library.folderURL()) {
        const QString folder = folderPath.isEmpty() ? *root : *root + u'/' + folderPath;
        const QString file = uniqueFileURL(folder, u"Untitled"_s, u"md"_s);
        bool written = true;
        try {
            FileIO::write(text, file);
        } catch (const Error &error) {
            Platform::presentError(error);
            written = false;
        }
        note.setFilePath(file);
        note.folderPath = folderPath;
        m_idsByPath.insert(file, note.id);
        m_knownModified.insert(note.id, now);
        // Its file does not exist yet: kept dirty, the next save writes it and
        // the rescan leaves it alone meanwhile.
        if (!written) m_dirty.insert(note.id);
    }
    m_createdThisSession.insert(note.id);
    changeNotes([&](QList<Note> &notes) { notes.append(note); });
    scheduleSave();
    return note;
}

} // namespace wenk
