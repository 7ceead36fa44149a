/*
 * Reads and writes a recipe as JSON, with two readers of different strictness. The kept form goes
 * through toJson() and fromJson(), which leave the lines as they are and let servings be absent. A
 * model's answer goes through fromModelAnswer(), which demands all three members, names the first
 * that fails and tidies the lines; modelSchema() describes the shape it expects. Both readers
 * share the type checks below and give nothing rather than a partly filled recipe.
 */
#include "Kitchen/ExtractedRecipe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// All or nothing: ["salt", 3] gives no list, since dropping the 3 would hide a damaged entry,
// while an empty array is a valid empty list.
std::optional<QStringList> texts(const QJsonValue &value)
{
    if (!value.isArray()) return std::nullopt;
    const QJsonArray array = value.toArray();
    QStringList list;
    list.reserve(array.size());
    for (const QJsonValue &item : array) {
        if (!item.isString()) return std::nullopt;
        list.append(item.toString());
    }
    return list;
}

// A whole number that fits: 4 and 4.0 are 4; 4.5, 1e300 and "4" are none.
std::optional<qint64> wholeNumber(const QJsonValue &value)
{
    if (!value.isDouble()) return std::nullopt;
    const double number = value.toDouble();
    // The bound lies just under 2^53, up to which a double holds whole numbers exactly, and it
    // keeps the cast to qint64 in range.
    if (!std::isfinite(number) || number != std::floor(number) || std::fabs(number) > 9.0e15) return std::nullopt;
    return qint64(number);
}

QStringList trimmedLines(const QStringList &lines)
{
    QStringList kept;
    kept.reserve(lines.size());
    for (const QString &line : lines) {
        QString trimmed = line.trimmed();
        // Tested after trimming, so a line of blanks counts as empty, and before the move, which
        // leaves the text unspecified.
        if (!trimmed.isEmpty()) kept.append(std::move(trimmed));
    }
    return kept;
}

std::optional<QJsonObject> objectOf(const QByteArray &json, QString *why)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError) {
        if (why) *why = u"the answer is not JSON (%1)"_s.arg(error.errorString());
        return std::nullopt;
    }
    // An array such as "[]" parses without an error, so it needs this test of its own.
    if (!document.isObject()) {
        if (why) *why = u"the answer is not a JSON object"_s;
        return std::nullopt;
    }
    return document.object();
}

} // namespace

QJsonObject ExtractedRecipe::toJsonObject() const
{
    QJsonObject object;
    if (servings) object.insert(u"servings"_s, double(*servings));
    object.insert(u"ingredients"_s, QJsonArray::fromStringList(ingredients));
    object.insert(u"steps"_s, QJsonArray::fromStringList(steps));
    return object;
}

QByteArray ExtractedRecipe::toJson() const
{
    return QJsonDocument(toJsonObject()).toJson(QJsonDocument::Compact);
}

std::optional<ExtractedRecipe> ExtractedRecipe::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) return std::nullopt;
    const QJsonObject object = value.toObject();
    auto ingredients = texts(object.value(u"ingredients"_s));
    auto steps = texts(object.value(u"steps"_s));
    if (!ingredients || !steps) return std::nullopt;
    ExtractedRecipe read{std::nullopt, std::move(*ingredients), std::move(*steps)};
    // A 0 or a negative number is kept here as it stands; only fromModelAnswer() turns it into
    // none.
    const QJsonValue servings = object.value(u"servings"_s);
    if (!servings.isUndefined() && !servings.isNull()) {
        read.servings = wholeNumber(servings);
        // A value that is there but of the wrong kind must not pass as absent.
        if (!read.servings) return std::nullopt;
    }
    return read;
}

std::optional<ExtractedRecipe> ExtractedRecipe::fromJson(const QByteArray &json)
{
    const auto object = objectOf(json, nullptr);
    if (!object) return std::nullopt;
    return fromJson(QJsonValue(*object));
}

const QJsonObject &ExtractedRecipe::modelSchema()
{
    static const QJsonObject schema = [] {
        const auto texts = [](const QString &description) {
            return QJsonObject{{u"type"_s, u"array"_s},
                               {u"items"_s, QJsonObject{{u"type"_s, u"string"_s}}},
                               {u"description"_s, description}};
        };
        const QJsonObject properties{
            {u"servings"_s, QJsonObject{{u"type"_s, u"integer"_s},
                                        {u"description"_s, u"Number of servings, or 0 if the note doesn't say"_s}}},
            {u"ingredients"_s, texts(u"Ingredients with their amounts, as written in the note"_s)},
            {u"steps"_s, texts(u"Cooking steps in order, as written in the note"_s)},
        };
        // Servings is required, so its description gives the model 0 for a note that names none;
        // fromModelAnswer() turns that 0 back into nothing.
        return QJsonObject{{u"type"_s, u"object"_s},
                           {u"properties"_s, properties},
                           {u"required"_s, QJsonArray{u"servings"_s, u"ingredients"_s, u"steps"_s}}};
    }();
    return schema;
}

std::optional<ExtractedRecipe> ExtractedRecipe::fromModelAnswer(const QString &answer, QString *why)
{
    const auto object = objectOf(answer.toUtf8(), why);
    if (!object) return std::nullopt;
    // A missing member reads as undefined, which neither helper accepts, so a missing key and a
    // wrong type are refused alike.
    const auto servings = wholeNumber(object->value(u"servings"_s));
    const auto ingredients = texts(object->value(u"ingredients"_s));
    const auto steps = texts(object->value(u"steps"_s));
    // Gives std::nullopt itself, so each check below can note the reason and return in one
    // statement.
    const auto refuse = [why](const char16_t *member) {
        if (why) *why = u"the answer has no %1 of its type"_s.arg(QString::fromUtf16(member));
        return std::nullopt;
    };
    if (!servings) return refuse(u"\"servings\"");
    if (!ingredients) return refuse(u"\"ingredients\"");
    if (!steps) return refuse(u"\"steps\"");
    // 4 stays 4, while 0 and -2 become none. A list of blank lines comes out empty, and the answer
    // still counts.
    return ExtractedRecipe{*servings > 0 ? std::optional<qint64>(*servings) : std::nullopt, trimmedLines(*ingredients),
                           trimmedLines(*steps)};
}

} // namespace wenk
