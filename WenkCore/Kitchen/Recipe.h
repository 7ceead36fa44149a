#pragma once

#include "Kitchen/Ingredient.h"

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

namespace wenk {

struct ExtractedRecipe;

// A recipe read from a note's text by rules: servings, ingredients and steps,
// each step with the cooking time its text names. Pure value code.
struct Recipe {
    struct Step {
        int id = 0;                    // position in `steps`, from 0
        QString text;
        std::optional<double> minutes; // fractions allowed: 30 seconds is 0.5
        friend bool operator==(const Step &, const Step &) = default;
    };

    QString title;
    std::optional<qint64> servings;
    QList<Ingredient> ingredients;
    QList<Step> steps;

    friend bool operator==(const Recipe &, const Recipe &) = default;

    // The whole text of a new recipe note: heading, tag, servings line, an
    // ingredients heading with one empty item, a steps heading with an empty
    // first step.
    static QString templateText();

    // Reads a recipe note: headings in English, Spanish and German start the
    // ingredient and step sections, "Step 3" lines open joined steps, and a
    // note without headings is sorted out line by line. Lines are cut by the
    // one line rule, so CR LF texts read as LF ones. Never fails.
    static Recipe parse(const QString &title, const QString &body);
    // The recipe a model's answer gives: ingredients without "**", "__" and
    // object-replacement characters, trimmed and parsed; steps as answered,
    // numbered from 0, with their durations.
    static Recipe fromModelAnswer(const QString &title, const ExtractedRecipe &answer);
    // The first duration the text names, in minutes (a range counts with its
    // upper end); nothing when it names none.
    static std::optional<double> minutes(QStringView text);
    // The line without its list marker and checkbox, trimmed; nothing when
    // the line is no list item.
    static std::optional<QString> listItemText(QStringView line);
};

} // namespace wenk
