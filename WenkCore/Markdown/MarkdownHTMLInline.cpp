// Inline Markdown to HTML: a series of pattern passes over one line. A
// finished construct is stashed and stands in the text as a placeholder, so
// later passes cannot touch it and plain text is escaped exactly once.
#include "Markdown/MarkdownHTML.h"
#include "Markdown/MarkdownPasses.h"

#include "Markdown/ExportPatterns.h"

#include "Platform/Blanks.h"
#include "Model/TagParser.h"

#include <limits>

using namespace Qt::StringLiterals;

namespace wenk::MarkdownHTML {

using namespace detail;

const Regex &escapeRegex()
{
    // Group 1 is the character after the backslash. A backslash before a character outside this
    // set does not match and stays in the text, so "\a" keeps both characters.
    static const Regex re(u"\\\\([\\\\`*_{}\\[\\]()#+\\-.!~=|<>])"_s);
    return re;
}

const Regex &codeSpanRegex()
{
    // The closing run must be exactly as long as the opening one, which lets a code span hold
    // shorter runs: two backticks, then a`b, then two backticks give the content a`b in group 2.
    // The lookahead after the first group stops the pattern from backtracking to a shorter opening
    // run.
    static const Regex re(u"(`+)(?!`)(.+?)(?<!`)\\1(?!`)"_s);
    return re;
}

const Regex &imageRegex()
{
    // Group 1 is the alternative text and group 2 the address. A quoted title is accepted but not
    // captured.
    static const Regex re(u"!\\[([^\\]]*)\\]\\(<?([^)\\s>]+)>?(?:[ \\t]+\"[^\"]*\")?\\)"_s);
    return re;
}

const Regex &linkRegex()
{
    // The text in group 1 may hold one level of inner brackets, as in [a [b] c](x). The address in
    // group 2 ends at the first closing parenthesis, so [a](b(c)) links to "b(c" and leaves the
    // last parenthesis as text. Group 3 is the optional title.
    static const Regex re(
        u"\\[((?:[^\\[\\]]|\\[[^\\[\\]]*\\])+)\\]\\(<?([^)\\s>]+)>?(?:[ \\t]+\"([^\"]*)\")?\\)"_s);
    return re;
}

const Regex &angleLinkRegex()
{
    static const Regex re(u"<((?:https?|mailto|file):[^\\s>]+)>"_s);
    return re;
}

const Regex &bareURLRegex()
{
    static const Regex re(
        u"(?<![\\w/\"'=@])((?:https?://|www\\.)[^\\s<>\\uE000\\uE001]*[^\\s<>.,;:!?'\")\\]\\uE000\\uE001])"_s);
    return re;
}

const Regex &boldItalicRegex()
{
    static const Regex re(u"(\\*\\*\\*|___)(?=\\S)(.+?)(?<=\\S)\\1"_s);
    return re;
}

const Regex &boldRegex()
{
    // Double underscores count only at word edges, so a__b__c stays as it is, while double stars
    // also work inside a word. The content lands in group 1 or group 2 depending on the
    // alternative that matched.
    static const Regex re(
        u"\\*\\*(?=\\S)(.+?)(?<=\\S)\\*\\*|(?<![\\w_])__(?=\\S)(.+?)(?<=\\S)__(?![\\w_])"_s);
    return re;
}

const Regex &italicRegex()
{
    // The marker must touch its content, which leaves "2 * 3 * 4" alone, and underscores must
    // stand at word edges, which leaves snake_case_name alone.
    static const Regex re(u"(?<![*\\\\])\\*(?=[^\\s*])(.+?)(?<=[^\\s*])\\*(?!\\*)"
                          u"|(?<![\\w_])_(?=[^\\s_])(.+?)(?<=[^\\s_])_(?![\\w_])"_s);
    return re;
}

const Regex &strikeRegex()
{
    static const Regex re(u"~~(?=\\S)(.+?)(?<=\\S)~~"_s);
    return re;
}

const Regex &highlightRegex()
{
    // Requiring a non-space next to both markers keeps a comparison such as "a == b == c" as plain
    // text.
    static const Regex re(u"==(?=\\S)(.+?)(?<=\\S)=="_s);
    return re;
}

namespace detail {

// Only the marks go; digits between them stay as ordinary text. On a whole line this has to run
// before the first stash() call, because afterwards the marks stand for real fragments.
QString withoutPlaceholderMarks(const QString &text)
{
    if (!text.contains(QChar(placeholderOpen)) && !text.contains(QChar(placeholderClose))) return text;
    QString out = text;
    out.remove(QChar(placeholderOpen));
    out.remove(QChar(placeholderClose));
    return out;
}

// One walk over the text that records which constructs could occur, so the callers can skip whole
// passes. A flag is a necessary condition, not a proof: it may be set where the pattern then finds
// nothing, but it must not stay unset where a pattern could match. A new marker in a pattern
// therefore needs its flag here.
Marks scan(QStringView text)
{
    Marks k;
    const qsizetype n = text.size();
    const auto next = [&](qsizetype i, char16_t c) { return i + 1 < n && text[i + 1] == c; };
    for (qsizetype i = 0; i < n; ++i) {
        switch (text[i].unicode()) {
        case placeholderOpen:
        case placeholderClose: k.placeholder = true; break;
        case u'\\': k.backslash = true; break;
        case u'`': k.backtick = true; break;
        // Flags are combined with or, so a later exclamation mark without a bracket does not clear
        // what an earlier image set.
        case u'!': k.image |= next(i, u'['); break;
        case u']': k.linkMiddle |= next(i, u'('); break;
        case u'<': k.lessThan = k.escapable = true; break;
        case u'>':
        case u'&':
        case u'"': k.escapable = true; break;
        case u'#': k.hash = true; break;
        case u'h': k.webAddress |= text.sliced(i).startsWith(u"http"); break;
        case u'w': k.webAddress |= text.sliced(i).startsWith(u"www."); break;
        case u'~': k.doubleTilde |= next(i, u'~'); break;
        case u'=': k.doubleEquals |= next(i, u'='); break;
        case u'*':
            k.star = true;
            if (next(i, u'*')) {
                k.doubleStar = true;
                // Three stars set the single, double and triple flags together, since each
                // emphasis pass checks its own flag.
                k.tripleStar |= i + 2 < n && text[i + 2] == u'*';
            }
            break;
        case u'_':
            k.underscore = true;
            if (next(i, u'_')) {
                k.doubleUnderscore = true;
                k.tripleUnderscore |= i + 2 < n && text[i + 2] == u'_';
            }
            break;
        default: break;
        }
    }
    return k;
}

// Skips at most three blanks, a tab counting as one, and gives the next character, or a null
// character when the line ends there. With four leading spaces the result is the fourth space, so
// the line does not look like a block marker.
QChar afterShortIndent(QStringView line)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    return i < line.size() ? line[i] : QChar();
}

// Gives the index where the quoted content starts, after the marker and one optional space: 4 for
// "  > hi" and 1 for ">hi".
std::optional<qsizetype> quoteMarkerEnd(QStringView line)
{
    qsizetype i = 0;
    while (i < 3 && i < line.size() && (line[i] == u' ' || line[i] == u'\t')) ++i;
    if (i >= line.size() || line[i] != u'>') return std::nullopt;
    return i + 1 < line.size() && line[i + 1] == u' ' ? i + 2 : i + 1;
}

} // namespace detail

namespace {

// Calls `visit(index)` for each placeholder of `text` and copies the rest;
// what `visit` returns takes the placeholder's place. Only the marks that
// stash() writes occur: the input's own marks are removed first.
template <typename Visit>
QString replacePlaceholders(const QString &text, Visit &&visit)
{
    QString out;
    out.reserve(text.size());
    qsizetype last = 0;
    qsizetype open = text.indexOf(QChar(placeholderOpen));
    while (open >= 0) {
        qsizetype i = open + 1;
        qsizetype index = 0;
        bool valid = true;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
            // The bound guarantees that index * 10 + 9 still fits. On a longer number the digits
            // are still consumed, so the whole placeholder is replaced, with -1 passed as its
            // index.
            if (index > (std::numeric_limits<qsizetype>::max() - 9) / 10) valid = false;
            else index = index * 10 + (text[i].unicode() - u'0');
            ++i;
        }
        // At least one digit and the closing mark are required; otherwise the opening mark stays
        // in the text and the search moves on by one. Text returned by visit is not searched in
        // this round.
        if (i > open + 1 && i < text.size() && text[i] == QChar(placeholderClose)) {
            out += QStringView(text).sliced(last, open - last);
            out += visit(valid ? index : -1);
            last = i + 1;
            open = text.indexOf(QChar(placeholderOpen), last);
        } else {
            open = text.indexOf(QChar(placeholderOpen), open + 1);
        }
    }
    out += QStringView(text).sliced(last);
    return out;
}

// A value for an attribute: the stashed fragments put back first, then
// everything escaped, so no fragment's own quotes can end the attribute.
QString attributeValue(const QString &text, const QStringList &stashed)
{
    // Marks that survive the restoring are dropped, so they cannot be taken for placeholders when
    // the finished tag is itself restored later.
    return escape(withoutPlaceholderMarks(restorePlaceholders(text, stashed)));
}

// An address for an href or src: fragments put back and checked as a whole,
// so the check sees exactly what the browser will.
QString addressValue(const QString &text, const QStringList &stashed)
{
    // In an address written a\_b the underscore is already stashed; restoring first makes the
    // check and the output see a_b. The check comes before escaping because it has to read the raw
    // characters.
    return escape(safeURL(withoutPlaceholderMarks(restorePlaceholders(text, stashed))));
}

QString trimmedString(QStringView text)
{
    return Blanks::trimmed(text).toString();
}

QString emphasis(const QString &text, const Marks &k);

QString codeSpanHTML(const Found &m, QStringList &stashed)
{
    // The content is escaped here because a stashed fragment bypasses the later escape of the
    // line.
    return stash(u"<code>"_s + escape(Blanks::trimmed(m.capturedView(2))) + u"</code>"_s, stashed);
}

// Builds link text from a string whose placeholders point into the outer stash. Each is resolved
// there and stashed again in a local list, so escaping and emphasis below cannot touch the
// fragment and the result no longer depends on the outer indexes. There is no pass for tags or web
// addresses here, so link text gains no nested link from an address written in it.
QString renderLinkText(const QString &text, const QStringList &outer)
{
    const Marks k = scan(text);
    QStringList local;
    QString s = text;
    if (k.placeholder)
        s = replacePlaceholders(text, [&](qsizetype n) -> QString {
            const QString fragment = n >= 0 && n < outer.size() ? restorePlaceholders(outer[n], outer) : QString();
            return stash(fragment, local);
        });
    if (k.backtick)
        s = replaceReads(ExportPatterns::codeSpans, s, [&](const Found &m) -> QString { return codeSpanHTML(m, local); });
    if (k.escapable) s = escape(s);
    if (k.emphasis()) s = emphasis(s, k);
    return local.isEmpty() ? s : restorePlaceholders(s, local);
}

QString imageHTML(const Found &m, QStringList &stashed)
{
    return stash(u"<img src=\""_s + addressValue(m.captured(2), stashed)
                     + u"\" alt=\""_s + attributeValue(m.captured(1), stashed) + u"\">"_s,
                 stashed);
}

QString linkHTML(const Found &m, QStringList &stashed)
{
    QString html = u"<a href=\""_s + addressValue(m.captured(2), stashed) + u'"';
    if (m.hasGroup(3)) html += u" title=\""_s + attributeValue(m.captured(3), stashed) + u'"';
    html += u'>' + renderLinkText(m.captured(1), stashed) + u"</a>"_s;
    // Stashing the whole link hides its address and text from the web address and tag passes that
    // follow.
    return stash(html, stashed);
}

QString angleLinkHTML(const Found &m, QStringList &stashed)
{
    const QString address = m.captured(1);
    return stash(u"<a href=\""_s + attributeValue(address, stashed) + u"\">"_s + escape(address) + u"</a>"_s,
                 stashed);
}

QString bareURLHTML(const Regex::Match &m, QStringList &stashed)
{
    const QString address = m.captured(1);
    const QString target = address.startsWith(u"www."_s) ? u"https://"_s + address : address;
    return stash(u"<a href=\""_s + escape(target) + u"\">"_s + escape(address) + u"</a>"_s, stashed);
}

QString tagsHTML(const QString &text, QStringList &stashed)
{
    // The gaps between tags are copied unescaped, since renderInline escapes the line afterwards;
    // only the tag's own text is escaped here. The slicing relies on matches that come in
    // ascending order and do not overlap.
    const QList<TagParser::Match> tags = TagParser::matches(text, QList<TagParser::Range>{});
    if (tags.isEmpty()) return text;
    QString out;
    qsizetype last = 0;
    for (const TagParser::Match &tag : tags) {
        out += QStringView(text).sliced(last, tag.range.location - last);
        out += stash(u"<span class=\"tag\">"_s + escape(QStringView(text).sliced(tag.range.location, tag.range.length))
                         + u"</span>"_s,
                     stashed);
        last = tag.range.end();
    }
    out += QStringView(text).sliced(last);
    return out;
}

bool isAllowedScheme(QStringView scheme)
{
    return scheme.compare(u"http", Qt::CaseInsensitive) == 0 || scheme.compare(u"https", Qt::CaseInsensitive) == 0
        || scheme.compare(u"mailto", Qt::CaseInsensitive) == 0;
}

} // namespace

QString stash(const QString &fragment, QStringList &stashed)
{
    // The placeholder holds the entry's position, so entries must not be removed or reordered
    // until the text is restored.
    stashed.append(fragment);
    return QChar(placeholderOpen) + QString::number(stashed.size() - 1) + QChar(placeholderClose);
}

QString restorePlaceholders(const QString &text, const QStringList &stashed)
{
    QString s = text;
    // Fragments may hold placeholders of their own; a few rounds resolve them.
    for (int pass = 0; pass < 8 && s.contains(QChar(placeholderOpen)); ++pass)
        s = replacePlaceholders(s, [&](qsizetype n) -> QString { return n >= 0 && n < stashed.size() ? stashed[n] : QString(); });
    return s;
}

namespace {

// Gives the text's size when nothing needs escaping, which both overloads use as their test for
// the quick way out.
qsizetype firstEscapable(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size()) {
        const char16_t c = text[i].unicode();
        if (c == u'&' || c == u'<' || c == u'>' || c == u'"') break;
        ++i;
    }
    return i;
}

} // namespace

QString escape(const QString &text)
{
    // Most text needs nothing: hand back the same string, uncopied.
    return firstEscapable(text) == text.size() ? text : escape(QStringView(text));
}

// Works in one pass, so the ampersands it writes are not escaped again, but calling it twice on
// the same text does escape them twice. Single quotes stay as they are, so attributes built from
// the result must use double quotes.
QString escape(QStringView text)
{
    qsizetype i = firstEscapable(text);
    if (i == text.size()) return text.toString();
    QString out;
    out.reserve(text.size() + 16);
    out += text.first(i);
    for (; i < text.size(); ++i) {
        switch (text[i].unicode()) {
        case u'&': out += u"&amp;"; break;
        case u'<': out += u"&lt;"; break;
        case u'>': out += u"&gt;"; break;
        case u'"': out += u"&quot;"; break;
        default: out += text[i];
        }
    }
    return out;
}

QString safeURL(const QString &address)
{
    static const QString refused = u"#"_s;
    // Browsers drop control characters and white space from addresses, so
    // "java\tscript:" would run; an address that holds any is refused whole.
    for (const QChar c : address) {
        const char16_t u = c.unicode();
        if (u < 0x20 || u == 0x7F || (u >= 0x80 && u <= 0x9F) || c.isSpace()) return refused;
    }
    // A scheme is what comes before a ":" that precedes any "/", "?" or "#".
    for (qsizetype i = 0; i < address.size(); ++i) {
        const QChar c = address[i];
        // A colon after one of these belongs to the path, so "a/b:c" passes as relative, while
        // "note:1" is refused because "note" reads as a scheme.
        if (c == u'/' || c == u'?' || c == u'#') break;
        if (c == u':') return isAllowedScheme(QStringView(address).first(i)) ? address : refused;
    }
    return address; // a relative path
}

namespace {

// The five emphasis passes in their order; with `tags` false only the
// content stays (plain text).
QString emphasisPasses(const QString &text, const Marks &k, bool tags)
{
    QString s = text;
    // Every reader's group 2 is the text between the marks.
    const auto pass = [&](Reader read, QStringView open, QStringView close) {
        s = replaceReads(read, s, [&](const Found &m) -> QString {
            const QStringView content = m.capturedView(2);
            return tags ? open + content + close : content.toString();
        });
    };
    // The triple marker goes first, since the bold pass would otherwise take two of its three
    // characters. The tags inserted by these passes contain no marker characters, so a later pass
    // cannot match inside them.
    if (k.tripleStar || k.tripleUnderscore) pass(ExportPatterns::boldItalic, u"<strong><em>", u"</em></strong>");
    bool markersLeft = k.star || k.underscore;
    if (k.doubleStar || k.doubleUnderscore) {
        // This copy also keeps the old buffer alive, so a changed string cannot end up at the same
        // address and the pointer comparison below stays meaningful. After "**a**" has become
        // bold, no star is left and the italic pass is skipped.
        const QString before = s;
        pass(ExportPatterns::bold, u"<strong>", u"</strong>");
        // Bold takes its markers away; italic need not look when none are left.
        if (s.constData() != before.constData()) markersLeft = s.contains(u'*') || s.contains(u'_');
    }
    if (markersLeft) pass(ExportPatterns::italic, u"<em>", u"</em>");
    if (k.doubleTilde) pass(ExportPatterns::strike, u"<del>", u"</del>");
    if (k.doubleEquals) pass(ExportPatterns::highlight, u"<mark>", u"</mark>");
    return s;
}

QString emphasis(const QString &text, const Marks &k)
{
    return emphasisPasses(text, k, true);
}

} // namespace

QString renderEmphasis(const QString &text)
{
    return emphasis(text, scan(text));
}

QString renderInline(const QString &text)
{
    // Each pass depends on the ones before it. Escapes go first, so an escaped marker is out of
    // sight of the rest. Images precede links, because the link pattern would also match the part
    // after the exclamation mark. Angle links and tags need the raw characters, so escaping
    // follows them, and emphasis comes after escaping so that its own tags stay intact. For "**a**
    // & \*" the star is stashed, the ampersand becomes an entity, the bold tags go in, and the
    // star returns last.
    Marks k = scan(text);
    QString s = text;
    if (k.placeholder) {
        s = withoutPlaceholderMarks(text);
        // Removing a mark can bring two characters together, for example two stars into a bold
        // marker, so the flags are computed again.
        k = scan(s);
    }
    QStringList stashed;
    if (k.backslash)
        s = replaceMatches(escapeRegex(), s,
                           [&](const Regex::Match &m) -> QString { return stash(escape(m.capturedView(1)), stashed); });
    if (k.backtick)
        s = replaceReads(ExportPatterns::codeSpans, s, [&](const Found &m) -> QString { return codeSpanHTML(m, stashed); });
    if (k.image)
        s = replaceReads(ExportPatterns::images, s, [&](const Found &m) -> QString { return imageHTML(m, stashed); });
    if (k.linkMiddle)
        s = replaceReads(ExportPatterns::links, s, [&](const Found &m) -> QString { return linkHTML(m, stashed); });
    if (k.lessThan)
        s = replaceReads(ExportPatterns::angleLinks, s, [&](const Found &m) -> QString { return angleLinkHTML(m, stashed); });
    if (k.webAddress)
        s = replaceMatches(bareURLRegex(), s, [&](const Regex::Match &m) -> QString { return bareURLHTML(m, stashed); });
    if (k.hash) s = tagsHTML(s, stashed);
    if (k.escapable) s = escape(s);
    if (k.emphasis()) s = emphasis(s, k);
    return stashed.isEmpty() ? s : restorePlaceholders(s, stashed);
}

// ---- Plain text of one line ---------------------------------------------

QString plainInline(const QString &text)
{
    // Follows the order of renderInline but escapes nothing, so the result is not HTML. Tags and
    // bare web addresses have no pass because they already read as plain text.
    Marks k = scan(text);
    QString s = text;
    if (k.placeholder) {
        s = withoutPlaceholderMarks(text);
        k = scan(s);
    }
    QStringList stashed;
    // Images and links are replaced by their group 1 without stashing, so emphasis inside link
    // text is still removed: [**a**](b) becomes **a** and then a. Escaped characters, code and
    // angle addresses are stashed instead, which keeps their markers.
    const auto group = [](int n) { return [n](const Found &m) -> QString { return m.captured(n); }; };
    if (k.backslash)
        s = replaceMatches(escapeRegex(), s, [&](const Regex::Match &m) -> QString { return stash(m.captured(1), stashed); });
    if (k.backtick)
        s = replaceReads(ExportPatterns::codeSpans, s,
                         [&](const Found &m) -> QString { return stash(trimmedString(m.capturedView(2)), stashed); });
    if (k.image) s = replaceReads(ExportPatterns::images, s, group(1));
    if (k.linkMiddle) s = replaceReads(ExportPatterns::links, s, group(1));
    if (k.lessThan)
        s = replaceReads(ExportPatterns::angleLinks, s, [&](const Found &m) -> QString { return stash(m.captured(1), stashed); });
    if (k.emphasis()) s = emphasisPasses(s, k, false);
    return stashed.isEmpty() ? s : restorePlaceholders(s, stashed);
}

} // namespace wenk::MarkdownHTML
