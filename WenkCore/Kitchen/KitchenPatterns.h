#pragma once

#include "Platform/Regex.h"

#include <QString>
#include <QStringView>

#include <optional>

// The kitchen's patterns whose plain regular-expression search takes
// quadratic or worse time on some texts (long runs of spaces, digits or
// parentheses, tags run together), read by hand in one pass. Each gives the
// very match its pattern gives; tests hold them to the patterns.
namespace wenk::KitchenPatterns {

// `\s*[x×]\s*(\d+)$`: where the match starts and its digits.
struct Count {
    qsizetype start = 0;
    QString digits;
    friend bool operator==(const Count &, const Count &) = default;
};
std::optional<Count> trailingCount(QStringView text);

// The text with every match of `\(.*\)` removed.
QString withoutParenthesized(QStringView text);

// Whether the whole text matches `^(#[^\s#][^\s]*\s*)+$`: tags only.
bool isTagLine(QStringView text);

// The first match of the recipe's duration pattern, given behind "^" as
// `anchored`. A duration starts with \d+ and what follows its digits cannot
// be a digit, so it can only start at the first digit of a run: it is tried
// there alone, within the short stretch a duration can span.
std::optional<Regex::Match> firstMatchAtDigitRuns(const QString &text, const Regex &anchored);

} // namespace wenk::KitchenPatterns
