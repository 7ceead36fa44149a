/*
 * Sorts a shopping item into a section without waiting: the user's choice comes first, then a
 * remembered model answer, then a keyword, else `other`, in which case the model may be asked.
 * Such requests pass through a bounded queue, and a usable answer lands in m_saved. save() hands
 * m_saved to a writer thread, which puts it into a file and, when there is a store, into a synced
 * setting. Changes to that setting come back through an observation, begun by a lookup, and are
 * merged.
 */
#include "Kitchen/GroceryClassifier.h"

#include "Cloud/SyncController.h"
#include "Database/LocalStore.h"
#include "Kitchen/KitchenText.h"
#include "Platform/CorePerf.h"
#include "Platform/FileIO.h"
#include "Platform/LanguageModel.h"
#include "Store/AppSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QPointer>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Far more than any list of remembered answers; a larger file is not read.
constexpr qint64 maxFileBytes = 16 * 1024 * 1024;

QJsonObject entriesJson(const QHash<QString, GroceryCategory> &entries)
{
    // QJsonObject sorts its keys, so equal answers give equal text whatever the hash's order;
    // save() and mergeSynced() compare that text.
    QJsonObject object;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        object.insert(it.key(), GroceryCategories::toJson(it.value()));
    return object;
}

QHash<QString, GroceryCategory> entriesFrom(const QJsonObject &object)
{
    QHash<QString, GroceryCategory> entries;
    // A value that names no known section loses its own entry only; the others are kept.
    for (auto it = object.constBegin(); it != object.constEnd(); ++it)
        if (const auto category = GroceryCategories::fromJson(it.value())) entries.insert(it.key(), *category);
    return entries;
}

// Shared by the whole process: the last answer with the time it came, and whether a check is under
// way.
struct Availability {
    std::optional<std::pair<bool, QDateTime>> cached;
    bool checking = false;
};

// There is no lock. The check's result is posted to the application object's thread, so callers
// must be on that thread too.
Availability &availability()
{
    static Availability state;
    return state;
}

} // namespace

// ---- Saved answers ----

QByteArray GroceryClassifier::Saved::toJson() const
{
    QJsonObject object;
    object.insert(u"model"_s, entriesJson(model));
    object.insert(u"user"_s, entriesJson(user));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

std::optional<GroceryClassifier::Saved> GroceryClassifier::Saved::fromJson(const QByteArray &json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    const QJsonObject object = document.object();
    const QJsonValue model = object.value(u"model"_s);
    const QJsonValue user = object.value(u"user"_s);
    // Other JSON objects stop here as well, which makes load() set such a file aside.
    if (!model.isObject() || !user.isObject()) return std::nullopt;
    return Saved{entriesFrom(model.toObject()), entriesFrom(user.toObject())};
}

// ---- The classifier ----

GroceryClassifier &GroceryClassifier::shared()
{
    // Never destroyed: its queue and observation must not outlive the application object.
    static GroceryClassifier *made = new GroceryClassifier(
        {QDir(AppSupport::directory()).filePath(fileName), [] { return SyncController::shared().store(); }, {}});
    return *made;
}

GroceryClassifier::GroceryClassifier(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    // One thread runs the saves in the order they were queued, so an older state cannot land on a
    // newer one.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    CorePerf::line(u"  grocery classifier init"_s);
    load();
}

GroceryClassifier::~GroceryClassifier()
{
    m_observation = {};
    // Saves still queued are carried out, not dropped.
    m_writer.waitForDone();
}

QDateTime GroceryClassifier::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTime();
}

void GroceryClassifier::load()
{
    FileIO::Refusal why{};
    const auto bytes = FileIO::readRegularFile(m_options.url, maxFileBytes, &why);
    // A file that is missing or cannot be read leaves the answers empty and is not moved.
    if (!bytes) return;
    if (const auto read = Saved::fromJson(*bytes)) {
        m_saved = *read;
        return;
    }
    // Not our JSON: kept aside under a name of its own, so the next save does
    // not write over what the user may still want.
    const QFileInfo file(m_options.url);
    const QString aside = file.dir().filePath(
        u"GroceryCategories.corrupt-%1.json"_s.arg(now().toSecsSinceEpoch()));
    try {
        FileIO::move(m_options.url, aside);
    } catch (const FileError &) {
        // Another copy from this second already stands there; this one stays put.
    }
}

void GroceryClassifier::setSaved(Saved saved)
{
    // Callers change a copy and pass it here, so a change without effect sends no signal.
    if (saved == m_saved) return;
    m_saved = std::move(saved);
    Q_EMIT savedChanged();
}

QString GroceryClassifier::key(QStringView item)
{
    return KitchenText::folded(item);
}

GroceryCategory GroceryClassifier::category(const QString &item)
{
    // Asked at each lookup, so a store that appears or is exchanged later is still picked up.
    observeSyncedSetting();
    const QString folded = key(item);
    if (const auto found = m_saved.user.constFind(folded); found != m_saved.user.cend()) return *found;
    if (const auto found = m_saved.model.constFind(folded); found != m_saved.model.cend()) return *found;
    if (const auto keyword = keywordCategory(item)) return *keyword;
    // The answer comes too late for this call; once it is stored, savedChanged goes out and the
    // next lookup finds it.
    requestModelAnswer(item);
    return GroceryCategory::other;
}

void GroceryClassifier::setUserCategory(GroceryCategory category, const QString &item)
{
    Saved next = m_saved;
    // A model answer under the same key stays stored; category() looks at the user's choice first.
    next.user.insert(key(item), category);
    setSaved(std::move(next));
    save();
}

const QString &GroceryClassifier::modelInstructions()
{
    static const QString text = [] {
        // Taken from allCases, so the names the model is told are those categoryFromAnswer() looks
        // for.
        QStringList names;
        for (const GroceryCategory category : GroceryCategories::allCases) names.append(GroceryCategories::rawValue(category));
        return QStringList{
            u"You sort shopping list items into supermarket sections. Answer with exactly one of: "_s +
                names.join(u", "_s) + u'.',
            u"produce = fruit, vegetables, fresh herbs; meat = meat and fish; dairy = milk, cheese, eggs;"_s,
            u"pantry = dry and canned goods; spices = spices, sauces, condiments; personal = toiletries, medicine."_s,
            u"Items may be in English, Spanish or German."_s,
        }.join(u'\n');
    }();
    return text;
}

QString GroceryClassifier::modelPrompt(const QString &item)
{
    return u"Item: "_s + item + u"\nSection:"_s;
}

std::optional<GroceryCategory> GroceryClassifier::categoryFromAnswer(const QString &answer)
{
    // The name may stand among other words. With several names the order of allCases decides, not
    // that of the answer: "dairy or bakery" gives bakery.
    const QString folded = key(answer);
    for (const GroceryCategory category : GroceryCategories::allCases)
        if (folded.contains(GroceryCategories::rawValue(category))) return category;
    return std::nullopt;
}

qint64 GroceryClassifier::nowMs() const
{
    return now().toMSecsSinceEpoch();
}

void GroceryClassifier::requestModelAnswer(const QString &item)
{
    const QString folded = key(item);
    // Leaves before anything is marked, so the item can be asked about as soon as the model is
    // there.
    if (!(m_options.isAvailable ? m_options.isAvailable() : isModelAvailable())) return;
    // m_pending covers waiting and running items alike, so drawing a list again does not ask
    // twice.
    if (m_pending.contains(folded) || m_backoff.isWaiting(folded, nowMs())) return;
    if (m_running >= runningRequests) {
        // A long list drawn at once must not queue without end: the rest are
        // asked at a later lookup.
        if (m_waiting.size() >= waitingRequests) return;
        m_waiting.append(item);
        m_pending.insert(folded);
        return;
    }
    m_pending.insert(folded);
    askModel(item);
}

void GroceryClassifier::askModel(const QString &item)
{
    // modelAnswered() gives this slot back, for a failed request too. A path that skipped it would
    // leave the slot taken, and with all slots taken the queue would stand still.
    ++m_running;
    auto *watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [this, watcher, item] {
        // The watcher is still sending its signal, so it cannot be deleted on the spot.
        watcher->deleteLater();
        QFuture<QString> future = watcher->future();
        std::optional<QString> answer;
        try {
            future.waitForFinished(); // throws the request's error
            // A cancelled request can finish without a result, and result() must not be called
            // then.
            if (future.resultCount() > 0) answer = future.result();
        } catch (const std::exception &) {
            // A failed request answers nothing; nothing is logged.
        }
        modelAnswered(item, answer);
    });
    // Set after connecting, as Qt advises, so that the finished signal is not missed.
    watcher->setFuture(LanguageModel::provider()->respond(modelInstructions(), modelPrompt(item), std::nullopt,
                                                          requestTimeoutMs));
}

void GroceryClassifier::modelAnswered(const QString &item, const std::optional<QString> &answer)
{
    --m_running;
    const QString folded = key(item);
    m_pending.remove(folded);
    const auto category = answer ? categoryFromAnswer(*answer) : std::nullopt;
    // `other` counts as no answer: it is not stored, so the item can be asked about again after
    // its wait.
    if (category && *category != GroceryCategory::other) {
        m_backoff.succeeded(folded);
        Saved next = m_saved;
        next.model.insert(folded, *category);
        setSaved(std::move(next));
        save();
    } else {
        // The key has left m_pending, so from here the backoff is what holds the next request
        // back.
        m_backoff.failed(folded, nowMs());
        // Items nobody asks about again need no memory of their failures.
        if (m_backoff.size() > 4 * waitingRequests) m_backoff.prune(m_pending, nowMs());
    }
    // Each ended request lets in the item that has waited longest; it is in m_pending since it was
    // queued.
    if (!m_waiting.isEmpty() && m_running < runningRequests) askModel(m_waiting.takeFirst());
}

bool GroceryClassifier::isModelAvailable(const QDateTime &now)
{
    Availability &state = availability();
    // An answer 59 seconds old is given as it is; from 60 seconds on a new check may start.
    if (state.cached && state.cached->second.msecsTo(now) < 60 * 1000) return state.cached->first;
    // The answer comes back through the event loop; a program without one
    // (a benchmark) never asks.
    if (!state.checking && QCoreApplication::instance()) {
        // Set before the check starts and cleared with its result, so lookups in between start no
        // second one.
        state.checking = true;
        QThreadPool::globalInstance()->start([] {
            const bool available = LanguageModel::provider()->isAvailable();
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [available] {
                    Availability &done = availability();
                    done.cached = std::pair(available, QDateTime::currentDateTime());
                    done.checking = false;
                },
                Qt::QueuedConnection);
        });
    }
    // The old answer stands in while a new check runs; before the first result it is false.
    return state.cached ? state.cached->first : false;
}

void GroceryClassifier::resetModelAvailability()
{
    // A check already under way still fills the cache when it reports.
    availability().cached.reset();
}

void GroceryClassifier::save()
{
    // The job works on copies taken here, so m_saved may change while it runs.
    const QByteArray bytes = m_saved.toJson();
    const std::shared_ptr<LocalStore> store = m_options.store ? m_options.store() : nullptr;
    std::optional<QString> setting;
    if (store) {
        const QString text = QString::fromUtf8(bytes);
        if (!m_lastSynced || *m_lastSynced != text) {
            // Noted before the job writes, so mergeSynced() knows the text as our own when the
            // observation brings it back.
            m_lastSynced = text;
            setting = text;
        }
    }
    const QString url = m_options.url;
    const QDateTime date = now();
    m_writer.start([url, bytes, store, setting, date] {
        try {
            FileIO::createDirectory(QFileInfo(url).absolutePath());
            FileIO::writeData(bytes, url);
        } catch (const Error &) {
            // The answers stay in memory; the next save tries again.
        }
        // Reached even when the file could not be written: one copy failing does not stop the
        // other.
        if (!setting) return;
        try {
            store->write([&](DatabaseConnection &db) { LocalStore::setSetting(db, settingKey, *setting, date); });
        } catch (const Error &) {
            // Likewise: the file holds the answers.
        }
    });
}

void GroceryClassifier::waitForSaves()
{
    m_writer.waitForDone();
}

void GroceryClassifier::observeSyncedSetting()
{
    const std::shared_ptr<LocalStore> store = m_options.store ? m_options.store() : nullptr;
    // Without a store an earlier observation is left as it is.
    if (!store || store == m_observedStore) return;
    m_observedStore = store;
    // The new store's first value must reach mergeSynced() even if the old store last held the
    // same.
    m_lastObserved.reset();
    // Turns null when the classifier is deleted, so a late callback does nothing.
    QPointer<GroceryClassifier> self(this);
    m_observation = store->writer()->observe(
        [](DatabaseConnection &db) { return LocalStore::settingValue(db, settingKey); },
        [self](const std::optional<QString> &value) {
            if (!self) return;
            if (self->m_lastObserved && *self->m_lastObserved == value) return;
            self->m_lastObserved = value;
            self->mergeSynced(value);
        },
        [](const DatabaseError &) {});
}

void GroceryClassifier::mergeSynced(const std::optional<QString> &value)
{
    if (!value) return;
    if (m_lastSynced && *m_lastSynced == *value) return;
    const auto received = Saved::fromJson(value->toUtf8());
    if (!received) return;
    // Received model answers only fill gaps, while received user choices win. If milk is dairy
    // here and drinks there, it becomes drinks among the user's choices but stays dairy among the
    // model's answers.
    Saved merged = m_saved;
    for (auto it = received->model.cbegin(); it != received->model.cend(); ++it)
        if (!merged.model.contains(it.key())) merged.model.insert(it.key(), it.value());
    for (auto it = received->user.cbegin(); it != received->user.cend(); ++it) merged.user.insert(it.key(), it.value());
    if (merged == m_saved) return;
    setSaved(std::move(merged));
    // Must precede save(), which writes the setting only when the merged text differs from this
    // one: a merge equal to what was received is not sent back, one with answers of our own is.
    m_lastSynced = *value;
    save();
}

} // namespace wenk
