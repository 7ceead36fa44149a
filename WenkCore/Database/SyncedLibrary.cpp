/*
 * Turns database rows into notes in two steps: a signature per row is read without the body, and
 * only new rows or those with another content hash need their text. Signatures go through diff;
 * its needBody list suits loadNotes and its metaOnly list applyMeta, which patches a note already
 * held. Relative paths use "/" and name the root folder "". The functions keep no state between
 * calls: connection, store and taken paths come from the caller. mergeEdit settles two edits of
 * one text, and seedSampleLibrary writes sample notes through the same path helpers.
 */
#include "Database/SyncedLibrary.h"

#include "Database/LocalStore.h"
#include "Database/SyncedPaths.h"
#include "Model/TextMerge.h"
#include "Platform/FileIO.h"
#include "Platform/Text.h"

#include <QLocale>

#include <QtConcurrent/QtConcurrentMap>

#include <numeric>

namespace wenk::SyncedLibrary {

using namespace Qt::StringLiterals;
using LocalStoreValue::readDate;
using LocalStoreValue::readUuid;
using LocalStoreValue::uuidText;

namespace {

// The left join keeps notes that have no noteMeta row, and COALESCE reads their flags as 0. The
// text ends without a condition so that a WHERE can be appended.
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
    // Keyed by the id's text, which is what the rows return. Its keys are also the ids to bind, so
    // a signature passed twice is asked for once and the later one wins.
    QHash<QString, Signature> byID;
    byID.reserve(signatures.size());
    for (const Signature &s : signatures) byID.insert(uuidText(s.id), s);
    const QStringList ids = byID.keys();
    // The row loop compares sizes after adding a row, so a limit of 0 would never be met and the
    // whole result would pile up for the last build.
    batchSize = std::max(batchSize, 1);

    QHash<QUuid, Note> notes;
    notes.reserve(byID.size());
    // Holds pointers into byID, which must not change until the last build has run.
    QList<std::pair<const Signature *, QString>> batch;
    auto build = [&] {
        QList<Note> built(batch.size());
        QList<qsizetype> slots(batch.size());
        std::iota(slots.begin(), slots.end(), 0);
        // Each index is handled once and writes its own slot of a list sized beforehand, so the
        // threads need no lock. The notes hash is filled afterwards, on the calling thread.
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
            // The full table pass also returns notes that were not asked for; they are skipped
            // here.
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
        // Three ways to read: up to 400 ids in one query, a pass over the table when more than
        // half of its rows are wanted, else chunks. For 1000 ids, 1500 rows give 2000 > 1500 and a
        // full pass; 5000 rows give lists of 400, 400 and 200.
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
        // Builds what did not fill a batch: 600 rows at 256 leave 88 for this call.
        build();
    });
    return notes;
}

// The fetched list must cover every row, since an id missing from it is reported as removed. A
// changed hash sends a signature to needBody alone, even when its path changed too; an unchanged
// signature is in no list.
Diff diff(const QHash<QUuid, Signature> &current, const QList<Signature> &fetched)
{
    Diff result;
    QSet<QUuid> seen;
    seen.reserve(fetched.size());
    for (const Signature &s : fetched) {
        seen.insert(s.id);
        const auto known = current.constFind(s.id);
        if (known == current.cend() || known->contentHash != s.contentHash)
            result.needBody.append(s);
        else if (*known != s)
            result.metaOnly.append(s);
    }
    for (auto it = current.cbegin(); it != current.cend(); ++it)
        if (!seen.contains(it.key())) result.removed.append(it.key());
    return result;
}

void applyMeta(const Signature &s, Note &note)
{
    const QString url = fileURL(s.relPath);
    // The folder follows from the path, so both change together. The dates are set further down,
    // after setFilePath, and so end as the row has them.
    if (note.filePath() != url) {
        note.setFilePath(url);
        note.folderPath = parentFolder(s.relPath);
    }
    if (note.pinned != s.pinned) note.pinned = s.pinned;
    if (note.trashed != s.isTrashed) note.trashed = s.isTrashed;
    if (note.modified != s.modifiedAt) note.modified = s.modifiedAt;
    if (note.created != s.createdAt) note.created = s.createdAt;
}

QString relPath(const QString &url)
{
    // The slash belongs to the prefix: "/WenkCloud/Work/a.md" gives "Work/a.md", while
    // "/WenkCloudX/a.md" is outside and gives "a.md".
    const QString prefix = rootPath + u'/';
    if (url.startsWith(prefix)) return url.mid(prefix.size());
    return url.mid(url.lastIndexOf(u'/') + 1);
}

QString joinPath(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString uniqueRelPath(const QString &path, const QSet<QString> &taken)
{
    // The set must hold lower-cased paths, and the result is not added to it: a caller placing
    // several files has to insert each one itself.
    if (!taken.contains(path.toLower())) return path;
    const QString folder = parentFolder(path);
    const QString name = path.mid(path.lastIndexOf(u'/') + 1);
    const qsizetype dot = name.lastIndexOf(u'.');
    // Just the part after the last dot counts: "a.b.md" keeps the stem "a.b". A name ending in a
    // dot has an empty extension, so "Plan." goes on to "Plan 2".
    const QString extension = dot < 0 ? QString() : name.mid(dot + 1);
    const QString stem = dot < 0 ? name : name.left(dot);
    for (int n = 2; n <= 100000; ++n) {
        // For "Work/Plan.md" the first tail is " 2.md", whose 5 bytes are taken off the limit
        // before the stem is cut, so number and extension stay whole.
        const QString tail = u' ' + QString::number(n) + (extension.isEmpty() ? QString() : u'.' + extension);
        // The number must not make a name no file system takes.
        const QString candidate =
            joinPath(folder, Text::fittingPrefix(stem, FileIO::maxNameBytes - tail.toUtf8().size()) + tail);
        if (!taken.contains(candidate.toLower())) return candidate;
    }
    return path;
}

void addFolderWithAncestors(QString folder, QSet<QString> &folders)
{
    while (!folder.isEmpty()) {
        // Stopping early relies on the set already holding the ancestors of each folder in it,
        // which is so as long as it is filled through this function.
        if (folders.contains(folder)) return;
        folders.insert(folder);
        folder = parentFolder(folder);
    }
}

QSet<QString> folders(const QList<QString> &paths, const QSet<QString> &extraFolders)
{
    QSet<QString> result;
    for (const QString &path : paths) addFolderWithAncestors(parentFolder(path), result);
    for (const QString &folder : extraFolders) addFolderWithAncestors(folder, result);
    return result;
}

MergeResult mergeEdit(const std::optional<QString> &base, const QString &mine, const QString &theirs)
{
    // Tested before the base, so equal texts are no conflict even when the base is unknown.
    if (theirs == mine) return {mine, false};
    if (!base) return {mine, true};
    if (theirs == *base) return {mine, false};
    if (auto merged = TextMerge::merge(*base, mine, theirs)) return {*std::move(merged), false};
    return {mine, true};
}

QString conflictSuffix(const QString &device, const QDateTime &when, bool forFileName)
{
    // The C locale spells months in English, so the suffix does not vary with the system's
    // language.
    static const QLocale posix(QLocale::C);
    const QString time = posix.toString(when, forFileName ? u"d MMM HH-mm"_s : u"d MMM HH:mm"_s);
    return u" (conflict, "_s + device + u' ' + time + u')';
}

namespace {

const QStringList sampleFolders = {QString(),     u"Work"_s,         u"Work/Projects"_s,
                                   u"Personal"_s, u"Journal/2026"_s, u"Reading"_s};
const QStringList sampleWords = {u"quiet"_s,  u"garden"_s, u"river"_s,   u"ledger"_s,  u"orbit"_s,
                                 u"maple"_s,  u"signal"_s, u"harbor"_s,  u"copper"_s,  u"meadow"_s,
                                 u"lantern"_s, u"draft"_s, u"atlas"_s,   u"pepper"_s,  u"summit"_s,
                                 u"velvet"_s, u"canvas"_s, u"timber"_s,  u"echo"_s,    u"ember"_s};
const QStringList sampleTags = {u"#work"_s, u"#ideas"_s, u"#reading"_s, u"#home"_s, u"#travel"_s, u"#wenk/tips"_s};

const QString welcomeTitle = u"Welcome to the synced library"_s;
// The copy's device and time, fixed so that the samples read the same everywhere.
const QString copyDevice = u"Laptop"_s;

const QString taskBlock = u"- [ ] Water the plants @today @every(week)\n"
                          u"- [ ] Pay rent @due(2026-12-01) @every(month)\n"
                          u"- [ ] Plan the trip @today\n"
                          u"\t- [ ] Book flights\n"
                          u"\t- [x] Pick dates\n"
                          u"\t- [ ] Pack\n"_s;

QString groceriesText()
{
    QString text = u"# Groceries\n\n#shopping\n\n"_s;
    for (const QString &item : {u"bananas"_s, u"2 milk"_s, u"sourdough bread"_s, u"spinach"_s, u"Harina PAN"_s,
                                u"toilet paper"_s, u"cerveza"_s, u"ice cream"_s, u"Eier"_s})
        text += u"- [ ] "_s + item + u'\n';
    return text + u"- [x] coffee\n"_s;
}

QString recipeText()
{
    return u"# Pasta al limone\n"
           u"#recipe\n"
           u"Serves 2\n"
           u"\n"
           u"## Ingredients\n"
           u"- 200 g spaghetti\n"
           u"- 1 lemon, zest and juice\n"
           u"- 40 g butter\n"
           u"- 50 g parmesan, finely grated\n"
           u"- 1 clove garlic\n"
           u"- 2 tbsp olive oil\n"
           u"- a handful of basil\n"
           u"- black pepper\n"
           u"- salt\n"
           u"\n"
           u"## Steps\n"
           u"1. Cook the spaghetti for 9\u201310 minutes, until just al dente.\n"
           u"2. Warm the oil and butter and let the garlic sizzle for 1 minute without browning.\n"
           u"3. Add the zest, half the juice and a ladle of pasta water for a glossy sauce.\n"
           u"4. Move the spaghetti into the pan and toss with the parmesan until creamy.\n"
           u"5. Adjust with lemon juice and finish with pepper and basil.\n"
           u"6. Warm the bowls with hot pasta water.\n"
           u"7. Serve at once with extra parmesan.\n"_s;
}

QString capitalized(const QString &word)
{
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

QString sampleText(int t, const QString &title)
{
    // 7 and 20 share no factor, so 20 notes in a row get 20 different words here; the title uses
    // the same index. For t = 1 it is 10, "lantern", under the title "Garden lantern 1".
    const QString &word2 = sampleWords[(7 * t + 3) % 20];
    const QString &word3 = sampleWords[(3 * t) % 20];
    QString text = u"# "_s + title + u"\n\n"_s;
    text += u"Notes about the "_s + word2 + u' ' + word3 + u" and what comes next. "_s;
    text += u"Written on "_s + (t % 2 ? u"the phone"_s : u"the laptop"_s) + u".\n\n"_s;
    if (t % 3 == 0) text += u"- [ ] Follow up on "_s + word2 + u"\n- [x] Draft the outline\n"_s;
    if (t == 0) text += taskBlock;
    if (t % 4 == 0) text += u'\n' + sampleTags[t % 6] + u'\n';
    return text;
}

} // namespace

void seedSampleLibrary(const LocalStore &store, int count, const QDateTime &now)
{
    store.write([&](DatabaseConnection &db) {
        // Read before the two notes below go in, so an empty database still starts the loop at t =
        // 0 and gets the welcome note.
        const qint64 present = db.fetchValue<qint64>(u"SELECT COUNT(*) FROM note"_s).value_or(0);
        if (present >= count) return;
        if (present == 0) {
            LocalStore::insertNote(db, StoredNote::make(groceriesText(), u"Groceries.md"_s, QUuid::createUuid(), now));
            LocalStore::insertNote(db,
                                   StoredNote::make(recipeText(), u"Pasta al limone.md"_s, QUuid::createUuid(), now));
        }
        QSet<QString> taken;
        {
            // Queried after those inserts so that their paths count as taken, in a block of its
            // own so that the rows are gone before the loop writes.
            auto rows = db.query(u"SELECT lower(relPath) FROM note"_s);
            while (rows.next()) taken.insert(rows.text(0));
        }
        auto freePath = [&](const QString &path) {
            const QString chosen = uniqueRelPath(path, taken);
            taken.insert(chosen.toLower());
            return chosen;
        };
        // Continues at the row count: with 30 rows present the next sample is t = 30, which also
        // sets its title, folder and date.
        for (int t = int(present); t < count; ++t) {
            const QString title = t == 0 ? welcomeTitle
                                         : capitalized(sampleWords[t % 20]) + u' ' + sampleWords[(7 * t + 3) % 20]
                                               + u' ' + QString::number(t);
            const QString &folder = sampleFolders[t % 6];
            const QString text = sampleText(t, title);
            QString name = relPathForTitle(title, QString(), u"md"_s);
            name.replace(u'/', u'-');
            const QString path = freePath(joinPath(folder, name));
            // Each note is 3700 seconds older than the one before. The qint64 keeps the product
            // out of int, which would overflow from t = 581 on.
            const QDateTime date = now.addMSecs(-qint64(3700) * 1000 * t);
            const QUuid id = QUuid::createUuid();
            LocalStore::insertNote(db, StoredNote::make(text, path, id, date));
            // Pins t = 1, 26, 51 and so on. The note is inserted first, as the flags refer to its
            // id.
            if (t % 25 == 1) LocalStore::updateMeta(db, id, LocalStore::pinning(true, date));
            if (t == 2) {
                // 15 November at 19:40, as the copy says.
                const QDateTime copyTime(QDate(2026, 11, 15), QTime(19, 40));
                // For t = 2 the path is "Work/Projects/River timber 2 (conflict, Laptop 15 Nov
                // 19-40).md" unless that is taken.
                const QString copyPath =
                    freePath(joinPath(folder, title + conflictSuffix(copyDevice, copyTime, true) + u".md"_s));
                StoredNote copy = StoredNote::make(text + u"\nEdited offline on the phone.\n"_s, copyPath,
                                                   QUuid::createUuid(), date, date.addSecs(60));
                // The copied text still begins with the original's heading, so the conflict title
                // is set by hand.
                copy.title = title + conflictSuffix(copyDevice, copyTime, false);
                LocalStore::insertNote(db, copy);
            }
        }
    });
}

} // namespace wenk::SyncedLibrary
