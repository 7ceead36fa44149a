#include "Model/NoteLink.h"

#include "Platform/Blanks.h"
#include "Model/LinkPath.h"
#include "Platform/Text.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk::NoteLink {

namespace {

constexpr QStringView prefix = u"wenk-note:";

// Live before archived before trashed; every trashed note ranks alike.
int stateRank(const Note &note)
{
    if (note.trashed) return 0;
    return note.archived ? 1 : 2;
}

std::optional<QString> lowercasedStem(const Note &note)
{
    auto stem = note.fileStem();
    if (!stem) return std::nullopt;
    return Text::lowercased(*stem);
}

bool newerFirst(const Note &a, const Note &b) { return a.modified > b.modified; }

} // namespace

const QString &openNoteTitled()
{
    static const QString name = u"wenkOpenNoteTitled"_s;
    return name;
}

std::optional<QUrl> url(QStringView title)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded = prefix.toUtf8();
    for (qsizetype i = 0; i < title.size();) {
        qsizetype units = 1;
        const char32_t c = Text::codePointAt(title, i, units);
        const QByteArray bytes = title.sliced(i, units).toUtf8();
        // Letters, marks and digits stay as they are, but a URL holds only
        // ASCII ones as such: the others go in as their UTF-8 escapes, as a
        // URL parser would write them.
        const bool plain = c < 0x80 && QChar::isLetterOrNumber(c);
        for (char byte : bytes) {
            if (plain) {
                encoded += byte;
            } else {
                encoded += '%';
                encoded += hex[(uchar(byte) >> 4) & 0xF];
                encoded += hex[uchar(byte) & 0xF];
            }
        }
        i += units;
    }
    QUrl result = QUrl::fromEncoded(encoded, QUrl::StrictMode);
    if (!result.isValid()) return std::nullopt;
    return result;
}

std::optional<QString> title(const QString &link)
{
    if (!link.startsWith(prefix)) return std::nullopt;
    return LinkPath::removingPercentEncoding(QStringView(link).sliced(prefix.size()));
}

std::optional<QString> title(const QUrl &link)
{
    return title(link.toString(QUrl::FullyEncoded));
}

std::optional<QString> title(const QVariant &link)
{
    switch (link.typeId()) {
    case QMetaType::QUrl: return title(link.toUrl());
    case QMetaType::QString: return title(link.toString());
    default: return std::nullopt;
    }
}

QString key(QStringView name)
{
    return Text::lowercased(Blanks::trimmed(name));
}

std::optional<Note> noteTitled(const QList<Note> &notes, QStringView name)
{
    const QString wanted = key(name);
    if (wanted.isEmpty()) return std::nullopt;

    const Note *best = nullptr;
    bool bestByTitle = false;
    for (const Note &note : notes) {
        const bool byTitle = Text::lowercased(note.title()) == wanted;
        if (!byTitle && lowercasedStem(note) != wanted) continue;
        if (!best) {
            best = &note;
            bestByTitle = byTitle;
            continue;
        }
        bool replaces;
        if (stateRank(note) != stateRank(*best)) replaces = stateRank(note) > stateRank(*best);
        else if (byTitle != bestByTitle) replaces = byTitle;
        else replaces = note.modified > best->modified;
        if (replaces) {
            best = &note;
            bestByTitle = byTitle;
        }
    }
    if (!best) return std::nullopt;
    return *best;
}

QList<Note> backlinks(const QList<Note> &notes, const Note &note)
{
    QStringList names {key(note.title())};
    if (const auto stem = lowercasedStem(note); stem && *stem != names.first()) names.append(*stem);
    names.removeAll(QString());

    QList<Note> linking;
    for (const Note &other : notes) {
        if (!other.isActive() || other.id == note.id || other.linkTargets().isEmpty()) continue;
        if (std::any_of(names.cbegin(), names.cend(),
                        [&](const QString &name) { return other.linkTargets().contains(name); }))
            linking.append(other);
    }
    std::stable_sort(linking.begin(), linking.end(), newerFirst);
    return linking;
}

QSet<QString> linkableTitles(const QList<Note> &notes)
{
    QSet<QString> titles;
    titles.reserve(notes.size() * 2);
    for (const Note &note : notes) {
        if (note.trashed) continue;
        titles.insert(Text::lowercased(note.title()));
        if (auto stem = lowercasedStem(note)) titles.insert(*stem);
    }
    return titles;
}

QStringList completionTitles(const QList<Note> &notes)
{
    QList<const Note *> offered;
    for (const Note &note : notes)
        if (note.isActive() && !note.isEffectivelyEmpty()) offered.append(&note);
    std::stable_sort(offered.begin(), offered.end(),
                     [](const Note *a, const Note *b) { return newerFirst(*a, *b); });

    QStringList titles;
    QSet<QString> seen;
    for (const Note *note : offered) {
        const QString lowered = Text::lowercased(note->title());
        if (seen.contains(lowered)) continue;
        seen.insert(lowered);
        titles.append(note->title());
    }
    return titles;
}

} // namespace wenk::NoteLink
