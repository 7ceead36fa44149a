// A note's Markdown as readable plain text, line by line: the markup goes,
// the words stay. No paragraph joining and no wrapping.
#include "Markdown/MarkdownHTML.h"
#include "Markdown/MarkdownPasses.h"

using namespace Qt::StringLiterals;

namespace wenk::MarkdownHTML {

using namespace detail;

namespace {

QString plainLine(const QString &line)
{
    // Quote markers go first, however many ("> > a" is "a"); the rest is
    // matched where they end, without copying the line for each marker.
    qsizetype from = 0;
    while (const auto marker = quoteMarkerEnd(QStringView(line).sliced(from))) from += *marker;
    const QStringView rest = QStringView(line).sliced(from);
    if (afterShortIndent(rest) == u'#') {
        if (const auto heading = headingParts(rest)) return plainInline(heading->text.toString());
    }
    if (const auto item = mayBeListItem(rest) ? listItemParts(rest) : std::nullopt) {
        QString text = item->text ? item->text->toString() : QString();
        const bool bullet = item->marker == u"-" || item->marker == u"*" || item->marker == u"+";
        QString symbol = bullet ? u"\u2022"_s : item->marker.toString();
        if (bullet) {
            if (const auto box = taskBox(text)) {
                symbol = box->mark == u' ' ? u"\u2610"_s : u"\u2611"_s;
                text = text.sliced(box->end);
            }
        }
        return item->indent + symbol + u' ' + plainInline(text);
    }
    return plainInline(from == 0 ? line : rest.toString());
}

} // namespace

QString plainText(const QString &markdown)
{
    QString text = withoutPlaceholderMarks(markdown);
    text.replace(u"\r\n"_s, u"\n"_s);
    const QStringList lines = text.split(u'\n');

    QStringList out;
    out.reserve(lines.size());
    QString fence; // the run of the open code block, if any
    for (const QString &line : lines) {
        if (!fence.isEmpty()) {
            if (closesFence(line, fence)) fence.clear();
            else out.append(line);
            continue;
        }
        const QChar first = afterShortIndent(line);
        if (first == u'`' || first == u'~') {
            if (const auto open = fenceRegex().firstMatch(line)) {
                fence = open->captured(2);
                continue;
            }
        }
        if ((first == u'-' || first == u'*' || first == u'_') && ruleRegex().matches(line)) {
            out.append(u"\u2014\u2014\u2014"_s);
            continue;
        }
        out.append(plainLine(line));
    }
    return out.join(u'\n');
}

} // namespace wenk::MarkdownHTML
