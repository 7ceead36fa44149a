// Export and import: notes leave as Markdown files and files come in as notes.
#include "Store/NoteStore.h"

#include "Platform/FileIO.h"

#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

qsizetype utf8Size(QStringView text)
{
    return text.toUtf8().size();
}

// A file name split as a file manager shows it: "notes.txt" -> "notes" and
// "txt"; a name without a dot past its first character has no extension.
std::pair<QString, QString> splitName(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0) return {name, QString()};
    return {name.left(dot), name.mid(dot + 1)};
}

// NoteStore::uniqueFileURL, with the base shortened where the name would
// not fit a file system (a long title, or a number added to a long name).
QString uniqueFittingFile(const QString &folder, QString base, const QString &extension)
{
    base = FolderScan::clippedToBytes(base, FileIO::maxNameBytes - (extension.isEmpty() ? 0 : utf8Size(extension) + 1));
    for (;;) {
        const QString path = NoteStore::uniqueFileURL(folder, base, extension);
        const qsizetype over = utf8Size(QFileInfo(path).fileName()) - FileIO::maxNameBytes;
        if (over <= 0 || base.isEmpty()) return path;
        base = FolderScan::clippedToBytes(base, utf8Size(base) - over);
    }
}

// Writes a file of the private staging folder, which nobody else writes
// into, so neither atomic nor flushed yet.
void writeStaged(const QByteArray &data, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly) || file.write(data) != data.size() || !file.flush())
        throw FileError(path, errno, file.errorString());
}

// Puts everything written to the file system of `folder` on the disk.
void flushFileSystem(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int result = fd < 0 ? -1 : ::syncfs(fd);
    const int code = errno;
    if (fd >= 0) ::close(fd);
    if (result != 0) throw FileError(folder, code, QString::fromLocal8Bit(std::strerror(code)));
}

// Moves the complete file `pending` into `folder` under the first free name
// for `base` and `extension`, never replacing anything: a name taken
// meanwhile, or a link someone put there, is never written through.
void moveIn(const QString &pending, const QString &folder, const QString &base, const QString &extension)
{
    for (int attempt = 1;; ++attempt) {
        try {
            FileIO::move(pending, uniqueFittingFile(folder, base, extension));
            return;
        } catch (const FileError &error) {
            if (error.code() != EEXIST || attempt == 10) throw;
        }
    }
}

} // namespace

NoteStore::ExportError::ExportError(int failed, int total, const QString &firstTitle, const QString &firstReason)
    : Error(u"Could not export %1 of %2 %3. “%4”: %5"_s.arg(QString::number(failed), QString::number(total),
                                                            total == 1 ? u"note"_s : u"notes"_s, firstTitle,
                                                            firstReason)),
      m_failed(failed), m_total(total)
{
}

QString NoteStore::markdownType()
{
    static const QString type = [] {
        const QMimeType found = QMimeDatabase().mimeTypeForFile(u"note.md"_s, QMimeDatabase::MatchExtension);
        return found.isValid() && !found.isDefault() ? found.name() : u"text/plain"_s;
    }();
    return type;
}

QString NoteStore::exportName(const QUuid &id) const
{
    const auto found = note(id);
    // Room for the ".md" the save panel adds.
    return FolderScan::clippedToBytes(FolderScan::sanitize(found ? found->title() : u"Untitled"_s), FileIO::maxNameBytes - 3);
}

void NoteStore::exportNote(const QUuid &id, const QString &filePath)
{
    requireMainThread();
    const auto found = note(id);
    if (!found) return;
    const auto text = currentText(*found);
    if (!text) throw FileError(found->filePath().value_or(found->title()), EIO, u"The note's text couldn't be read."_s);
    FileIO::write(*text, filePath);
}

void NoteStore::exportAll(const QString &folder)
{
    requireMainThread();
    const QString root = FolderScan::standardized(folder);
    // Every text is first written into a private folder (hidden, so a scan
    // never takes it for notes), put on the disk with one flush, and only
    // then moved in: a name appears only with its whole text, and the disk
    // is flushed once instead of once per note (5.6 s -> 0.8 s for 10,000).
    QTemporaryDir staging(root + u"/.wenk-export-XXXXXX"_s);
    int total = 0, failed = 0;
    QString firstTitle, firstReason;
    const auto fail = [&](const Note &note, const QString &reason) {
        if (failed++ == 0) {
            firstTitle = note.title();
            firstReason = reason;
        }
    };

    QList<std::pair<qsizetype, QString>> staged;
    for (qsizetype i = 0; i < m_notes.size(); ++i) {
        const Note &note = m_notes.at(i);
        if (note.trashed) continue;
        ++total;
        // Not kept in the body cache: the sweep would push out what views use.
        const auto text = note.placeholder() ? std::nullopt : note.loadText(false);
        if (!text) {
            fail(note, u"its text couldn't be read."_s);
            continue;
        }
        if (!staging.isValid()) {
            fail(note, staging.errorString());
            continue;
        }
        const QString path = staging.filePath(QString::number(i));
        try {
            writeStaged(text->toUtf8(), path);
            staged.append({i, path});
        } catch (const Error &error) {
            fail(note, error.description());
        }
    }
    if (!staged.isEmpty()) {
        try {
            flushFileSystem(staging.path());
        } catch (const Error &error) {
            for (const auto &[i, path] : std::as_const(staged)) fail(m_notes.at(i), error.description());
            staged.clear();
        }
    }
    for (const auto &[i, path] : std::as_const(staged)) {
        const Note &note = m_notes.at(i);
        try {
            moveIn(path, root, FolderScan::sanitize(note.title()), u"md"_s);
        } catch (const Error &error) {
            fail(note, error.description());
        }
    }
    if (failed > 0) throw ExportError(failed, total, firstTitle, firstReason);
}

std::optional<QUuid> NoteStore::importFiles(const QStringList &files, const QDateTime &now)
{
    requireMainThread();
    const auto root = m_library.isSynced() ? std::nullopt : m_library.folderURL();
    std::optional<QUuid> result;
    QList<Note> made;
    for (const QString &file : files) {
        const QFileInfo info(file);
        // The file a link leads to, never the link: a copied link would make
        // the library's saves write wherever it points.
        const QString source = info.canonicalFilePath();
        if (source.isEmpty() || !QFileInfo(source).isFile()) continue;
        const auto text = readText(source);
        if (!text) continue;
        const auto [base, extension] = splitName(info.fileName());

        if (root) {
            // A hidden name would be copied but never listed as a note.
            QString visible = base;
            while (visible.startsWith(u'.')) visible.remove(0, 1);
            if (visible.isEmpty()) visible = u"Untitled"_s;
            // Always the root folder; a failed copy leaves the others to go on.
            try {
                FileIO::copy(source, uniqueFittingFile(*root, visible, extension));
            } catch (const Error &) {
            }
            continue;
        }

        if (m_library.isSynced()) {
            // A row named after the file, at the root.
            if (const auto row = createSyncedNote(*text, {}, FolderScan::sanitize(base), false)) result = row->id;
            continue;
        }

        const QFileInfo attributes(source);
        const QDateTime born = attributes.birthTime();
        const QDateTime created = born.isValid() ? born : now;
        const QDateTime changed = attributes.lastModified();
        const QDateTime modified = changed.isValid() ? changed : created;
        // A file without a heading gets its name as its title.
        const QString body = text->startsWith(u'#') ? *text : u"# "_s + base + u"\n\n"_s + *text;
        made.append(Note(QUuid::createUuid(), body, created, modified));
        result = made.constLast().id;
    }

    if (root) {
        rescan(true);
        return std::nullopt;
    }
    if (m_library.isSynced()) return result;
    if (!made.isEmpty()) changeNotes([&](QList<Note> &notes) { notes.append(made); });
    scheduleSave();
    return result;
}

} // namespace wenk
