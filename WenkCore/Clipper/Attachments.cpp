/*
 * Stores pasted or dropped image bytes beside a note and answers the Markdown link to them. add()
 * first settles that the note has a file and that the bytes are an image, so nothing is written
 * when it throws AttachmentError. It then takes the bytes to keep from prepareImage() and a name
 * stem from baseName(), and lets writeNewFile() find a free name in the note's assets folder. The
 * save hook and the link come last, built from the name that was really taken.
 */
#include "Clipper/Attachments.h"

#include "Clipper/ArticleImages.h"
#include "Clipper/ImageDecoder.h"
#include "Model/LinkPath.h"
#include "Platform/FileIO.h"
#include "Platform/Text.h"
#include "Store/AppSupport.h"
#include "Store/NoteStore.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageWriter>
#include <QLocale>
#include <QTemporaryFile>

#include <cerrno>
#include <fcntl.h>
#include <cstring>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk::Attachments {

AttachmentError::AttachmentError(Failure failure)
    : Error(failure == Failure::noFolder ? u"Images can be added to notes in a folder or in the synced library."_s
                                         : u"That isn’t an image Wenk Halvira can read."_s),
      m_failure(failure)
{
}

QString storeRoot()
{
    return AppSupport::directory() + u"/Attachments"_s;
}

QString storageURL(const QString &path)
{
    // The path is cleaned before the comparison, so "/WenkCloud/a/../b.png" maps to "/b.png" below
    // storeRoot(), while "/WenkCloud/../b.png" is outside the root and comes back as it was. The
    // slash after the root is tested as well: "/WenkCloudy/b.png" merely starts with the same
    // letters and must not be mapped.
    if (path.contains(u"://"_s) || !path.startsWith(u'/')) return path;
    const QString standard = QDir::cleanPath(path);
    if (standard == virtualRoot) return storeRoot();
    if (standard.startsWith(virtualRoot) && standard.at(virtualRoot.size()) == u'/')
        return storeRoot() + standard.mid(virtualRoot.size());
    return path;
}

std::optional<PreparedImage> prepareImage(const QByteArray &data)
{
    // The type comes from the bytes, not from a file name. Bytes of a kept type skip the decoder
    // and lose nothing to a second encoding.
    const std::optional<QString> sniffed = ArticleImages::fileExtension(data);
    static const QStringList kept = {u"jpg"_s, u"png"_s, u"gif"_s, u"webp"_s, u"svg"_s};
    if (sniffed && kept.contains(*sniffed)) return PreparedImage{data, *sniffed};
    const std::optional<ImageDecoder::FullImage> full = ImageDecoder::decodeFull(data);
    if (!full) return std::nullopt;
    const bool jpeg = full->format == "heif" || full->format == "heic" || full->format == "jpeg"
                      || full->format == "jpg";
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, jpeg ? "jpeg" : "png");
    if (jpeg) writer.setQuality(85);
    QImage image = full->image;
    // JPEG has no transparency, so the alpha channel is dropped before the writer sees the image.
    if (jpeg && image.hasAlphaChannel()) image = image.convertToFormat(QImage::Format_RGB32);
    if (!writer.write(image)) return std::nullopt;
    return PreparedImage{encoded, jpeg ? u"jpg"_s : u"png"_s};
}

QString baseName(const std::optional<QString> &suggested, const QDateTime &time)
{
    static const QString breaking = u"/\\:?*\"<>|#[]()"_s;
    QString name = suggested.value_or(QString());
    for (QChar &c : name) {
        const char16_t u = c.unicode();
        if (breaking.contains(c) || u == u'\n' || u == u'\r' || u == 0x0B || u == 0x0C || u == 0x85 || u == 0x2028
            || u == 0x2029)
            c = u' ';
    }
    qsizetype from = 0;
    qsizetype to = name.size();
    while (from < to && (name[from] == u' ' || name[from] == u'\t')) ++from;
    while (to > from && (name[to - 1] == u' ' || name[to - 1] == u'\t')) --to;
    name = name.mid(from, to - from);
    if (!name.isEmpty()) return Text::leadingCharacters(name, 80);
    return u"image-"_s + QLocale::c().toString(time.toLocalTime(), u"yyyyMMdd-HHmmss"_s);
}

namespace {

// Creates `path` exclusively and writes `data` into it: for file systems
// without hard links (FAT and the like). 0, or the errno of the failure.
int writeExclusive(const QString &path, const QByteArray &data)
{
    // O_EXCL makes a taken name fail with EEXIST, which writeNewFile() reads as a sign to try the
    // next name.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return errno;
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t wrote = ::write(fd, data.constData() + done, std::size_t(data.size() - done));
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            // Saved before close() and unlink(), which may change errno. The partly written file
            // is removed so that its name is free again.
            const int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(QFile::encodeName(path).constData());
            return error;
        }
        done += wrote;
    }
    const int synced = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return synced;
}

[[noreturn]] void failWith(const QString &path, int code)
{
    throw FileError(path, code, QString::fromLocal8Bit(std::strerror(code)));
}

} // namespace

QString writeNewFile(const QByteArray &data, const QString &folder, const std::function<QString(int attempt)> &nameFor,
                     int maxAttempts)
{
    // Written whole beside the target, then linked under its name: link()
    // refuses a taken name, so no file is ever replaced and nobody sees half
    // an image. Where the file system has no links, the name is created
    // exclusively and written.
    QTemporaryFile temporary(folder + u"/.wenk-image-XXXXXX"_s);
    if (!temporary.open()) throw FileError(folder, 0, temporary.errorString());
    // The data goes from Qt's buffer to the file and on to the disk before any link is made, so
    // the final name never stands for unwritten bytes.
    if (temporary.write(data) != data.size() || !temporary.flush() || ::fsync(temporary.handle()) != 0)
        throw FileError(temporary.fileName(), errno, temporary.errorString());
    const QByteArray from = QFile::encodeName(temporary.fileName());
    bool links = true;
    for (int attempt = 0; attempt < maxAttempts; ++attempt) {
        const QString path = folder + u'/' + nameFor(attempt);
        if (links) {
            if (::link(from.constData(), QFile::encodeName(path).constData()) == 0) return path;
            if (errno == EEXIST) continue;
            if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) failWith(path, errno);
            // The file system cannot link, so this and later attempts create the file directly.
            // The same name is tried again below, since the failed link did not take it.
            links = false;
        }
        const int error = writeExclusive(path, data);
        if (error == 0) return path;
        if (error != EEXIST) failWith(path, error);
    }
    failWith(folder, EEXIST);
}

QString add(const QByteArray &bytes, const std::optional<QString> &suggestedName, const QUuid &noteID,
            NoteStore &store, const QDateTime &now)
{
    const std::optional<Note> note = store.note(noteID);
    if (!note || !note->filePath()) throw AttachmentError(Failure::noFolder);
    const std::optional<PreparedImage> prepared = prepareImage(bytes);
    if (!prepared) throw AttachmentError(Failure::notAnImage);

    const QString noteName = QFileInfo(*note->filePath()).completeBaseName();
    // This must name the same folder as assetsFolder() below, or the link would miss the file. For
    // "a.b.md" completeBaseName() gives "a.b": only the last suffix goes.
    const QString relativeFolder = u"assets/"_s + noteName;
    const QString folder = ArticleImages::assetsFolder(*note->filePath());
    FileIO::createDirectory(folder);

    const QString base = baseName(suggestedName, now);
    const QString written = writeNewFile(prepared->data, folder, [&](int attempt) -> QString {
        // A base of "cat" gives "cat.png" for attempt 0 and "cat-2.png" for attempt 1, so there is
        // no "cat-1.png".
        if (attempt == 0) return base + u'.' + prepared->extension;
        return base + u'-' + QString::number(attempt + 1) + u'.' + prepared->extension;
    });
    // Called after the file is complete, because the hook installed by FolderImages reads it back
    // from disk.
    imageSaved(written);
    // The base has no brackets left after baseName(), so it cannot end the link's alt text early.
    const QString alt = suggestedName ? base : QString();
    return u"!["_s + alt + u"]("_s + LinkPath::escape(QString(relativeFolder + u'/' + QFileInfo(written).fileName()))
           + u')';
}

} // namespace wenk::Attachments
