// Entries for the launch snapshot and the search queries.
#include "FuzzTargets.h"

#include "Model/Note.h"
#include "Platform/PropertyList.h"
#include "Store/FuzzyMatch.h"
#include "Store/LibrarySnapshot.h"
#include "Store/QuickSearch.h"
#include "Store/SearchIndex.h"

#include <QTemporaryDir>

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

void snapshot(QByteArrayView data)
{
    // The bytes as a snapshot file: what is read reads back from what is written of it.
    if (const auto read = LibrarySnapshot::fromPropertyList(data.toByteArray())) {
        const auto written = PropertyList::encodeBinary(read->encoded());
        check(written.has_value(), "a snapshot read can be written");
        const auto again = LibrarySnapshot::fromPropertyList(*written);
        check(again && *again == *read, "a snapshot reads back from what is written of it");
    }
    // A moment and a text as a note: its record reads back whole, dates to the millisecond.
    const auto created = moment(data);
    if (!created || !PropertyList::canEncodeDate(*created)) return;
    const Note note(QUuid::fromString(u"{6e0c1a52-1b7d-4c55-9c1e-3f0c6c1b2a10}"_s), text(data.sliced(8)), *created,
                    *created, u"/notes/a/Note.md"_s);
    LibrarySnapshot written;
    written.root = u"/notes"_s;
    written.folders = {u"a"_s};
    if (const auto record = note.snapshot()) written.notes.append(*record);
    const auto again = LibrarySnapshot::fromPropertyList(*PropertyList::encodeBinary(written.encoded()));
    check(again && *again == written, "a note's snapshot reads back whole");
}

void search(QByteArrayView data)
{
    const QString query = text(data);
    static const QString library = u"/notes"_s;
    // One small index per process: each query runs against the same notes.
    static QTemporaryDir folder;
    static SearchIndex *index = [] {
        auto *made = new SearchIndex(folder.filePath(u"index.sqlite"_s));
        const QStringList bodies = {u"Coffee with Ana about the garden"_s, u"Invoice 2026-03 #work"_s,
                                    u"Caf\u00e9 Z\u00fcrich \u6771\u4eac notes"_s};
        QList<SearchIndex::Entry> entries;
        for (qsizetype i = 0; i < bodies.size(); ++i) {
            const QString body = bodies[i];
            entries.append({u"note%1"_s.arg(i), u"1"_s, u"Note %1"_s.arg(i), [body] { return std::optional(body); }});
        }
        made->update(library, entries, 10);
        return made;
    }();
    SearchIndex::prefixPattern(query);
    index->search(query, library, 10);
    index->ranks(query, library);
    index->snippets(query, library, {u"note0"_s, u"note1"_s});
    const QString prepared = FuzzyMatch::prepared(query);
    for (const QString &name : {u"Coffee with Ana"_s, u"Caf\u00e9 Z\u00fcrich"_s, query}) {
        FuzzyMatch::tier(prepared, name);
        FuzzyMatch::isStrongMatch(query, name);
    }
    QuickSearch::firstWord(query);
    QuickSearch::snippet(u"Coffee with Ana about the garden, and more coffee later"_s, query);
    QuickSearch::folders(query, {u"Projects"_s, u"Projects/Garden"_s, u"Archive"_s}, 10);
}

} // namespace wenk::fuzz
