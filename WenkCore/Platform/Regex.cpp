/*
 * Wraps ICU's C regex API for matching on UTF-16 text. Compiling a pattern yields a prototype
 * matcher that is never searched with, only cloned and asked for group numbers. A search borrows a
 * clone, gives it the text, copies the group ranges into a Match and hands the clone back, so
 * results do not depend on the matcher. The range searches, the searches for all matches and the
 * full replacement run through one loop, forEachMatchIn. The mutable state that calls share is the
 * pool of idle clones, guarded by a mutex.
 */
#include "Platform/Regex.h"

#include <QtGlobal>

#include <unicode/uchar.h>
#include <unicode/uregex.h>
#include <unicode/ustring.h>

#include <limits>
#include <mutex>
#include <vector>

namespace wenk {

namespace {

// Options have bit values of their own, so each is translated: CaseInsensitive is 1 here, while
// ICU's flag is 2.
uint32_t icuFlags(Regex::Options options)
{
    uint32_t flags = 0;
    if (options & Regex::CaseInsensitive) flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::AllowCommentsAndWhitespace) flags |= UREGEX_COMMENTS;
    if (options & Regex::IgnoreMetacharacters) flags |= UREGEX_LITERAL;
    if (options & Regex::DotMatchesLineSeparators) flags |= UREGEX_DOTALL;
    if (options & Regex::AnchorsMatchLines) flags |= UREGEX_MULTILINE;
    if (options & Regex::UseUnixLineSeparators) flags |= UREGEX_UNIX_LINES;
    if (options & Regex::UseUnicodeWordBoundaries) flags |= UREGEX_UWORD;
    return flags;
}

const UChar *utf16(const QString &text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

// A view need not end in a null character, so its length must always go to ICU with the pointer.
const UChar *utf16(QStringView text)
{
    return reinterpret_cast<const UChar *>(text.utf16());
}

int32_t icuLength(qsizetype length)
{
    // ICU's C API counts in int32; note texts are far below that.
    Q_ASSERT(length <= std::numeric_limits<int32_t>::max());
    return int32_t(length);
}

} // namespace

struct Regex::Impl {
    URegularExpression *prototype = nullptr;
    QString pattern;
    // Capture groups without group 0; readRanges therefore fills groups + 1 entries.
    int groups = 0;
    mutable std::mutex poolMutex;
    mutable std::vector<URegularExpression *> pool;

    // Closes only idle matchers, since borrowed ones are not in the pool. The object must outlive
    // every call still running on it.
    ~Impl()
    {
        for (auto *re : pool) uregex_close(re);
        if (prototype) uregex_close(prototype);
    }

    // A matcher of this pattern for one call; matchers keep per-search state,
    // so concurrent calls each need their own.
    URegularExpression *acquire() const
    {
        {
            // The inner block drops the lock before cloning, so a thread that needs a new matcher
            // does not hold up the others.
            std::lock_guard lock(poolMutex);
            if (!pool.empty()) {
                auto *re = pool.back();
                pool.pop_back();
                return re;
            }
        }
        UErrorCode status = U_ZERO_ERROR;
        auto *re = uregex_clone(prototype, &status);
        if (U_FAILURE(status)) qFatal("Regex: cannot clone a matcher: %s", u_errorName(status));
        return re;
    }

    // The matcher keeps a pointer to the last text; every use sets its own
    // text first, so it is never read after the call.
    void release(URegularExpression *re) const
    {
        std::lock_guard lock(poolMutex);
        // Keeps at most eight idle matchers. If ten calls overlap and then all end, eight matchers
        // stay for reuse and two are closed.
        if (pool.size() < 8) pool.push_back(re);
        else uregex_close(re);
    }
};

namespace {

// A matcher borrowed from the pool for the length of one call.
class Borrowed {
public:
    explicit Borrowed(const Regex::Impl &impl) : m_impl(impl), m_re(impl.acquire()) {}
    // Runs on every way out of a search, including early returns and an exception thrown by a
    // visitor.
    ~Borrowed() { m_impl.release(m_re); }
    URegularExpression *get() const { return m_re; }

private:
    const Regex::Impl &m_impl;
    URegularExpression *m_re;
};

} // namespace

QString Regex::Match::captured(int group) const
{
    if (!hasGroup(group)) return {};
    return m_text.mid(start(group), length(group));
}

// The view points into this match's own text, so it must not be used after the match is gone.
QStringView Regex::Match::capturedView(int group) const
{
    if (!hasGroup(group)) return {};
    return QStringView(m_text).mid(start(group), length(group));
}

Regex::Regex(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}

Regex::Regex(QStringView pattern, Options options)
{
    QString error;
    auto compiled = compile(pattern, options, &error);
    if (!compiled)
        qFatal("Regex: invalid built-in pattern %s: %s", qPrintable(pattern.toString()),
               qPrintable(error));
    // Takes over the compiled state and leaves the temporary Regex empty.
    d = std::move(compiled->d);
}

std::unique_ptr<Regex> Regex::compile(QStringView pattern, Options options, QString *error)
{
    UParseError parseError{};
    UErrorCode status = U_ZERO_ERROR;
    URegularExpression *re = uregex_open(utf16(pattern), icuLength(pattern.size()),
                                         icuFlags(options), &parseError, &status);
    if (U_FAILURE(status)) {
        if (re) uregex_close(re);
        if (error)
            *error = QStringLiteral("%1 at offset %2")
                         .arg(QString::fromLatin1(u_errorName(status)))
                         .arg(parseError.offset);
        return nullptr;
    }
    auto impl = std::make_unique<Impl>();
    impl->prototype = re;
    impl->pattern = pattern.toString();
    impl->groups = uregex_groupCount(re, &status);
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<Regex>(new Regex(std::move(impl)));
}

Regex::~Regex() = default;

QString Regex::pattern() const { return d->pattern; }
int Regex::groupCount() const { return d->groups; }

// Names belong to the pattern, not to a search, so the prototype answers without a matcher being
// borrowed. An unknown name makes ICU fail, which becomes -1.
int Regex::groupNumber(QStringView name) const
{
    UErrorCode status = U_ZERO_ERROR;
    int number = uregex_groupNumberFromName(d->prototype, utf16(name), icuLength(name.size()), &status);
    return U_FAILURE(status) ? -1 : number;
}

namespace {

// Reads the ranges of the current match of `re`.
void readRanges(URegularExpression *re, int groups, QList<std::pair<qsizetype, qsizetype>> &ranges)
{
    ranges.resize(groups + 1);
    for (int g = 0; g <= groups; ++g) {
        UErrorCode status = U_ZERO_ERROR;
        int32_t s = uregex_start(re, g, &status);
        int32_t e = uregex_end(re, g, &status);
        // ICU reports -1 for a group that took no part. For (a)|(b) on "b" the ranges become {0,
        // 1}, {-1, 0}, {0, 1}.
        if (U_FAILURE(status) || s < 0) ranges[g] = {-1, 0};
        else ranges[g] = {s, e - s};
    }
}

} // namespace

std::optional<Regex::Match> Regex::firstMatch(const QString &text, qsizetype from) const
{
    // A start equal to the text's size is allowed, so that an empty match at the very end can
    // still be found.
    if (from < 0 || from > text.size()) return std::nullopt;
    Borrowed re(*d);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(re.get(), utf16(text), icuLength(text.size()), &status);
    // ICU functions do nothing once the status holds a failure, so this check also covers a failed
    // setText.
    if (!uregex_find(re.get(), icuLength(from), &status) || U_FAILURE(status)) return std::nullopt;
    Match m;
    m.m_text = text;
    readRanges(re.get(), d->groups, m.m_ranges);
    return m;
}

bool Regex::matchesEntirely(const QString &text) const
{
    Borrowed re(*d);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(re.get(), utf16(text), icuLength(text.size()), &status);
    // Tries other alternatives until one reaches the end: a|ab matches "ab" entirely, though
    // firstMatch would report only "a".
    bool result = uregex_matches(re.get(), 0, &status);
    return U_SUCCESS(status) && result;
}

void Regex::forEachMatchIn(const QString &text, qsizetype start, qsizetype length,
                           const std::function<bool(const Match &)> &visit) const
{
    if (start < 0 || length < 0 || start + length > text.size()) return;
    Borrowed re(*d);
    UErrorCode status = U_ZERO_ERROR;
    uregex_setText(re.get(), utf16(text), icuLength(text.size()), &status);
    // Setting the text resets the region a pooled matcher had before, so the region comes second
    // and is needed only for a part. ICU takes an end index, not a length: start 5 and length 3
    // give [5, 8), and matches are still reported as indexes into the whole text.
    if (start != 0 || length != text.size())
        uregex_setRegion(re.get(), icuLength(start), icuLength(start + length), &status);
    if (U_FAILURE(status)) return;
    Match m;
    m.m_text = text;
    // After an empty match ICU moves on by itself, so the loop ends: x* on "ab" matches at 0, 1
    // and 2.
    while (uregex_findNext(re.get(), &status) && U_SUCCESS(status)) {
        readRanges(re.get(), d->groups, m.m_ranges);
        // The same Match is overwritten in each round, so a visitor that keeps it must copy it. No
        // lock is held here, so a visitor may search with this Regex again and gets another
        // matcher.
        if (!visit(m)) break;
    }
}

void Regex::forEachMatch(const QString &text, const std::function<bool(const Match &)> &visit) const
{
    forEachMatchIn(text, 0, text.size(), visit);
}

std::optional<Regex::Match> Regex::firstMatchIn(const QString &text, qsizetype start,
                                                qsizetype length) const
{
    std::optional<Match> found;
    forEachMatchIn(text, start, length, [&](const Match &m) {
        found = m;
        return false;
    });
    return found;
}

QList<Regex::Match> Regex::allMatchesIn(const QString &text, qsizetype start, qsizetype length) const
{
    QList<Match> result;
    forEachMatchIn(text, start, length, [&](const Match &m) {
        result.append(m);
        return true;
    });
    return result;
}

QList<Regex::Match> Regex::allMatches(const QString &text) const
{
    return allMatchesIn(text, 0, text.size());
}

namespace {

// Expands $n, ${name} and \x of a replacement template for one match.
void appendTemplate(QString &out, const Regex &regex, const Regex::Match &m, const QString &templ)
{
    for (qsizetype i = 0; i < templ.size(); ++i) {
        QChar c = templ.at(i);
        // A backslash makes the next character literal, so \n gives the letter n. A backslash at
        // the very end stands for itself.
        if (c == u'\\' && i + 1 < templ.size()) {
            out += templ.at(++i);
        } else if (c == u'$' && i + 1 < templ.size() && templ.at(i + 1) == u'{') {
            qsizetype close = templ.indexOf(u'}', i + 2);
            // Without a closing brace the dollar is plain text, and the brace follows as an
            // ordinary character.
            if (close < 0) { out += c; continue; }
            int g = regex.groupNumber(QStringView(templ).mid(i + 2, close - i - 2));
            // An unknown name inserts nothing, but the whole ${...} is still skipped.
            if (g >= 0) out += m.capturedView(g);
            i = close;
        } else if (c == u'$' && i + 1 < templ.size() && templ.at(i + 1).isDigit()) {
            // Take as many digits as still name an existing group, as ICU does.
            int g = templ.at(++i).digitValue();
            // With two groups, $12 is group 1 followed by the text "2", because 12 exceeds the
            // group count; with twelve groups it is group 12.
            while (i + 1 < templ.size() && templ.at(i + 1).isDigit()
                   && g * 10 + templ.at(i + 1).digitValue() <= m.groupCount())
                g = g * 10 + templ.at(++i).digitValue();
            // A single digit beyond the last group is consumed and inserts nothing.
            if (g <= m.groupCount()) out += m.capturedView(g);
        } else {
            out += c;
        }
    }
}

} // namespace

QString Regex::replaced(const QString &text, const QString &replacementTemplate) const
{
    QString out;
    qsizetype last = 0;
    forEachMatch(text, [&](const Match &m) {
        // Copies the untouched text between matches. Replacing \d in "a1b2" by <$0> builds "a<1>"
        // with last = 2, then "a<1>b<2>" with last = 4.
        out += QStringView(text).mid(last, m.start() - last);
        appendTemplate(out, *this, m, replacementTemplate);
        last = m.end();
        return true;
    });
    // Nothing was consumed or inserted, so the result equals the input and the string is returned
    // without being rebuilt.
    if (last == 0 && out.isEmpty()) return text;
    out += QStringView(text).mid(last);
    return out;
}

QString Regex::replacedFirst(const QString &text, const QString &replacementTemplate) const
{
    auto m = firstMatch(text);
    if (!m) return text;
    QString out = text.left(m->start());
    appendTemplate(out, *this, *m, replacementTemplate);
    out += QStringView(text).mid(m->end());
    return out;
}

bool Regex::isWordCharacter(char32_t c)
{
    // ASCII is decided here without ICU's property lookup, with the same result.
    if (c < 0x80)
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_';
    return u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC)
        || (U_GET_GC_MASK(UChar32(c)) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C
        || c == 0x200D;
}

bool Regex::isSpaceCharacter(char32_t c)
{
    if (c < 0x80) return c == u' ' || (c >= 0x09 && c <= 0x0D);
    return u_isUWhiteSpace(UChar32(c));
}

QString Regex::escapedPattern(QStringView literal)
{
    // The space and # matter under AllowCommentsAndWhitespace, - and & inside a set in brackets.
    static const QString special = QStringLiteral("\\*?+[](){}^$|./-#&~ ");
    QString out;
    out.reserve(literal.size() * 2);
    for (QChar c : literal) {
        if (special.contains(c)) out += u'\\';
        out += c;
    }
    return out;
}

QString Regex::escapedTemplate(QStringView literal)
{
    QString out;
    out.reserve(literal.size() * 2);
    for (QChar c : literal) {
        // Only these two characters are special to appendTemplate. "$5" becomes "\$5", which
        // inserts "$5" instead of group 5.
        if (c == u'\\' || c == u'$') out += u'\\';
        out += c;
    }
    return out;
}

} // namespace wenk
