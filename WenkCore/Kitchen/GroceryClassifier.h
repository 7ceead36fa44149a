#pragma once

#include "Kitchen/Backoff.h"
#include "Kitchen/GroceryCategory.h"
#include "Platform/Database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class LocalStore;

// Decides the supermarket section of a shopping item: the user's choice for
// that item, else a remembered model answer, else the built-in keyword table,
// else `other`. The remembered answers live in "GroceryCategories.json" in
// the data folder and, as the same JSON text, in the synced setting
// "kitchen.groceries", whose changes from other devices are merged in.
// Main thread only, except the file and setting writes, which run in order
// on a queue of their own.
class GroceryClassifier : public QObject {
    Q_OBJECT
public:
    // The remembered answers by folded item key; the user's win.
    struct Saved {
        QHash<QString, GroceryCategory> model;
        QHash<QString, GroceryCategory> user;
        friend bool operator==(const Saved &, const Saved &) = default;

        // Compact JSON: {"model":{key:raw name,...},"user":{...}}.
        QByteArray toJson() const;
        // Both members must be objects; an entry whose value is no section
        // name is dropped, the rest kept. Nothing when the text is no such JSON.
        static std::optional<Saved> fromJson(const QByteArray &json);
    };

    struct Keyword {
        QString word; // folded like an item text
        GroceryCategory category;
    };

    struct Options {
        QString url;                                          // the answers file
        std::function<std::shared_ptr<LocalStore>()> store;   // the synced database, or nothing
        std::function<QDateTime()> now;                       // the current time when empty
        std::function<bool()> isAvailable;                    // isModelAvailable() when empty
    };

    // At most this many model requests run at once, and this many wait.
    static constexpr int runningRequests = 2;
    static constexpr int waitingRequests = 64;
    static constexpr int requestTimeoutMs = 20 * 1000;

    static inline const QString fileName = QStringLiteral("GroceryCategories.json");
    static inline const QString settingKey = QStringLiteral("kitchen.groceries");

    // The process's classifier over the data folder and the synced database.
    static GroceryClassifier &shared();
    explicit GroceryClassifier(Options options, QObject *parent = nullptr);
    ~GroceryClassifier() override;

    const Saved &saved() const { return m_saved; }
    const QSet<QString> &pending() const { return m_pending; }
    const QString &url() const { return m_options.url; }
    const std::optional<QString> &lastSynced() const { return m_lastSynced; }

    // The item's section; `other` when nothing knows it yet.
    GroceryCategory category(const QString &item);
    // Records the user's section for the item (`other` too) and saves.
    void setUserCategory(GroceryCategory category, const QString &item);

    // Whether the language model can be used: a cached answer younger than
    // 60 s, else the last one (false at first) while a check runs off the
    // main thread. Main thread only.
    static bool isModelAvailable(const QDateTime &now = QDateTime::currentDateTime());
    // Forgets the cached availability (for tests).
    static void resetModelAvailability();

    // The folded key of an item: case and diacritics folded, "ß" as "ss",
    // trimmed; inner spaces and punctuation stay.
    static QString key(QStringView item);

    // What the model is told (four lines, 418 characters) and asked for an item.
    static const QString &modelInstructions();
    static QString modelPrompt(const QString &item);
    // The first section (in their order) whose raw name the folded answer
    // contains; nothing when it names none.
    static std::optional<GroceryCategory> categoryFromAnswer(const QString &answer);
    // Items waiting for a model request to start.
    qsizetype waitingCount() const { return m_waiting.size(); }

    // The built-in keywords by section (541), as written.
    static const QList<std::pair<GroceryCategory, QStringList>> &keywordTable();
    // A keyword folded as item texts are ("band-aid" reads "band aid").
    static QString keywordText(QStringView keyword);
    // Every keyword folded, longest first; equal lengths in section order, then table order.
    static const QList<Keyword> &keywords();
    // The section of the longest keyword that begins a word of the item (at
    // most three more characters, or any when the keyword has six or more).
    static std::optional<GroceryCategory> keywordCategory(QStringView item);
    // The same answer by scanning the whole keyword list.
    static std::optional<GroceryCategory> keywordCategoryByScan(QStringView item);

    // Writes the answers to the file and, when its text changed since the
    // last time, to the synced setting; in order, off the main thread.
    void save();
    // Starts following the synced setting, once per database.
    void observeSyncedSetting();
    // Takes in answers from another device: their model answers where none
    // is known here, their user choices over ours.
    void mergeSynced(const std::optional<QString> &value);
    // Waits until the writes asked for so far are done (tests, quitting).
    void waitForSaves();

Q_SIGNALS:
    // `saved` changed.
    void savedChanged();

private:
    void requestModelAnswer(const QString &item);
    void askModel(const QString &item);
    void modelAnswered(const QString &item, const std::optional<QString> &answer);
    qint64 nowMs() const;
    void load();
    void setSaved(Saved saved);
    QDateTime now() const;

    Options m_options;
    Saved m_saved;
    QSet<QString> m_pending;
    std::optional<QString> m_lastSynced;
    DatabaseObservation m_observation;
    std::shared_ptr<LocalStore> m_observedStore;
    std::optional<std::optional<QString>> m_lastObserved;
    QList<QString> m_waiting; // items in the order asked; their keys are in m_pending
    int m_running = 0;
    Backoff m_backoff;
    QThreadPool m_writer; // one thread: writes land in the order asked
};

} // namespace wenk
