/*
 * Finds English date and time phrases in a text and resolves them against a fixed "now". matches()
 * lower-cases a copy, walks over its word starts and asks Parser::phrase() at each; after a match
 * it continues behind it. Inside the parser, small readers take a position by reference and move
 * it only when they succeed, so a caller can try one form after another from the same place.
 * core() joins the day and time readers in either order, and combine() turns the pair into a
 * moment.
 */
#include "Platform/DateDetector.h"

#include "Platform/Blanks.h"

#include <QLocale>
#include <QString>

#include <array>
#include <initializer_list>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Which half of the day a phrase puts an hour from 1 to 11 in.
enum class Half { none, am, pm };

// A day, and the usual time of the part of the day it names («friday evening»).
struct DayPhrase {
    // The day itself; partTime stays empty for a plain «friday», which core() then reports as
    // midnight without a time.
    QDate day;
    std::optional<QTime> partTime;
    Half half = Half::none;
};

// A time of day on the 24-hour clock. `ambiguous`: an hour from 1 to 11
// written without am or pm, which an evening word moves to the afternoon.
struct TimePhrase {
    int hour = 0;
    int minute = 0;
    bool ambiguous = false;
    // The hour stays 0; combine() needs the flag to tell which end of the day is meant.
    bool midnight = false;  // the word "midnight"
    Half half = Half::none; // from a following «in the evening»
};

// A lower-case word and its number, looked up by Parser::named() in the lowered text.
struct Named {
    QStringView word;
    int value;
};

// Weekday numbers as the calendar counts them, 1 = Sunday.
constexpr std::array<Named, 7> weekdayNames{{{u"sunday", 1}, {u"monday", 2}, {u"tuesday", 3}, {u"wednesday", 4},
                                              {u"thursday", 5}, {u"friday", 6}, {u"saturday", 7}}};
// The order of «tue» and «tues» does not matter, because word() accepts whole words only.
constexpr std::array<Named, 7> weekdayAbbreviations{
    {{u"mon", 2}, {u"tue", 3}, {u"tues", 3}, {u"thu", 5}, {u"thur", 5}, {u"thurs", 5}, {u"fri", 6}}};
// Abbreviations that are also common words («sun cream», «sat down», «we wed»):
// only after "on", "this", "next", ... .
constexpr std::array<Named, 3> ambiguousWeekdayAbbreviations{{{u"sun", 1}, {u"wed", 4}, {u"sat", 7}}};

// «may» and «march» are ordinary words too; calendarDate() takes a month name only next to a day
// number.
constexpr std::array<Named, 24> monthNames{{
    {u"january", 1}, {u"february", 2}, {u"march", 3}, {u"april", 4}, {u"may", 5}, {u"june", 6},
    {u"july", 7}, {u"august", 8}, {u"september", 9}, {u"october", 10}, {u"november", 11}, {u"december", 12},
    {u"jan", 1}, {u"feb", 2}, {u"mar", 3}, {u"apr", 4}, {u"jun", 6}, {u"jul", 7}, {u"aug", 8},
    {u"sep", 9}, {u"sept", 9}, {u"oct", 10}, {u"nov", 11}, {u"dec", 12},
}};

// Lower-cases ASCII letters only, so every index stays the index of the
// original text (a full lower-casing can change lengths).
QString asciiLowered(QStringView text)
{
    QString out = text.toString();
    for (QChar &c : out)
        if (c >= u'A' && c <= u'Z') c = QChar(c.unicode() + (u'a' - u'A'));
    return out;
}

// Reads phrases out of text that must already be lower-cased, since every literal it compares with
// is. It keeps only a view, so the string has to outlive it. The methods are const and keep no
// position between calls, which lets one parser serve a whole scan.
class Parser {
public:
    // Today is worked out once, through the calendar, so that all phrases of one scan count from
    // the same day.
    Parser(QStringView text, const QDateTime &now, const Calendar &calendar, DateDetector::DayOrder order)
        : s(text), m_now(now), m_calendar(calendar), m_today(calendar.day(now)), m_order(order)
    {
    }

    // A letter or digit stands right before `i`, or a character that makes
    // the word part of something else (a tag, a marker, a path or a fraction).
    bool isWordStart(qsizetype i) const
    {
        // True only at the first character of a free-standing word. In «1/12» the 12 is refused
        // because of the slash, so a rejected fraction is not picked up again halfway through.
        if (!isWordChar(i)) return false;
        if (i == 0) return true;
        const QChar before = s[i - 1];
        return !isWordChar(i - 1) && before != u'@' && before != u'#' && before != u'/' && before != u'_';
    }

    // Reads the longest form first: with a lead word, the match covers it too, and the day after
    // it counts as qualified, which admits «on sun». If nothing dated follows the lead, the same
    // start is tried without one.
    std::optional<DateDetector::Match> phrase(qsizetype start) const
    {
        for (QStringView lead : {u"on", u"from", u"starting"}) {
            qsizetype p = start;
            if (!word(p, lead) || !blanks(p)) continue;
            if (lead == u"starting") {
                // Takes «starting on monday» as well as «starting monday».
                qsizetype q = p;
                if ((word(q, u"on") || word(q, u"from")) && blanks(q)) p = q;
            }
            if (auto m = core(p, true)) {
                // The length must grow before start is overwritten. For «on friday» at 10, core()
                // reports start 13 and length 6, which becomes start 10 and length 9.
                m->length += m->start - start;
                m->start = start;
                return m;
            }
        }
        return core(start, false);
    }

private:
    // --- characters and words

    bool isWordChar(qsizetype i) const
    {
        // An index outside the text is no word character, so both ends of the text act as word
        // boundaries.
        if (i < 0 || i >= s.size()) return false;
        char32_t c = s[i].unicode();
        // The index may fall on either half of a surrogate pair; joining the halves lets a letter
        // outside the basic plane count as a letter from both sides.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(s[i], s[i + 1]);
        else if (QChar::isLowSurrogate(c) && i > 0 && s[i - 1].isHighSurrogate())
            c = QChar::surrogateToUcs4(s[i - 1], s[i]);
        // A combining mark belongs to the letter before it, so a word does not end in front of its
        // accent.
        return c == u'_' || QChar::isLetterOrNumber(c) || QChar::isMark(c);
    }

    bool at(qsizetype p, QChar c) const { return p < s.size() && s[p] == c; }

    // The whole word `w` at p; p moves past it.
    bool word(qsizetype &p, QStringView w) const
    {
        // Only the end of the word is checked, not what precedes it: «pm» in «5pm» and «rd» in
        // «3rd» follow a digit directly. The size test comes first because sliced() must not start
        // beyond the end.
        if (p > s.size() || !s.sliced(p).startsWith(w) || isWordChar(p + w.size())) return false;
        p += w.size();
        return true;
    }

    // Words separated by blanks.
    bool words(qsizetype &p, std::initializer_list<QStringView> ws) const
    {
        // Works on a copy, so a sequence that breaks off halfway leaves p where it was.
        qsizetype q = p;
        bool first = true;
        for (QStringView w : ws) {
            if (!first && !blanks(q)) return false;
            if (!word(q, w)) return false;
            first = false;
        }
        p = q;
        return true;
    }

    template <typename List>
    std::optional<int> named(qsizetype &p, const List &list) const
    {
        for (const Named &n : list)
            if (word(p, n.word)) return n.value;
        return std::nullopt;
    }

    // At least one blank; p moves past all of them.
    bool blanks(qsizetype &p) const
    {
        const qsizetype start = p;
        while (p < s.size() && Blanks::isBlank(s[p])) ++p;
        return p > start;
    }

    // A run of minDigits to maxDigits ASCII digits, not followed by another digit.
    std::optional<int> number(qsizetype &p, int minDigits, int maxDigits) const
    {
        // Too many digits is a failure, not a shorter number: with at most 2 allowed, «123» gives
        // nothing instead of 12. Callers ask for 4 digits at most, which keeps the value well
        // inside an int.
        qsizetype q = p;
        int value = 0;
        while (q < s.size() && s[q] >= u'0' && s[q] <= u'9') {
            if (q - p >= maxDigits) return std::nullopt;
            value = value * 10 + (s[q].unicode() - u'0');
            ++q;
        }
        if (q - p < minDigits) return std::nullopt;
        p = q;
        return value;
    }

    // --- days

    QDate nextWeekday(int weekday, bool strictlyAfter) const
    {
        // Adding 7 keeps the remainder from going negative. From a Wednesday (4) to Monday (2) it
        // is (2 - 4 + 7) % 7 = 5 days; the same weekday gives 0, today, or 7 when today must not
        // count.
        int ahead = (weekday - Calendar::weekday(m_today) + 7) % 7;
        if (ahead == 0 && strictlyAfter) ahead = 7;
        return m_today.addDays(ahead);
    }

    // The first day from today on with this month and day of the month.
    QDate nextMonthDay(int month, int day) const
    {
        // Eight years are enough for February 29, whose longest gap is eight years, as from 2096
        // to 2104. A day that no year has, such as February 30, ends in a null date.
        for (int year = m_today.year(); year <= m_today.year() + 8; ++year) {
            const QDate d(year, month, day);
            if (d.isValid() && d >= m_today) return d;
        }
        return {};
    }

    // The first day from today on with this day of the month.
    QDate nextDayOfMonth(int day) const
    {
        // Steps from the first of the month, so addMonths() has no day to shorten. On January 31,
        // «the 30th» skips February, which has none, and gives March 30.
        const QDate first(m_today.year(), m_today.month(), 1);
        for (int k = 0; k <= 12; ++k) {
            const QDate month = first.addMonths(k);
            const QDate d(month.year(), month.month(), day);
            if (d.isValid() && d >= m_today) return d;
        }
        return {};
    }

    // Gives each part of the day one usual time, plus the half that settles an hour like 7. Some
    // callers want only the half, or only to know that such a word is there.
    std::optional<DayPhrase> partOfDay(qsizetype &p, QDate day) const
    {
        if (word(p, u"morning")) return DayPhrase{day, QTime(9, 0), Half::am};
        if (word(p, u"afternoon")) return DayPhrase{day, QTime(15, 0), Half::pm};
        if (word(p, u"evening")) return DayPhrase{day, QTime(19, 0), Half::pm};
        return std::nullopt;
    }

    // The risky abbreviations are tried only when the caller has already read a word such as «on»
    // or «next».
    std::optional<int> weekday(qsizetype &p, bool qualified) const
    {
        if (auto d = named(p, weekdayNames)) return d;
        if (auto d = named(p, weekdayAbbreviations)) return d;
        if (qualified) return named(p, ambiguousWeekdayAbbreviations);
        return std::nullopt;
    }

    // A day of the month, with or without "st", "nd", "rd", "th".
    std::optional<int> dayOfMonth(qsizetype &p, bool needsSuffix) const
    {
        qsizetype q = p;
        // The range check is coarse; whether the month has that day is decided later by the
        // validity of the QDate.
        const auto n = number(q, 1, 2);
        if (!n || *n < 1 || *n > 31) return std::nullopt;
        bool suffix = false;
        for (QStringView sfx : {u"st", u"nd", u"rd", u"th"})
            if (word(q, sfx)) {
                suffix = true;
                break;
            }
        // Without a suffix the number must end the word, so «3x» is not the 3rd.
        if (!suffix && (needsSuffix || isWordChar(q))) return std::nullopt;
        p = q;
        return n;
    }

    std::optional<int> month(qsizetype &p) const
    {
        qsizetype q = p;
        const auto m = named(q, monthNames);
        if (!m) return std::nullopt;
        if (at(q, u'.')) ++q; // «dec. 3»
        p = q;
        return m;
    }

    // «, 2027» or « 2027» after a month and day.
    std::optional<int> year(qsizetype &p) const
    {
        // The year is optional: in «dec 3, buy milk» nothing is read and the comma stays outside
        // the match.
        qsizetype q = p;
        const bool comma = at(q, u',');
        if (comma) ++q;
        // blanks() has to stand first in the condition, because it also skips the space after a
        // comma. After a comma the space may be missing.
        if (!blanks(q) && !comma) return std::nullopt;
        const auto y = number(q, 4, 4);
        if (!y || isWordChar(q)) return std::nullopt;
        p = q;
        return y;
    }

    // An explicit year is taken as written, even in the past; without one the date is the next
    // from today on. The result may be invalid, so callers check it.
    QDate monthAndDay(int m, int d, std::optional<int> y) const
    {
        return y ? QDate(*y, m, d) : nextMonthDay(m, d);
    }

    // 2026-12-03, 12/3, 12/3/26, 12/3/2026.
    std::optional<QDate> numericDate(qsizetype &p) const
    {
        qsizetype q = p;
        // Four digits and a hyphen commit to the year-first form; a failure after that does not
        // fall back to the slash form.
        if (auto y = number(q, 4, 4); y && at(q, u'-')) {
            ++q;
            const auto m = number(q, 1, 2);
            if (!m || !at(q, u'-')) return std::nullopt;
            ++q;
            const auto d = number(q, 1, 2);
            if (!d || isWordChar(q)) return std::nullopt;
            const QDate date(*y, *m, *d);
            if (!date.isValid()) return std::nullopt;
            p = q;
            return date;
        }
        q = p;
        const auto a = number(q, 1, 2);
        if (!a || !at(q, u'/')) return std::nullopt;
        ++q;
        const auto b = number(q, 1, 2);
        if (!b) return std::nullopt;
        std::optional<int> y;
        if (at(q, u'/')) {
            qsizetype r = q + 1;
            y = number(r, 4, 4);
            if (!y) {
                r = q + 1;
                // Two digits mean this century: 26 becomes 2026.
                y = number(r, 2, 2);
                if (y) *y += 2000;
            }
            if (!y) return std::nullopt;
            q = r;
        }
        // Another slash or a letter right behind means this is part of something longer, not a
        // date.
        if (isWordChar(q) || at(q, u'/')) return std::nullopt;
        // «12/3» is December 3 with the month first and March 12 with the day first. The order is
        // not swapped to rescue a bad date: «13/2» with the month first is no match.
        const int m = m_order == DateDetector::DayOrder::monthFirst ? *a : *b;
        const int d = m_order == DateDetector::DayOrder::monthFirst ? *b : *a;
        const QDate date = monthAndDay(m, d, y);
        if (!date.isValid()) return std::nullopt;
        p = q;
        return date;
    }

    // «dec 3», «december 3rd, 2027», «3 dec», «the 3rd of december», «the 1st».
    std::optional<QDate> calendarDate(qsizetype &p) const
    {
        if (auto d = numericDate(p)) return d;
        qsizetype q = p;
        // The month comes first here. If no day number follows, as in «may I», the attempt falls
        // through to the forms that begin with a day.
        if (const auto m = month(q); m && blanks(q)) {
            if (const auto d = dayOfMonth(q, false)) {
                const auto y = year(q);
                const QDate date = monthAndDay(*m, *d, y);
                if (!date.isValid()) return std::nullopt;
                p = q;
                return date;
            }
        }
        q = p;
        qsizetype afterThe = q;
        const bool the = word(afterThe, u"the") && blanks(afterThe);
        if (the) q = afterThe;
        const auto d = dayOfMonth(q, false);
        if (!d) return std::nullopt;
        qsizetype r = q;
        if (blanks(r)) {
            qsizetype beforeMonth = r;
            // «of» is optional, and the position is put back in case the word was read without a
            // blank after it.
            if (!(word(beforeMonth, u"of") && blanks(beforeMonth))) beforeMonth = r;
            if (const auto m = month(beforeMonth)) {
                const auto y = year(beforeMonth);
                const QDate date = monthAndDay(*m, *d, y);
                if (!date.isValid()) return std::nullopt;
                p = beforeMonth;
                return date;
            }
        }
        // A day of the month alone needs "the" and a suffix: «the 1st».
        qsizetype again = afterThe;
        // Reads the number again from behind «the», this time insisting on the suffix, so «the 3
        // apples» and a lone «3» are no dates.
        if (!the || !dayOfMonth(again, true)) return std::nullopt;
        const QDate date = nextDayOfMonth(*d);
        if (!date.isValid()) return std::nullopt;
        p = again;
        return date;
    }

    // «in 3 days», «in a week».
    std::optional<qint64> count(qsizetype &p) const
    {
        // Up to 999 units. What follows is left to the callers, which require a blank and a unit.
        if (auto n = number(p, 1, 3)) return *n;
        if (word(p, u"a") || word(p, u"an") || word(p, u"one")) return 1;
        return std::nullopt;
    }

    // Tries the day forms from fixed words down to calendar dates. Each block works on its own
    // copy of the position, so a half-read form such as «this book» costs nothing.
    std::optional<DayPhrase> plainDay(qsizetype &p, bool qualified) const
    {
        qsizetype q = p;
        // Captures q by reference and commits whatever it holds at the time of the call, so a
        // block must assign q before it calls done().
        const auto done = [&](QDate day) -> std::optional<DayPhrase> {
            p = q;
            return DayPhrase{day, std::nullopt, Half::none};
        };
        if (word(q, u"today")) return done(m_today);
        if (word(q, u"tomorrow") || word(q, u"tmrw")) return done(m_today.addDays(1));
        if (word(q, u"yesterday")) return done(m_today.addDays(-1));
        // Carries its own time, 20:00, and therefore does not go through done(), which sets none.
        if (word(q, u"tonight")) {
            p = q;
            return DayPhrase{m_today, QTime(20, 0), Half::pm};
        }
        {
            qsizetype r = q;
            if (!(word(r, u"the") && blanks(r))) r = q;
            if (words(r, {u"day", u"after", u"tomorrow"})) {
                q = r;
                return done(m_today.addDays(2));
            }
        }
        {
            qsizetype r = q;
            if (word(r, u"this") && blanks(r)) {
                // A part of the day is tried before a weekday: «this evening» is today at 19:00.
                if (auto part = partOfDay(r, m_today)) {
                    p = r;
                    return part;
                }
                qsizetype c = r;
                if (word(c, u"coming") && blanks(c)) r = c;
                if (auto d = weekday(r, true)) {
                    q = r;
                    // On a Friday «this friday» is today.
                    return done(nextWeekday(*d, false));
                }
            }
        }
        {
            qsizetype r = q;
            if (word(r, u"next") && blanks(r)) {
                qsizetype w = r;
                if (word(w, u"week")) {
                    q = w;
                    return done(nextWeekday(2, true)); // its Monday
                }
                if (auto d = weekday(r, true)) {
                    q = r;
                    // Today is excluded: on a Friday this is 7 days ahead, but on a Wednesday
                    // «next friday» is the one in 2 days.
                    return done(nextWeekday(*d, true));
                }
            }
        }
        {
            qsizetype r = q;
            if (word(r, u"coming") && blanks(r)) {
                if (auto d = weekday(r, true)) {
                    q = r;
                    return done(nextWeekday(*d, false));
                }
            }
        }
        if (auto d = weekday(q, qualified)) return done(nextWeekday(*d, false));
        {
            qsizetype r = q;
            if (word(r, u"in") && blanks(r)) {
                // «in 2 weeks» adds 14 days. Hours and minutes do not get here, as core() tries
                // relativeTime() first.
                if (const auto n = count(r); n && blanks(r)) {
                    if (word(r, u"days") || word(r, u"day")) {
                        q = r;
                        return done(m_today.addDays(*n));
                    }
                    if (word(r, u"weeks") || word(r, u"week")) {
                        q = r;
                        return done(m_today.addDays(*n * 7));
                    }
                }
            }
        }
        if (auto d = calendarDate(q)) return done(*d);
        return std::nullopt;
    }

    // A day, and the part of it that may follow («tomorrow morning»).
    std::optional<DayPhrase> day(qsizetype &p, bool qualified) const
    {
        qsizetype q = p;
        auto d = plainDay(q, qualified);
        if (!d) return std::nullopt;
        // «tonight» and «this evening» already name a part, so no second one is read. The blank is
        // consumed only together with the part.
        if (!d->partTime) {
            qsizetype r = q;
            if (blanks(r))
                if (auto part = partOfDay(r, d->day)) {
                    d = part;
                    q = r;
                }
        }
        p = q;
        return d;
    }

    // --- times

    std::optional<Half> meridiem(qsizetype &p) const
    {
        // The longest spelling goes first: «a.m» would also match «a.m.» and leave its last dot
        // outside the phrase.
        for (QStringView w : {u"a.m.", u"a.m", u"am"})
            if (word(p, w)) return Half::am;
        for (QStringView w : {u"p.m.", u"p.m", u"pm"})
            if (word(p, w)) return Half::pm;
        return std::nullopt;
    }

    // «in the morning», «in the evening».
    std::optional<Half> qualifier(qsizetype &p) const
    {
        qsizetype q = p;
        if (!blanks(q) || !words(q, {u"in", u"the"}) || !blanks(q)) return std::nullopt;
        // Only the half is used, so the day passed in has no effect.
        const auto part = partOfDay(q, m_today);
        if (!part) return std::nullopt;
        p = q;
        return part->half;
    }

    // A part of today after a bare hour: «7 tonight», «7 this evening».
    bool dayPartFollows(qsizetype p) const
    {
        // Only looks ahead on its own copy of p. The words stay unread for core(), which takes
        // them as the day: «7 tonight» becomes today at 19:00.
        if (!blanks(p)) return false;
        if (word(p, u"tonight")) return true;
        return word(p, u"this") && blanks(p) && partOfDay(p, m_today).has_value();
    }

    // Reads a clock time. A plain number is accepted only with some sign that it is a time, as «5
    // people» would otherwise match.
    std::optional<TimePhrase> time(qsizetype &p) const
    {
        qsizetype q = p;
        bool hasAt = false;
        {
            qsizetype r = q;
            if ((word(r, u"at") || word(r, u"@")) && blanks(r)) {
                q = r;
                hasAt = true;
            }
        }
        TimePhrase t;
        if (word(q, u"noon") || word(q, u"midday")) {
            t.hour = 12;
        } else if (word(q, u"midnight")) {
            t.midnight = true;
        } else {
            const auto h = number(q, 1, 2);
            if (!h) return std::nullopt;
            std::optional<int> minute;
            bool dotted = false;
            // A colon must be followed by two digits, or the whole reading fails. A dot may simply
            // end the sentence, as in «at 5.», and is then left alone.
            if (at(q, u':') || at(q, u'.')) {
                qsizetype r = q + 1;
                minute = number(r, 2, 2);
                if (minute) {
                    dotted = s[q] == u'.';
                    q = r;
                } else if (s[q] == u':') {
                    return std::nullopt;
                }
            }
            std::optional<Half> half;
            bool hourSuffix = false, oclock = false;
            {
                qsizetype r = q;
                // The blank is optional before «pm» and «h» but required before «o'clock», hence
                // the later test r > q.
                blanks(r);
                if ((half = meridiem(r))) {
                    q = r;
                } else if (word(r, u"h")) {
                    hourSuffix = true;
                    q = r;
                } else if (r > q && (word(r, u"o'clock") || word(r, u"o\u2019clock"))) {
                    oclock = true;
                    q = r;
                }
            }
            // Rejects a number that runs on into a word, such as «3rd».
            if (isWordChar(q)) return std::nullopt;
            const bool bare = !minute && !half && !hourSuffix && !oclock;
            // An hour with no minutes or suffix needs «at» before it, or a part of the day after
            // it. The qualifier is only peeked at here and is consumed at the end.
            if (bare && !hasAt && !dayPartFollows(q)) {
                qsizetype r = q;
                if (!qualifier(r)) return std::nullopt;
            }
            if (dotted && !hasAt && !half) return std::nullopt; // «3.50» is a number
            const int m = minute.value_or(0);
            if (m > 59) return std::nullopt;
            if (half) {
                if (*h < 1 || *h > 12) return std::nullopt;
                // On the 12-hour clock 12 counts as 0: 12 am gives 0, 12 pm gives 12 and 5 pm
                // gives 17.
                t.hour = *h % 12 + (*half == Half::pm ? 12 : 0);
            } else {
                if (*h > 23) return std::nullopt;
                t.hour = *h;
                // Hours 0 and 12 to 23 already say which half they are in, and «7h» is read as
                // 24-hour time. An ambiguous hour stays in the morning unless combine() finds pm.
                t.ambiguous = *h >= 1 && *h <= 11 && !hourSuffix;
            }
            t.minute = m;
        }
        if (auto half = qualifier(q)) t.half = *half;
        p = q;
        return t;
    }

    // --- phrases

    DateDetector::Match result(qsizetype start, qsizetype end, const QDateTime &date, bool hasTime) const
    {
        return {start, end - start, date, hasTime};
    }

    QDateTime combine(const DayPhrase &d, const TimePhrase &t) const
    {
        // The time's own qualifier wins over the part named with the day. «friday evening at 7»
        // becomes 19:00, while «friday evening at 7 am» stays at 7:00 because am makes it
        // unambiguous.
        const Half half = t.half != Half::none ? t.half : d.half;
        const int hour = t.hour + (t.ambiguous && half == Half::pm ? 12 : 0);
        // «tonight at midnight» is the midnight that ends today.
        const QDate day = t.midnight && d.half == Half::pm ? d.day.addDays(1) : d.day;
        return m_calendar.moment(day, QTime(hour, t.minute));
    }

    // «in 20 minutes», «in 2 hours».
    std::optional<QDateTime> relativeTime(qsizetype &p) const
    {
        // Counts from the exact current moment, seconds included, not from the start of today.
        qsizetype q = p;
        if (!word(q, u"in") || !blanks(q)) return std::nullopt;
        const auto n = count(q);
        if (!n || !blanks(q)) return std::nullopt;
        qint64 seconds = 0;
        if (word(q, u"hours") || word(q, u"hour") || word(q, u"hrs") || word(q, u"hr")) seconds = 3600;
        else if (word(q, u"minutes") || word(q, u"minute") || word(q, u"mins") || word(q, u"min")) seconds = 60;
        else return std::nullopt;
        p = q;
        return m_now.addSecs(*n * seconds);
    }

    // Tries a relative time, then a day with an optional time, then a time with an optional day.
    // Relative times go first because they share «in» and the count with «in 3 days».
    std::optional<DateDetector::Match> core(qsizetype start, bool qualified) const
    {
        qsizetype p = start;
        if (auto moment = relativeTime(p)) return result(start, p, *moment, true);
        if (auto d = day(p, qualified)) {
            // The comma and blank are read on a copy, so in «friday, milk» the match ends after
            // the day.
            qsizetype r = p;
            if (at(r, u',')) ++r;
            if (blanks(r))
                if (auto t = time(r)) return result(start, r, combine(*d, *t), true);
            // Without a clock time, hasTime is false even for «friday evening», although the date
            // then holds 19:00.
            const QDateTime date = m_calendar.moment(d->day, d->partTime.value_or(QTime(0, 0)));
            if (!date.isValid()) return std::nullopt;
            return result(start, p, date, false);
        }
        if (auto t = time(p)) {
            qsizetype r = p;
            if (at(r, u',')) ++r;
            if (blanks(r)) {
                qsizetype afterOn = r;
                // «on» is optional between time and day, but it decides whether «5pm on sun» may
                // use the ambiguous abbreviation.
                const bool on = word(afterOn, u"on") && blanks(afterOn);
                if (!on) afterOn = r;
                if (auto d = day(afterOn, on)) return result(start, afterOn, combine(*d, *t), true);
            }
            // A time alone is its next occurrence.
            const DayPhrase today{m_today, std::nullopt, Half::none};
            QDateTime date = combine(today, *t);
            // A time equal to now counts as past: at 15:00, «3pm» means tomorrow. «midnight» alone
            // likewise becomes the coming one, since today's has gone by.
            if (date <= m_now) date = combine({m_today.addDays(1), std::nullopt, Half::none}, *t);
            return result(start, p, date, true);
        }
        return std::nullopt;
    }

    // A view of the lowered text, which the caller of the parser owns.
    QStringView s;
    QDateTime m_now;
    Calendar m_calendar;
    QDate m_today;
    DateDetector::DayOrder m_order;
};

} // namespace

DateDetector::DateDetector(const QDateTime &now, const Calendar &calendar, DayOrder order)
    : m_now(now), m_calendar(calendar), m_order(order)
{
}

QList<DateDetector::Match> DateDetector::matches(QStringView text) const
{
    QList<Match> out;
    // Nearly all phrases are relative to now, so without a valid one nothing is reported.
    if (!m_now.isValid()) return out;
    const QString lowered = asciiLowered(text);
    const Parser parser(lowered, m_now, m_calendar, m_order);
    // The lowered copy has the same length as the text, so positions in a match apply to the
    // original as well.
    for (qsizetype i = 0; i < lowered.size();) {
        if (parser.isWordStart(i))
            if (auto m = parser.phrase(i)) {
                out.append(*m);
                // Jumping to the end keeps matches from overlapping and leaves them in text order.
                i = m->end();
                continue;
            }
        ++i;
    }
    return out;
}

std::optional<DateDetector::Match> DateDetector::firstMatch(QStringView text) const
{
    // Scans the whole text and keeps the earliest match.
    const QList<Match> all = matches(text);
    if (all.isEmpty()) return std::nullopt;
    return all.first();
}

DateDetector::DayOrder DateDetector::localDayOrder()
{
    const QString format = QLocale::system().dateFormat(QLocale::ShortFormat);
    const qsizetype day = format.indexOf(u'd'), month = format.indexOf(u'M');
    // Compares where day and month stand in the system's short format: dd/MM/yy is day first,
    // M/d/yy month first. If either letter is absent, the month comes first.
    return day >= 0 && month >= 0 && day < month ? DayOrder::dayFirst : DayOrder::monthFirst;
}

} // namespace wenk
