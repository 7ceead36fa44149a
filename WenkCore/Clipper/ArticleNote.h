#pragma once

#include "Clipper/Article.h"
#include "Model/Note.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <variant>

namespace wenk {

class NoteStore;

// A web article made into a note of the store.
namespace ArticleNote {

// Reads the web article at `url` through `source` and makes a note of it
// (text) in the folder "Reading", made when missing (the top level of the
// built-in library). In a folder library its images are then fetched into
// the note's assets folder, away from the main thread, and the links that
// still point at them afterwards are rewritten in the note's text as it is
// then; in the built-in library they stay remote and go to the image cache.
// `done` gets the note once that is over, or the clipper's failure, and then
// nothing was made. `fetch` replaces the image download (tests). Main thread;
// a store deleted meanwhile ends the clip without a call.
using Outcome = std::variant<Note, ClipFailure>;
void clip(NoteStore &store, const QUrl &url, const ArticleSource &source, std::function<void(Outcome)> done,
          std::function<std::optional<QByteArray>(const QUrl &)> fetch = {});

// The text of an article's note: its title as a heading, a source line
// (site, byline, publication date), "Saved <date> #article", a rule and the
// body without a repeat of the title.
QString text(const Article &article, const QDateTime &now);
// A day as the locale abbreviates it: "Dec 15, 2026", "15. Dez. 2026".
QString date(const QDate &date, const QLocale &locale = QLocale());

} // namespace ArticleNote
} // namespace wenk
