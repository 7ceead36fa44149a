#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <QUrl>

#include <optional>

namespace wenk {

// The character attributes of a styled text.
struct CharStyle {
    QFont font;
    QColor foreground;
    bool strikethrough = false;
    QUrl link; // empty when the text links nowhere

    bool operator==(const CharStyle &) const = default;
};

// Attributes added over a range: each one given replaces the value there, the
// others stay as they were.
struct StyleChange {
    std::optional<QFont> font;
    std::optional<QColor> foreground;
    std::optional<bool> strikethrough;
    std::optional<QUrl> link;

    void applyTo(CharStyle &style) const;
    bool operator==(const StyleChange &) const = default;
};

// Text with character styles over ranges and one paragraph alignment, wrapped
// at words (a word longer than the line breaks anywhere). What a table cell
// shows; the text view draws it with formats().
class StyledText {
public:
    struct Run {
        qsizetype start = 0;
        qsizetype length = 0;
        CharStyle style;

        qsizetype end() const { return start + length; }
        bool operator==(const Run &) const = default;
    };

    StyledText() = default;
    StyledText(const QString &text, const CharStyle &style, Qt::Alignment alignment = Qt::AlignLeft);

    const QString &text() const { return m_text; }
    // The runs cover the text in order without gaps; neighbours differ in style.
    const QList<Run> &runs() const { return m_runs; }
    Qt::Alignment alignment() const { return m_alignment; }
    // The style of the character at `index`, which lies inside the text.
    const CharStyle &styleAt(qsizetype index) const;

    // The piece [start, start + length) with the styles it has here.
    StyledText mid(qsizetype start, qsizetype length) const;
    // Adds the attributes over the whole text.
    void change(const StyleChange &change);
    // Puts `with`, its styles included, in place of [start, start + length).
    void replace(qsizetype start, qsizetype length, const StyledText &with);

    QList<QTextLayout::FormatRange> formats() const;
    // The width of the text on one line; 0 when it is empty.
    qreal lineWidth() const;
    // The height of the text wrapped into `width`, lines stacked from the top
    // with the fonts' leading; 0 when it is empty.
    qreal height(qreal width) const;

    bool operator==(const StyledText &) const = default;

private:
    void normalize();

    QString m_text;
    QList<Run> m_runs;
    Qt::Alignment m_alignment = Qt::AlignLeft;
};

} // namespace wenk
