/*
 * Judges what the extraction script returned for a web page and turns it into an Article or a
 * ClipFailure worded for the user. read parses the text as JSON and tests the Markdown body before
 * it looks at the metadata, which passes through oneLine. The functions share no state.
 */
#include "Clipper/Article.h"

#include "Platform/Blanks.h"
#include "Platform/Text.h"

#include <QJsonDocument>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace wenk {

ClipFailure ClipFailure::loadFailed(const QString &reason)
{
    return {u"The page couldn’t be loaded: "_s + reason};
}
ClipFailure ClipFailure::notAWebPage()
{
    return {u"That isn’t a web address."_s};
}
ClipFailure ClipFailure::timedOut()
{
    return {u"The page took too long to load."_s};
}
ClipFailure ClipFailure::nothingFound()
{
    return {u"Couldn’t find an article on that page."_s};
}

namespace ArticleReading {

namespace {

// Shorter Markdown than this (in characters, trimmed) is no article.
constexpr qsizetype minimumLength = 81;

// Missing, non-string and blank values all come out as nullopt; an absent key yields an undefined
// value, which is no string. Callers therefore never get an empty string from here.
std::optional<QString> field(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (!value.isString()) return std::nullopt;
    const QString folded = oneLine(value.toString());
    if (folded.isEmpty()) return std::nullopt;
    return folded;
}

} // namespace

QString oneLine(const QString &value)
{
    QString out;
    out.reserve(value.size());
    bool blank = false;
    for (const QChar c : value) {
        const char16_t u = c.unicode();
        // Control characters (C0, DEL, C1), the line and paragraph separators, and blanks.
        const bool space = u < 0x20 || (u >= 0x7F && u <= 0x9F) || u == 0x2028 || u == 0x2029 || c.isSpace();
        if (space) {
            // Only remembers the blank; it is written when a visible character follows. Leading
            // blanks are dropped because out is still empty, trailing ones because nothing
            // follows: " a\n\n b " becomes "a b".
            blank = !out.isEmpty();
            continue;
        }
        if (blank) out += u' ';
        blank = false;
        out += c;
    }
    return out;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http"_s || scheme == u"https"_s);
}

ClipResult read(const QVariant &scriptResult, const QUrl &requested, const QUrl &current)
{
    // A script that yields null or an object instead of text ends here, before toString could
    // convert it.
    if (scriptResult.typeId() != QMetaType::QString) return ClipFailure::nothingFound();
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(scriptResult.toString().toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) return ClipFailure{error.errorString()};
    if (!document.isObject()) return ClipFailure::nothingFound();
    const QJsonObject object = document.object();
    const QJsonValue markdown = object.value(u"markdown"_s);
    // Length is measured without surrounding blanks, so padding cannot lift a short page over the
    // limit. The article itself keeps the untrimmed text.
    if (!markdown.isString()
        || Text::characterCount(Blanks::trimmedWithLineBreaks(markdown.toString())) < minimumLength)
        return ClipFailure::nothingFound();
    Article article;
    article.url = current.isEmpty() ? requested : current;
    // Without a usable title the host that was asked for serves as one, and "Article" when that
    // address has no host.
    article.title = field(object, u"title"_s).value_or(requested.host().isEmpty() ? u"Article"_s : requested.host());
    article.byline = field(object, u"byline"_s);
    article.siteName = field(object, u"siteName"_s);
    article.published = field(object, u"published"_s);
    article.markdown = markdown.toString();
    return article;
}

} // namespace ArticleReading
} // namespace wenk
