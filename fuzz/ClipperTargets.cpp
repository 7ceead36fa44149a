// Entries for what a web page hands the clipper: the extraction's JSON, the
// article note made of it, and the bytes of downloaded images.
#include "FuzzTargets.h"

#include "Clipper/Article.h"
#include "Clipper/ArticleImages.h"
#include "Clipper/ArticleNote.h"
#include "Platform/Blanks.h"
#include "Platform/Text.h"

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

void article(QByteArrayView data)
{
    // The bytes as an image: a sniffed type belongs to the few the clipper saves.
    if (const auto extension = ArticleImages::fileExtension(data.toByteArray())) {
        static const QStringList known = {u"png"_s, u"jpg"_s, u"gif"_s, u"webp"_s, u"avif"_s, u"heic"_s, u"svg"_s};
        check(known.contains(*extension) && data.size() >= 4, "a sniffed type is one of the known ones");
    }

    // The bytes as the extraction script's result.
    const QUrl page(u"https://news.example/a"_s);
    const ClipResult result = ArticleReading::read(QVariant(text(data)), page, QUrl());
    const auto *read = std::get_if<Article>(&result);
    if (!read) return;
    check(Text::characterCount(Blanks::trimmedWithLineBreaks(read->markdown)) > 80, "an article has a body");
    check(!read->title.isEmpty() && Blanks::trimmedWithLineBreaks(read->title) == read->title,
          "an article's title is trimmed and not empty");

    // The note made of it: one heading line, and image links whose ranges
    // hold their addresses.
    const QString note = ArticleNote::text(*read, now());
    check(note.startsWith(u"# "_s) && note.endsWith(u'\n'), "the note starts with its heading and ends a line");
    QString title = read->title;
    title.replace(u'\n', u' ');
    check(note.startsWith(u"# "_s + title + u"\n\n"_s), "the title stays on one line");
    QHash<QUrl, QString> saved;
    for (const ArticleImages::Found &found : ArticleImages::find(note)) {
        check(found.start >= 0 && found.start + found.length <= note.size(), "a found link lies in the text");
        check(QUrl(note.mid(found.start, found.length), QUrl::StrictMode) == found.url, "a found range holds its address");
        saved.insert(found.url, u"01.png"_s);
    }
    const QString rewritten = ArticleImages::rewrite(note, u"/notes/Reading/A (b).md"_s, saved);
    const qsizetype counted = std::min<qsizetype>(ArticleImages::find(note).size(), ArticleImages::maxLinks);
    check(rewritten.count(u"](assets/A%20%28b%29/01.png)"_s) >= counted, "every counted link points at its file");
}

} // namespace wenk::fuzz
