#pragma once

#include "Kitchen/Backoff.h"
#include "Kitchen/ExtractedRecipe.h"
#include "Kitchen/Recipe.h"
#include "Platform/Database.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class LanguageModelProvider;
class LocalStore;
class Note;
class NoteStore;
class WindowClock;
struct ContentStamp;

// Reads recipe notes with the language model, one request at a time, and
// keeps the answers by note text: in memory, in "Recipes.json" in the data
// folder, and one synced setting row per answer ("kitchen.recipe." + key),
// so other devices need not ask their own model. Eight seconds after the
// notes last changed, every recipe note whose text has no answer yet is
// queued; the cooking view queues the note it opens. The recipe shown is the
// model's when it holds anything, else the rules' reading of the note.
//
// Main thread only. File and row writes run in order on a queue of their
// own, and a refresh reads lazy bodies and looks rows up off the main thread.
class RecipeReader : public QObject {
    Q_OBJECT
public:
    struct Options {
        QString url;                                                      // "Recipes.json"
        std::function<std::shared_ptr<LocalStore>()> store;               // the synced database, or nothing
        WindowClock *clock = nullptr;                                     // the system clock when null
        std::function<bool()> isAvailable;                                // GroceryClassifier::isModelAvailable when empty
        std::function<std::shared_ptr<LanguageModelProvider>()> provider; // LanguageModel::provider when empty
        std::function<void(const QString &line)> log;                     // standard output when empty
    };

    // One queued request: the note's key, title and whole text when queued.
    struct Entry {
        QString key;
        QString title;
        QString body;
    };

    using Row = std::pair<QString, QString>; // setting key, value

    static inline const QString fileName = QStringLiteral("Recipes.json");
    static inline const QString rowPrefix = QStringLiteral("kitchen.recipe.");
    static constexpr int refreshDelayMs = 8000;
    static constexpr int requestTimeoutMs = 120 * 1000;
    static constexpr qsizetype bodyCharacters = 6000;
    // Answers kept beyond those of the library's texts, least recently used out first.
    static constexpr qsizetype otherAnswers = 500;
    // While no model is there, a due refresh looks again after 1 s, doubling to a minute.
    static constexpr int firstAvailabilityRetryMs = 1000;
    static constexpr int longestAvailabilityRetryMs = 60 * 1000;
    // Far more than any library's answers; a larger file is not read.
    static constexpr qint64 maxFileBytes = 64LL * 1024 * 1024;

    // The process's reader over the data folder and the synced database; it
    // follows every store's changes. Never destroyed.
    static RecipeReader &shared();
    explicit RecipeReader(Options options, QObject *parent = nullptr);
    ~RecipeReader() override;

    // The key of a text's answer: the stamp's length in decimal, "-", and its
    // hash in base 36 ("1200-zz").
    static QString key(const ContentStamp &stamp);
    static QString key(const Note &note);

    // What the model is told (six lines, 460 characters) and asked.
    static const QString &instructions();
    // "Title: " + title + "\n\n" + the body's first 6,000 user-perceived characters.
    static QString prompt(const QString &title, const QString &body);

    const QHash<QString, ExtractedRecipe> &results() const { return m_results; }
    const QSet<QString> &reading() const { return m_reading; }
    const QList<Entry> &queue() const { return m_queue; }
    bool isRunning() const { return m_running; }
    const QString &url() const { return m_options.url; }

    // The recipe to show: the model's answer when it has an ingredient or a
    // step, else the rules' reading of the note's text.
    Recipe recipe(const Note &note);
    // Queues the note unless the model is unavailable, its text is answered,
    // queued, being read or waiting after a failure, or cannot be had.
    void readIfNeeded(const Note &note);
    bool isReading(const Note &note) const;

    // Cancels the pending refresh and arms a new one 8.0 s from now for
    // `store` (held weakly); when it comes due it asks whether the model is
    // there. Returns at once.
    void scheduleRefresh(NoteStore &store);
    bool isPending() const { return m_pendingRefresh != 0; }
    // The pass itself: queues the recipe notes of the store that need reading
    // (after a background read of lazy bodies and of the synced rows).
    void refresh(NoteStore &store);

    // Keeps an answer: in memory at once, then the file and its row, in order, off the main thread.
    void save(const ExtractedRecipe &answer, const QString &key);
    // Follows the synced answer rows, once per database.
    void observeSyncedSettings();
    static QList<Row> fetchSyncedAnswers(DatabaseConnection &db, const QString &prefix);
    // Takes in answers of other devices for texts the library has and this
    // device has no answer for; a row that is no answer is skipped alone.
    void mergeSyncedAnswers(const QList<Row> &rows, const QString &prefix);

    // "Recipes.json": a map of keys to answers. Reading drops only the bad entries.
    static QByteArray encodeAnswers(const QHash<QString, ExtractedRecipe> &answers);
    static QHash<QString, ExtractedRecipe> decodeAnswers(const QByteArray &json);

    // Waits for the writes asked for so far (tests, quitting).
    void waitForWrites();

Q_SIGNALS:
    // A refresh was armed (the pending one replaced).
    void refreshScheduled();
    // A refresh pass has queued what it found (also when nothing).
    void refreshFinished();
    void resultsChanged();
    void readingChanged();

private:
    void refreshDue();
    void retryAvailability();
    void finishRefresh(const QStringList &looked, const QList<Entry> &found, const QList<Row> &rows);
    void startNext();
    void requestEnded(const Entry &entry, const std::optional<QString> &answer, const QString &failure);
    bool isWanted(const QString &key) const;
    void touch(const QString &key);
    void setLiveKeys(QSet<QString> keys);
    void trim();
    void writeFile();
    void log(const QString &line) const;
    bool available() const;
    std::optional<QString> bodyOf(const Note &note, bool cache) const;

    Options m_options;
    WindowClock *m_clock;
    QHash<QString, ExtractedRecipe> m_results;
    QSet<QString> m_reading;
    QList<Entry> m_queue;
    QSet<QString> m_queued;
    QSet<QString> m_looking; // keys a refresh is reading in the background
    bool m_running = false;
    Backoff m_backoff;

    // Least recently used first out among the answers the library lacks.
    QHash<QString, quint64> m_used;
    quint64 m_useCounter = 0;
    QSet<QString> m_live;
    bool m_liveKnown = false;

    int m_pendingRefresh = 0;
    int m_availabilityRetry = 0;
    int m_retryDelayMs = firstAvailabilityRetryMs;
    QPointer<NoteStore> m_store;

    DatabaseObservation m_observation;
    std::shared_ptr<LocalStore> m_observedStore;
    QThreadPool m_writer;     // one thread: writes land in the order asked
    QThreadPool m_background; // lazy bodies and row look-ups
};

} // namespace wenk
