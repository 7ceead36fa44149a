#pragma once

#include "Model/Note.h"
#include "Store/BodyLoader.h"
#include "Store/FolderScan.h"

#include <QString>
#include <QUuid>

#include <functional>
#include <memory>

namespace wenk::FileNotes {

// What a folder's read tells about each note it makes, with the text it read.
using ReadCallback = std::function<void(const Note &note, const QString &text)>;

// The note of the file `file`, whose text is `text`, every field derived from
// the text. `callback` (when given) then sees the note and the text, and the
// text goes to `bodies` (when given): the note keeps only its derived fields
// and reads its text again on demand.
Note read(const QUuid &id, const QString &text, const FolderScan::FileInfo &file, const QString &folderPath,
          const ReadCallback &callback, const std::shared_ptr<BodyLoader> &bodies);

// The same note listed before its derivation: the head of its text alone is
// read, so its title, snippet and preview are those `read` gives, while its
// tags, to-dos, words and links wait (derivationPending; its stamp is no
// text's until then). Its text is read on demand through `bodies`.
Note listed(const QUuid &id, const QString &text, const FolderScan::FileInfo &file, const QString &folderPath,
            const std::shared_ptr<BodyLoader> &bodies);

// The note of a file whose content is not on this machine.
Note placeholder(const QUuid &id, const FolderScan::FileInfo &file, const QString &folderPath);

} // namespace wenk::FileNotes
