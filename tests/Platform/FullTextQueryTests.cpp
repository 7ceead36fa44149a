/*
 * Checks how typed text becomes an FTS5 MATCH pattern, first as a string and then by running it
 * against an in-memory table. prefixPattern quotes each word and adds a star, so that operators
 * such as OR and NEAR become plain words, and it returns nothing when no word is left. isAccepted
 * tells whether a finished pattern is valid.
 */
#include "Platform/Database.h"
#include "Platform/FullTextQuery.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

TEST(FullTextQuery, PrefixPatternQuotesEveryWord)
{
    // Punctuation, quotes and underscores separate words, so nothing of FTS5's own syntax gets
    // through from the input.
    const QList<std::pair<QString, std::optional<QString>>> cases = {
        {u"Crème Brûlée-2"_s, u"\"crème\"* \"brûlée\"* \"2\"*"_s},
        {u"ÄRGER über"_s, u"\"Ärger\"* \"über\"*"_s}, // only ASCII capitals are lowered
        {u"say \"hi\" OR name:x"_s, u"\"say\"* \"hi\"* \"or\"* \"name\"* \"x\"*"_s},
        {u"snake_case"_s, u"\"snake\"* \"case\"*"_s},
        {u"OR \"x"_s, u"\"or\"* \"x\"*"_s},
        {u"NEAR("_s, u"\"near\"*"_s},
        {u"title:x"_s, u"\"title\"* \"x\"*"_s},
        {u"\""_s, std::nullopt},
        {u"..."_s, std::nullopt},
        {u" \t "_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto &[query, expected] : cases)
        EXPECT_EQ(FullTextQuery::prefixPattern(query), expected) << query.toStdString();
}

TEST(FullTextQuery, PatternsMatchLikeTheTokenizer)
{
    // Words split only at ASCII separators, and unicode61 folds the rest:
    // "cafe" finds "Café" and the other way round.
    auto db = Database::inMemory();
    db->write([](DatabaseConnection &c) {
        c.execute(u"CREATE VIRTUAL TABLE t USING fts5(x, tokenize='unicode61 remove_diacritics 2')"_s);
        c.execute(u"INSERT INTO t (rowid, x) VALUES (1, 'Café crème'), (2, 'cafeteria'), (3, 'CAFÉ-Bar')"_s);
    });
    auto matches = [&](const QString &query) {
        return db->read([&](DatabaseConnection &c) {
            QList<qint64> rows;
            // The pattern is dereferenced without a check, so every query given to this helper
            // must hold at least one word.
            auto result = c.query(u"SELECT rowid FROM t WHERE t MATCH ? ORDER BY rowid"_s, *FullTextQuery::prefixPattern(query));
            while (result.next()) rows.append(result.integer(0));
            return rows;
        });
    };
    EXPECT_EQ(matches(u"cafe"_s), (QList<qint64>{1, 2, 3}));
    EXPECT_EQ(matches(u"Café"_s), (QList<qint64>{1, 2, 3}));
    // Terms side by side all have to match: "crè" as a prefix rules out rows 2 and 3.
    EXPECT_EQ(matches(u"café crè"_s), (QList<qint64>{1}));
    // The tokenizer splits "CAFÉ-Bar" at the hyphen, so row 3 holds both words; rows 1 and 2 have
    // no word that starts with "bar".
    EXPECT_EQ(matches(u"cafe bar"_s), (QList<qint64>{3}));
    EXPECT_TRUE(FullTextQuery::isAccepted(u"\"a\"*"_s));
    EXPECT_FALSE(FullTextQuery::isAccepted(u"NEAR("_s));
}

} // namespace
