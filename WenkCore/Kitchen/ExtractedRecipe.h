#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace wenk {

// What the language model read out of one recipe text, as kept: servings
// when the model named more than 0, and the ingredient and step lines as
// written, trimmed, none empty.
struct ExtractedRecipe {
    std::optional<qint64> servings;
    QStringList ingredients;
    QStringList steps;

    friend bool operator==(const ExtractedRecipe &, const ExtractedRecipe &) = default;

    // {"servings":4,"ingredients":[...],"steps":[...]}, "servings" left out when absent.
    QJsonObject toJsonObject() const;
    QByteArray toJson() const;
    // Both lists must be arrays of texts; "servings" may be missing or null.
    // A servings number that is no whole number is refused.
    static std::optional<ExtractedRecipe> fromJson(const QJsonValue &value);
    static std::optional<ExtractedRecipe> fromJson(const QByteArray &json);

    // The shape the model is asked to answer in, as a JSON schema: servings
    // (integer), ingredients and steps (arrays of texts), each described for
    // the model, all three required.
    static const QJsonObject &modelSchema();
    // Reads a model's answer text in that shape: every member must be there
    // with its type; lines trimmed of white space and line breaks, empty ones
    // dropped; servings of 0 or less are none. Nothing, with the reason in
    // `why`, when the answer is not of that shape.
    static std::optional<ExtractedRecipe> fromModelAnswer(const QString &answer, QString *why = nullptr);
};

} // namespace wenk
