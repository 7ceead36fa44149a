/*
 * Turns a note's text, or a language model's answer, into servings, ingredients and steps. The
 * rule-based reading goes over the lines once, changes section as headings appear, and sets aside
 * unnumbered lines found before any section. Those are judged by length, list marker and amount
 * only when no section heading was seen or no ingredients came out. Step texts are gathered first
 * and numbered at the end, when each also gets its duration. Both ways share the ingredient parser
 * and the duration search.
 */
#include "Kitchen/Recipe.h"

#include "Kitchen/ExtractedRecipe.h"
#include "Kitchen/KitchenPatterns.h"
#include "Kitchen/KitchenText.h"
#include "Model/TextLines.h"
#include "Platform/Blanks.h"
#include "Platform/Regex.h"

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QStringList &ingredientHeadings()
{
    static const QStringList words = {u"ingredients"_s,  u"ingredient"_s,    u"ingredientes"_s, u"ingrediente"_s,
                                      u"zutaten"_s,      u"you'll need"_s,   u"you will need"_s, u"necesitas"_s,
                                      u"einkauf"_s,      u"what you need"_s, u"lo que necesitas"_s};
    return words;
}

const QStringList &stepHeadings()
{
    static const QStringList words = {
        u"steps"_s,        u"method"_s,        u"instructions"_s,  u"directions"_s,   u"preparation"_s,
        u"prep"_s,         u"how to"_s,        u"pasos"_s,         u"preparacion"_s,  u"procedimiento"_s,
        u"elaboracion"_s,  u"instrucciones"_s, u"modo de preparacion"_s, u"zubereitung"_s, u"anleitung"_s,
        u"procedure"_s};
    return words;
}

// A prefix is enough, so the heading "Ingredients for the sauce" opens the ingredients. The text
// must come in folded, because the words are lower-case and without accents.
bool startsWithAny(const QString &text, const QStringList &words)
{
    for (const QString &word : words)
        if (text.startsWith(word)) return true;
    return false;
}

// Bold and underline markers and object-replacement characters removed,
// spaces and tabs trimmed.
QString cleaned(const QString &line)
{
    QString out = line;
    out.remove(u"**"_s);
    out.remove(u"__"_s);
    out.remove(QChar(0xFFFC));
    return Blanks::trimmed(out).toString();
}

// A valid integer read from digits, as a whole; nothing when out of range.
std::optional<qint64> integer(const QString &digits)
{
    bool ok = false;
    const qint64 value = digits.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

std::optional<double> decimalNumber(const QString &text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok ? std::optional<double>(value) : std::nullopt;
}

struct LooseLine {
    QString text;
    bool listItem = false;
};

} // namespace

QString Recipe::templateText()
{
    return u"# New Recipe\n\n#recipe\n\nServes 2\n\n## Ingredients\n- \n\n## Steps\n1. "_s;
}

std::optional<QString> Recipe::listItemText(QStringView line)
{
    // White space must follow the marker, so "1.5 l milk" is no list item, while "- [x] 2 eggs"
    // gives "2 eggs".
    static const Regex marker(u"^([-*+]|\\d+[.)])\\s+(\\[[ xX]\\]\\s+)?"_s);
    const QString text = line.toString();
    const auto match = marker.firstMatch(text);
    if (!match) return std::nullopt;
    return Blanks::trimmed(QStringView(text).sliced(match->end())).toString();
}

std::optional<double> Recipe::minutes(QStringView text)
{
    static const Regex duration(
        u"^(\\d+(?:[.,]\\d+)?)(?:\\s*(?:-|–|to|a|bis)\\s*(\\d+(?:[.,]\\d+)?))?\\s*(minutes|minute|minutos|minuto|minuten|mins|min|hours|hour|horas|hora|stunden|stunde|hrs|hr|h|seconds|segundos|sekunden|sec|s)\\b"_s);
    static const Regex numberPattern(u"\\d+(?:[.,]\\d+)?"_s);
    static const Regex hours(u"(hour|hora|stunde|hr|\\bh\\b)"_s);
    static const Regex seconds(u"(second|segundo|sekunde|sec|\\d\\s*s\\b)"_s);

    // The pattern can only start at the first digit of a run: tried there
    // alone, anchored, instead of at every position.
    const auto match = KitchenPatterns::firstMatchAtDigitRuns(KitchenText::folded(text), duration);
    if (!match) return std::nullopt;
    const QString matched = match->captured();
    // The last readable number wins, which is the upper end of a range: "10 to 15 min" gives 15,
    // "1-2 hours" gives 2 and then 120, "90 s" gives 1.5.
    std::optional<double> value;
    for (const Regex::Match &number : numberPattern.allMatches(matched)) {
        QString digits = number.captured();
        digits.replace(u',', u'.');
        // Digits of other scripts match \d but read as no number.
        if (const auto read = decimalNumber(digits)) value = read;
    }
    if (!value) return std::nullopt;
    if (hours.matches(matched)) return *value * 60;
    if (seconds.matches(matched)) return *value / 60;
    return value;
}

Recipe Recipe::fromModelAnswer(const QString &title, const ExtractedRecipe &answer)
{
    Recipe recipe{title, answer.servings, {}, {}};
    recipe.ingredients.reserve(answer.ingredients.size());
    for (QString line : answer.ingredients) {
        line.remove(u"**"_s).remove(u"__"_s).remove(QChar(0xFFFC));
        recipe.ingredients.append(Ingredient::parse(Blanks::trimmed(line)));
    }
    recipe.steps.reserve(answer.steps.size());
    for (const QString &text : answer.steps)
        recipe.steps.append(Step{int(recipe.steps.size()), text, minutes(text)});
    return recipe;
}

Recipe Recipe::parse(const QString &title, const QString &body)
{
    static const Regex linkLine(u"^\\[?https?://"_s);
    static const Regex servingsPhrase(
        u"(serves|servings|yield|makes|porciones|raciones|rinde|portionen|personen)\\D{0,3}(\\d+)"_s);
    static const Regex stepHeading(u"^(step|paso|schritt)\\s*\\d+$"_s);
    static const Regex numbered(u"^\\d+[.)]\\s"_s);
    // A list marker with nothing after it ("- ", "1. ", "- [ ]") is an empty
    // item, such as the new-recipe template holds: no ingredient, no step.
    static const Regex bareMarker(u"^([-*+]|\\d+[.)])(\\s+\\[[ xX]\\])?$"_s);

    enum class Section { none, ingredients, steps };

    Recipe recipe;
    recipe.title = title;
    Section section = Section::none;
    bool sectionSeen = false;
    bool joining = false;
    QStringList stepTexts;
    QList<LooseLine> loose;
    const QString foldedTitle = KitchenText::folded(title);

    for (const QString &raw : TextLines::texts(body)) {
        const QString line = cleaned(raw);
        // A blank line ends the joining begun by a "Step 3" line; text after it starts steps of
        // its own.
        if (line.isEmpty()) {
            joining = false;
            continue;
        }
        const QString folded = KitchenText::folded(line);
        // Without this, a title such as "Prep ahead salad" repeated as a heading would open the
        // steps section.
        if (folded == foldedTitle || folded == u"# "_s + foldedTitle) continue;
        if (KitchenPatterns::isTagLine(line) || line.startsWith(u"!["_s) || linkLine.matches(line)) continue;

        // The first phrase with a number in range sets the servings. A short line such as "Serves
        // 4" is used up by it, while a line of 30 characters or more goes on to be read as content
        // too.
        if (!recipe.servings) {
            if (const auto phrase = servingsPhrase.firstMatch(folded)) {
                recipe.servings = integer(phrase->captured(2));
                if (KitchenText::length(line) < 30) continue;
            }
        }

        // "## Ingredients:" becomes "ingredients", the form the heading words have.
        const QString headingText =
            Blanks::trimmed(Blanks::trimmed(folded, [](QChar c) {
                                return c == u'#' || c == u':' || c == u'*' || c == u'_' || c == u' ';
                            })).toString();
        const std::optional<QString> itemText = listItemText(line);
        // The order decides: "#" makes a heading at any length, a list item is none even if it
        // ends with ":", and other lines qualify only up to 40 characters. Bold is looked for in
        // the raw line, since cleaning has removed its markers. A line without such signs must
        // equal a heading word: "Method" is a heading, "Method of my aunt" is not.
        bool heading = false;
        if (line.startsWith(u'#')) heading = true;
        else if (itemText) heading = false;
        else if (KitchenText::length(line) > 40) heading = false;
        else if (raw.contains(u"**"_s) && Blanks::trimmed(raw).startsWith(u"**"_s)) heading = true;
        else if (line.endsWith(u':')) heading = true;
        else heading = ingredientHeadings().contains(headingText) || stepHeadings().contains(headingText);

        if (heading && startsWithAny(headingText, ingredientHeadings())) {
            section = Section::ingredients;
            sectionSeen = true;
            continue;
        }
        if (heading && startsWithAny(headingText, stepHeadings())) {
            section = Section::steps;
            sectionSeen = true;
            continue;
        }
        // Needs no heading marks. The empty text appended is a slot for the lines that follow:
        // "Step 1", "Chop", "Stir" give the one step "Chop Stir". Slots never filled are removed
        // after the loop.
        if (stepHeading.matches(headingText)) {
            stepTexts.append(QString());
            section = Section::steps;
            joining = true;
            continue;
        }
        // A heading that names no known section, such as "Sauce:", is dropped and leaves the
        // current section as it is.
        if (heading) continue;
        if (bareMarker.matches(line)) continue;

        const bool isNumbered = numbered.matches(line);
        const QString text = itemText ? *itemText : line;
        switch (section) {
        case Section::steps:
            if (joining && !stepTexts.isEmpty()) {
                QString &last = stepTexts.last();
                last = last.isEmpty() ? text : last + u' ' + text;
            } else {
                stepTexts.append(text);
            }
            break;
        case Section::ingredients:
            // A short numbered item such as "1. 200 g flour" stays an ingredient; it takes more
            // than 50 characters, and an ingredient already read, to change section.
            if (isNumbered && !recipe.ingredients.isEmpty() && itemText && KitchenText::length(*itemText) > 50) {
                // A numbered method right after the ingredients, without a heading.
                stepTexts.append(*itemText);
                section = Section::steps;
            } else {
                recipe.ingredients.append(Ingredient::parse(text));
            }
            break;
        case Section::none:
            // Before any section a number is enough to make a step. The other lines wait until it
            // is known whether the headings supply the ingredients.
            if (isNumbered && itemText) stepTexts.append(*itemText);
            else loose.append({text, itemText.has_value()});
            break;
        }
    }

    stepTexts.removeIf([](const QString &step) { return step.isEmpty(); });

    if (!sectionSeen || recipe.ingredients.isEmpty()) {
        // Once headings have supplied steps, long lines from before the first section count as
        // introduction and are dropped; otherwise they become steps.
        const bool dropLong = sectionSeen && !stepTexts.isEmpty();
        for (const LooseLine &line : loose) {
            // A line is long from 91 characters, a list item with a space in it already from 71.
            // So an 80-character bullet with spaces is treated as a step and a 60-character one as
            // an ingredient. A plain line of 60 characters becomes an ingredient only if an amount
            // is read from it, and is dropped if not.
            const qsizetype length = KitchenText::length(line.text);
            bool isLong = length >= 91;
            if (!isLong && line.listItem) {
                if (length > 70 && line.text.contains(u' ')) isLong = true;
                else recipe.ingredients.append(Ingredient::parse(line.text));
            } else if (!isLong) {
                const Ingredient read = Ingredient::parse(line.text);
                if (read.amount) recipe.ingredients.append(read);
            }
            if (isLong && !dropLong) stepTexts.append(line.text);
        }
    }

    // Numbered only now, with empty slots removed and loose lines added, so that each id equals
    // the step's position.
    for (qsizetype i = 0; i < stepTexts.size(); ++i)
        recipe.steps.append({int(i), stepTexts[i], minutes(stepTexts[i])});
    return recipe;
}

} // namespace wenk
