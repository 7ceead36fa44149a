#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace wenk {

// Checks the spelling of single words. The editor asks through this
// interface so tests can give it a checker of their own.
class SpellChecker {
public:
    virtual ~SpellChecker() = default;
    virtual bool isCorrect(QStringView word) = 0;
    // Replacements for a word, best first.
    virtual QStringList suggestions(QStringView word) = 0;

    // An Enchant checker for a dictionary ("en_US"), none when Enchant or
    // that dictionary is missing.
    static std::unique_ptr<SpellChecker> enchant(const QString &language);
    // The process's checker: the dictionary of the user's language, else
    // American English; none (logged once) when neither is installed.
    static SpellChecker *shared();
};

} // namespace wenk
