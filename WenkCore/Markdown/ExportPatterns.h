#pragma once

#include "Markdown/HighlightPatterns.h"

// The inline patterns of the export (MarkdownHTML's codeSpanRegex,
// imageRegex, linkRegex, angleLinkRegex and the emphasis patterns), read by
// hand: each finds what an engine enumerating its pattern over the text
// finds, with the groups the export uses, and tests hold both to the same
// results on random texts. An engine takes time quadratic in the length of a
// line on several of them ("==a " or "![" repeated, a line of "<http:"),
// which hangs an export or a print of such a note; here every scan is linear.
namespace wenk::ExportPatterns {

using HighlightPatterns::Match;
using HighlightPatterns::Visit;

// Group 1 the run of backticks, group 2 the code.
void codeSpans(QStringView text, const Visit &visit);
// Group 1 the description, group 2 the address.
void images(QStringView text, const Visit &visit);
// Group 1 the label, group 2 the address, group 3 the title when there is one.
void links(QStringView text, const Visit &visit);
// Group 1 the address between "<" and ">".
void angleLinks(QStringView text, const Visit &visit);

// The emphasis patterns: group 1 the opening mark, group 2 the text.
void boldItalic(QStringView text, const Visit &visit);
void bold(QStringView text, const Visit &visit);
void italic(QStringView text, const Visit &visit);
void strike(QStringView text, const Visit &visit);
void highlight(QStringView text, const Visit &visit);

} // namespace wenk::ExportPatterns
