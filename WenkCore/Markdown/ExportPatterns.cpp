#include "Markdown/ExportPatterns.h"

#include "Markdown/ForwardSearch.h"
#include "Platform/Regex.h"
#include "Platform/Text.h"

#include <QHash>

namespace wenk::ExportPatterns {

namespace {

using ForwardSearch::Ahead;
using ForwardSearch::NextWhere;
using HighlightPatterns::Delimiter;
using TextRange = HighlightPatterns::TextRange;

bool isSpace(QChar c) { return Regex::isSpaceCharacter(c.unicode()); }
bool isTerminator(QChar c) { return Regex::isLineTerminator(c.unicode()); }

// What follows "](" in a link or an image: «<?([^)\s>]+)>?(?:[ \t]+"([^"]*)")?\)».
// Every part of it is read one way only, so the answer depends on where it
// starts alone; the tables answer each search at once, in any order.
class Destination {
public:
    explicit Destination(QStringView t)
        : m_t(t),
          m_addressEnd(t, [t](qsizetype i) { return t[i] == u')' || t[i] == u'>' || isSpace(t[i]); }),
          m_blanksEnd(t, [t](qsizetype i) { return t[i] != u' ' && t[i] != u'\t'; }),
          m_quote(t, [t](qsizetype i) { return t[i] == u'"'; })
    {
    }

    struct Parts {
        TextRange address;
        TextRange title{-1, 0};
        qsizetype end = 0;
    };

    std::optional<Parts> at(qsizetype p) const
    {
        // "<" is taken first; given back, it is the address's first character.
        if (p < m_t.size() && m_t[p] == u'<') {
            if (auto parts = from(p + 1)) return parts;
        }
        return from(p);
    }

private:
    std::optional<Parts> from(qsizetype a) const
    {
        const qsizetype n = m_t.size();
        if (a >= n) return std::nullopt;
        const qsizetype q = m_addressEnd.find(a);
        if (q == a || q >= n) return std::nullopt;
        Parts parts{{a, q - a}};
        qsizetype i = m_t[q] == u'>' ? q + 1 : q;
        if (i >= n) return std::nullopt;
        if (m_t[i] == u')') {
            parts.end = i + 1;
            return parts;
        }
        if (m_t[i] != u' ' && m_t[i] != u'\t') return std::nullopt;
        const qsizetype open = m_blanksEnd.find(i);
        if (open >= n || m_t[open] != u'"') return std::nullopt;
        const qsizetype close = m_quote.find(open + 1);
        if (close + 1 >= n || m_t[close + 1] != u')') return std::nullopt;
        parts.title = {open + 1, close - open - 1};
        parts.end = close + 2;
        return parts;
    }

    QStringView m_t;
    Ahead m_addressEnd, m_blanksEnd, m_quote;
};

} // namespace

void codeSpans(QStringView t, const Visit &visit)
{
    const qsizetype n = t.size();
    // The runs of backticks by length, each list in text order, with how far
    // the search has passed in it.
    QHash<qsizetype, QList<qsizetype>> runs;
    for (qsizetype i = t.indexOf(u'`'); i >= 0 && i < n;) {
        qsizetype end = i;
        while (end < n && t[end] == u'`') ++end;
        runs[end - i].append(i);
        i = t.indexOf(u'`', end);
    }
    QHash<qsizetype, qsizetype> passed;
    NextWhere lineEnd;
    qsizetype r = -1; // where the run that holds s ends, found once per run
    for (qsizetype s = t.indexOf(u'`'); s >= 0 && s < n;) {
        if (s >= r) {
            r = s;
            while (r < n && t[r] == u'`') ++r;
        }
        // "(`+)(?!`)": the opening mark runs to the end of its run; the code
        // holds one character at least, on the line; the closing mark is a
        // whole run of the same length.
        qsizetype matchEnd = -1;
        if (r < n && !isTerminator(t[r])) {
            const qsizetype length = r - s;
            const QList<qsizetype> &same = runs[length];
            qsizetype &k = passed[length];
            while (k < same.size() && same[k] < r) ++k;
            const qsizetype end = lineEnd.findRare(t, r, [](char16_t u) { return isTerminator(QChar(u)); });
            if (k < same.size() && same[k] < end) {
                const qsizetype close = same[k];
                Match m = Match::spanning(s, close + length);
                m.setGroup(1, s, r);
                m.setGroup(2, r, close);
                visit(m);
                matchEnd = close + length;
            }
        }
        // A failed start tries again one backtick later, with a shorter mark.
        s = matchEnd >= 0 ? t.indexOf(u'`', matchEnd) : (s + 1 < r ? s + 1 : t.indexOf(u'`', r));
    }
}

void images(QStringView t, const Visit &visit)
{
    qsizetype s = Text::indexOfShort(t, u"![");
    if (s < 0) return;
    const Destination destination(t);
    const Ahead labelEnd(t, [t](qsizetype i) { return t[i] == u']'; });
    const qsizetype n = t.size();
    while (s >= 0) {
        const qsizetype close = labelEnd.find(s + 2);
        std::optional<Destination::Parts> parts;
        if (close + 1 < n && t[close + 1] == u'(') parts = destination.at(close + 2);
        if (!parts) {
            s = Text::indexOfShort(t, u"![", s + 1);
            continue;
        }
        Match m = Match::spanning(s, parts->end);
        m.setGroup(1, s + 2, close);
        m.setGroup(2, parts->address.location, parts->address.end());
        visit(m);
        s = Text::indexOfShort(t, u"![", parts->end);
    }
}

void links(QStringView t, const Visit &visit)
{
    const qsizetype n = t.size();
    // The label «(?:[^\[\]]|\[[^\[\]]*\])+» takes plain characters and
    // bracket pairs with no bracket inside, so where it stops depends only on
    // the brackets: read after the first one past the opening, pairs "[…]"
    // go on and the first bracket of any other kind stops it.
    QList<qsizetype> brackets;
    for (qsizetype i = 0; i < n; ++i)
        if (t[i] == u'[' || t[i] == u']') brackets.append(i);
    if (brackets.isEmpty()) return;
    const qsizetype count = brackets.size();
    // stop[j]: where the label stops when its walk meets bracket j first (n: at the end).
    QList<qsizetype> stop(count + 1, n);
    for (qsizetype j = count - 1; j >= 0; --j) {
        const bool pair = t[brackets[j]] == u'[' && j + 1 < count && t[brackets[j + 1]] == u']';
        stop[j] = pair ? (j + 2 <= count ? stop[j + 2] : n) : brackets[j];
    }
    const Destination destination(t);
    qsizetype j = 0; // the first bracket after the opening
    for (qsizetype s = t.indexOf(u'['); s >= 0 && s < n;) {
        while (j < count && brackets[j] <= s) ++j;
        const qsizetype close = j < count ? (t[brackets[j]] == u']' ? brackets[j] : stop[j]) : n;
        std::optional<Destination::Parts> parts;
        if (close > s + 1 && close + 1 < n && t[close] == u']' && t[close + 1] == u'(') parts = destination.at(close + 2);
        if (!parts) {
            s = t.indexOf(u'[', s + 1);
            continue;
        }
        Match m = Match::spanning(s, parts->end);
        m.setGroup(1, s + 1, close);
        m.setGroup(2, parts->address.location, parts->address.end());
        if (parts->title.location >= 0) m.setGroup(3, parts->title.location, parts->title.end());
        visit(m);
        s = t.indexOf(u'[', parts->end);
    }
}

void angleLinks(QStringView t, const Visit &visit)
{
    static constexpr QStringView schemes[] = {u"https:", u"http:", u"mailto:", u"file:"};
    const qsizetype n = t.size();
    NextWhere addressEnd;
    for (qsizetype s = t.indexOf(u'<'); s >= 0 && s < n;) {
        const QStringView after = t.sliced(s + 1);
        qsizetype body = -1;
        for (QStringView scheme : schemes) {
            if (after.startsWith(scheme)) {
                body = s + 1 + scheme.size();
                break;
            }
        }
        qsizetype end = -1;
        if (body >= 0) {
            end = addressEnd.find(t, body, [&](qsizetype i) { return t[i] == u'>' || isSpace(t[i]); });
            if (end == body || end >= n || t[end] != u'>') end = -1;
        }
        if (end < 0) {
            s = t.indexOf(u'<', s + 1);
            continue;
        }
        Match m = Match::spanning(s, end + 1);
        m.setGroup(1, s + 1, end);
        visit(m);
        s = t.indexOf(u'<', end + 1);
    }
}

void boldItalic(QStringView text, const Visit &visit)
{
    HighlightPatterns::delimitedSpans(text, {{u"***"}, {u"___"}}, visit);
}

void bold(QStringView text, const Visit &visit)
{
    HighlightPatterns::delimitedSpans(text, {{u"**"}, {u"__", Delimiter::word, Delimiter::space, Delimiter::word}},
                                      visit);
}

void italic(QStringView text, const Visit &visit)
{
    HighlightPatterns::delimitedSpans(
        text,
        {{u"*", Delimiter::star | Delimiter::backslash, Delimiter::space | Delimiter::star, Delimiter::star},
         {u"_", Delimiter::word, Delimiter::space | Delimiter::underscore, Delimiter::word}},
        visit);
}

void strike(QStringView text, const Visit &visit) { HighlightPatterns::strike(text, visit); }
void highlight(QStringView text, const Visit &visit) { HighlightPatterns::highlight(text, visit); }

} // namespace wenk::ExportPatterns
