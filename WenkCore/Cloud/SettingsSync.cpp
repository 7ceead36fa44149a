#include "Cloud/SettingsSync.h"

#include "Appearance/Prefs.h"
#include "Platform/Defaults.h"
#include "Sync/SyncLog.h"

#include <QThread>

#include <charconv>
#include <cmath>
#include <exception>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

std::optional<QLatin1StringView> syncedKey(QStringView key)
{
    for (QLatin1StringView synced : Prefs::syncedKeys)
        if (key == synced) return synced;
    return std::nullopt;
}

QString shortestDecimal(double number)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Whether a received value may stand in the key: a text for a text key, a
// number for a number key, a Boolean for a Boolean key. Anything else would
// only make the readers fall back to the default on this device.
bool fits(QLatin1StringView key, const QVariant &value)
{
    switch (Prefs::type(key)) {
    case Prefs::Type::text: return value.typeId() == QMetaType::QString;
    case Prefs::Type::number: return value.typeId() == QMetaType::Double;
    case Prefs::Type::boolean: return value.typeId() == QMetaType::Bool;
    }
    return false;
}

} // namespace

SettingsSync::SettingsSync(std::shared_ptr<LocalStore> store, Defaults &defaults, const QDateTime &seedTime,
                           QObject *parent)
    : QObject(parent), m_store(std::move(store)), m_defaults(defaults)
{
    requireMainThread();
    for (QLatin1StringView key : Prefs::syncedKeys)
        if (const auto value = encode(m_defaults.object(key))) m_known.insert(key, *value);
    seedIfNeeded(seedTime);

    m_observation = m_store->writer()->observe(
        [](DatabaseConnection &db) { return syncedRows(db); },
        [this](const Rows &rows) {
            if (m_lastDelivery == rows) return;
            m_lastDelivery = rows;
            applyRemote(rows);
        },
        [](const DatabaseError &) {});
    connect(&m_defaults, &Defaults::changed, this, [this] { pushLocal(); });
}

SettingsSync::~SettingsSync() = default;

std::optional<QString> SettingsSync::encode(const QVariant &stored)
{
    switch (stored.typeId()) {
    case QMetaType::QString: return u"s:"_s + stored.toString();
    case QMetaType::Bool: return stored.toBool() ? u"b:1"_s : u"b:0"_s;
    // The preferences hold every whole number as a 64-bit integer.
    case QMetaType::Int:
    case QMetaType::LongLong: return u"n:"_s + stored.toString();
    case QMetaType::Double: {
        const double number = stored.toDouble();
        // No other device could read it back, and the preferences file has
        // no form for it either.
        if (!std::isfinite(number)) return std::nullopt;
        return u"n:"_s + shortestDecimal(number);
    }
    default: return std::nullopt;
    }
}

std::optional<QVariant> SettingsSync::decode(const QString &value)
{
    if (value.size() < 2) return std::nullopt;
    const QStringView prefix = QStringView(value).first(2);
    const QString rest = value.sliced(2);
    if (prefix == u"s:") return QVariant(rest);
    if (prefix == u"b:") return QVariant(rest == u"1");
    if (prefix != u"n:") return std::nullopt;
    // from_chars takes no blanks, no "+", and the same text in every locale.
    const QByteArray bytes = rest.toUtf8();
    double number = 0;
    const auto result = std::from_chars(bytes.constData(), bytes.constData() + bytes.size(), number);
    if (bytes.isEmpty() || result.ec != std::errc() || result.ptr != bytes.constData() + bytes.size()) return std::nullopt;
    if (!std::isfinite(number)) return std::nullopt;
    return QVariant(number);
}

SettingsSync::Rows SettingsSync::syncedRows(DatabaseConnection &db)
{
    Rows rows;
    for (QLatin1StringView key : Prefs::syncedKeys)
        if (const auto value = LocalStore::settingValue(db, key)) rows.append({key, *value});
    return rows;
}

void SettingsSync::seedIfNeeded(const QDateTime &seedTime)
{
    if (m_defaults.boolValue(QString::fromUtf16(seededKey))) return;
    for (QLatin1StringView key : Prefs::syncedKeys) {
        const auto value = m_known.constFind(key);
        if (value == m_known.constEnd()) continue;
        std::optional<QString> row;
        try {
            row = m_store->settingValue(key);
        } catch (const std::exception &) {
            // Unknown: written below as if missing.
        }
        if (row) continue;
        // A key whose seed did not land counts as never seen, so the next
        // change or delivery writes it.
        if (!save(key, *value, seedTime)) m_known.remove(key);
    }
    m_defaults.set(QString::fromUtf16(seededKey), true);
}

void SettingsSync::applyRemote(const Rows &rows)
{
    requireMainThread();
    m_applying = true;
    for (const auto &[key, value] : rows) {
        const auto synced = syncedKey(key);
        if (!synced) continue;
        const auto seen = m_known.constFind(key);
        if (seen != m_known.constEnd() && *seen == value) continue;
        const auto decoded = decode(value);
        if (!decoded || !fits(*synced, *decoded)) continue;
        // Known first: the change signal of the write must find nothing new.
        m_known.insert(key, value);
        m_defaults.set(key, *decoded);
    }
    m_applying = false;
    if (m_unsaved) pushLocal();
}

void SettingsSync::pushLocal(const QDateTime &now)
{
    requireMainThread();
    if (m_applying) return;
    m_unsaved = false;
    for (QLatin1StringView key : Prefs::syncedKeys) {
        const auto value = encode(m_defaults.object(key));
        const auto seen = m_known.constFind(key);
        if (!value) {
            // The row keeps its value, and so do the other devices.
            if (seen != m_known.constEnd()) m_known.remove(key);
            continue;
        }
        if (seen != m_known.constEnd() && *seen == *value) continue;
        // Known only once the row holds it: a write that failed is tried
        // again rather than taken for sent.
        if (save(key, *value, now)) m_known.insert(key, *value);
    }
}

bool SettingsSync::save(const QString &key, const QString &value, const QDateTime &date)
{
    try {
        m_store->setSetting(key, value, date);
        return true;
    } catch (const std::exception &error) {
        syncLog(u"couldn't save the setting "_s + key + u": "_s + QString::fromUtf8(error.what()));
        m_unsaved = true;
        return false;
    }
}

void SettingsSync::requireMainThread() const
{
    if (QThread::currentThread() != thread()) qFatal("settings sync was entered off its thread");
}

} // namespace wenk
