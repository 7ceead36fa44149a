#pragma once

#include "Database/LocalStore.h"
#include "Platform/Database.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

namespace wenk {

class Defaults;

// Keeps the synced preferences (Prefs::syncedKeys) the same on every device
// while sync runs: a local change becomes a setting row marked for upload,
// a row fetched from another device becomes the local preference. It never
// talks to the server; the sync engine carries the rows.
//
// Made by the sync controller when sync starts and dropped when it stops:
// the constructor seeds the table once per preferences domain, then follows
// the rows (an observation of the table) and the preferences (their change
// signal). Main thread only.
class SettingsSync : public QObject {
    Q_OBJECT
public:
    // The key and value of each synced setting row there is, in key order.
    using Rows = QList<QPair<QString, QString>>;

    // The preferences flag that says the table was seeded from this domain.
    static constexpr const char16_t *seededKey = u"settingsSyncSeeded";

    SettingsSync(std::shared_ptr<LocalStore> store, Defaults &defaults,
                 const QDateTime &seedTime = QDateTime::currentDateTime(), QObject *parent = nullptr);
    ~SettingsSync() override;

    // A row's value for what the preferences hold: "s:" text, "b:1" / "b:0",
    // "n:" and the shortest decimal that reads back as the number. Nothing
    // for anything else (no value, a date, a list...): such a key is not
    // synced while it holds it.
    static std::optional<QString> encode(const QVariant &stored);
    // The value a row stands for: text, a Boolean (true only for "b:1"), or
    // a double parsed from the whole rest. Nothing for an unknown prefix, an
    // empty or partly numeric rest, or a number that is not finite.
    static std::optional<QVariant> decode(const QString &value);

    // The synced rows as they are now.
    static Rows syncedRows(DatabaseConnection &db);

    // One delivery of the rows: every value that differs from the last one
    // seen for its key (and fits the key's type) becomes the preference.
    // Then keys whose last write failed are written again.
    void applyRemote(const Rows &rows);
    // After any change of the preferences: each synced key whose value
    // differs from the last one seen is written as its row, stamped `now`.
    void pushLocal(const QDateTime &now = QDateTime::currentDateTime());

    // The last value seen of each key, on either side.
    const QHash<QString, QString> &known() const { return m_known; }

private:
    void seedIfNeeded(const QDateTime &seedTime);
    // Writes the row in a transaction of its own; false (and logged) when
    // that failed.
    bool save(const QString &key, const QString &value, const QDateTime &date);
    void requireMainThread() const;

    std::shared_ptr<LocalStore> m_store;
    Defaults &m_defaults;
    QHash<QString, QString> m_known;
    bool m_applying = false;
    bool m_unsaved = false; // a write failed; the next delivery tries again
    std::optional<Rows> m_lastDelivery;
    DatabaseObservation m_observation;
};

} // namespace wenk
