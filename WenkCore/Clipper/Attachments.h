#pragma once

#include "Platform/AttachmentHooks.h"
#include "Platform/Error.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

class NoteStore;

// Images that live beside the notes: a note <folder>/<name>.md keeps its
// images in <folder>/assets/<name>/ and links them relatively as
// "assets/<name>/<file>". This is where that convention lives: where a
// note's images are stored, turning pasted or dropped image bytes into such
// a file, and the hooks that tell another part about image files written or
// removed.
namespace Attachments {

// Notes of a synced library carry paths below this root; such paths never
// exist on disk, their images live in storeRoot().
inline constexpr QStringView virtualRoot = u"/WenkCloud";

// "Attachments" in the data folder.
QString storeRoot();

// The place on disk of a note's file, folder or image path: a path below the
// virtual root maps into storeRoot(), every other path (and any address with
// "://") is returned unchanged. No file access.
QString storageURL(const QString &path);

enum class Failure { noFolder, notAnImage };

class AttachmentError : public Error {
public:
    explicit AttachmentError(Failure failure);
    Failure failure() const { return m_failure; }

private:
    Failure m_failure;
};

// Image bytes as they are stored, with their file extension.
struct PreparedImage {
    QByteArray data;
    QString extension;
};
// JPEG, PNG, GIF, WebP and SVG kept byte for byte; HEIC, HEIF and other
// JPEG-like images become JPEG of quality 0.85; anything else that decodes
// becomes PNG; nothing when the bytes are no image.
std::optional<PreparedImage> prepareImage(const QByteArray &data);

// A file name made from a suggested name: characters that break paths or
// links become spaces, blanks at the ends go, at most 80 characters; when
// nothing is left, "image-" and `time` as yyyyMMdd-HHmmss.
QString baseName(const std::optional<QString> &suggested, const QDateTime &time);

// Saves image bytes as a new file in the note's assets folder and returns
// the Markdown image link to insert. The file is "<base>.<ext>", or
// "<base>-2.<ext>", "-3", ... when taken; an existing file is never
// replaced. Throws AttachmentError (no note file, no image) or FileError.
QString add(const QByteArray &bytes, const std::optional<QString> &suggestedName, const QUuid &noteID,
            NoteStore &store, const QDateTime &now = QDateTime::currentDateTime());

// Writes `data` atomically under the first name of `nameFor(0)`,
// `nameFor(1)`, ... that is free in `folder` at the moment of writing, never
// replacing a file, even one another writer makes at the same time. The
// path written; throws FileError (also after `maxAttempts` taken names).
QString writeNewFile(const QByteArray &data, const QString &folder, const std::function<QString(int attempt)> &nameFor,
                     int maxAttempts = 10000);

} // namespace Attachments
} // namespace wenk
