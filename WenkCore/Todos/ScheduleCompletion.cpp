/*
 * Finds the phrase typed after "@" on a list line and writes a chosen option into that line.
 * typedQuery gives the range and text of the phrase; apply cuts such a range out, adds a checkbox
 * where there is none and lets TaskMarkers rewrite the markers. The caret is then worked out on a
 * copy without markers.
 */
#include "Todos/ScheduleCompletion.h"

#include "Model/TaskMarkers.h"
#include "Platform/Regex.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk::ScheduleCompletion {

namespace {

const Regex &listLine()
{
    static const Regex re(uR"(^[ \t]*([-*+]|\d+[.)]) )"_s);
    return re;
}

const Regex &todoLine()
{
    static const Regex re(uR"(^[ \t]*[-*+] \[[ xX]\] )"_s);
    return re;
}

const Regex &bullet()
{
    static const Regex re(uR"(^([ \t]*)(?:[-*+]|\d+[.)]) )"_s);
    return re;
}

constexpr qsizetype maxQuery = 32;

} // namespace

std::optional<Query> typedQuery(const QString &line, qsizetype caret)
{
    if (caret < 0 || line.size() < caret) return std::nullopt;
    if (!listLine().matches(line)) return std::nullopt;
    const qsizetype at = QStringView(line).left(caret).lastIndexOf(u'@');
    if (at < 0) return std::nullopt;
    // An "@" inside a word, as in "name@host", starts no query.
    if (at > 0 && line[at - 1] != u' ' && line[at - 1] != u'\t') return std::nullopt;
    const QStringView query = QStringView(line).mid(at + 1, caret - at - 1);
    if (query.size() > maxQuery || query.startsWith(u' ') || query.contains(u"  "_s)) return std::nullopt;
    for (QChar c : query)
        if (c == u'(' || c == u')' || c == u'@') return std::nullopt;
    return Query{{at, caret - at}, query.toString()};
}

bool mayHoldQuery(QStringView text, qsizetype caret)
{
    if (caret < 0 || caret > text.size()) return false;
    // The "@" and maxQuery characters after it make 33: with the caret at 40, positions 7 to 39
    // are read.
    const qsizetype from = std::max<qsizetype>(0, caret - maxQuery - 1);
    return text.sliced(from, caret - from).contains(u'@');
}

Applied apply(const ScheduleOption &option, const QString &line, TextRange query, const QDateTime &now,
              const Calendar &calendar)
{
    TextRange range = query;
    // A range past the end shrinks to fit: location 12, length 5 on a line of 10 becomes 10 and 0.
    range.location = std::clamp<qsizetype>(range.location, 0, line.size());
    range.length = std::clamp<qsizetype>(range.length, 0, line.size() - range.location);
    // One space before the "@" goes with it; a tab stays.
    if (range.location > 0 && line[range.location - 1] == u' ') {
        --range.location;
        ++range.length;
    }
    QString text = line;
    text.remove(range.location, range.length);
    // "1. Milk" becomes "- [ ] Milk", with its indentation kept by $1.
    if (!todoLine().matches(text)) text = bullet().replacedFirst(text, u"$1- [ ] "_s);
    const QString rewritten =
        TaskMarkers::apply(text, option.when, option.remind, option.due, option.every, now, calendar);

    QString words = rewritten;
    for (qsizetype from = 0; const auto marker = TaskMarkers::nextMarker(words, from);) {
        words.remove(marker->start, marker->end - marker->start);
        // The text after the removed marker has moved up to its start, so the search goes on
        // there.
        from = marker->start;
    }
    qsizetype end = words.size();
    while (end > 0 && words[end - 1] == u' ') --end;
    return {rewritten, end};
}

} // namespace wenk::ScheduleCompletion
