/*
 * Makes a note from a clipped article and then brings its images in. clip has the source read the
 * page, creates the note with its full text, fetches the images on a worker thread and returns to
 * the main thread to rewrite the links. The store is held through a QPointer, because it may be
 * destroyed between these steps. The text is a heading, a line naming the source, the day of
 * saving and the body.
 */
#include "Clipper/ArticleNote.h"

#include "Clipper/ArticleImages.h"
#include "Clipper/Attachments.h"
#include "Clipper/ImageCache.h"
#include "Platform/Blanks.h"
#include "Store/NoteStore.h"

#include <QLocale>
#include <QPointer>
#include <QThreadPool>
#include <QTimeZone>

using namespace Qt::StringLiterals;

namespace wenk::ArticleNote {

namespace {

// A stamp with a time is converted to the user's zone, which can change the day: 23:30 UTC on the
// 1st is the 2nd two hours further east. A plain date has no zone and is taken as it stands. Other
// text gives nothing, and the source line then goes without a date.
std::optional<QDate> publicationDate(const QString &published)
{
    const QDateTime stamp = QDateTime::fromString(published, Qt::ISODate);
    if (stamp.isValid() && published.contains(u'T')) return stamp.toLocalTime().date();
    const QDate day = QDate::fromString(published.left(10), u"yyyy-MM-dd"_s);
    if (day.isValid()) return day;
    return std::nullopt;
}

} // namespace

QString date(const QDate &date, const QLocale &locale)
{
    // The locale's long form without the weekday, its month abbreviated.
    QString pattern = locale.dateFormat(QLocale::LongFormat);
    // Longer forms come first and the loop stops at the first hit. "dddd, MMMM d, yyyy" becomes
    // "MMMM d, yyyy"; testing the bare "dddd" first would leave the comma behind.
    for (const QString &weekday : {u"dddd, "_s, u"dddd. "_s, u"dddd "_s, u", dddd"_s, u" dddd"_s, u"dddd"_s})
        if (pattern.contains(weekday)) {
            pattern.remove(weekday);
            break;
        }
    pattern.replace(u"MMMM"_s, u"MMM"_s);
    return locale.toString(date, pattern.trimmed());
}

QString text(const Article &article, const QDateTime &now)
{
    QString title = article.title;
    // A line break would end the heading early and push the rest of the title into the body.
    title.replace(u'\n', u' ');

    QString source = article.siteName.value_or(article.url.host());
    // Reached when there is no site name and the address has no host; a link without a label would
    // show nothing to click.
    if (source.isEmpty()) source = u"Source"_s;
    QString sourceLine = u'[' + source + u"]("_s + article.url.toString(QUrl::FullyEncoded) + u')';
    if (article.byline) sourceLine += u" · "_s + *article.byline;
    if (article.published)
        if (const auto day = publicationDate(*article.published)) sourceLine += u" · "_s + date(*day);

    QString body = Blanks::trimmedWithLineBreaks(article.markdown).toString();
    const qsizetype lineEnd = body.indexOf(u'\n');
    QStringView first = QStringView(body).left(lineEnd < 0 ? body.size() : lineEnd);
    while (!first.isEmpty() && (first.front() == u'#' || first.front() == u' ')) first = first.mid(1);
    while (!first.isEmpty() && (first.back() == u'#' || first.back() == u' ')) first.chop(1);
    // Drops a first line that repeats the title, since the note writes its own heading. "## My
    // Title ##" is compared as "My Title", ignoring case. lineEnd is -1 for a body of one line,
    // which then becomes empty.
    if (first.compare(title, Qt::CaseInsensitive) == 0)
        body = Blanks::trimmedWithLineBreaks(QStringView(body).mid(lineEnd < 0 ? body.size() : lineEnd)).toString();

    // The two spaces before the line break are Markdown's hard break; without them the source and
    // "Saved" would run together in one paragraph.
    return u"# "_s + title + u"\n\n"_s + sourceLine + u"  \nSaved "_s + date(now.date()) + u" #article\n\n---\n\n"_s
           + body + u'\n';
}

// Call it on the main thread. done gets the failure or the note, but is not called at all once the
// store is gone.
void clip(NoteStore &target, const QUrl &url, const ArticleSource &source, std::function<void(Outcome)> done,
          std::function<std::optional<QByteArray>(const QUrl &)> fetch)
{
    target.requireMainThread();
    if (!fetch) fetch = [](const QUrl &image) { return ImageCache::fetch(image, ArticleImages::fetchTimeoutMs); };
    source(url, [self = QPointer<NoteStore>(&target), done = std::move(done),
                 fetch = std::move(fetch)](ClipResult result) mutable {
        if (!self) return;
        if (const auto *failure = std::get_if<ClipFailure>(&result)) {
            done(*failure);
            return;
        }
        const Article &article = std::get<Article>(result);
        NoteStore &store = *self;
        const bool folders = store.library().hasFolders();
        const QString folder = folders ? u"Reading"_s : QString();
        // The folder is created before the note that goes into it, and only in a library that has
        // folders.
        if (folders && !store.folders().contains(folder)) store.createFolder(folder);
        const QString text = ArticleNote::text(article, QDateTime::currentDateTime());
        // The note holds the article at once; its images follow.
        const Note made = store.createNamed(article.title, folder, text);
        const std::optional<Note> found = store.note(made.id);
        // Without a file there is no assets folder to fill, so the links stay remote and the
        // images are only requested from the cache.
        if (!folders || !found || !found->filePath()) {
            for (const ArticleImages::Found &image : ArticleImages::find(text)) ImageCache::shared().load(image.url);
            done(found.value_or(made));
            return;
        }
        // A synced note's images are kept under the attachment folder.
        const QString filePath = Attachments::storageURL(*found->filePath());
        const QUuid id = made.id;
        // downloadAll blocks until the last image is in, so it runs off the main thread. The job
        // only carries self along and does not touch the store.
        QThreadPool::globalInstance()->start([self, text, filePath, id, made, fetch = std::move(fetch),
                                              done = std::move(done)]() mutable {
            QHash<QUrl, QString> saved = ArticleImages::downloadAll(text, filePath, fetch);
            // Queued on the application object, so the store is used on the main thread again.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, filePath, id, made, saved = std::move(saved), done = std::move(done)] {
                    if (!self) return;
                    const std::optional<Note> current = self->note(id);
                    if (current && !saved.isEmpty()) {
                        // What the user typed meanwhile stays: only links that
                        // still point at a fetched image change.
                        if (const std::optional<QString> now = self->currentText(*current)) {
                            const QString rewritten = ArticleImages::rewrite(*now, filePath, saved);
                            if (rewritten != *now) self->updateText(id, rewritten, true);
                        }
                    }
                    // Reads the note afresh so that done sees the rewritten text, and falls back
                    // to the copy from creation when the note no longer exists.
                    done(self->note(id).value_or(made));
                },
                Qt::QueuedConnection);
        });
    });
}

} // namespace wenk::ArticleNote
