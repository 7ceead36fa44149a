#include "Markdown/InlineStyling.h"

#include "Model/Blanks.h"
#include "Model/NoteLink.h"
#include "Model/TaskMarkers.h"
#include "Platform/Regex.h"

#include <QFontDatabase>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(alpha);
    return color;
}

const QColor clearColor = QColor(Qt::transparent);

TextRange groupRange(const Regex::Match &match, int group = 0)
{
    return {match.start(group), match.length(group)};
}

TextFormatChange linkLook(const QColor &accent)
{
    return {.foreground = accent, .underline = Underline::single, .underlineColor = withAlpha(accent, 0.35)};
}

// The opening delimiter is group 1; the closing one is as long and ends the match.
void styleDelimiters(HighlightPass &pass, const Regex::Match &match)
{
    const TextRange whole = groupRange(match);
    const qsizetype length = match.length(1);
    pass.hideOrMute(groupRange(match, 1), whole);
    pass.hideOrMute({whole.end() - length, length}, whole);
}

const Regex &boldRegex()
{
    static const Regex re(u"(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1"_s, Regex::AnchorsMatchLines);
    return re;
}

const Regex &italicRegex()
{
    static const Regex re(u"(?<![\\*\\w])(\\*|_)(?![\\s\\*_])(.+?)(?<![\\s\\*_])\\1(?![\\*\\w])"_s,
                          Regex::AnchorsMatchLines);
    return re;
}

const Regex &strikeRegex()
{
    static const Regex re(u"(~~)(?=\\S)(.+?)(?<=\\S)~~"_s, Regex::AnchorsMatchLines);
    return re;
}

const Regex &highlightRegex()
{
    static const Regex re(u"(==)(?=\\S)(.+?)(?<=\\S)=="_s, Regex::AnchorsMatchLines);
    return re;
}

const Regex &bareURLRegex()
{
    static const Regex re(u"(?<![(\\[<])\\bhttps?://[^\\s<>()\\[\\]]+[^\\s<>()\\[\\].,;:!?'\"]"_s,
                          Regex::AnchorsMatchLines);
    return re;
}

const Regex &linkRegex()
{
    static const Regex re(u"(\\[)([^\\]\\n]+)(\\]\\(([^)\\s]+)(?:\\s+\"[^\"\\n]*\")?\\))"_s, Regex::AnchorsMatchLines);
    return re;
}

const Regex &wikiLinkRegex()
{
    static const Regex re(u"\\[\\[([^\\[\\]|\\n]+)(?:\\|([^\\[\\]\\n]+))?\\]\\]"_s, Regex::AnchorsMatchLines);
    return re;
}

} // namespace

// ---- HighlightPass

HighlightPass::HighlightPass(HighlightStorage &storage, const EditorStyle &style,
                             std::optional<TextRange> activeRange, const QSet<QString> &noteTitles)
    : storage(storage)
    , style(style)
    , activeRange(activeRange)
    , noteTitles(noteTitles)
    , code(TagParser::codeRanges(storage.text()))
    , excluded(code.first + code.second)
    , hiddenFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
    , codeFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
    , m_sortedExcluded(excluded)
{
    hiddenFont.setPointSizeF(0.1);
    codeFont.setPointSizeF(0.86 * style.size);
    codeFont.setStyleHint(QFont::Monospace);
    std::sort(m_sortedExcluded.begin(), m_sortedExcluded.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
}

bool HighlightPass::isExcluded(TextRange range) const
{
    // Fences and spans never overlap, so their ends are in order too.
    const auto first = std::upper_bound(m_sortedExcluded.cbegin(), m_sortedExcluded.cend(), range.location,
                                        [](qsizetype at, const TextRange &r) { return at < r.end(); });
    return first != m_sortedExcluded.cend() && first->intersects(range);
}

void HighlightPass::forEachMatch(const Regex &pattern, const std::function<void(const Regex::Match &)> &handle) const
{
    pattern.forEachMatch(storage.text(), [&](const Regex::Match &match) {
        if (!isExcluded(groupRange(match))) handle(match);
        return true;
    });
}

void HighlightPass::hide(TextRange range)
{
    storage.add(range, {.font = hiddenFont, .foreground = clearColor});
}

void HighlightPass::mute(TextRange range)
{
    storage.add(range, {.foreground = style.theme.muted});
}

void HighlightPass::clear(TextRange range)
{
    storage.add(range, {.foreground = clearColor});
}

void HighlightPass::hideOrMute(TextRange markup, TextRange construct)
{
    if (style.hideMarkup && !MarkdownHighlighter::touches(construct, activeRange))
        hide(markup);
    else
        mute(markup);
}

// ---- InlineStyling

namespace InlineStyling {

void convertFontTrait(HighlightStorage &storage, TextRange range, FontTrait trait)
{
    storage.edit(range, [trait](TextFormat &format) {
        if (format.font.pointSizeF() > 1) format.font = Platform::addTrait(trait, format.font);
    });
}

void styleEmphasis(HighlightPass &pass, FontTrait trait)
{
    pass.forEachMatch(trait == FontTrait::bold ? boldRegex() : italicRegex(), [&](const Regex::Match &match) {
        convertFontTrait(pass.storage, groupRange(match, 2), trait);
        styleDelimiters(pass, match);
    });
}

void styleStrike(HighlightPass &pass)
{
    pass.forEachMatch(strikeRegex(), [&](const Regex::Match &match) {
        pass.storage.add(groupRange(match, 2),
                         {.foreground = withAlpha(pass.style.theme.text, 0.55), .strikethrough = true});
        styleDelimiters(pass, match);
    });
}

void styleHighlight(HighlightPass &pass)
{
    pass.forEachMatch(highlightRegex(), [&](const Regex::Match &match) {
        pass.decorations.append(Decoration::of(Decoration::Kind::mark, groupRange(match, 2)));
        styleDelimiters(pass, match);
    });
}

void styleBareURL(HighlightPass &pass)
{
    pass.forEachMatch(bareURLRegex(), [&](const Regex::Match &match) {
        TextFormatChange change = linkLook(pass.style.theme.accent);
        const QUrl url(match.captured(), QUrl::StrictMode);
        if (url.isValid()) change.link = url;
        pass.storage.add(groupRange(match), change);
    });
}

std::optional<QUrl> linkURL(const QString &target)
{
    QUrl url(target, QUrl::StrictMode);
    if (!url.isValid()) {
        // What a URL path may hold unescaped besides letters, digits and "-._~".
        static const QByteArray pathAllowed = "!$&'()*+,/:;=@"_ba;
        url = QUrl(QString::fromLatin1(QUrl::toPercentEncoding(target, pathAllowed)), QUrl::StrictMode);
    }
    if (!url.isValid()) return std::nullopt;
    return url;
}

void styleLink(HighlightPass &pass)
{
    pass.forEachMatch(linkRegex(), [&](const Regex::Match &match) {
        const TextRange whole = groupRange(match);
        // A bare URL in the label or target was styled by the stage before.
        pass.storage.add(whole, {.underline = Underline::none, .link = QUrl()});
        if (whole.location > 0 && pass.storage.text().at(whole.location - 1) == u'!')
            pass.hideOrMute({whole.location - 1, 1}, whole);
        pass.hideOrMute(groupRange(match, 1), whole);
        pass.hideOrMute(groupRange(match, 3), whole);
        TextFormatChange label = linkLook(pass.style.theme.accent);
        if (const auto url = linkURL(match.captured(4))) label.link = *url;
        pass.storage.add(groupRange(match, 2), label);
    });
}

void styleWikiLink(HighlightPass &pass)
{
    pass.forEachMatch(wikiLinkRegex(), [&](const Regex::Match &match) {
        const TextRange whole = groupRange(match);
        pass.wikiRanges.append(whole);
        const TextRange shown = groupRange(match, match.hasGroup(2) ? 2 : 1);
        pass.storage.add(whole, {.underline = Underline::none, .link = QUrl()});
        if (shown.location > whole.location) pass.hideOrMute({whole.location, shown.location - whole.location}, whole);
        pass.hideOrMute({whole.end() - 2, 2}, whole);

        const QString title = Blanks::trimmed(match.capturedView(1)).toString();
        const Theme &theme = pass.style.theme;
        TextFormatChange look;
        if (pass.noteTitles.contains(title.toLower()))
            look = linkLook(theme.accent);
        else
            look = {.foreground = theme.muted, .underline = Underline::dotted, .underlineColor = withAlpha(theme.muted, 0.6)};
        if (const auto url = NoteLink::url(title)) look.link = *url;
        pass.storage.add(shown, look);
    });
}

void styleTaskMarker(HighlightPass &pass)
{
    const QFont font = EditorFonts::font(pass.style.font, 0.8 * pass.style.size, EditorFonts::Weight::medium);
    pass.forEachMatch(TaskMarkers::markerPattern(), [&](const Regex::Match &match) {
        pass.storage.add(groupRange(match), {.font = font, .foreground = pass.style.theme.muted});
    });
}

void styleTags(HighlightPass &pass)
{
    for (const TagParser::Match &tag : TagParser::matches(pass.storage.text(), pass.excluded)) {
        const bool inWikiLink = std::any_of(pass.wikiRanges.cbegin(), pass.wikiRanges.cend(),
                                            [&](const TextRange &wiki) { return wiki.intersects(tag.range); });
        if (inWikiLink) continue;
        pass.storage.add(tag.range, {.foreground = pass.style.theme.accent});
        pass.decorations.append(Decoration::of(Decoration::Kind::pill, tag.range));
    }
}

void styleCodeSpans(HighlightPass &pass)
{
    for (const TextRange &span : pass.code.second) {
        pass.storage.add(span, {.font = pass.codeFont, .foreground = pass.style.theme.text});
        pass.decorations.append(Decoration::of(Decoration::Kind::inlineCode, span));
        pass.hideOrMute({span.location, 1}, span);
        pass.hideOrMute({span.end() - 1, 1}, span);
    }
}

void styleInline(HighlightPass &pass)
{
    styleEmphasis(pass, FontTrait::bold);
    styleEmphasis(pass, FontTrait::italic);
    styleStrike(pass);
    styleHighlight(pass);
    styleBareURL(pass);
    styleLink(pass);
    styleWikiLink(pass);
    styleTaskMarker(pass);
    styleTags(pass);
    styleCodeSpans(pass);
}

} // namespace InlineStyling
} // namespace wenk
