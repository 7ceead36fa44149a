/*
 * Runs the Enchant-backed checker against a real dictionary, so the outcome depends on what the
 * machine has installed.
 */
#include "Platform/SpellChecker.h"

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

// The installed Enchant and its American English dictionary.
TEST(SpellChecker, EnchantChecksEnglish)
{
    const std::unique_ptr<SpellChecker> checker = SpellChecker::enchant(u"en_US"_s);
    // A null checker means the language has no dictionary; the test is then skipped, not failed.
    if (!checker) GTEST_SKIP() << "no en_US dictionary installed";
    struct Case {
        QString word;
        bool correct;
    };
    // Both the straight and the typographic apostrophe must be accepted within a word.
    const QList<Case> cases{
        {u"hello"_s, true}, {u"Hello"_s, true}, {u"don't"_s, true}, {u"isn\u2019t"_s, true},
        {u"wrold"_s, false}, {u"speling"_s, false},
    };
    for (const Case &c : cases) EXPECT_EQ(checker->isCorrect(c.word), c.correct) << c.word.toStdString();
    EXPECT_TRUE(checker->suggestions(u"wrold"_s).contains(u"world"_s));
    EXPECT_FALSE(SpellChecker::enchant(u"xx_XX"_s));
}

} // namespace
} // namespace wenk
