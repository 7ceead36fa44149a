/*
 * Turns a QTextDocument into RTF bytes, walking its blocks and the text fragments inside them. The
 * body is written first, because writing a run is what enters its font and colours in the shared
 * Tables and gives back their indexes. RTF wants those tables ahead of the text that refers to
 * them, so the header is put together last and the finished body appended to it. Text beyond ASCII
 * leaves as numeric escapes, which keeps the output 7-bit.
 */
#include "Markdown/RtfWriter.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>

#include <cmath>

namespace wenk::RtfWriter {

namespace {

// The tables RTF names fonts and colours by, filled while the body is written.
struct Tables {
    QStringList fonts;
    QList<QColor> colours;

    // The index is the name's position in the list, so entries must never be reordered or removed
    // once a run has used one.
    int font(const QString &family)
    {
        const QString name = family.isEmpty() ? QStringLiteral("Helvetica") : family;
        qsizetype index = fonts.indexOf(name);
        if (index < 0) {
            index = fonts.size();
            fonts.append(name);
        }
        return int(index);
    }
    // Index 0 is the reader's default colour.
    int colour(const QColor &colour)
    {
        // rgb() leaves alpha out, so colours that differ only in transparency share an entry.
        const QColor opaque = colour.toRgb();
        for (qsizetype i = 0; i < colours.size(); ++i)
            if (colours[i].rgb() == opaque.rgb()) return int(i) + 1;
        colours.append(opaque);
        return int(colours.size());
    }
};

void appendText(QByteArray &out, QStringView text)
{
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\' || u == u'{' || u == u'}') {
            out += '\\';
            out += char(u);
        } else if (u == u'\t') {
            // The space ends the control word and is not shown; without it a following letter
            // would be read as part of the name.
            out += "\\tab ";
        } else if (u == QChar::LineSeparator || u == u'\n') {
            out += "\\line ";
        } else if (u == QChar::Nbsp) {
            out += "\\~";
        } else if (u >= 0x20 && u < 0x80) {
            out += char(u);
        } else if (u == QChar::ObjectReplacementCharacter) {
            continue; // an image: no text of its own
        } else if (u >= 0x80) {
            // A signed 16-bit number; each half of a surrogate pair goes alone.
            out += "\\u" + QByteArray::number(int(qint16(u))) + '?';
        }
    }
}

qreal pointSize(const QTextCharFormat &format, const QFont &fallback)
{
    if (format.hasProperty(QTextFormat::FontPointSize) && format.fontPointSize() > 0) return format.fontPointSize();
    const QFont font = format.font();
    if (font.pointSizeF() > 0) return font.pointSizeF();
    // 96 pixels and 72 points both make an inch, so 16 pixels give 12 points.
    if (font.pixelSize() > 0) return font.pixelSize() * 0.75;
    return fallback.pointSizeF() > 0 ? fallback.pointSizeF() : 12;
}

// The braces confine the formatting to this run, so nothing has to be switched off afterwards.
void appendRun(QByteArray &out, Tables &tables, const QTextCharFormat &format, QStringView text, const QFont &base)
{
    out += "{\\f" + QByteArray::number(tables.font(format.font().family()));
    // \fs counts half points: 10.5 points are written as 21.
    out += "\\fs" + QByteArray::number(int(std::lround(pointSize(format, base) * 2)));
    if (format.fontWeight() >= QFont::DemiBold) out += "\\b";
    if (format.fontItalic()) out += "\\i";
    if (format.fontUnderline()) out += "\\ul";
    if (format.fontStrikeOut()) out += "\\strike";
    if (format.foreground().style() != Qt::NoBrush)
        out += "\\cf" + QByteArray::number(tables.colour(format.foreground().color()));
    if (format.background().style() != Qt::NoBrush && format.background().color().alpha() > 0)
        out += "\\highlight" + QByteArray::number(tables.colour(format.background().color()));
    out += ' ';
    appendText(out, text);
    out += '}';
}

// What goes before a list item's text: its bullet or its number.
QString itemMarker(const QTextBlock &block)
{
    // The tab after the marker carries the text to the hanging indent that write sets for list
    // blocks.
    QTextList *list = block.textList();
    if (!list) return {};
    const QTextListFormat::Style style = list->format().style();
    switch (style) {
    case QTextListFormat::ListDisc: return QStringLiteral("\u2022\t");
    case QTextListFormat::ListCircle: return QStringLiteral("\u25E6\t");
    case QTextListFormat::ListSquare: return QStringLiteral("\u25AA\t");
    case QTextListFormat::ListStyleUndefined: return {};
    default: return list->itemText(block) + u'\t';
    }
}

QByteArray alignment(Qt::Alignment align)
{
    if (align & Qt::AlignHCenter) return "\\qc";
    if (align & Qt::AlignRight) return "\\qr";
    if (align & Qt::AlignJustify) return "\\qj";
    return "\\ql";
}

} // namespace

QByteArray write(const QTextDocument &document)
{
    if (document.isEmpty()) return {};
    Tables tables;
    const QFont base = document.defaultFont();
    // Entered before any run so that the document's font gets index 0, the one \deff0 names.
    tables.font(base.family());
    QByteArray body;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        // \pard resets the paragraph settings; without it a list's indent would carry over into
        // the next block.
        body += "\\pard" + alignment(format.alignment());
        const int indent = int(std::lround((format.leftMargin() + format.indent() * 40) * 15)); // points to twips
        // The first line hangs 360 twips to the left, so the indent is at least 360 to keep the
        // marker from starting left of the margin.
        if (block.textList()) body += "\\fi-360\\li" + QByteArray::number(std::max(indent, 360));
        else if (indent > 0) body += "\\li" + QByteArray::number(indent);
        body += "\\sa" + QByteArray::number(int(std::lround(format.bottomMargin() * 15))) + ' ';
        if (const QString marker = itemMarker(block); !marker.isEmpty())
            appendRun(body, tables, block.charFormat(), marker, base);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid()) appendRun(body, tables, fragment.charFormat(), fragment.text(), base);
        }
        body += "\\par\n";
    }
    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\uc1\\deff0\n{\\fonttbl";
    for (qsizetype i = 0; i < tables.fonts.size(); ++i) {
        out += "{\\f" + QByteArray::number(i) + "\\fnil ";
        appendText(out, tables.fonts[i]);
        out += ";}";
    }
    // The lone semicolon is the empty entry 0, which is why Tables counts colours from 1.
    out += "}\n{\\colortbl;";
    for (const QColor &colour : std::as_const(tables.colours))
        out += "\\red" + QByteArray::number(colour.red()) + "\\green" + QByteArray::number(colour.green()) + "\\blue"
               + QByteArray::number(colour.blue()) + ';';
    out += "}\n";
    out += body;
    out += '}';
    return out;
}

} // namespace wenk::RtfWriter
