#include "Editor/LinkPickerModel.h"

#include "Model/Blanks.h"
#include "Model/LinkPath.h"
#include "Store/FuzzyMatch.h"

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace wenk {

void LinkPickerModel::setResults(QList<Note> results)
{
    m_results = std::move(results);
    Q_EMIT resultsChanged();
}

void LinkPickerModel::setIndex(int index)
{
    if (index == m_index) return;
    m_index = index;
    Q_EMIT indexChanged();
}

void LinkPickerModel::setQuery(const QString &query)
{
    if (query == m_query) return;
    m_query = query;
    Q_EMIT queryChanged();
}

void LinkPickerModel::setCreateTitle(const std::optional<QString> &title)
{
    if (title == m_createTitle) return;
    m_createTitle = title;
    Q_EMIT createTitleChanged();
}

namespace LinkPicker {

namespace {

bool isControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

using Tier = FuzzyMatch::Tier;
constexpr int tierCount = 4;

// The candidates that fit, in tiers (best last), each tier in the notes' order.
using Buckets = std::array<QList<const Note *>, tierCount>;

void take(const Buckets &buckets, qsizetype room, QList<Note> &out)
{
    for (int t = tierCount - 1; t >= 0 && room > 0; --t)
        for (const Note *note : buckets[t]) {
            if (room-- == 0) break;
            out.append(*note);
        }
}

} // namespace

QString decodedQuery(QStringView query)
{
    const auto decoded = LinkPath::removingPercentEncoding(query);
    if (!decoded || std::any_of(decoded->cbegin(), decoded->cend(), isControl)) return query.toString();
    return *decoded;
}

QList<Note> results(const QList<Note> &notes, const std::optional<QUuid> &exclude, QStringView query)
{
    const auto isCandidate = [&](const Note &note) { return note.isActive() && (!exclude || note.id != *exclude); };
    QList<Note> out;
    if (Blanks::trimmed(query).isEmpty()) {
        QList<const Note *> recent;
        recent.reserve(notes.size());
        for (const Note &note : notes)
            if (isCandidate(note)) recent.append(&note);
        // Newest first; equal dates keep the notes' order.
        const qsizetype count = std::min(LinkPickerModel::limit, recent.size());
        std::partial_sort(recent.begin(), recent.begin() + count, recent.end(), [&](const Note *a, const Note *b) {
            if (a->modified != b->modified) return a->modified > b->modified;
            return a < b;
        });
        for (qsizetype i = 0; i < count; ++i) out.append(*recent[i]);
        return out;
    }

    const QString q = FuzzyMatch::prepared(decodedQuery(query));
    Buckets byTitle;
    QList<const Note *> rest;
    for (const Note &note : notes) {
        if (!isCandidate(note)) continue;
        auto best = FuzzyMatch::tier(q, note.title());
        if (best != Tier::prefix)
            if (const auto stem = note.fileStem())
                if (const auto byFile = FuzzyMatch::tier(q, *stem); byFile && (!best || *byFile > *best)) best = byFile;
        if (best) byTitle[int(*best)].append(&note);
        else rest.append(&note);
    }
    take(byTitle, LinkPickerModel::limit, out);
    if (out.size() == LinkPickerModel::limit) return out;

    Buckets byPath;
    QString path;
    for (const Note *note : rest) {
        if (const auto name = note->fileName()) {
            path.clear();
            path += note->folderPath;
            path += u'/';
            path += *name;
        } else {
            path = note->title();
        }
        if (const auto t = FuzzyMatch::tier(q, path)) byPath[int(*t)].append(note);
    }
    take(byPath, LinkPickerModel::limit - out.size(), out);
    return out;
}

std::optional<QString> createTitle(const QList<Note> &results, QStringView query)
{
    const QString title = Blanks::trimmed(decodedQuery(query)).toString();
    if (title.isEmpty() || title.contains(u'/')) return std::nullopt;
    const auto same = [&](const QString &name) { return name.compare(title, Qt::CaseInsensitive) == 0; };
    for (const Note &note : results) {
        if (same(note.title())) return std::nullopt;
        if (const auto stem = note.fileStem(); stem && same(*stem)) return std::nullopt;
    }
    return title;
}

QString noteDetail(const Note &note)
{
    if (const auto name = note.fileName()) {
        if (note.folderPath.isEmpty()) return *name;
        return QString(note.folderPath).replace(u'/', u" \u203a "_s) + u" \u203a "_s + *name;
    }
    return note.tags().isEmpty() ? QString() : u'#' + note.tags().first();
}

} // namespace LinkPicker

} // namespace wenk
