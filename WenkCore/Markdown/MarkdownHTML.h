#pragma once

#include "Platform/Regex.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// A note's Markdown as HTML (a fragment, or a whole document with its
// stylesheet) and as plain text. Used by the editor's copy commands, the HTML
// export and printing. Pure functions; any thread.
//
// Nothing a note holds can put markup or script into the result: all text is
// escaped, link and image addresses are limited to http, https, mailto and
// relative paths, and the private-use characters that mark stashed fragments
// are removed from the input before anything else.
namespace wenk::MarkdownHTML {

// ---- The fragment -------------------------------------------------------

// The note's HTML fragment. With `symbolCheckboxes`, to-do boxes are the
// characters ☐ and ☑ (for rich text and printing) instead of disabled
// checkbox inputs.
QString html(const QString &markdown, bool symbolCheckboxes = false);

// The block pass over lines without line terminators. Block quotes nest to
// any depth without recursion.
QString renderBlocks(const QStringList &lines, bool symbolCheckboxes);

// One parsed list item.
struct ListItem {
    qsizetype indent = 0;       // indentWidth of the item's leading white space
    bool ordered = false;       // "1." or "1)"
    qint64 number = 1;          // the start number the marker gives
    std::optional<bool> task;   // absent without a box; true when done
    QStringList lines;          // the text after the marker, then continuation lines

    bool operator==(const ListItem &) const = default;
};

// The items as nested lists: deeper indents open lists inside the item before.
QString renderList(const QList<ListItem> &items, bool symbolCheckboxes);

// ---- Inline Markdown ----------------------------------------------------

// The HTML of one line of inline Markdown: escapes, code spans, images,
// links, autolinks, bare web addresses, tags and emphasis; all other text
// escaped.
QString renderInline(const QString &text);

// "&", "<", ">" and the double quote as entities; everything else as it is.
QString escape(QStringView text);
QString escape(const QString &text);

// The address when it may appear in a link or an image: an http, https or
// mailto address, or a relative path. Anything else (another scheme, control
// characters or white space anywhere) gives "#".
QString safeURL(const QString &address);

// The stash of fragments finished early in a pass, and their placeholders
// (U+E000, the index, U+E001) in the text.
QString stash(const QString &fragment, QStringList &stash);
// Puts stashed fragments back in place of their placeholders; an index that
// names no entry gives the empty string.
QString restorePlaceholders(const QString &text, const QStringList &stash);

// The emphasis passes over escaped text: bold italic, bold, italic,
// strikethrough and highlight.
QString renderEmphasis(const QString &text);

// ---- The document -------------------------------------------------------

// A complete HTML document around a fragment, with the screen stylesheet (the
// export) or the print stylesheet (rich-text copy and printing).
QString document(const QString &title, const QString &body);
QString printDocument(const QString &title, const QString &body);
QString wrapDocument(const QString &title, const QString &body, const QString &stylesheet);

const QString &screenStylesheet();
const QString &printStylesheet();

// ---- Plain text ---------------------------------------------------------

// The note as readable text: markup removed, words kept, line by line.
QString plainText(const QString &markdown);
// The text of one line without its inline markup.
QString plainInline(const QString &text);

// ---- Patterns shared by the conversions ---------------------------------

const Regex &fenceRegex();
const Regex &headingRegex();
const Regex &emptyHeadingRegex();
const Regex &ruleRegex();
const Regex &quoteRegex();
const Regex &quoteMarkerRegex();
const Regex &listItemRegex();
const Regex &taskRegex();

const Regex &escapeRegex();
const Regex &codeSpanRegex();
const Regex &imageRegex();
const Regex &linkRegex();
const Regex &angleLinkRegex();
const Regex &bareURLRegex();
const Regex &boldItalicRegex();
const Regex &boldRegex();
const Regex &italicRegex();
const Regex &strikeRegex();
const Regex &highlightRegex();

} // namespace wenk::MarkdownHTML
