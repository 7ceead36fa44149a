#include "Appearance/WrappedText.h"

#include <QFontMetricsF>
#include <QTextLayout>

namespace wenk {

QStringList wrappedLines(const QString &text, const QFont &font, double width, int maxLines)
{
    QStringList lines;
    if (maxLines <= 0) return lines;
    const QFontMetricsF metrics(font);
    // Most texts fit one line: no layout for those.
    if (metrics.horizontalAdvance(text) <= width) return {text};
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            // The last line takes the rest, shortened with an ellipsis.
            lines.append(metrics.elidedText(text.mid(line.textStart()).trimmed(), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    if (lines.isEmpty()) lines.append(QString());
    return lines;
}

} // namespace wenk
