/*
 * Brings dropped images into the note as links. While a drag hovers, its data is only tested for
 * images; the bytes are collected on the drop, where local files take precedence over raw image
 * data. Each image is handed to addImage, which returns the text of its link, and the links then
 * go into the note together through one replaceRange. This needs a current note and an editable
 * view. Drags and drops that bring no images are left to QTextEdit.
 */
#include "Editor/MarkdownTextView.h"

#include "Platform/Blanks.h"
#include "Platform/Error.h"
#include "Platform/FileIO.h"
#include "Platform/Platform.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QMimeDatabase>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The image data a pasteboard may carry, most wanted first.
const QStringList &imageDataTypes()
{
    static const QStringList types = {u"image/png"_s, u"image/jpeg"_s, u"image/heic"_s,
                                      u"image/gif"_s, u"image/webp"_s, u"image/tiff"_s};
    return types;
}

// Web addresses are left out, so data that holds nothing but those counts as having no files and
// is judged by its image formats instead.
QList<QUrl> fileURLs(const QMimeData *data)
{
    QList<QUrl> files;
    if (!data->hasUrls()) return files;
    for (const QUrl &url : data->urls())
        if (url.isLocalFile()) files.append(url);
    return files;
}

bool isImageFile(const QString &path)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    // The inheritance test also admits types derived from SVG whose own name does not begin with
    // "image/".
    return type.isValid() && (type.name().startsWith(u"image/"_s) || type.inherits(u"image/svg+xml"_s));
}

// Text that stands beside image data: none, or the image's web address
// (as browsers copy an image), lets the image through.
bool textAllowsImage(const QMimeData *data)
{
    if (!data->hasText()) return true;
    const QString text = Blanks::trimmedWithLineBreaks(data->text()).toString();
    if (text.isEmpty()) return true;
    // A blank inside means that words follow the address, and then the text is what was meant.
    // Trimming beforehand keeps a trailing blank or line break from counting.
    if (text.startsWith(u"http://"_s) || text.startsWith(u"https://"_s)) return !text.contains(u' ');
    return false;
}

// Whether a drag would bring images, without reading any file.
bool carriesImages(const QMimeData *data)
{
    const QList<QUrl> files = fileURLs(data);
    // Local files settle the answer alone, as in imageItems. One image among them is enough, since
    // the drop skips the others.
    if (!files.isEmpty())
        return std::any_of(files.begin(), files.end(), [](const QUrl &url) { return isImageFile(url.toLocalFile()); });
    if (!textAllowsImage(data)) return false;
    return std::any_of(imageDataTypes().begin(), imageDataTypes().end(),
                       [data](const QString &type) { return data->hasFormat(type); });
}

} // namespace

// Null data gives an empty list. Items from files carry the file's name without its last suffix,
// so "trip.day1.png" becomes "trip.day1"; raw image data has no name.
QList<MarkdownTextView::ImageItem> MarkdownTextView::imageItems(const QMimeData *data)
{
    QList<ImageItem> items;
    if (!data) return items;
    const QList<QUrl> files = fileURLs(data);
    if (!files.isEmpty()) {
        for (const QUrl &url : files) {
            const QString path = url.toLocalFile();
            if (!isImageFile(path)) continue;
            // Regular files only, and not without bound: a dropped FIFO or
            // device must not hang or flood the editor.
            if (const auto bytes = FileIO::readRegularFile(path, maxImageFileBytes))
                items.append({*bytes, QFileInfo(path).completeBaseName()});
        }
        // Returns even when no file qualified, so image data offered beside files is not used in
        // their place.
        return items;
    }
    if (!textAllowsImage(data)) return items;
    // Formats offered side by side are taken as one picture, so the first with any bytes wins. A
    // type that is announced but delivers nothing falls through to the next.
    for (const QString &type : imageDataTypes()) {
        if (!data->hasFormat(type)) continue;
        const QByteArray bytes = data->data(type);
        if (bytes.isEmpty()) continue;
        items.append({bytes, std::nullopt});
        break;
    }
    return items;
}

// False means there was no note or nothing to insert. True means the images were dealt with, even
// if adding them failed and the user saw an alert instead.
bool MarkdownTextView::insertImages(const QList<ImageItem> &items, qsizetype position)
{
    if (!noteID || items.isEmpty()) return false;
    QStringList links;
    for (const ImageItem &item : items) {
        try {
            // A view without addImage takes the same path as a failed add: alert, then stop. Links
            // gathered before a failure are still inserted.
            if (!addImage) throw Error(QString());
            links.append(addImage(item.bytes, item.name, *noteID));
        } catch (const Error &error) {
            Platform::alert(u"Couldn’t add the image"_s, error.description());
            break;
        } catch (const std::exception &error) {
            Platform::alert(u"Couldn’t add the image"_s, QString::fromLocal8Bit(error.what()));
            break;
        }
    }
    if (links.isEmpty()) return true;
    const QString &text = noteText();
    const qsizetype p = std::clamp<qsizetype>(position, 0, text.size());
    // The links get lines of their own, with breaks added only where missing. Dropped at 1 in
    // "ab", a link L goes in as "\nL\n"; at the end of a line only the leading break is needed.
    const bool lineStartBefore = p == 0 || text.at(p - 1) == u'\n';
    const bool lineEndAfter = p == text.size() || text.at(p) == u'\n' || text.at(p) == u'\r';
    const QString lines = (lineStartBefore ? QString() : u"\n"_s) + links.join(u'\n') + (lineEndAfter ? QString() : u"\n"_s);
    // Converted before it is measured, because the caret offset below counts characters in the
    // note's form.
    const QString inserted = m_text.noteForm(DocumentText::documentForm(lines));
    replaceRange({p, 0}, inserted, TextRange{p + inserted.size(), 0});
    ensureCursorVisible();
    return true;
}

void MarkdownTextView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!isReadOnly() && carriesImages(event->mimeData())) {
        // Always a copy, whatever the source proposed: after a move the source could delete its
        // original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragEnterEvent(event);
}

void MarkdownTextView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!isReadOnly() && carriesImages(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    QTextEdit::dragMoveEvent(event);
}

void MarkdownTextView::dropEvent(QDropEvent *event)
{
    const QList<ImageItem> items = isReadOnly() ? QList<ImageItem>() : imageItems(event->mimeData());
    if (items.isEmpty()) {
        QTextEdit::dropEvent(event);
        return;
    }
    // Images without a note to hold them are refused here, not passed on to QTextEdit.
    if (!noteID) {
        event->ignore();
        return;
    }
    setFocus(Qt::MouseFocusReason);
    // The cursor gives a position in the document; insertImages expects an offset in the note's
    // text.
    const qsizetype position = m_text.toNote(cursorForPosition(event->position().toPoint()).position());
    event->setDropAction(Qt::CopyAction);
    if (insertImages(items, position)) event->accept();
    else event->ignore();
}

} // namespace wenk
