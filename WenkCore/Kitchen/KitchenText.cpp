#include "Kitchen/KitchenText.h"

#include "Platform/Blanks.h"
#include "Platform/Text.h"

namespace wenk::KitchenText {

using namespace Qt::StringLiterals;

QString folded(QStringView text)
{
    QString out = Text::folded(text, Text::FoldCase | Text::FoldDiacritics);
    // Full case folding already reads "ß" as "ss"; an upper-case "ẞ" folds to it too.
    out.replace(QChar(u'ß'), u"ss"_s);
    return Blanks::trimmedWithLineBreaks(out).toString();
}

qsizetype length(QStringView text)
{
    // Plain ASCII without CR (the one pair that joins) counts by units.
    for (const QChar c : text)
        if (c.unicode() >= 0x80 || c == u'\r') return Text::characterCount(text);
    return text.size();
}

} // namespace wenk::KitchenText
