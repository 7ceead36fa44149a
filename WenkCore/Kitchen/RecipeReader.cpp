/*
 * Supplies the recipe of a note, from a stored model answer where there is one and else by rules,
 * and asks the language model for answers still missing. Note changes arm a delayed refresh; a
 * background pass then collects recipe notes without an answer, with their synced rows, and the
 * main thread merges the rows and queues the rest. Requests leave that queue one at a time, and
 * each answer read goes to memory, the file and the store. Results, queue and backoff stay with
 * the main thread; background work gets copies.
 */
#include "Kitchen/RecipeReader.h"

#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/KitchenNotes.h"
#include "Model/ContentStamp.h"
#include "Model/Note.h"
#include "Platform/FileIO.h"
#include "Platform/LanguageModel.h"
#include "Platform/Text.h"
#include "Platform/WindowClock.h"
#include "Store/AppSupport.h"
#include "Store/NoteStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QFutureWatcher>
#include <QtConcurrent>

#include <cstdio>

namespace wenk {

using namespace Qt::StringLiterals;

// ---- Keys and the request ----

QString RecipeReader::key(const ContentStamp &stamp)
{
    // The length, "-" and the hash in base 36: length 120 and hash 35 give "120-z". The cast keeps
    // a minus sign out of the key. Notes with equal stamps share one key and so one answer.
    return QString::number(stamp.length) + u'-' + QString::number(quint64(stamp.hash), 36);
}

QString RecipeReader::key(const Note &note)
{
    return key(note.contentStamp());
}

const QString &RecipeReader::instructions()
{
    static const QString text = QStringList{
        u"You extract recipes from personal notes written in English, Spanish, German or Italian."_s,
        u"Copy text from the note; don't invent ingredients or steps, don't translate."_s,
        u"ingredients: each ingredient on its own, with its amount if given (e.g. \"200 g spaghetti\")."_s,
        u"steps: the cooking instructions in order, one action or paragraph each. If the note only lists"_s,
        u"components without instructions, return no steps."_s,
        u"servings: the number of servings if the note says, else 0."_s,
    }.join(u'\n');
    return text;
}

QString RecipeReader::prompt(const QString &title, const QString &body)
{
    // Only the first bodyCharacters characters are sent; the end of a longer note does not reach
    // the model.
    return u"Title: "_s + title + u"\n\n"_s + Text::leadingCharacters(body, bodyCharacters);
}

// ---- The reader ----

RecipeReader &RecipeReader::shared()
{
    // Never destroyed: its queues and observation must not outlive the application object.
    static RecipeReader *reader = [] {
        // The store is given as a function and asked for at each use, so one that is opened later
        // or replaced is picked up.
        auto *made = new RecipeReader(
            {QDir(AppSupport::directory()).filePath(fileName), [] { return SyncController::shared().store(); }});
        NoteStore::addChangeHook([made](NoteStore &store) { made->scheduleRefresh(store); });
        return made;
    }();
    return *reader;
}

RecipeReader::RecipeReader(Options options, QObject *parent)
    : QObject(parent), m_options(std::move(options)),
      m_clock(m_options.clock ? m_options.clock : &WindowClock::system())
{
    // One writer thread keeps file and row writes in order, and its expiry of -1 keeps that thread
    // from being ended when idle. One background thread lets passes run only one after another,
    // which is why the sweep needs no lock.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    m_background.setMaxThreadCount(1);
    // Loaded answers start with use 0, so trimming drops them before any that were used in this
    // run.
    if (const auto bytes = FileIO::readRegularFile(m_options.url, maxFileBytes)) {
        m_results = decodeAnswers(*bytes);
        for (auto it = m_results.cbegin(); it != m_results.cend(); ++it) m_used.insert(it.key(), 0);
    }
}

RecipeReader::~RecipeReader()
{
    // The timers' callbacks hold a bare this, so they are cancelled first. Then the observation is
    // let go and running work is waited for.
    if (m_pendingRefresh) m_clock->cancel(m_pendingRefresh);
    if (m_availabilityRetry) m_clock->cancel(m_availabilityRetry);
    m_observation = {};
    m_background.waitForDone();
    m_writer.waitForDone();
}

void RecipeReader::log(const QString &line) const
{
    if (m_options.log) {
        m_options.log(line);
        return;
    }
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

bool RecipeReader::available() const
{
    return m_options.isAvailable ? m_options.isAvailable() : GroceryClassifier::isModelAvailable();
}

std::optional<QString> RecipeReader::bodyOf(const Note &note, bool cache) const
{
    if (note.holdsText()) return note.text();
    return note.loadText(cache);
}

// A key is wanted when it has no result, is neither queued nor being read, and is not waiting
// after a failure. Both ways into the queue ask this, which keeps a key from being queued twice.
bool RecipeReader::isWanted(const QString &key) const
{
    return !m_results.contains(key) && !m_queued.contains(key) && !m_reading.contains(key) &&
           !m_backoff.isWaiting(key, m_clock->now());
}

void RecipeReader::touch(const QString &key)
{
    // A higher counter means a more recent use; trim orders by it. Keys without a result are
    // ignored, so m_used gains no entries of its own.
    if (m_results.contains(key)) m_used.insert(key, ++m_useCounter);
}

// Never asks the model itself. An answer with neither ingredients nor steps falls back to the
// rules, yet it stays a result, so the same text is not asked about again. A body that cannot be
// loaded is parsed as empty text.
Recipe RecipeReader::recipe(const Note &note)
{
    observeSyncedSettings();
    const QString noteKey = key(note);
    const auto found = m_results.constFind(noteKey);
    if (found != m_results.cend()) {
        touch(noteKey);
        if (!found->ingredients.isEmpty() || !found->steps.isEmpty())
            return Recipe::fromModelAnswer(note.title(), *found);
    }
    return Recipe::parse(note.title(), bodyOf(note, true).value_or(QString()));
}

// Joins the end of the queue, behind notes a refresh has put there; the request starts at once
// only if none is running.
void RecipeReader::readIfNeeded(const Note &note)
{
    if (!available()) return;
    const QString noteKey = key(note);
    if (!isWanted(noteKey)) return;
    const auto body = bodyOf(note, true);
    if (!body) return;
    m_queue.append({noteKey, note.title(), *body});
    m_queued.insert(noteKey);
    startNext();
}

// True only while the request runs, not while the note waits in the queue.
bool RecipeReader::isReading(const Note &note) const
{
    return m_reading.contains(key(note));
}

// ---- The refresh ----

void RecipeReader::scheduleRefresh(NoteStore &store)
{
    m_store = &store;
    // Each call restarts the delay, so a burst of changes leads to one refresh, refreshDelayMs
    // after the last of them.
    if (m_pendingRefresh) m_clock->cancel(m_pendingRefresh);
    m_pendingRefresh = m_clock->schedule(refreshDelayMs, [this] {
        m_pendingRefresh = 0;
        refreshDue();
    });
    Q_EMIT refreshScheduled();
}

// While the model is unavailable a single retry stays armed, and further note changes do not
// postpone it.
void RecipeReader::refreshDue()
{
    if (!m_store) return;
    if (!available()) {
        // Asked again until the model is there; its first "yes" arms a refresh,
        // so the library opened at launch is read.
        if (!m_availabilityRetry)
            m_availabilityRetry = m_clock->schedule(m_retryDelayMs, [this] {
                m_availabilityRetry = 0;
                retryAvailability();
            });
        return;
    }
    m_retryDelayMs = firstAvailabilityRetryMs;
    refresh(*m_store);
}

void RecipeReader::retryAvailability()
{
    if (!m_store) return;
    if (available()) {
        m_retryDelayMs = firstAvailabilityRetryMs;
        scheduleRefresh(*m_store);
        return;
    }
    // The wait doubles after each "no" up to the longest one: first, twice, four times the first
    // delay, and so on. A "yes" sets it back.
    m_retryDelayMs = std::min(m_retryDelayMs * 2, longestAvailabilityRetryMs);
    m_availabilityRetry = m_clock->schedule(m_retryDelayMs, [this] {
        m_availabilityRetry = 0;
        retryAvailability();
    });
}

// What a pass learnt of each note, by identifier: the same derived record,
// folder and stamp give the same recipe test and key, so a pass over an
// unchanged library does not judge every note again.
struct RecipeReader::Sweep {
    struct Known {
        std::shared_ptr<const void> record; // held, so its address is not reused
        QString folderPath;
        ContentStamp stamp;
        bool recipe = false;
        QString key;
        // The last pass that met the note; prune uses it to tell notes that are gone.
        quint64 pass = 0;
    };
    QHash<QUuid, Known> known;
    quint64 pass = 0;

    // The reference points into the hash and holds only until the next call, whose insert may move
    // the entries.
    const Known &judge(const Note &note)
    {
        auto found = known.find(note.id);
        if (found == known.end() || !note.sharesDerived(found->record) || found->folderPath != note.folderPath ||
            found->stamp != note.contentStamp()) {
            const bool recipe = isRecipeNote(note);
            found = known.insert(note.id, Known{note.derivedRecord(), note.folderPath, note.contentStamp(), recipe,
                                                recipe ? RecipeReader::key(note) : QString(), pass});
        } else {
            found->pass = pass;
        }
        return *found;
    }

    // Records of notes gone or changed are let go once they outnumber the library.
    void prune(qsizetype notes)
    {
        // With 100 notes nothing is removed until more than 264 entries are held; then those not
        // met in this pass go.
        if (known.size() > 2 * notes + 64) known.removeIf([this](const auto &entry) { return entry.value().pass != pass; });
    }
};

void RecipeReader::refresh(NoteStore &store)
{
    if (!m_sweep) m_sweep = std::make_shared<Sweep>();
    // What the main thread knows now; the finish checks again.
    struct Known {
        QHash<QString, ExtractedRecipe> results;
        QSet<QString> queued;
        QSet<QString> reading;
        Backoff backoff;
        qint64 now = 0;
        bool has(const QString &key) const
        {
            return results.contains(key) || queued.contains(key) || reading.contains(key) || backoff.isWaiting(key, now);
        }
    };
    // Copies taken on the main thread, so the pass can skip known keys without touching the
    // reader's own members.
    Known known{m_results, m_queued, m_reading, m_backoff, m_clock->now()};
    const std::shared_ptr<LocalStore> database = m_options.store ? m_options.store() : nullptr;
    QPointer<RecipeReader> self(this);
    m_background.start([self, sweep = m_sweep, notes = store.notes(), known = std::move(known), database] {
        ++sweep->pass;
        QSet<QString> live;
        QSet<QString> taken;
        QList<Entry> found;
        for (const Note &note : notes) {
            const Sweep::Known &judged = sweep->judge(note);
            if (!judged.recipe) continue;
            // Entered before the filter below, so answers for archived, trashed and locked recipe
            // notes count as live and are not trimmed.
            live.insert(judged.key);
            if (note.archived || note.trashed || note.placeholder() || note.isLocked()) continue;
            if (known.has(judged.key) || taken.contains(judged.key)) continue;
            // Not kept in the body cache: a sweep must not push out the texts in use.
            const auto body = note.holdsText() ? std::optional(note.text()) : note.loadText(false);
            if (!body) continue;
            // A second note with the same key is skipped from here on, which spares loading its
            // text and asking twice.
            taken.insert(judged.key);
            found.append({judged.key, note.title(), *body});
        }
        sweep->prune(notes.size());
        QList<Row> rows;
        if (database && !found.isEmpty()) {
            try {
                rows = database->read([&](DatabaseConnection &db) {
                    QList<Row> stored;
                    for (const Entry &entry : found) {
                        const QString rowKey = rowPrefix + entry.key;
                        if (const auto value = LocalStore::settingValue(db, rowKey)) stored.append({rowKey, *value});
                    }
                    return stored;
                });
            } catch (const Error &) {
                // Without the rows the model is asked.
            }
        }
        // Posted to the application object, since the reader may be gone by then; self is looked
        // at only once the call runs there.
        QMetaObject::invokeMethod(
            qApp,
            [self, live = std::move(live), found = std::move(found), rows = std::move(rows)]() mutable {
                if (self) self->finishRefresh(std::move(live), found, rows);
            },
            Qt::QueuedConnection);
    });
}

void RecipeReader::finishRefresh(QSet<QString> live, const QList<Entry> &found, const QList<Row> &rows)
{
    // The order matters: merging takes only live keys, so the live set comes first, and it comes
    // before the queue so that notes answered by a synced row are not sent to the model.
    setLiveKeys(std::move(live));
    m_backoff.prune(m_live, m_clock->now());
    mergeSyncedAnswers(rows, rowPrefix);
    for (const Entry &entry : found) {
        // Checked again because answers, requests or failures may have come in while the pass ran.
        if (!isWanted(entry.key)) continue;
        m_queue.append(entry);
        m_queued.insert(entry.key);
    }
    startNext();
    Q_EMIT refreshFinished();
}

// ---- Requests ----

void RecipeReader::startNext()
{
    // One request at a time: requestEnded clears the flag and calls this again until the queue is
    // empty.
    if (m_running || m_queue.isEmpty()) return;
    m_running = true;
    const Entry entry = m_queue.takeFirst();
    // The key goes straight from queued to reading, before any signal is sent, so isWanted stays
    // false for it throughout.
    m_queued.remove(entry.key);
    m_reading.insert(entry.key);
    Q_EMIT readingChanged();

    const auto provider = m_options.provider ? m_options.provider() : LanguageModel::provider();
    auto *watcher = new QFutureWatcher<QString>(this);
    // Connected before setFuture, so that the end of a request that finishes at once is not
    // missed.
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, entry] {
        watcher->deleteLater();
        QFuture<QString> future = watcher->future();
        try {
            future.waitForFinished(); // throws the request's error
            // A cancelled request may finish with neither an error nor a result, and reading its
            // result would then be invalid.
            if (future.resultCount() < 1) throw LanguageModelError(u"The model gave no answer."_s);
            requestEnded(entry, future.result(), {});
        } catch (const std::exception &error) {
            requestEnded(entry, std::nullopt, QString::fromUtf8(error.what()));
        }
    });
    watcher->setFuture(provider->respond(instructions(), prompt(entry.title, entry.body), ExtractedRecipe::modelSchema(),
                                         requestTimeoutMs));
}

void RecipeReader::requestEnded(const Entry &entry, const std::optional<QString> &answer, const QString &failure)
{
    m_reading.remove(entry.key);
    QString why = failure;
    std::optional<ExtractedRecipe> read;
    // An answer that cannot be read counts as a failure too, with the reason put into why.
    if (answer) read = ExtractedRecipe::fromModelAnswer(*answer, &why);
    if (read) {
        m_backoff.succeeded(entry.key);
        save(*read, entry.key);
    } else {
        // The entry is not queued again here. A later refresh or readIfNeeded takes it up once the
        // backoff has run out.
        m_backoff.failed(entry.key, m_clock->now());
        log(u"[Wenk] recipe reading failed for "_s + entry.title + u": "_s + why);
    }
    Q_EMIT readingChanged();
    // Cleared only after the signals: a slot that calls readIfNeeded meanwhile just adds to the
    // queue, and the next request starts below.
    m_running = false;
    startNext();
}

} // namespace wenk
