// The sync side's writes over the synced library of the 10,000-note corpus:
// the server's answer to a send of 250 saved notes written back (target:
// under 10 ms; unchanged texts are not indexed again), and one fetched page
// of 250 deletions of clean notes applied (under 60 ms).
#include "Corpus.h"

#include "Database/LocalStore.h"
#include "Sync/SyncEngine.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace wenk;
using namespace Qt::StringLiterals;

namespace {

const QDateTime created = QDateTime::fromSecsSinceEpoch(1700000000, Qt::UTC);

struct Library {
    QTemporaryDir folder;
    std::shared_ptr<LocalStore> store;
    QStringList texts;
    QList<QUuid> ids;
};

// The corpus as clean synced rows in a database file, made once.
Library &library()
{
    static Library *made = [] {
        auto *lib = new Library;
        const QString root = bench::cachedCorpus(10000);
        const QDir corpus(root);
        lib->store = LocalStore::open(lib->folder.filePath(u"Synced.sqlite"_s));
        QList<std::pair<QString, QString>> notes;
        for (const QString &path : bench::corpusNoteFiles(root)) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) qFatal("cannot read %s", qPrintable(path));
            notes.append({corpus.relativeFilePath(path), QString::fromUtf8(file.readAll())});
            lib->texts.append(notes.last().second);
        }
        lib->store->write([&](DatabaseConnection &db) {
            int i = 0;
            for (const auto &[relPath, text] : notes) {
                StoredNote row = StoredNote::make(text, relPath, QUuid::createUuid(), created.addSecs(i++));
                row.baseBody = row.body;
                row.baseHash = row.contentHash;
                row.systemFields = SyncRecordMetadata{u"t0"_s, QByteArray("sys")}.encoded();
                row.needsUpload = false;
                LocalStore::insertNote(db, row);
                lib->ids.append(row.id);
            }
        });
        return lib;
    }();
    return *made;
}

// 250 new notes of round `round`, clean as synced ones when `synced`; their ids.
QList<QUuid> insertNotes(Library &lib, int round, bool synced)
{
    QList<QUuid> ids;
    lib.store->write([&](DatabaseConnection &db) {
        for (int i = 0; i < 250; ++i) {
            const QString &text = lib.texts[(round * 250 + i) % lib.texts.size()];
            StoredNote row = StoredNote::make(text, u"Gone/"_s + QString::number(round) + u'-' + QString::number(i) + u".md"_s,
                                              QUuid::createUuid(), created);
            if (synced) {
                row.baseBody = row.body;
                row.systemFields = SyncRecordMetadata{u"t0"_s, QByteArray("sys")}.encoded();
                row.needsUpload = false;
            }
            LocalStore::insertNote(db, row);
            ids.append(row.id);
        }
    });
    return ids;
}

void BM_WriteBackOfSavedNotes(benchmark::State &state)
{
    Library &lib = library();
    const QList<QUuid> ids = lib.ids.mid(0, 250);
    const auto markDirty = [&] {
        lib.store->write([&](DatabaseConnection &db) {
            for (const QUuid &id : ids)
                db.execute(u"UPDATE note SET needsUpload = 1 WHERE id = ?"_s, LocalStoreValue::uuidText(id));
        });
    };
    markDirty();
    QList<SyncEngine::Item> items;
    for (const QUuid &id : ids) items.append(SyncEngine::NoteItem{id});
    const QList<SyncRecord> sent =
        lib.store->read([&](DatabaseConnection &db) { return SyncEngine::buildRecords(items, db, std::nullopt).first; });
    SyncSendResult result;
    int tag = 1;
    for (SyncRecord record : sent) {
        record.changeTag = u"t"_s + QString::number(tag++);
        result.saved.append(record);
    }
    const Applier applier(u"Laptop"_s, std::nullopt);
    for (auto _ : state) {
        state.PauseTiming();
        markDirty();
        state.ResumeTiming();
        applier.write(*lib.store, [&](DatabaseConnection &db) {
            return SyncEngine::applySendResult(result, sent, applier, db);
        });
    }
    if (lib.store->pendingUploadCount() != 0) state.SkipWithError("rows stayed pending");
}
BENCHMARK(BM_WriteBackOfSavedNotes)->Unit(benchmark::kMillisecond)->Iterations(40);

void BM_FetchedDeletionsOfCleanNotes(benchmark::State &state)
{
    Library &lib = library();
    const Applier applier(u"Laptop"_s, std::nullopt);
    int round = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // 250 clean notes the server then deletes, new for every page.
        SyncFetchResult page;
        for (const QUuid &id : insertNotes(lib, round, true)) page.deleted.append({SyncRecordName::note(id), QString()});
        page.token = QByteArray::number(++round);
        state.ResumeTiming();
        applier.write(*lib.store, [&](DatabaseConnection &db) { return SyncEngine::applyFetchedPage(page, applier, db); });
    }
    if (lib.store->noteCount() != lib.ids.size()) state.SkipWithError("notes were left");
}
BENCHMARK(BM_FetchedDeletionsOfCleanNotes)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace

namespace {

// The floor under the page of deletions: the same 250 rows deleted by
// plain statements (the full-text index reads each old text to forget it).
void BM_RawDeleteFloor(benchmark::State &state)
{
    Library &lib = library();
    int round = 1000;
    for (auto _ : state) {
        state.PauseTiming();
        const QList<QUuid> ids = insertNotes(lib, round, false);
        ++round;
        state.ResumeTiming();
        lib.store->write([&](DatabaseConnection &db) {
            for (const QUuid &id : ids) db.execute(u"DELETE FROM note WHERE id = ?"_s, LocalStoreValue::uuidText(id));
        });
    }
}
BENCHMARK(BM_RawDeleteFloor)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
