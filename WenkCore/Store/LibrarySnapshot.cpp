#include "Store/LibrarySnapshot.h"

#include "Model/ContentStamp.h"
#include "Platform/FileIO.h"
#include "Platform/PropertyList.h"
#include "Store/AppSupport.h"
#include "Store/FolderScan.h"

#include <QFile>
#include <QThreadPool>

namespace wenk {

using namespace Qt::StringLiterals;

QVariantMap LibrarySnapshot::encoded() const
{
    QVariantList noteList;
    noteList.reserve(notes.size());
    for (const Note::Snapshot &note : notes) noteList.append(note.encoded());
    return {
        {u"version"_s, version},
        {u"root"_s, root},
        {u"folders"_s, folders},
        {u"notes"_s, noteList},
    };
}

std::optional<LibrarySnapshot> LibrarySnapshot::decoded(const QVariant &value)
{
    if (value.metaType().id() != QMetaType::QVariantMap) return std::nullopt;
    const QVariantMap map = value.toMap();
    const QVariant version = map.value(u"version"_s), root = map.value(u"root"_s),
                   folders = map.value(u"folders"_s), notes = map.value(u"notes"_s);
    const auto isInteger = [](const QVariant &v) {
        switch (v.metaType().id()) {
        case QMetaType::Int: case QMetaType::UInt: case QMetaType::LongLong: case QMetaType::ULongLong:
            return true;
        default:
            return false;
        }
    };
    const auto isList = [](const QVariant &v) {
        return v.metaType().id() == QMetaType::QVariantList || v.metaType().id() == QMetaType::QStringList;
    };
    if (!isInteger(version) || root.metaType().id() != QMetaType::QString || !isList(folders) || !isList(notes))
        return std::nullopt;

    LibrarySnapshot snapshot;
    snapshot.version = version.toLongLong();
    snapshot.root = root.toString();
    for (const QVariant &folder : folders.toList()) {
        if (folder.metaType().id() != QMetaType::QString) return std::nullopt;
        snapshot.folders.append(folder.toString());
    }
    const QVariantList noteList = notes.toList();
    snapshot.notes.reserve(noteList.size());
    for (const QVariant &item : noteList) {
        auto note = Note::Snapshot::decoded(item);
        if (!note) return std::nullopt;
        snapshot.notes.append(std::move(*note));
    }
    return snapshot;
}

QString LibrarySnapshot::fileURL(const QString &root, const QString &dataFolder)
{
    const QByteArray path = FolderScan::standardized(root).toUtf8();
    quint64 hash = ContentStamp::offsetBasis;
    for (const char byte : path) {
        hash ^= quint8(byte);
        hash *= ContentStamp::prime;
    }
    const QString folder = dataFolder.isEmpty() ? AppSupport::directory() : dataFolder;
    return folder + u"/Snapshots/"_s + QString::number(hash, 16) + u".plist"_s;
}

void LibrarySnapshot::write(const LibrarySnapshot &snapshot, const QString &root, const QString &dataFolder)
{
    const QString file = fileURL(root, dataFolder);
    const auto data = PropertyList::encodeBinary(snapshot.encoded());
    if (!data) return;
    try {
        FileIO::createDirectory(file.section(u'/', 0, -2));
        FileIO::writeData(*data, file);
    } catch (const FileError &) {
        // The next write tries again; the old file stays whole meanwhile.
    }
}

namespace {

// An absolute path with no empty, "." or ".." part and no '/' at its end is
// its own standard form. Telling so by looking costs a fraction of making
// the form, which a launch did for each of ten thousand notes on the way to
// listing them.
bool isPlainAbsolute(QStringView path)
{
    if (path.size() < 2 || path.front() != u'/') return false;
    // One pass over the parts, each ended by the next '/' or the end.
    qsizetype start = 1;
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != u'/') continue;
        const qsizetype length = i - start;
        if (length == 0 || (length <= 2 && path[start] == u'.' && (length == 1 || path[start + 1] == u'.')))
            return false;
        start = i + 1;
    }
    return true;
}

} // namespace

std::optional<LibrarySnapshot> LibrarySnapshot::read(const QString &root, const QString &dataFolder, bool tasksLater)
{
    // Shared with the to-dos still to be read, when they are read later.
    auto file = std::make_shared<QFile>(fileURL(root, dataFolder));
    if (!file->open(QIODevice::ReadOnly)) return std::nullopt;
    // Mapped rather than copied: a large library's file is tens of megabytes,
    // and the records copy what they keep. The writer replaces the file by
    // renaming, so the mapped bytes never change under the reader.
    const qint64 size = file->size();
    const uchar *mapped = size > 0 ? file->map(0, size) : nullptr;
    const QByteArray data = mapped ? QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), size)
                                   : file->readAll();
    if (file->error() != QFileDevice::NoError) return std::nullopt;
    auto snapshot = tasksLater ? fromPropertyListTasksLater(data, file) : fromPropertyList(data);
    const QString rootPath = FolderScan::standardized(root);
    if (!snapshot || snapshot->version != currentVersion || snapshot->root != rootPath) return std::nullopt;

    const QString prefix = rootPath.endsWith(u'/') ? rootPath : rootPath + u'/';
    snapshot->notes.removeIf([&](const Note::Snapshot &note) {
        return !note.path.startsWith(prefix)
               || (!isPlainAbsolute(note.path) && FolderScan::standardized(note.path) != note.path);
    });
    return snapshot;
}

QThreadPool &LibrarySnapshot::writerQueue()
{
    // Never destroyed: a write still queued at exit is waited for by whoever
    // asked for it synchronously, and the others may be dropped.
    static QThreadPool *queue = [] {
        auto *pool = new QThreadPool;
        pool->setObjectName(u"fm.dask.wenkhalvira.snapshot"_s);
        pool->setMaxThreadCount(1);
        return pool;
    }();
    return *queue;
}

} // namespace wenk
