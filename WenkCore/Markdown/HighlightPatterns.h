#pragma once

#include "Model/TagParser.h"

#include <QList>
#include <QStringView>

#include <array>
#include <functional>

// The highlighter's patterns, read by hand. Each function finds what its
// pattern finds when a regular expression engine (ICU, anchors matching
// lines) enumerates it over the text, with the same groups; tests hold both
// to the same results on random texts. Read by hand because a pass runs them
// all on every keystroke, and because several of them, run by an engine,
// take time quadratic in the length of a line ("**a " repeated, "[" repeated):
// here every scan is linear.
namespace wenk::HighlightPatterns {

using TextRange = TagParser::Range;

struct Match {
    TextRange whole;
    std::array<TextRange, 5> groups{}; // group n at n - 1; location -1: it took no part

    // A match of [start, end) in which no group took part yet.
    static Match spanning(qsizetype start, qsizetype end)
    {
        Match m;
        m.whole = {start, end - start};
        m.groups.fill({-1, 0});
        return m;
    }
    void setGroup(int n, qsizetype start, qsizetype end) { groups[std::size_t(n - 1)] = {start, end - start}; }

    TextRange group(int n) const { return n == 0 ? whole : groups[std::size_t(n - 1)]; }
    bool hasGroup(int n) const { return n == 0 || groups[std::size_t(n - 1)].location >= 0; }
};
using Visit = std::function<void(const Match &)>;

// The patterns as an engine reads them.
inline constexpr QStringView headingPattern = u"^(#{1,6})([ \\t]+)(.*)$";
inline constexpr QStringView quotePattern = u"^(>[ \\t]?)(.*)$";
inline constexpr QStringView bulletPattern = u"^([ \\t]*)([-*+])([ \\t]+)(?!\\[[ xX]\\])";
inline constexpr QStringView numberedPattern = u"^([ \\t]*)(\\d+\\.)([ \\t]+)";
inline constexpr QStringView taskPattern = u"^([ \\t]*)([-*+][ \\t]+)(\\[([ xX])\\])([ \\t]+.*)?$";
inline constexpr QStringView rulePattern = u"^(?:-{3,}|\\*{3,}|_{3,})[ \\t]*$";
inline constexpr QStringView boldPattern = u"(\\*\\*|__)(?=\\S)(.+?)(?<=\\S)\\1";
inline constexpr QStringView italicPattern = u"(?<![\\*\\w])(\\*|_)(?![\\s\\*_])(.+?)(?<![\\s\\*_])\\1(?![\\*\\w])";
inline constexpr QStringView strikePattern = u"(~~)(?=\\S)(.+?)(?<=\\S)~~";
inline constexpr QStringView highlightPattern = u"(==)(?=\\S)(.+?)(?<=\\S)==";
inline constexpr QStringView bareURLPattern = u"(?<![(\\[<])\\bhttps?://[^\\s<>()\\[\\]]+[^\\s<>()\\[\\].,;:!?'\"]";
inline constexpr QStringView linkPattern = u"(\\[)([^\\]\\n]+)(\\]\\(([^)\\s]+)(?:\\s+\"[^\"\\n]*\")?\\))";
inline constexpr QStringView wikiLinkPattern = u"\\[\\[([^\\[\\]|\\n]+)(?:\\|([^\\[\\]\\n]+))?\\]\\]";
// The note model's task-marker pattern kept to one line: its white space and
// its argument stop at a line break (see taskMarkers).
inline constexpr QStringView lineTaskMarkerPattern =
    u"[^\\S\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]*@(today|evening|someday)\\b"
    u"|[^\\S\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]*@(when|remind|due|every)"
    u"\\(([^)\\n\\x{0B}\\x{0C}\\r\\x{85}\\x{2028}\\x{2029}]*)\\)";
inline constexpr QStringView imageLinePattern =
    u"^[ \\t]*\\[?!\\[([^\\]\\n]*)\\]\\(<?([^)\\s>]+)>?(?:[ \\t]+\"[^\"\\n]*\")?\\)"
    u"(?:\\]\\(((?:\\\\.|[^)\\s\\\\])+)(?:[ \\t]+\"[^\"\\n]*\")?\\))?[ \\t]*$";

// The matches of the six block patterns, each list in text order. One walk
// over the lines finds them all.
struct BlockMatches {
    QList<Match> headings, quotes, bullets, numbered, tasks, rules;
};
BlockMatches blockMatches(QStringView text);

// A span between two equal marks, read as an engine reads
// "(?<![B])M(?![I])(.+?)(?<![I])M(?![A])" with B, I and A the classes
// below: group 1 the opening mark, group 2 the text, which stays on one
// line. Each kind is an alternative, tried in the order given.
struct Delimiter {
    enum Class : unsigned { space = 1, word = 2, star = 4, underscore = 8, backslash = 16 };
    QStringView mark;
    unsigned notBefore = 0;      // may not stand before the opening mark
    unsigned notInside = space;  // may not stand first or last in the text
    unsigned notAfter = 0;       // may not follow the closing mark
};
void delimitedSpans(QStringView text, std::initializer_list<Delimiter> delimiters, const Visit &visit);

void bold(QStringView text, const Visit &visit);
void italic(QStringView text, const Visit &visit);
void strike(QStringView text, const Visit &visit);
void highlight(QStringView text, const Visit &visit);
void bareURLs(QStringView text, const Visit &visit);
void links(QStringView text, const Visit &visit);
void wikiLinks(QStringView text, const Visit &visit);
// The task markers with the blanks before them on their line. The note
// model's pattern reads white space and the argument across line breaks, so
// in a whole text a marker that starts a line would take the line breaks and
// blank lines above it, and an unclosed "@due(" every line up to the next
// ")"; a marker belongs to its line.
void taskMarkers(QStringView text, const Visit &visit);
// Whole-line images; only lines that hold "![" are read by the engine.
void imageLines(QStringView text, const Visit &visit);

} // namespace wenk::HighlightPatterns
