/*
 * Turns typed text into an FTS5 expression and tries it out before handing it over.
 * prefixPattern() splits the text with tokens(), quotes each word and passes the result through
 * isAccepted(), which runs it against an empty table in a database kept for later calls.
 */
#include "Platform/FullTextQuery.h"

#include "Platform/Database.h"

#include <memory>

namespace wenk::FullTextQuery {

using namespace Qt::StringLiterals;

QStringList tokens(const QString &text)
{
    QStringList tokens;
    QString token;
    // Goes by UTF-16 unit: both halves of a surrogate pair are above 0x80, so such a character
    // stays whole inside its word.
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x80 || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z')) {
            token.append(c);
        } else if (u >= u'A' && u <= u'Z') {
            token.append(QChar(char16_t(u + (u'a' - u'A'))));
        } else if (!token.isEmpty()) {
            tokens.append(token);
            token.clear();
        }
    }
    if (!token.isEmpty()) tokens.append(token);
    return tokens;
}

bool isAccepted(const QString &pattern)
{
    // Built once, on the first call. A failure is kept as a null pointer, so later calls answer
    // false without trying again.
    static const std::shared_ptr<Database> probe = [] {
        std::shared_ptr<Database> db;
        try {
            db = Database::inMemory();
            db->write([](DatabaseConnection &c) {
                c.execute(u"CREATE VIRTUAL TABLE probe USING fts5(x, tokenize='unicode61 remove_diacritics 2')"_s);
            });
        } catch (const DatabaseError &) {
            db.reset();
        }
        return db;
    }();
    if (!probe) return false;
    try {
        probe->read([&](DatabaseConnection &c) {
            c.fetchValue<qint64>(u"SELECT count(*) FROM probe WHERE probe MATCH ?"_s, pattern);
        });
        return true;
    } catch (const DatabaseError &) {
        return false;
    }
}

std::optional<QString> prefixPattern(const QString &query)
{
    const QStringList words = tokens(query);
    if (words.isEmpty()) return std::nullopt;
    // Every word goes in quoted, so nothing typed (OR, NOT, NEAR, a quote,
    // "name:") is read as query syntax; the `*` after the quote makes it a prefix.
    QStringList terms;
    terms.reserve(words.size());
    // Typing Big "red gives the tokens big and red, and so "big"* "red"*; the space between the
    // terms is FTS5's implicit AND.
    for (const QString &word : words) terms.append(u'"' + QString(word).replace(u'"', u"\"\""_s) + u"\"*"_s);
    QString pattern = terms.join(u' ');
    if (!isAccepted(pattern)) return std::nullopt;
    return pattern;
}

} // namespace wenk::FullTextQuery
