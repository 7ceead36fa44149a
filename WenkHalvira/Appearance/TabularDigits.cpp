/*
 * Lays text out piece by piece, with digits in equal cells and the runs between them at their own
 * advance. Measuring and drawing walk the same pieces with the same cell width, so the width
 * reported for a text is the width it takes when drawn in the same font.
 */
#include "TabularDigits.h"

#include <QPainter>

#include <algorithm>

namespace wenk::TabularDigits {
namespace {

double digitCell(const QFontMetricsF &metrics)
{
    double widest = 0;
    for (char16_t d = u'0'; d <= u'9'; ++d) widest = std::max(widest, metrics.horizontalAdvance(QChar(d)));
    return widest;
}

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }

// Calls `piece(text, isDigit)` for each digit alone and each run of other
// characters whole, so kerning inside a run stays.
template<typename Piece> void forEachPiece(const QString &text, Piece piece)
{
    qsizetype runStart = 0;
    // The loop goes one step past the end so that a trailing run is handed over too: "a12b" gives
    // "a", "1", "2", "b", and an empty text gives nothing.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && !isDigit(text.at(i))) continue;
        if (i > runStart) piece(text.mid(runStart, i - runStart), false);
        if (i < text.size()) piece(QString(text.at(i)), true);
        runStart = i + 1;
    }
}

} // namespace

double width(const QFontMetricsF &metrics, const QString &text)
{
    const double cell = digitCell(metrics);
    double total = 0;
    forEachPiece(text, [&](const QString &piece, bool digit) {
        total += digit ? cell : metrics.horizontalAdvance(piece);
    });
    return total;
}

void draw(QPainter &painter, const QRectF &rect, int alignment, const QString &text)
{
    const QFontMetricsF metrics(painter.font());
    const double cell = digitCell(metrics);
    const double total = width(metrics, text);
    double x = rect.left();
    // Right wins over centre, and with neither flag the text starts at the left. With either flag,
    // a text wider than `rect` starts to the left of it.
    if (alignment & Qt::AlignRight) x = rect.right() - total;
    else if (alignment & Qt::AlignHCenter) x = rect.left() + (rect.width() - total) / 2;
    const int vertical = alignment & Qt::AlignVertical_Mask;
    forEachPiece(text, [&](const QString &piece, bool digit) {
        const double w = digit ? cell : metrics.horizontalAdvance(piece);
        painter.drawText(QRectF(x, rect.top(), w, rect.height()),
                         (digit ? Qt::AlignHCenter : Qt::AlignLeft) | vertical | Qt::TextDontClip, piece);
        x += w;
    });
}

} // namespace wenk::TabularDigits
