#pragma once

#include <QByteArray>

class QTextDocument;

namespace wenk::RtfWriter {

// The document as RTF: one paragraph per block (list items with their
// bullet or number), and per run of text its font, size, bold, italic,
// underline, strike-through and colour. Text outside ASCII is written as
// "\uN?" escapes, so the result is plain 7-bit text. Empty for an empty
// document.
QByteArray write(const QTextDocument &document);

} // namespace wenk::RtfWriter
