// The text view's copy formats: Markdown, plain text, HTML and rich text.
//
// Rich text is RTF written by our own writer from the document Qt reads out
// of the print HTML, with its plain characters beside it.

#include "Editor/MarkdownTextView.h"

#include "Markdown/MarkdownHTML.h"
#include "Markdown/RtfWriter.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTextDocument>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// What a copy works on: the range's text, or the whole note when it is empty.
QString sourceText(const QString &note, TextRange range)
{
    return range.length > 0 ? note.mid(range.location, range.length) : note;
}

// The formats replace the clipboard's whole content: nothing copied before stays.
void putOnClipboard(const QString &plain, const std::optional<QString> &html = std::nullopt,
                    const QByteArray &rtf = {})
{
    auto *data = new QMimeData;
    data->setText(plain);
    if (html) data->setHtml(*html);
    if (!rtf.isEmpty()) data->setData(u"text/rtf"_s, rtf);
    QApplication::clipboard()->setMimeData(data);
}

} // namespace

TextRange MarkdownTextView::actionRange(std::optional<TextRange> carried) const
{
    if (carried && carried->location >= 0 && carried->length >= 0 && carried->end() <= noteText().size())
        return *carried;
    return selectedRange();
}

void MarkdownTextView::copyAsMarkdown(std::optional<TextRange> carried) const
{
    putOnClipboard(sourceText(noteText(), actionRange(carried)));
}

void MarkdownTextView::copyAsPlainText(std::optional<TextRange> carried) const
{
    putOnClipboard(MarkdownHTML::plainText(sourceText(noteText(), actionRange(carried))));
}

void MarkdownTextView::copyAsHTML(std::optional<TextRange> carried) const
{
    // Pasted as text, the HTML source; pasted where HTML is read, the
    // rendered fragment, its encoding named.
    const QString fragment = MarkdownHTML::html(sourceText(noteText(), actionRange(carried)));
    putOnClipboard(fragment, u"<meta charset=\"utf-8\">\n"_s + fragment);
}

void MarkdownTextView::copyAsRichText(std::optional<TextRange> carried) const
{
    const QString source = sourceText(noteText(), actionRange(carried));
    const std::unique_ptr<QTextDocument> document = richDocument(source, QString());
    const QByteArray rtf = document ? RtfWriter::write(*document) : QByteArray();
    if (rtf.isEmpty()) {
        putOnClipboard(MarkdownHTML::plainText(source));
        return;
    }
    // The document's characters, without the blank its last block ends with.
    QString plain = document->toPlainText();
    while (!plain.isEmpty() && plain.back().isSpace()) plain.chop(1);
    putOnClipboard(plain, std::nullopt, rtf);
}

QString MarkdownTextView::richText(const QString &markdown, const QString &title)
{
    return MarkdownHTML::printDocument(title, MarkdownHTML::html(markdown, true));
}

std::unique_ptr<QTextDocument> MarkdownTextView::richDocument(const QString &markdown, const QString &title)
{
    auto document = std::make_unique<QTextDocument>();
    document->setHtml(richText(markdown, title));
    return document;
}

} // namespace wenk
