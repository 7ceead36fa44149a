// The text view's copy formats: Markdown, plain text, HTML and rich text.
//
// Qt writes no RTF, and Linux desktop applications take rich text as
// text/html, so the rich form is a whole HTML document with the print
// stylesheet, beside its plain text.

#include "Editor/MarkdownTextView.h"

#include "Markdown/MarkdownHTML.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// What a copy works on: the range's text, or the whole note when it is empty.
QString sourceText(const QString &note, TextRange range)
{
    return range.length > 0 ? note.mid(range.location, range.length) : note;
}

// The formats replace the clipboard's whole content: nothing copied before stays.
void putOnClipboard(const QString &plain, const std::optional<QString> &html = std::nullopt)
{
    auto *data = new QMimeData;
    data->setText(plain);
    if (html) data->setHtml(*html);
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
    putOnClipboard(MarkdownHTML::plainText(source), richText(source, QString()));
}

QString MarkdownTextView::richText(const QString &markdown, const QString &title)
{
    return MarkdownHTML::printDocument(title, MarkdownHTML::html(markdown, true));
}

} // namespace wenk
