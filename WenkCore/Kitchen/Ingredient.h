#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace wenk {

// One line of a recipe's ingredient list or one item of a shopping list, read
// into an optional amount, an optional unit and a name. Pure value code.
struct Ingredient {
    std::optional<double> amount; // in the line's own unit
    std::optional<QString> unit;  // as written, "." removed from both ends
    QString name;                 // the rest of the line, trimmed; may be empty

    friend bool operator==(const Ingredient &, const Ingredient &) = default;

    // The unit words, compared with the lower-cased word after an amount
    // (English, German, Spanish).
    static const QStringList &units();

    // Reads one line whose list marker is already removed: an amount (whole,
    // decimal with "." or ",", fraction, mixed number, fraction character),
    // then a known unit word, then the name; or a name with a trailing count
    // ("Eggs x 6"). Never fails.
    static Ingredient parse(QStringView line);
    // The sum of the numbers, fractions and fraction characters in an amount
    // text ("1 1/2", "1½", "1,5"); nothing when no part reads as a number.
    static std::optional<double> number(QStringView text);

    // A copy with the amount multiplied; no amount stays none.
    Ingredient scaled(double factor) const;
    // An amount as shown: common fractions as fraction characters ("1 ½"),
    // whole numbers from 10 on, else one decimal ("2.2").
    static QString amountText(double value);
    // Amount and unit ("1 ½ cups", "200 g", "3"); the unit alone without an
    // amount; nothing without either.
    std::optional<QString> quantityText() const;
    // The quantity text, a space and the name; the name alone without a quantity.
    QString text() const;

    // The key two item names are matched by: folded, a part in parentheses
    // dropped, a plural "es" or "s" removed ("Tomatoes" → "tomato").
    static QString itemKey(QStringView name);
    // Whether two item names denote the same thing: their keys agree, or they
    // agree reading a final "es" as a plural "s" ("Apples" and "Apple").
    static bool sameItem(QStringView a, QStringView b);
};

} // namespace wenk
