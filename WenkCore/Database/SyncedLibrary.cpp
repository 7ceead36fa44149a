#include "Database/SyncedLibrary.h"

#include "Database/LocalStore.h"

#include <QtConcurrent/QtConcurrentMap>

#include <numeric>

namespace wenk::SyncedLibrary {

using namespace Qt::StringLiterals;
using LocalStoreValue::readDate;
using LocalStoreValue::readUuid;
using LocalStoreValue::uuidText;

namespace {

const QString signatureSelect = u"SELECT n.id, n.relPath, n.contentHash, n.isTrashed, n.createdAt, n.modifiedAt,\n"
                                u"       COALESCE(m.pinned, 0) AS pinned, COALESCE(m.favorite, 0) AS favorite\n"
                                u"FROM note n LEFT JOIN noteMeta m ON m.noteID = n.id"_s;

QList<Signature> readSignatures(DatabaseRows &rows)
{
    static const QStringList columns = {u"id"_s,        u"relPath"_s,    u"contentHash"_s, u"isTrashed"_s,
                                        u"createdAt"_s, u"modifiedAt"_s, u"pinned"_s,      u"favorite"_s};
    return LocalStoreRecord::readEach(rows, columns, [](const DatabaseRows &row, const QList<int> &at) {
        return Signature{readUuid(row, at[0]),  row.value<QString>(at[1]), row.value<QString>(at[2]),
                         row.value<bool>(at[3]), readDate(row, at[4]),      readDate(row, at[5]),
                         row.value<bool>(at[6]), row.value<bool>(at[7])};
    });
}

// Up to this many identifiers go into one "IN" list.
constexpr qsizetype inListSize = 400;

} // namespace

size_t qHash(const Signature &s, size_t seed)
{
    return qHashMulti(seed, s.id, s.relPath, s.contentHash, s.isTrashed, s.createdAt, s.modifiedAt, s.pinned,
                      s.favorite);
}

QString fileURL(const QString &relPath)
{
    return rootPath + u'/' + relPath;
}

QString parentFolder(const QString &relPath)
{
    const qsizetype slash = relPath.lastIndexOf(u'/');
    return slash < 0 ? QString() : relPath.left(slash);
}

QList<Signature> allSignatures(DatabaseConnection &db)
{
    auto rows = db.query(signatureSelect);
    return readSignatures(rows);
}

std::optional<Signature> signature(DatabaseConnection &db, const QUuid &id)
{
    auto rows = db.query(signatureSelect + u" WHERE n.id = ?"_s, uuidText(id));
    QList<Signature> found = readSignatures(rows);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

std::optional<Signature> signatureInStore(const LocalStore &store, const QUuid &id)
{
    return store.read([&](DatabaseConnection &db) { return signature(db, id); });
}

Note note(const Signature &s, const QString &text)
{
    Note made(s.id, text, s.createdAt, s.modifiedAt, fileURL(s.relPath));
    made.pinned = s.pinned;
    made.trashed = s.isTrashed;
    made.folderPath = parentFolder(s.relPath);
    return made;
}

QHash<QUuid, Note> loadNotes(const QList<Signature> &signatures, const LocalStore &store,
                             const std::shared_ptr<NoteTextSource> &loader, int batchSize)
{
    if (signatures.isEmpty()) return {};
    QHash<QString, Signature> byID;
    byID.reserve(signatures.size());
    for (const Signature &s : signatures) byID.insert(uuidText(s.id), s);
    const QStringList ids = byID.keys();
    batchSize = std::max(batchSize, 1);

    QHash<QUuid, Note> notes;
    notes.reserve(byID.size());
    QList<std::pair<const Signature *, QString>> batch;
    auto build = [&] {
        QList<Note> built(batch.size());
        QList<qsizetype> slots(batch.size());
        std::iota(slots.begin(), slots.end(), 0);
        QtConcurrent::blockingMap(slots, [&](qsizetype i) {
            built[i] = note(*batch[i].first, batch[i].second);
            if (loader) built[i].releaseText(loader, false);
        });
        for (Note &made : built) notes.insert(made.id, std::move(made));
        batch.clear();
    };
    auto take = [&](DatabaseRows &rows) {
        while (rows.next()) {
            const auto found = byID.constFind(rows.text(0));
            if (found == byID.cend()) continue;
            batch.append({&*found, rows.value<QString>(1)});
            if (batch.size() == batchSize) build();
        }
    };
    auto inList = [](qsizetype count) -> QString {
        QStringList marks(count, u"?"_s);
        return u"SELECT id, body FROM note WHERE id IN ("_s + marks.join(u',') + u')';
    };

    store.read([&](DatabaseConnection &db) {
        if (ids.size() <= inListSize) {
            auto rows = db.query(inList(ids.size()), ids);
            take(rows);
        } else if (ids.size() * 2 > db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s).value_or(0)) {
            // Most of the rows: one pass over the table reads fewer pages.
            auto rows = db.query(u"SELECT id, body FROM note"_s);
            take(rows);
        } else {
            for (qsizetype from = 0; from < ids.size(); from += inListSize) {
                const QStringList chunk = ids.mid(from, inListSize);
                auto rows = db.query(inList(chunk.size()), chunk);
                take(rows);
            }
        }
        build();
    });
    return notes;
}

} // namespace wenk::SyncedLibrary
