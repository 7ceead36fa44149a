#pragma once

#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace wenk {

// The supermarket sections shopping items are sorted into, in the order the
// list shows them. `other` is the answer when nothing else fits.
enum class GroceryCategory { produce, bakery, meat, dairy, frozen, pantry, spices, snacks, drinks, household, personal, other };

namespace GroceryCategories {

inline constexpr std::array<GroceryCategory, 12> allCases = {
    GroceryCategory::produce, GroceryCategory::bakery, GroceryCategory::meat,   GroceryCategory::dairy,
    GroceryCategory::frozen,  GroceryCategory::pantry, GroceryCategory::spices, GroceryCategory::snacks,
    GroceryCategory::drinks,  GroceryCategory::household, GroceryCategory::personal, GroceryCategory::other};

// The raw name ("produce"), used in saved answers and with the language model.
QString rawValue(GroceryCategory category);
// Exactly one of the twelve raw names, character for character; else nothing.
std::optional<GroceryCategory> fromRawValue(QStringView raw);
// The title shown above the section ("Fruit & Vegetables").
QString title(GroceryCategory category);
// The name of the section's symbol ("carrot").
QString symbol(GroceryCategory category);

// The encoded form: the raw name as a JSON string.
QJsonValue toJson(GroceryCategory category);
// Nothing unless the value is a string holding one of the raw names.
std::optional<GroceryCategory> fromJson(const QJsonValue &value);

} // namespace GroceryCategories
} // namespace wenk
