/*
 * Copies the remote images of a Markdown note into its assets folder and points the links at the
 * copies. downloadAll and rewrite are separate passes joined by a map from address to file name,
 * so the text may change between them. Both run find and cut the result at maxLinks, each on the
 * text it is given.
 */
#include "Clipper/ArticleImages.h"

#include "Clipper/Attachments.h"
#include "Model/LinkPath.h"
#include "Platform/FileIO.h"
#include "Platform/Regex.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QThreadPool>
#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace wenk::ArticleImages {

namespace {

// Images this large or larger are not saved.
constexpr qsizetype maxImageBytes = 20'000'000;

} // namespace

std::optional<QString> fileExtension(const QByteArray &bytes)
{
    if (bytes.size() < 4) return std::nullopt;
    if (bytes.startsWith("\x89PNG")) return u"png"_s;
    if (bytes.startsWith("\xFF\xD8")) return u"jpg"_s;
    if (bytes.startsWith("GIF")) return u"gif"_s;
    if (bytes.size() >= 12) {
        // The format name stands at bytes 8 to 11, hence the minimum of twelve bytes.
        if (bytes.startsWith("RI") && bytes.mid(8, 4) == "WEBP") return u"webp"_s;
        // The brand follows "ftyp"; comparing three letters accepts both "avif" and "avis".
        if (bytes.mid(4, 4) == "ftyp") return bytes.mid(8, 3) == "avi" ? u"avif"_s : u"heic"_s;
    }
    // A UTF-8 cut in the middle of a character at byte 400 still counts as
    // text: only the whole characters are checked.
    QByteArray head = bytes.left(400);
    // A UTF-8 character has at most four bytes, so a cut leaves at most three stray ones to drop.
    // A head under 400 bytes is the whole file, where an error is no result of cutting.
    for (int drop = 0; drop < 4; ++drop) {
        // Stateless makes an incomplete character at the end count as an error, which the loop
        // relies on.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(head.left(head.size() - drop));
        if (!decoder.hasError()) return text.contains(u"<svg"_s) ? std::optional(u"svg"_s) : std::nullopt;
        if (head.size() < 400) break;
    }
    return std::nullopt;
}

// The closing bracket must follow the address directly, so an image with a title after its address
// is not found. In "![a](" the address starts at index 5.
QList<Found> find(const QString &text)
{
    static const Regex image(uR"(!\[[^\]\n]*\]\((https?://[^)\s]+)\))");
    QList<Found> found;
    image.forEachMatch(text, [&](const Regex::Match &match) {
        const QUrl url(match.captured(1), QUrl::StrictMode);
        if (url.isValid() && !url.host().isEmpty()) found.append({match.start(1), match.length(1), url});
        return true;
    });
    return found;
}

QString assetsFolder(const QString &noteFilePath)
{
    const QFileInfo file(noteFilePath);
    // completeBaseName drops only the last suffix: "a.b.md" gives "a.b". assetsLinkPrefix must use
    // the same name, or links and files part ways.
    return Attachments::storageURL(file.path()) + u"/assets/"_s + file.completeBaseName();
}

QString assetsLinkPrefix(const QString &noteFilePath)
{
    return LinkPath::escape(QString(u"assets/"_s + QFileInfo(noteFilePath).completeBaseName())) + u'/';
}

std::optional<QString> download(const QUrl &url, int number, const QString &folder, const Fetch &fetch)
{
    const std::optional<QByteArray> bytes = fetch(url);
    // The limit itself is already too large: 20,000,000 bytes are refused.
    if (!bytes || bytes->size() >= maxImageBytes) return std::nullopt;
    const std::optional<QString> extension = fileExtension(*bytes);
    if (!extension) return std::nullopt;
    try {
        FileIO::createDirectory(folder);
        // An older file of the same number stays: the image takes the next free one.
        const QString path = Attachments::writeNewFile(*bytes, folder, [&](int attempt) {
            return u"%1.%2"_s.arg(number + 1 + attempt, 2, 10, QChar(u'0')).arg(*extension);
        });
        Attachments::imageSaved(path);
        // The name comes from the path really written, since the number may have moved on from the
        // one asked for.
        return QFileInfo(path).fileName();
    } catch (const Error &) {
        return std::nullopt;
    }
}

QHash<QUrl, QString> downloadAll(const QString &text, const QString &noteFilePath, const Fetch &fetch)
{
    QList<Found> links = find(text);
    // Cut before duplicates are removed: sixty links to one image use up the limit with a single
    // fetch.
    if (links.size() > maxLinks) links.resize(maxLinks);
    QList<QUrl> distinct;
    QSet<QUrl> seen;
    for (const Found &link : links)
        if (!seen.contains(link.url)) {
            seen.insert(link.url);
            distinct.append(link.url);
        }
    QHash<QUrl, QString> saved;
    if (distinct.isEmpty()) return saved;
    const QString folder = assetsFolder(noteFilePath);
    QMutex mutex;
    // A pool of its own, so that waitForDone waits for these downloads only. The jobs hold
    // references to local variables, so the wait must come before the return.
    QThreadPool pool;
    pool.setMaxThreadCount(parallelDownloads);
    for (qsizetype i = 0; i < distinct.size(); ++i) {
        pool.start([&, i] {
            // The index sets the file number, so a failed image leaves a gap: 01 and 03 when the
            // second of three fails.
            const std::optional<QString> name = download(distinct[i], int(i), folder, fetch);
            if (!name) return;
            // Taken after the fetch, so downloads overlap and only the insert is serial.
            const QMutexLocker lock(&mutex);
            saved.insert(distinct[i], *name);
        });
    }
    pool.waitForDone();
    return saved;
}

QString rewrite(const QString &text, const QString &noteFilePath, const QHash<QUrl, QString> &saved)
{
    QList<Found> links = find(text);
    if (links.size() > maxLinks) links.resize(maxLinks);
    const QString prefix = assetsLinkPrefix(noteFilePath);
    QString out = text;
    // From the last to the first, so earlier ranges stay where they were.
    for (qsizetype i = links.size() - 1; i >= 0; --i) {
        const auto name = saved.constFind(links[i].url);
        // Replaces the address alone; the alt text and links without a saved copy stay as they
        // are.
        if (name != saved.constEnd()) out.replace(links[i].start, links[i].length, prefix + *name);
    }
    return out;
}

QString localize(const QString &text, const QString &noteFilePath, const Fetch &fetch)
{
    return rewrite(text, noteFilePath, downloadAll(text, noteFilePath, fetch));
}

} // namespace wenk::ArticleImages
