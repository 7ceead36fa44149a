#pragma once

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

namespace wenk {

// The user's preferences: one JSON file per domain in the configuration
// folder, written atomically on every change. Keys are taken verbatim (they
// hold "/" and ":"), and values keep their types: bool, integer, double,
// string, list, dictionary, date and data. No defaults are registered: every
// read states its own. Safe on any thread; changed() is emitted on the thread
// that made the change.
class Defaults : public QObject {
    Q_OBJECT
public:
    // The application's own domain.
    static constexpr const char16_t *standardDomain = u"fm.dask.wenkhalvira";

    // The shared store of the application's domain, made on first use.
    static Defaults &standard();

    // A store for `domain`, kept in `directory` (the configuration folder when empty).
    explicit Defaults(const QString &domain, const QString &directory = {}, QObject *parent = nullptr);
    ~Defaults() override;

    // The whole of another domain, as it is stored; nothing when it has no file.
    static std::optional<QVariantMap> persistentDomain(const QString &domain, const QString &directory = {});

    QString filePath() const { return m_path; }

    bool contains(const QString &key) const;
    // The stored value, or an invalid QVariant.
    QVariant object(const QString &key) const;
    QVariantMap dictionaryRepresentation() const;

    bool boolValue(const QString &key, bool defaultValue = false) const;
    qint64 integerValue(const QString &key, qint64 defaultValue = 0) const;
    double doubleValue(const QString &key, double defaultValue = 0) const;
    std::optional<QString> stringValue(const QString &key) const;
    std::optional<QStringList> stringList(const QString &key) const;
    std::optional<QDateTime> dateValue(const QString &key) const;

    // Stores the value; an invalid QVariant removes the key.
    void set(const QString &key, const QVariant &value);
    void remove(const QString &key);

Q_SIGNALS:
    void changed(const QString &key);

private:
    void load();
    void save(const QVariantMap &values);

    QString m_path;
    mutable QMutex m_mutex;
    QVariantMap m_values;
    bool m_keepAside = false;
};

} // namespace wenk
