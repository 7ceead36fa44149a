/*
 * Styles the inline Markdown of one text by writing font, colour, underline and link changes over
 * ranges of a HighlightStorage, and by collecting decorations to go with them. A HighlightPass is
 * built first; it locates the code ranges and registers the shared fonts and colours as ids. The
 * stages then run over that one pass, and a match that overlaps code is left alone and noted in
 * unstyled. Later stages write over what earlier ones applied, so their order is part of the
 * result.
 */
#include "Markdown/InlineStyling.h"

#include "Platform/Blanks.h"
#include "Model/NoteLink.h"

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

using HighlightPatterns::Match;

TextRange groupRange(const Match &match, int group = 0)
{
    return match.group(group);
}

// The opening delimiter is group 1; the closing one is as long and ends the match.
void styleDelimiters(HighlightPass &pass, const Match &match)
{
    const TextRange whole = groupRange(match);
    const qsizetype length = match.group(1).length;
    // Both delimiters get the whole construct as context, so they are hidden or muted together.
    // For "**bold**" at 0, group 1 has length 2 and the closing range is {6, 2}.
    pass.hideOrMute(groupRange(match, 1), whole);
    pass.hideOrMute({whole.end() - length, length}, whole);
}

} // namespace

// ---- HighlightPass

HighlightPass::HighlightPass(HighlightStorage &storage, const EditorStyle &style,
                             std::optional<TextRange> activeRange, const QSet<QString> &noteTitles,
                             const std::optional<QList<TextRange>> &fences)
    : storage(storage)
    , style(style)
    , activeRange(activeRange)
    , noteTitles(noteTitles)
    , code(fences ? TagParser::CodeRanges{*fences, TagParser::codeSpans(storage.text(), *fences)}
                  : TagParser::codeRanges(storage.text()))
    , excluded(code.first + code.second)
    , hiddenFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont))
    , codeFont(QFontDatabase::systemFont(QFontDatabase::FixedFont))
    , m_sortedExcluded(excluded)
{
    // Hidden markup stays in the text so that offsets keep matching the source; a tiny font takes
    // away nearly all its width. The size must stay above zero for Qt, and at or below 1 for
    // convertFontTrait to leave it alone.
    hiddenFont.setPointSizeF(0.1);
    codeFont.setPointSizeF(0.86 * style.size);
    codeFont.setStyleHint(QFont::Monospace);
    hiddenFontId = storage.font(hiddenFont);
    codeFontId = storage.font(codeFont);
    clearId = storage.color(clearColor);
    mutedId = storage.color(style.theme.muted);
    accentId = storage.color(style.theme.accent);
    textId = storage.color(style.theme.text);
    // Fences come before spans in excluded, so the joined list is not in text order, which the
    // binary search in isExcluded needs. Members initialise in declaration order, so code,
    // excluded and m_sortedExcluded must be declared in that sequence.
    std::sort(m_sortedExcluded.begin(), m_sortedExcluded.end(),
              [](const TextRange &a, const TextRange &b) { return a.location < b.location; });
}

// Finds the first code range ending after the start of the given one and tests just that: earlier
// ranges end too soon, and later ones start further on. With code at 5..10 and 20..25, a range
// 10..14 skips the first, misses the second and is not excluded.
bool HighlightPass::isExcluded(TextRange range) const
{
    // Fences and spans never overlap, so their ends are in order too.
    const auto first = std::upper_bound(m_sortedExcluded.cbegin(), m_sortedExcluded.cend(), range.location,
                                        [](qsizetype at, const TextRange &r) { return at < r.end(); });
    return first != m_sortedExcluded.cend() && first->intersects(range);
}

// Runs a scan and hands on the matches clear of code. A partial overlap is enough to reject a
// whole match. Handlers must not alter the text, as the scan reads it through a view.
void HighlightPass::forEachMatch(void (*scan)(QStringView, const HighlightPatterns::Visit &),
                                 const std::function<void(const Match &)> &handle)
{
    scan(storage.text(), [&](const Match &match) {
        if (!isExcluded(match.whole)) handle(match);
        else unstyled.append(match.whole);
    });
}

void HighlightPass::hide(TextRange range)
{
    storage.apply(range, HighlightStorage::Change{.font = hiddenFontId, .foreground = clearId});
}

void HighlightPass::mute(TextRange range)
{
    storage.apply(range, HighlightStorage::Change{.foreground = mutedId});
}

// Sets no font, unlike hide, so the text turns invisible but keeps its room in the line.
void HighlightPass::clear(TextRange range)
{
    storage.apply(range, HighlightStorage::Change{.foreground = clearId});
}

// The test is on the whole construct, not on the delimiter, so an active range in the middle of a
// bold phrase brings back the markup at both ends.
bool HighlightPass::hidesMarkupOf(TextRange construct) const
{
    return style.hideMarkup && !MarkdownHighlighter::touches(construct, activeRange);
}

void HighlightPass::hideOrMute(TextRange markup, TextRange construct)
{
    if (hidesMarkupOf(construct))
        hide(markup);
    else
        mute(markup);
}

// Converts font by font instead of setting one font, so italic over text already made bold gives
// both. Results are cached per trait by font id, so each font is derived once in a pass.
void HighlightPass::convertFontTrait(TextRange range, FontTrait trait)
{
    QHash<int, int> &converted = m_traitFonts[trait == FontTrait::bold ? 0 : 1];
    storage.convertFonts(range, [&](int font) {
        const auto found = converted.constFind(font);
        if (found != converted.cend()) return *found;
        const QFont &value = storage.fontValue(font);
        // Fonts of 1 point or less are hidden markup from an earlier stage, such as bold
        // delimiters inside an italic range; they map to themselves.
        const int result = value.pointSizeF() > 1 ? storage.font(Platform::addTrait(trait, value)) : font;
        converted.insert(font, result);
        return result;
    });
}

// ---- InlineStyling

namespace InlineStyling {

void styleEmphasis(HighlightPass &pass, FontTrait trait)
{
    pass.forEachMatch(trait == FontTrait::bold ? HighlightPatterns::bold : HighlightPatterns::italic,
                      [&](const Match &match) {
                          pass.convertFontTrait(groupRange(match, 2), trait);
                          styleDelimiters(pass, match);
                      });
}

void styleStrike(HighlightPass &pass)
{
    const int faded = pass.storage.color(withAlpha(pass.style.theme.text, 0.55));
    pass.forEachMatch(HighlightPatterns::strike, [&](const Match &match) {
        pass.storage.apply(groupRange(match, 2), HighlightStorage::Change{.foreground = faded, .strikethrough = 1});
        styleDelimiters(pass, match);
    });
}

void styleHighlight(HighlightPass &pass)
{
    pass.forEachMatch(HighlightPatterns::highlight, [&](const Match &match) {
        pass.decorations.append(Decoration::of(Decoration::Kind::mark, groupRange(match, 2)));
        styleDelimiters(pass, match);
    });
}

namespace {

// Leaves the link unset; callers copy this look and fill in the link for each match.
HighlightStorage::Change linkLook(HighlightPass &pass)
{
    return {.foreground = pass.accentId,
            .underline = int(Underline::single),
            .underlineColor = pass.storage.color(withAlpha(pass.style.theme.accent, 0.35))};
}

} // namespace

void styleBareURL(HighlightPass &pass)
{
    const HighlightStorage::Change look = linkLook(pass);
    const QString &text = pass.storage.text();
    pass.forEachMatch(HighlightPatterns::bareURLs, [&](const Match &match) {
        HighlightStorage::Change change = look;
        const QUrl url(text.mid(match.whole.location, match.whole.length), QUrl::StrictMode);
        // An address that fails strict parsing still gets the link look, but no link to follow.
        if (url.isValid()) change.link = pass.storage.link(url);
        pass.storage.apply(groupRange(match), change);
    });
}

// Tries the target as written, then percent-encoded, and returns nothing if both fail. "my
// file.md" is rejected for its space and becomes "my%20file.md". The encoding is a fallback so
// that escapes in a valid target are not escaped twice.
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
    const HighlightStorage::Change look = linkLook(pass);
    const QString &text = pass.storage.text();
    // Calls the scan directly instead of forEachMatch because links that span lines go into
    // longLinks even when they overlap code.
    HighlightPatterns::links(text, [&](const Match &match) {
        const TextRange whole = groupRange(match);
        if (QStringView(text).sliced(whole.location, whole.length).contains(u'\n')) pass.longLinks.append(whole);
        if (pass.isExcluded(whole)) {
            pass.unstyled.append(whole);
            return;
        }
        // A bare URL in the label or target was styled by the stage before.
        pass.storage.apply(whole, HighlightStorage::Change{.underline = int(Underline::none), .link = 0});
        // The "!" of an image lies outside the match, so it is handled separately, with the link
        // as its construct so that both show or hide together.
        if (whole.location > 0 && text.at(whole.location - 1) == u'!')
            pass.hideOrMute({whole.location - 1, 1}, whole);
        pass.hideOrMute(groupRange(match, 1), whole);
        pass.hideOrMute(groupRange(match, 3), whole);
        HighlightStorage::Change label = look;
        const TextRange target = match.group(4);
        if (const auto url = linkURL(text.mid(target.location, target.length))) label.link = pass.storage.link(*url);
        // Must follow the reset of the whole range above, which would otherwise wipe the label's
        // underline and link.
        pass.storage.apply(groupRange(match, 2), label);
    });
}

void styleWikiLink(HighlightPass &pass)
{
    const Theme &theme = pass.style.theme;
    const HighlightStorage::Change known = linkLook(pass);
    const HighlightStorage::Change unknown{.foreground = pass.mutedId,
                                           .underline = int(Underline::dotted),
                                           .underlineColor = pass.storage.color(withAlpha(theme.muted, 0.6))};
    const QString &text = pass.storage.text();
    pass.forEachMatch(HighlightPatterns::wikiLinks, [&](const Match &match) {
        const TextRange whole = groupRange(match);
        // Group 2 is the text after the bar, if there is one. In "[[Note|shown]]" at 0 the shown
        // text starts at 7, so {0, 7} and the closing {12, 2} count as markup; in "[[Note]]" it is
        // {0, 2} and {6, 2}.
        const TextRange shown = groupRange(match, match.hasGroup(2) ? 2 : 1);
        pass.storage.apply(whole, HighlightStorage::Change{.underline = int(Underline::none), .link = 0});
        if (shown.location > whole.location) pass.hideOrMute({whole.location, shown.location - whole.location}, whole);
        pass.hideOrMute({whole.end() - 2, 2}, whole);

        // All between the brackets: "Note#Heading|shown" may name a note of
        // that whole title, else "Note" (NoteLink::linkNames).
        const QStringView inner = QStringView(text).sliced(whole.location + 2, whole.length - 4);
        HighlightStorage::Change look = NoteLink::resolves(pass.noteTitles, inner) ? known : unknown;
        // A title that matches no note keeps the muted, dotted look but still gets a link when one
        // can be formed.
        if (const auto url = NoteLink::url(Blanks::trimmed(inner))) look.link = pass.storage.link(*url);
        pass.storage.apply(shown, look);
    });
}

void styleTaskMarker(HighlightPass &pass)
{
    const int font = pass.storage.font(EditorFonts::font(pass.style.font, 0.8 * pass.style.size,
                                                         EditorFonts::Weight::medium));
    pass.forEachMatch(HighlightPatterns::taskMarkers, [&](const Match &match) {
        pass.storage.apply(groupRange(match), HighlightStorage::Change{.font = font, .foreground = pass.mutedId});
    });
}

void styleTags(HighlightPass &pass)
{
    // The parser takes the code ranges itself, so tags bypass forEachMatch and add nothing to
    // unstyled.
    for (const TagParser::Match &tag : TagParser::matches(pass.storage.text(), pass.excluded)) {
        pass.storage.apply(tag.range, HighlightStorage::Change{.foreground = pass.accentId});
        pass.decorations.append(Decoration::of(Decoration::Kind::pill, tag.range));
    }
}

void styleCodeSpans(HighlightPass &pass)
{
    // Fences are not touched here, just the spans. forEachMatch would be no use, since spans are
    // themselves excluded ranges.
    for (const TextRange &span : pass.code.second) {
        pass.storage.apply(span, HighlightStorage::Change{.font = pass.codeFontId, .foreground = pass.textId});
        pass.decorations.append(Decoration::of(Decoration::Kind::inlineCode, span));
        // Has to come after the code font is applied to the whole span, or the backticks would be
        // visible again. A span at 4 with length 6 hides the characters at 4 and 9.
        pass.hideOrMute({span.location, 1}, span);
        pass.hideOrMute({span.end() - 1, 1}, span);
    }
}

// Bare URLs must precede links and wiki links, which clear the underline and link that stage may
// have left inside them.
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
