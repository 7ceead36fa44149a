#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

// A compiled ICU regular expression that matches directly on a QString's
// UTF-16, so patterns behave and report ranges (QString indexes) exactly as
// ICU defines them. Matching is const and thread-safe: each call borrows a
// matcher from a small pool kept by the object.
//
// Built-in patterns are compiled once, on first use:
//     static const Regex re(u"^(\\s*)[-*+] "_s);
class Regex {
public:
    enum Option : unsigned {
        NoOption = 0,
        CaseInsensitive = 1u << 0,
        AllowCommentsAndWhitespace = 1u << 1,
        IgnoreMetacharacters = 1u << 2,
        DotMatchesLineSeparators = 1u << 3,
        AnchorsMatchLines = 1u << 4,
        UseUnixLineSeparators = 1u << 5,
        UseUnicodeWordBoundaries = 1u << 6,
    };
    using Options = unsigned;

    // One match: the range of the whole match (group 0) and of each capture
    // group, in UTF-16 units of the searched text. A group that took no part
    // in the match has start() == -1.
    class Match {
    public:
        qsizetype start(int group = 0) const { return m_ranges.at(group).first; }
        qsizetype length(int group = 0) const { return m_ranges.at(group).second; }
        qsizetype end(int group = 0) const { return start(group) + length(group); }
        bool hasGroup(int group) const { return group < m_ranges.size() && start(group) >= 0; }
        int groupCount() const { return int(m_ranges.size()) - 1; }
        QString captured(int group = 0) const;
        QStringView capturedView(int group = 0) const;

    private:
        friend class Regex;
        QString m_text;
        QList<std::pair<qsizetype, qsizetype>> m_ranges;
    };

    // A built-in pattern: an invalid one stops the process.
    explicit Regex(QStringView pattern, Options options = NoOption);
    // A pattern from outside: nullptr and the reason when it does not compile.
    static std::unique_ptr<Regex> compile(QStringView pattern, Options options = NoOption,
                                          QString *error = nullptr);
    ~Regex();
    Regex(const Regex &) = delete;
    Regex &operator=(const Regex &) = delete;

    QString pattern() const;
    int groupCount() const;
    // The number of a named group, or -1.
    int groupNumber(QStringView name) const;

    // Searching starts at `from`; the text before it is still seen by
    // look-behind and \b.
    std::optional<Match> firstMatch(const QString &text, qsizetype from = 0) const;
    bool matches(const QString &text) const { return firstMatch(text).has_value(); }
    // The whole text must match.
    bool matchesEntirely(const QString &text) const;
    QList<Match> allMatches(const QString &text) const;

    // Matching limited to [start, start + length): the bounds act as the ends
    // of the text for ^, $ and look-around.
    std::optional<Match> firstMatchIn(const QString &text, qsizetype start, qsizetype length) const;
    QList<Match> allMatchesIn(const QString &text, qsizetype start, qsizetype length) const;

    // Calls `visit` for each match in order until it returns false.
    void forEachMatch(const QString &text, const std::function<bool(const Match &)> &visit) const;
    void forEachMatchIn(const QString &text, qsizetype start, qsizetype length,
                        const std::function<bool(const Match &)> &visit) const;

    // Replaces every match; $1 and ${name} in the template name groups, \$ is a dollar.
    QString replaced(const QString &text, const QString &replacementTemplate) const;
    // Replaces the first match only.
    QString replacedFirst(const QString &text, const QString &replacementTemplate) const;

    // A pattern that matches `literal` as it stands.
    static QString escapedPattern(QStringView literal);
    // A template that inserts `literal` as it stands.
    static QString escapedTemplate(QStringView literal);

    // The classes \w and \s as patterns read them, for code that reads a
    // pattern by hand: \w is alphabetic, marks, decimal digits, connector
    // punctuation, ZWNJ and ZWJ; \s is the White_Space property.
    static bool isWordCharacter(char32_t c);
    static bool isSpaceCharacter(char32_t c);
    // What ^ and $ take for a line end: LF, VT, FF, CR, NEL, LS and PS.
    static bool isLineTerminator(char32_t c)
    {
        return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
    }

    struct Impl; // the compiled pattern and its pool of matchers

private:
    explicit Regex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace wenk
