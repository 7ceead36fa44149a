// The styled text of one table cell, as the grid shows it.
#include "Markdown/MarkdownTable.h"

#include "Markdown/InlineStyling.h"

#include "Platform/Blanks.h"

#include <QByteArray>

namespace wenk {

using namespace Qt::StringLiterals;

StyledText MarkdownTable::renderCell(const QString &text, const QFont &font, const QFont &codeFont,
                                     const QColor &textColor, const QColor &linkColor, Qt::Alignment alignment)
{
    // Compiled once: the patterns are fixed, so the results are those of
    // compiling them on every call.
    static const Regex code(u"`([^`]+)`"_s);
    static const Regex bold(u"(\\*\\*|__)(.+?)\\1"_s);
    static const Regex italic(u"(?<![\\*\\w])(\\*|_)(?![\\s\\*_])(.+?)\\1(?![\\*\\w])"_s);
    static const Regex strike(u"(~~)(.+?)~~"_s);
    static const Regex link(u"\\[([^\\]]+)\\]\\(([^)]*)\\)"_s);

    StyledText string(text, CharStyle{font, textColor, false, QUrl()}, alignment);
    // The order matters: the later passes still read the text the code pass kept.
    // A pass whose delimiter is not in the text cannot match: most cells are plain.
    const auto has = [&](QStringView mark) { return string.text().contains(mark); };
    if (has(u"`")) applyFont(code, 1, string, codeFont);
    if (has(u"**") || has(u"__")) applyTrait(bold, 2, string, font, FontTrait::bold);
    if (has(u"*") || has(u"_")) applyTrait(italic, 2, string, font, FontTrait::italic);
    if (has(u"~~")) applyStrike(strike, 2, string);
    if (has(u"](")) applyLinks(link, 1, string, linkColor);
    return string;
}

void MarkdownTable::applyPass(const Regex &pattern, int group, StyledText &string, const Attributes &attributes)
{
    const QList<Regex::Match> matches = pattern.allMatches(string.text());
    // From the last match back, so each replacement leaves the earlier ranges valid.
    for (auto match = matches.crbegin(); match != matches.crend(); ++match) {
        if (!match->hasGroup(group)) continue;
        StyledText kept = string.mid(match->start(group), match->length(group));
        kept.change(attributes(*match));
        string.replace(match->start(), match->length(), kept);
    }
}

void MarkdownTable::applyFont(const Regex &pattern, int group, StyledText &string, const QFont &font)
{
    applyPass(pattern, group, string, [&](const Regex::Match &) { return StyleChange{.font = font}; });
}

void MarkdownTable::applyTrait(const Regex &pattern, int group, StyledText &string, const QFont &cellFont,
                               FontTrait trait)
{
    const StyleChange change = traitAttributes(cellFont, trait);
    applyPass(pattern, group, string, [&](const Regex::Match &) { return change; });
}

void MarkdownTable::applyStrike(const Regex &pattern, int group, StyledText &string)
{
    applyPass(pattern, group, string, [](const Regex::Match &) { return StyleChange{.strikethrough = true}; });
}

void MarkdownTable::applyLinks(const Regex &pattern, int group, StyledText &string, const QColor &linkColor)
{
    applyPass(pattern, group, string,
              [&](const Regex::Match &match) { return linkAttributes(match, linkColor, string); });
}

StyleChange MarkdownTable::linkAttributes(const Regex::Match &match, const QColor &linkColor,
                                          const StyledText &string)
{
    StyleChange change{.foreground = linkColor};
    if (!match.hasGroup(2)) return change;
    const QString target =
        Blanks::trimmed(QStringView(string.text()).sliced(match.start(2), match.length(2))).toString();
    if (const auto url = InlineStyling::linkURL(target)) change.link = *url;
    return change;
}

StyleChange MarkdownTable::traitAttributes(const QFont &font, FontTrait trait)
{
    return StyleChange{.font = Platform::addTrait(trait, font)};
}

} // namespace wenk
