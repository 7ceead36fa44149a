/*
 * Gives each grocery section its raw name, title and symbol from one table, and finds a section
 * again by its raw name. The JSON form is that raw name, so reading and writing rest on the same
 * rows.
 */
#include "Kitchen/GroceryCategory.h"

namespace wenk::GroceryCategories {

using namespace Qt::StringLiterals;

namespace {

struct Facts {
    // Views into string literals, which last as long as the program.
    QStringView raw;
    QStringView title;
    QStringView symbol;
};

const Facts &facts(GroceryCategory category)
{
    // Rows are picked by the enum's number and must stand in its order: produce is 0, bakery 1,
    // other 11. A new section needs its row at the same place here, and an entry in allCases to be
    // found by name.
    static constexpr std::array<Facts, 12> table = {{
        {u"produce", u"Fruit & Vegetables", u"carrot"},
        {u"bakery", u"Bakery", u"birthday.cake"},
        {u"meat", u"Meat & Fish", u"fish"},
        {u"dairy", u"Dairy & Eggs", u"drop"},
        {u"frozen", u"Frozen", u"snowflake"},
        {u"pantry", u"Pantry", u"takeoutbag.and.cup.and.straw"},
        {u"spices", u"Spices & Condiments", u"leaf"},
        {u"snacks", u"Snacks & Sweets", u"popcorn"},
        {u"drinks", u"Drinks", u"wineglass"},
        {u"household", u"Household", u"house"},
        {u"personal", u"Personal Care", u"hands.and.sparkles"},
        {u"other", u"Other", u"basket"},
    }};
    return table[size_t(category)];
}

} // namespace

QString rawValue(GroceryCategory category) { return facts(category).raw.toString(); }

std::optional<GroceryCategory> fromRawValue(QStringView raw)
{
    for (const GroceryCategory category : allCases)
        if (facts(category).raw == raw) return category;
    return std::nullopt;
}

QString title(GroceryCategory category) { return facts(category).title.toString(); }

QString symbol(GroceryCategory category) { return facts(category).symbol.toString(); }

QJsonValue toJson(GroceryCategory category) { return rawValue(category); }

std::optional<GroceryCategory> fromJson(const QJsonValue &value)
{
    if (!value.isString()) return std::nullopt;
    return fromRawValue(value.toString());
}

} // namespace wenk::GroceryCategories
