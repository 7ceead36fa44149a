/*
 * Cuts a text into lines and puts it back together; every cut goes through forEachSpan, so no
 * function here looks for line endings itself. The cutting and lookup functions collect all spans
 * first, then copy out only the text they return. One join takes endings from its own lines, the
 * other from an earlier split.
 */
#include "Model/TextLines.h"

namespace wenk::TextLines {

QStringView Line::ending() const
{
    // The views point at string literals, so they stay valid after the Line is gone.
    switch (endingLength) {
    case 1: return u"\n";
    case 2: return u"\r\n";
    default: return {};
    }
}

QList<Span> spans(QStringView text)
{
    QList<Span> out;
    forEachSpan(text, [&](const Span &s) { out.append(s); });
    return out;
}

QList<Line> split(QStringView text)
{
    const QList<Span> all = spans(text);
    QList<Line> out;
    out.reserve(all.size());
    for (const Span &s : all)
        out.append({text.sliced(s.start, s.end - s.start).toString(), s.start, s.end, s.endingLength});
    return out;
}

QStringList texts(QStringView text)
{
    const QList<Span> all = spans(text);
    QStringList out;
    out.reserve(all.size());
    for (const Span &s : all) out.append(text.sliced(s.start, s.end - s.start).toString());
    return out;
}

QString join(const QList<Line> &lines)
{
    QString out;
    for (const Line &l : lines) {
        out += l.text;
        out += l.ending();
    }
    return out;
}

QString join(const QStringList &texts, const QList<Line> &original)
{
    // The original's endings by position; its last line has none.
    const qsizetype endings = original.isEmpty() ? 0 : original.size() - 1;
    const QStringView fallback = endings > 0 ? original.first().ending() : QStringView(u"\n");
    QString out;
    for (qsizetype i = 0; i < texts.size(); ++i) {
        out += texts[i];
        if (i == texts.size() - 1) break;
        // Joining x, y, z against a split of "a\r\nb" gives "x\r\ny\r\nz": the original has one
        // ending, so y borrows it.
        out += i < endings ? original[i].ending() : fallback;
    }
    return out;
}

std::optional<QString> line(QStringView text, qsizetype index)
{
    if (index < 0) return std::nullopt;
    const QList<Span> all = spans(text);
    // For "a\n", index 1 is the empty last line and index 2 gives nothing.
    if (index >= all.size()) return std::nullopt;
    const Span &s = all[index];
    return text.sliced(s.start, s.end - s.start).toString();
}

std::optional<QString> replacingLine(QStringView text, qsizetype index, QStringView newText)
{
    if (index < 0) return std::nullopt;
    const QList<Span> all = spans(text);
    if (index >= all.size()) return std::nullopt;
    const Span &s = all[index];
    QString out;
    out.reserve(text.size() - (s.end - s.start) + newText.size());
    out += text.first(s.start);
    out += newText;
    // Resumes at the old ending, not after it, so that ending is kept.
    out += text.sliced(s.end);
    return out;
}

} // namespace wenk::TextLines
