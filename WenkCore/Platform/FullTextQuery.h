#pragma once

#include <QString>
#include <QStringList>

#include <optional>

// Turning what a user types into an FTS5 MATCH expression for tables that use
// the tokenizer "unicode61 remove_diacritics 2". Typed text never acts as
// query syntax: every word is a quoted term.
namespace wenk::FullTextQuery {

// The words of a query as FTS5's "ascii" tokenizer splits them: ASCII letters
// and digits and every non-ASCII character make up words, every other ASCII
// character separates them, and ASCII capitals become lower case. Within a
// quoted term unicode61 then folds case and diacritics of the rest.
QStringList tokens(const QString &text);

// Whether FTS5 accepts the expression, tried on an empty table with the
// tokenizer in a private in-memory database.
bool isAccepted(const QString &pattern);

// The MATCH expression for a query: each word a quoted prefix term ("word"*),
// all of them required. Nothing when the query has no word or FTS5 would
// refuse the expression.
std::optional<QString> prefixPattern(const QString &query);

} // namespace wenk::FullTextQuery
