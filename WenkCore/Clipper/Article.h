#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>
#include <variant>

namespace wenk {

// One web article as the clipper read it.
struct Article {
    QUrl url;                        // where the page ended up (after redirects)
    QString title;
    std::optional<QString> byline;
    std::optional<QString> siteName;
    std::optional<QString> published; // as the page gives it, not parsed
    QString markdown;                // the body, untrimmed
    bool operator==(const Article &) const = default;
};

// Why a clip failed, in words for the user.
struct ClipFailure {
    QString description;
    bool operator==(const ClipFailure &) const = default;

    static ClipFailure loadFailed(const QString &reason);
    static ClipFailure notAWebPage();
    static ClipFailure timedOut();
    static ClipFailure nothingFound();
};

using ClipResult = std::variant<Article, ClipFailure>;

// Turns web pages into articles; the web engine's clipper is one. Calls
// `done` once, on the main thread, later.
using ArticleSource = std::function<void(const QUrl &url, std::function<void(ClipResult)> done)>;

namespace ArticleReading {

// Whether the clipper takes the address at all: http or https, any case.
bool isWebAddress(const QUrl &url);

// The article of what the extraction script returned (a JSON text, or
// anything else): nothing found unless it is an object whose "markdown",
// trimmed, has more than 80 characters. `current` is the page's address
// (empty when it has none), `requested` the one asked for.
ClipResult read(const QVariant &scriptResult, const QUrl &requested, const QUrl &current);

// A page's metadata value (title, site name, byline, date) as one line of
// plain text: every line break and control character becomes a space, runs
// of blanks one space, the ends trimmed. A page can then add no line to a
// note (a to-do of its own, a heading) through its byline.
QString oneLine(const QString &value);

} // namespace ArticleReading
} // namespace wenk
