// The recipe reader's answers: "Recipes.json", the synced answer rows, and
// how many answers for texts the library no longer has are kept.
#include "Kitchen/RecipeReader.h"

#include "Database/LocalStore.h"
#include "Platform/FileIO.h"

#include <QDateTime>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

QByteArray RecipeReader::encodeAnswers(const QHash<QString, ExtractedRecipe> &answers)
{
    QJsonObject object;
    for (auto it = answers.cbegin(); it != answers.cend(); ++it) object.insert(it.key(), it->toJsonObject());
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Text that does not parse, or is no object, gives no answers at all; a single entry that does not
// read is left out and the others are kept.
QHash<QString, ExtractedRecipe> RecipeReader::decodeAnswers(const QByteArray &json)
{
    QHash<QString, ExtractedRecipe> answers;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return answers;
    const QJsonObject object = document.object();
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (auto answer = ExtractedRecipe::fromJson(it.value())) answers.insert(it.key(), std::move(*answer));
    return answers;
}

// Takes the keys of the recipe notes a refresh found. The first call is what allows trimming to
// start.
void RecipeReader::setLiveKeys(QSet<QString> keys)
{
    m_live = std::move(keys);
    m_liveKnown = true;
    trim();
}

void RecipeReader::trim()
{
    // Until a refresh has told which texts the library has, nothing is dropped.
    if (!m_liveKnown) return;
    // Live answers do not count towards the limit. The pairs order by last use, then key, and
    // answers loaded from the file have use 0 until touched, so they go first. With three too
    // many, cut stands at index 3 and nth_element moves the three least recently used before it.
    // The file still holds what is dropped here until the next write.
    QList<std::pair<quint64, QString>> others;
    for (auto it = m_results.cbegin(); it != m_results.cend(); ++it)
        if (!m_live.contains(it.key())) others.append({m_used.value(it.key()), it.key()});
    if (others.size() <= otherAnswers) return;
    const auto cut = others.begin() + (others.size() - otherAnswers);
    std::nth_element(others.begin(), cut, others.end());
    for (auto it = others.begin(); it != cut; ++it) {
        m_results.remove(it->second);
        m_used.remove(it->second);
    }
}

void RecipeReader::writeFile()
{
    const QString url = m_options.url;
    // Works on a snapshot, so m_results may change meanwhile. The writer has one thread: snapshots
    // are written in the order they were taken, and the newest one stays.
    m_writer.start([url, answers = m_results] {
        try {
            FileIO::createDirectory(QFileInfo(url).absolutePath());
            FileIO::writeData(encodeAnswers(answers), url);
        } catch (const Error &) {
            // The answers stay in memory; the next write holds them.
        }
    });
}

void RecipeReader::save(const ExtractedRecipe &answer, const QString &key)
{
    // The order matters: touch ignores a key without a result, and trim must see the new answer as
    // the most recently used.
    m_results.insert(key, answer);
    touch(key);
    trim();
    Q_EMIT resultsChanged();
    writeFile();
    const std::shared_ptr<LocalStore> store = m_options.store ? m_options.store() : nullptr;
    if (!store) return;
    // The shared pointer keeps the store alive until the row is written. The date is taken at the
    // save, not at the later write.
    m_writer.start([store, rowKey = QString(rowPrefix + key), value = QString::fromUtf8(answer.toJson()),
                    date = QDateTime::currentDateTimeUtc()] {
        try {
            store->write([&](DatabaseConnection &db) { LocalStore::setSetting(db, rowKey, value, date); });
        } catch (const Error &) {
            // The file holds the answer; another device asks its own model.
        }
    });
}

// Covers work already started. A background pass hands its result to the event loop, so writes
// caused by that result are not waited for.
void RecipeReader::waitForWrites()
{
    m_background.waitForDone();
    m_writer.waitForDone();
}

QList<RecipeReader::Row> RecipeReader::fetchSyncedAnswers(DatabaseConnection &db, const QString &prefix)
{
    QList<Row> rows;
    // "_" in the pattern matches any character: the prefix is checked again below.
    auto found = db.query(u"SELECT key, value FROM setting WHERE key LIKE ?"_s, prefix + u'%');
    while (found.next()) {
        QString key = found.text(0);
        if (key.startsWith(prefix)) rows.append({std::move(key), found.text(1)});
    }
    return rows;
}

void RecipeReader::observeSyncedSettings()
{
    const std::shared_ptr<LocalStore> store = m_options.store ? m_options.store() : nullptr;
    // Runs for each recipe asked for, so it returns at once while the store is the same; another
    // store replaces the observation.
    if (!store || store == m_observedStore) return;
    m_observedStore = store;
    QPointer<RecipeReader> self(this);
    m_observation = store->writer()->observe(
        [](DatabaseConnection &db) { return fetchSyncedAnswers(db, rowPrefix); },
        [self](const QList<Row> &rows) {
            if (self) self->mergeSyncedAnswers(rows, rowPrefix);
        },
        [](const DatabaseError &) {});
}

// Answers already held win over synced ones. Before the first refresh the live set is empty, so
// nothing is taken; the refresh then looks up the rows for its own notes and passes them here.
// What is merged is live, so no trim is needed, and one file write covers all rows.
void RecipeReader::mergeSyncedAnswers(const QList<Row> &rows, const QString &prefix)
{
    bool changed = false;
    for (const auto &[rowKey, value] : rows) {
        const QString key = rowKey.mid(prefix.size());
        // Only answers for texts the library has: the table may hold every
        // device's answers for years of edits.
        if (m_results.contains(key) || !m_live.contains(key)) continue;
        auto answer = ExtractedRecipe::fromJson(value.toUtf8());
        if (!answer) continue;
        m_results.insert(key, std::move(*answer));
        touch(key);
        changed = true;
    }
    if (!changed) return;
    Q_EMIT resultsChanged();
    writeFile();
}

} // namespace wenk
