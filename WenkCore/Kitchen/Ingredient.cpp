/*
 * Splits a written ingredient line into amount, unit and name, turns the parts back into text, and
 * tells whether two names mean the same item. Parsing looks for an amount at the start of the line
 * and, failing that, for a count at its end. Amounts are kept as plain doubles; rounding to
 * kitchen fractions happens only when text is made, so scaling works on the unrounded value. Name
 * comparison goes through one folded stem with parentheses removed. The only shared state is
 * constant tables built on first use.
 */
#include "Kitchen/Ingredient.h"

#include "Kitchen/KitchenPatterns.h"
#include "Kitchen/KitchenText.h"
#include "Platform/Blanks.h"
#include "Platform/Regex.h"

#include <QSet>

#include <array>
#include <cmath>
#include <algorithm>
#include <charconv>
#include <limits>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The fraction characters read in amounts.
std::optional<double> fractionValue(QChar c)
{
    // Thirds are computed by the same division as in amountText, so a "⅓" that was read is shown
    // as "⅓" again. "⅛" can be read but has no sign there, so it is shown as a decimal.
    switch (c.unicode()) {
    case u'½': return 0.5;
    case u'¼': return 0.25;
    case u'¾': return 0.75;
    case u'⅓': return 1.0 / 3.0;
    case u'⅔': return 2.0 / 3.0;
    case u'⅛': return 0.125;
    default: return std::nullopt;
    }
}

// The patterns hand over ASCII digits with an optional "." part, or digits of
// other scripts, which no decimal reading takes; anything else reads as none.
std::optional<double> decimal(QStringView text)
{
    // Digits on both sides of the point go into one count, so ".5" and "5." are read while a lone
    // "." is refused below.
    qsizetype i = 0, digits = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') ++i, ++digits;
    }
    if (digits == 0 || i != text.size()) return std::nullopt;
    // Independent of the C locale's decimal mark. Out of range means a huge
    // digit run (infinity, as the standard conversion reads it) or a tiny
    // fraction (zero).
    const QByteArray digitsText = text.toLatin1();
    double value = 0;
    const auto [end, error] = std::from_chars(digitsText.cbegin(), digitsText.cend(), value);
    if (error == std::errc::result_out_of_range) {
        // When the result is out of range, from_chars leaves the value untouched, so the text
        // itself must tell which way it went. A non-zero digit before the point means too large;
        // "0.000…1" has none and becomes zero.
        const qsizetype point = digitsText.indexOf('.');
        const QByteArrayView whole = QByteArrayView(digitsText).first(point < 0 ? digitsText.size() : point);
        const bool huge = std::any_of(whole.begin(), whole.end(), [](char c) { return c != '0'; });
        return huge ? std::numeric_limits<double>::infinity() : 0.0;
    }
    Q_UNUSED(end);
    return value;
}

const QSet<QString> &unitSet()
{
    static const QSet<QString> set(Ingredient::units().cbegin(), Ingredient::units().cend());
    return set;
}

QStringView trimmedDots(QStringView word)
{
    return Blanks::trimmed(word, [](QChar c) { return c == u'.'; });
}

// A whole number as shown, without a cast: any magnitude and no "-0".
QString wholeText(double whole)
{
    return QString::number(whole + 0.0, 'f', 0);
}

// The part of `text` before its last `count` user-perceived characters.
QString droppingLast(const QString &text, qsizetype count)
{
    // Only "s" and "es" are dropped, and those are plain characters.
    return text.left(text.size() - count);
}

// The trim comes last because removing the parentheses leaves the space before them: "Tomatoes
// (canned)" becomes "tomatoes".
QString keyStem(QStringView name)
{
    // Every match of `\(.*\)` removed, read in one pass.
    const QString folded = KitchenText::folded(name);
    return Blanks::trimmed(KitchenPatterns::withoutParenthesized(folded)).toString();
}

} // namespace

// Entries must be lower case and without outer dots, since parse brings a word into that form
// before the lookup. Accents are not folded there, which is why "stuck" and "stück" are both
// listed.
const QStringList &Ingredient::units()
{
    static const QStringList list = {
        u"kg"_s,         u"g"_s,          u"gr"_s,          u"gram"_s,         u"grams"_s,     u"mg"_s,
        u"l"_s,          u"ml"_s,         u"cl"_s,          u"dl"_s,           u"liter"_s,     u"liters"_s,
        u"litre"_s,      u"litres"_s,     u"tbsp"_s,        u"tablespoon"_s,   u"tablespoons"_s,
        u"tsp"_s,        u"teaspoon"_s,   u"teaspoons"_s,   u"cup"_s,          u"cups"_s,      u"oz"_s,
        u"lb"_s,         u"lbs"_s,        u"pinch"_s,       u"clove"_s,        u"cloves"_s,    u"can"_s,
        u"cans"_s,       u"pack"_s,       u"packs"_s,       u"bunch"_s,        u"slice"_s,     u"slices"_s,
        u"piece"_s,      u"pieces"_s,     u"el"_s,          u"tl"_s,           u"prise"_s,     u"bund"_s,
        u"dose"_s,       u"dosen"_s,      u"stuck"_s,       u"stück"_s,        u"pck"_s,       u"packung"_s,
        u"zehe"_s,       u"zehen"_s,      u"scheibe"_s,     u"scheiben"_s,     u"cucharada"_s, u"cucharadas"_s,
        u"cucharadita"_s, u"cucharaditas"_s, u"taza"_s,     u"tazas"_s,        u"pizca"_s,     u"diente"_s,
        u"dientes"_s,    u"lata"_s,       u"latas"_s,       u"paquete"_s,      u"paquetes"_s,  u"rebanada"_s,
        u"rebanadas"_s,  u"manojo"_s,
    };
    return list;
}

// "1 1/2 cups of flour" gives the amount 1.5, the unit "cups" and the name "flour". "3 eggs" has
// no known unit, so everything after the number is the name. "Eggs x 6" has no leading amount and
// takes 6 from its end.
Ingredient Ingredient::parse(QStringView line)
{
    // The first alternative that fits is taken, so the longer forms come first. With the plain
    // number in front, "1 1/2" would stop at 1 and leave "1/2" to the name.
    static const Regex amountPattern(u"^(\\d+\\s+\\d+/\\d+|\\d+/\\d+|\\d+(?:[.,]\\d+)?\\s*[½¼¾⅓⅔⅛]?|[½¼¾⅓⅔⅛])"_s);

    const QString trimmed = Blanks::trimmed(line).toString();
    QString text = trimmed;
    if (const auto match = amountPattern.firstMatch(trimmed)) {
        const QString rest = Blanks::trimmed(QStringView(trimmed).sliced(match->end())).toString();
        if (const auto amount = number(match->capturedView())) {
            Ingredient made;
            made.amount = amount;
            // The first word, split at spaces (runs of spaces count as one).
            qsizetype wordEnd = rest.indexOf(u' ');
            if (wordEnd < 0) wordEnd = rest.size();
            const QStringView word = QStringView(rest).first(wordEnd);
            // A line that is just a number keeps its amount and an empty name.
            if (word.isEmpty()) return made;
            // Lower case and dot trimming serve the lookup; the unit keeps the spelling of the
            // line, so "2 Tbsp. sugar" stores "Tbsp".
            if (unitSet().contains(trimmedDots(word.toString().toLower()).toString())) {
                made.unit = trimmedDots(word).toString();
                QString name = Blanks::trimmed(QStringView(rest).sliced(wordEnd)).toString();
                // Both linking words take three characters with their space, hence the fixed cut
                // here and in the next step.
                if (name.toLower().startsWith(u"of "_s)) name.remove(0, 3);
                if (name.toLower().startsWith(u"de "_s)) name.remove(0, 3);
                made.name = Blanks::trimmed(name).toString();
            } else {
                made.name = rest;
            }
            // Returning here means a trailing count is not looked for after a leading amount: "2
            // eggs x3" keeps "eggs x3" as its name.
            return made;
        }
        // A fraction over zero: the line reads on without it.
        text = rest;
    }
    Ingredient made;
    // The count pattern `\s*[x×]\s*(\d+)$`, read in one pass.
    if (const auto count = KitchenPatterns::trailingCount(text)) {
        // Digits of another script match as a count but give no amount; the name is cut before the
        // count all the same.
        made.amount = decimal(count->digits);
        made.name = Blanks::trimmed(QStringView(text).first(count->start)).toString();
    } else {
        made.name = Blanks::trimmed(text).toString();
    }
    return made;
}

// Adds up the pieces between spaces: "1 1/2" is 1 + 0.5 and "2½" is 2 + 0.5. A decimal comma is
// read as a point.
std::optional<double> Ingredient::number(QStringView text)
{
    QString plain = text.toString();
    plain.replace(u',', u'.');
    plain = Blanks::trimmed(plain).toString();
    double total = 0;
    bool found = false;
    for (const QStringView piece : QStringView(plain).split(u' ', Qt::SkipEmptyParts)) {
        if (piece.contains(u'/')) {
            const auto parts = piece.split(u'/', Qt::SkipEmptyParts);
            if (parts.size() != 2) continue;
            const auto over = decimal(parts[0]);
            const auto under = decimal(parts[1]);
            // A fraction over zero adds nothing and does not count as found, so "1/0" alone gives
            // no number while "2 1/0" gives 2.
            if (over && under && *under != 0) {
                total += *over / *under;
                found = true;
            }
            continue;
        }
        QStringView rest = piece;
        // Empty pieces were skipped, so there is a last character to look at. After the cut a lone
        // "½" leaves empty text, which decimal refuses, and the sum stays 0.5.
        if (const auto fraction = fractionValue(rest.back())) {
            total += *fraction;
            found = true;
            rest.chop(1);
        }
        if (const auto value = decimal(rest)) {
            total += *value;
            found = true;
        }
    }
    // The flag, not the sum, tells a written "0" from text without any number.
    return found ? std::optional<double>(total) : std::nullopt;
}

// Without an amount the copy comes back unchanged. Unit and name are not adapted to the new
// quantity.
Ingredient Ingredient::scaled(double factor) const
{
    Ingredient copy = *this;
    if (copy.amount) *copy.amount *= factor;
    return copy;
}

// 1.3 lies 0.033 from 1 ⅓ and 0.05 from 1 ¼, so it is shown as "1 ⅓". 1.4 is 0.067 from the
// nearest sign, which is too far, and stays "1.4".
QString Ingredient::amountText(double value)
{
    struct Shown {
        double value;
        QStringView character;
    };
    // The order decides ties.
    static constexpr std::array<Shown, 7> shown = {{{0, {}},
                                                    {0.25, u"¼"},
                                                    {1.0 / 3.0, u"⅓"},
                                                    {0.5, u"½"},
                                                    {2.0 / 3.0, u"⅔"},
                                                    {0.75, u"¾"},
                                                    {1, {}}}};
    if (value < 10) {
        const double whole = std::floor(value);
        const double fraction = value - whole;
        qsizetype best = 0;
        double distance = std::fabs(fraction);
        for (qsizetype i = 1; i < qsizetype(shown.size()); ++i) {
            const double d = std::fabs(fraction - shown[i].value);
            // Strictly less, so of two equally near entries the earlier one stays.
            if (d < distance) {
                best = i;
                distance = d;
            }
        }
        if (distance < 0.04) {
            // The last entry stands for a fraction close to one and carries into the whole: 1.98
            // is shown as "2".
            const double w = whole + (best == qsizetype(shown.size()) - 1 ? 1 : 0);
            const QStringView character = shown[best].character;
            if (character.isEmpty()) return wholeText(w);
            // Below one the sign stands alone, "½" and not "0 ½".
            if (w == 0) return character.toString();
            return wholeText(w) + u' ' + character;
        }
    } else if (value >= 10) {
        // Infinity can arrive here from a huge digit run and has no whole number to show.
        if (!std::isfinite(value)) return QString::number(value);
        return wholeText(std::round(value));
    }
    // Cuts an empty decimal: 2.045 is just too far from 2 for the step above, prints as "2.0" and
    // ends as "2". A value that is not a number fails both comparisons and also ends up here.
    return QString::asprintf("%.1f", value).replace(u".0"_s, QString());
}

std::optional<QString> Ingredient::quantityText() const
{
    if (!amount) return unit;
    QString text = amountText(*amount);
    if (unit) text += u' ' + *unit;
    return text;
}

// The amount is written anew and not as typed: "1.5 cups flour" comes back as "1 ½ cups flour",
// which parse reads as 1.5 again.
QString Ingredient::text() const
{
    const auto quantity = quantityText();
    return quantity ? *quantity + u' ' + name : name;
}

// "es" is tested before "s", since a word with the first ending also has the second. "tomatoes"
// gives "tomato" and "eggs" gives "egg". The length limits protect short words: "ties" is too
// short for the first cut and gives "tie", and "gas" stays whole.
QString Ingredient::itemKey(QStringView name)
{
    const QString stem = keyStem(name);
    const qsizetype length = KitchenText::length(stem);
    if (stem.endsWith(u"es"_s) && length > 4) return droppingLast(stem, 2);
    if (stem.endsWith(u's') && length > 3) return droppingLast(stem, 1);
    return stem;
}

// Wider than comparing keys: two names can be the same item and still have different values of
// itemKey, so a lookup by key alone can miss a match found here.
bool Ingredient::sameItem(QStringView a, QStringView b)
{
    if (itemKey(a) == itemKey(b)) return true;
    // "Apples" keys as "appl", "Apple" as "apple": read "es" as a plural "s".
    const auto plainPlural = [](QStringView name) {
        const QString stem = keyStem(name);
        return stem.endsWith(u's') && KitchenText::length(stem) > 3 ? droppingLast(stem, 1) : stem;
    };
    return plainPlural(a) == plainPlural(b);
}

} // namespace wenk
