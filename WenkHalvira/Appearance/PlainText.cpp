/*
 * Makes labels, markup and menu texts show a string literally, by fixing the text format or
 * escaping the string.
 */
#include "Appearance/PlainText.h"

#include <QLabel>

using namespace Qt::StringLiterals;

namespace wenk::PlainText {

QLabel *label(const QString &text, QWidget *parent)
{
    auto *made = new QLabel(parent);
    made->setTextFormat(Qt::PlainText);
    made->setText(text);
    return made;
}

QLabel *of(QLabel *label)
{
    Q_ASSERT(label->text().isEmpty());
    label->setTextFormat(Qt::PlainText);
    return label;
}

QString asMarkup(const QString &text)
{
    // Wrapping an empty string would make it non-empty, and an empty tooltip would then show.
    if (text.isEmpty()) return text;
    // Escaped inside markup, the text reads as written whatever it holds.
    return u"<p style=\"white-space:pre-wrap\">"_s + text.toHtmlEscaped() + u"</p>"_s;
}

QString menuItem(const QString &text)
{
    QString escaped = text;
    // "Salt & Pepper" becomes "Salt && Pepper".
    return escaped.replace(u'&', u"&&"_s);
}

} // namespace wenk::PlainText
