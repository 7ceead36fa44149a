#pragma once

#include "Model/Note.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>
#include <optional>

class QThreadPool;

namespace wenk {

// What a folder library shows at once when it is opened again: its folders
// and, per note, everything the lists need, without any text. One binary
// property list per library folder in "Snapshots" in the data folder.
struct LibrarySnapshot {
    // Raised whenever what a record's derived fields mean changes: a
    // snapshot keeps them without the text, so an older one would show tags
    // and to-dos by the old rules until each file changed. Version 2: no to-dos
    // in fenced code, no tags inside wiki links. Version 3: no tag without a
    // name ("#/#"). Version 4: code as the export reads it (indented and
    // tilde fences, fences in quotes), and wiki links to headings, aliases
    // and paths.
    static constexpr qint64 currentVersion = 4;

    qint64 version = currentVersion;
    QString root;         // the folder's standardized path when written
    QStringList folders;  // relative folder paths, in plain string order
    QList<Note::Snapshot> notes;

    bool operator==(const LibrarySnapshot &) const = default;

    // The keyed form: "version", "root", "folders", "notes".
    QVariantMap encoded() const;
    // Nothing when a key is missing or a value (also of any note record) has
    // the wrong type.
    static std::optional<LibrarySnapshot> decoded(const QVariant &value);
    // The snapshot property-list data hold: what decoded() makes of the
    // decoded value, but binary data go straight into the records, the notes
    // in parallel, without the keyed form in between.
    static std::optional<LibrarySnapshot> fromPropertyList(const QByteArray &data);
    // The same, but each note's to-dos are read from `data` only when first
    // asked for (Note::Snapshot::tasks is then a TaskList still to be read),
    // so a launch lists its notes without waiting for them; `bytes` keeps
    // `data` readable until the last of them is read. A to-do list that turns
    // out not to read fails its note's to-dos only (TaskList::read).
    static std::optional<LibrarySnapshot> fromPropertyListTasksLater(const QByteArray &data,
                                                                     std::shared_ptr<const void> bytes);

    // The file of a library folder: "<data folder>/Snapshots/<FNV-1a of the
    // standardized path, lower-case hex>.plist". An empty `dataFolder` is
    // AppSupport::directory().
    static QString fileURL(const QString &root, const QString &dataFolder = {});

    // Encodes and writes the file atomically; failures leave the old file and
    // are not reported. Runs on the writer queue.
    static void write(const LibrarySnapshot &snapshot, const QString &root, const QString &dataFolder = {});

    // The snapshot of `root` when its file reads, decodes, has the current
    // version and names exactly this folder. Records whose file does not lie
    // under the root are dropped: the file is outside the library and must
    // not be shown or written through.
    // With `tasksLater`, the to-dos are read on first ask, from the mapped
    // file (fromPropertyListTasksLater).
    static std::optional<LibrarySnapshot> read(const QString &root, const QString &dataFolder = {},
                                               bool tasksLater = false);

    // The one serial queue every snapshot is written on, kept for the life of
    // the process.
    static QThreadPool &writerQueue();
};

} // namespace wenk
