/*
 * Keeps a map of settings in memory and mirrors it to one JSON file. Construction loads the file
 * through decode(); set() and remove() then change the map, write the whole of it back through
 * encode() and emit changed(). Because a stored value has passed through decode() whether it was
 * loaded or set, the typed readers need to handle just the types decode() produces. One mutex
 * guards the map after construction and stays locked during a write, so files are written in the
 * order of the changes.
 */
#include "Platform/Defaults.h"

#include "Platform/FileIO.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>

namespace wenk {

namespace {

// JSON loses some types; those are kept in tagged objects.
const QString dateTag = QStringLiteral("$date");
const QString dataTag = QStringLiteral("$data");
const QString realTag = QStringLiteral("$real");

// Turns a value into JSON that decode() can turn back, calling itself for the items of lists and
// maps. A type added here with a tag needs its counterpart in decode(), or it comes back as a
// plain map.
QJsonValue encode(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
        // So 3.0 is written as {"$real": 3} and comes back as a double, while 2.5 is written as a
        // bare number because its fraction already marks it as one.
        double d = value.toDouble();
        // An integral double would read back as an integer.
        if (std::isfinite(d) && d == std::floor(d)) return QJsonObject{{realTag, d}};
        return d;
    }
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QDateTime:
        // Written in UTC with milliseconds, so the moment survives a change of the machine's time
        // zone; decode() gives it back in local time.
        return QJsonObject{{dateTag, value.toDateTime().toUTC().toString(Qt::ISODateWithMs)}};
    case QMetaType::QByteArray:
        return QJsonObject{{dataTag, QString::fromLatin1(value.toByteArray().toBase64())}};
    case QMetaType::QStringList: {
        QJsonArray array;
        for (const QString &s : value.toStringList()) array.append(s);
        return array;
    }
    case QMetaType::QVariantList: {
        QJsonArray array;
        for (const QVariant &v : value.toList()) array.append(encode(v));
        return array;
    }
    case QMetaType::QVariantMap: {
        QJsonObject object;
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it) object.insert(it.key(), encode(it.value()));
        return object;
    }
    default:
        return QJsonValue::fromVariant(value);
    }
}

// The reverse of encode(), used for files and also by set() on values that never left memory.
// Integers come out as qlonglong; null gives an invalid QVariant.
QVariant decode(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        QVariant v = value.toVariant(); // qlonglong for integers, double otherwise
        return v;
    }
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Array: {
        const QJsonArray array = value.toArray();
        QVariantList list;
        // An empty array holds nothing to tell its type by, so it stays a QVariantList;
        // stringList() accepts that form too.
        bool allStrings = !array.isEmpty();
        for (const QJsonValue &v : array) {
            list.append(decode(v));
            allStrings = allStrings && v.isString();
        }
        if (allStrings) return QVariant(QVariant(list).toStringList());
        return list;
    }
    case QJsonValue::Object: {
        const QJsonObject object = value.toObject();
        // A tag counts only as the sole key of its object, so a map that holds "$date" beside
        // other keys remains a map.
        if (object.size() == 1) {
            if (object.contains(dateTag)) {
                QDateTime date = QDateTime::fromString(object.value(dateTag).toString(), Qt::ISODateWithMs);
                // A tagged date that does not parse falls through to the map below, which keeps
                // its text instead of dropping it.
                if (date.isValid()) return date.toLocalTime();
            } else if (object.contains(dataTag)) {
                return QByteArray::fromBase64(object.value(dataTag).toString().toLatin1());
            } else if (object.contains(realTag)) {
                return object.value(realTag).toDouble();
            }
        }
        QVariantMap map;
        for (auto it = object.begin(); it != object.end(); ++it) map.insert(it.key(), decode(it.value()));
        return map;
    }
    default:
        return {};
    }
}

QString domainPath(const QString &domain, const QString &directory)
{
    QString dir = directory.isEmpty()
                      ? QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                      : directory;
    return dir + u'/' + domain + u".json";
}

// Tells two failures apart: a file that cannot be opened, as on a first run, gives nothing with
// corrupt left false, while one that opens but is not a JSON object sets corrupt. An empty file
// fails to parse and so counts as corrupt. A caller that does not care passes null.
std::optional<QVariantMap> readDomainFile(const QString &path, bool *corrupt)
{
    if (corrupt) *corrupt = false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QJsonParseError error{};
    QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        if (corrupt) *corrupt = true;
        return std::nullopt;
    }
    return decode(doc.object()).toMap();
}

} // namespace

Defaults &Defaults::standard()
{
    // Initialised once even when several threads arrive together, and never deleted, so the store
    // remains usable while other static objects are destroyed at exit.
    static Defaults *shared = new Defaults(QString::fromUtf16(standardDomain));
    return *shared;
}

Defaults::Defaults(const QString &domain, const QString &directory, QObject *parent)
    : QObject(parent), m_path(domainPath(domain, directory))
{
    // No lock is needed here, since no other thread can know the object yet.
    load();
}

Defaults::~Defaults() = default;

std::optional<QVariantMap> Defaults::persistentDomain(const QString &domain, const QString &directory)
{
    // Reads the file afresh without making a store, so a corrupt file just gives nothing and is
    // not moved.
    return readDomainFile(domainPath(domain, directory), nullptr);
}

void Defaults::load()
{
    bool corrupt = false;
    auto values = readDomainFile(m_path, &corrupt);
    if (values) m_values = *values;
    // An unreadable file is the user's settings all the same: keep it aside
    // before the first write replaces it.
    m_keepAside = corrupt;
}

// Writes the whole map. set() and remove() call it with m_mutex held, so it must not lock the
// mutex or call the public readers. A FileError is reported on stderr and goes no further: the
// change stays in memory, and the next save writes it along with the rest.
void Defaults::save(const QVariantMap &values)
{
    try {
        if (m_keepAside) {
            QString aside = m_path + u".corrupt";
            // Earlier copies are not overwritten: with ".corrupt" and ".corrupt 2" present, the
            // next name tried is ".corrupt 3".
            for (int n = 2; QFileInfo::exists(aside); ++n) aside = m_path + u".corrupt " + QString::number(n);
            FileIO::move(m_path, aside);
            std::fprintf(stderr, "[Wenk] unreadable preferences kept as %s\n", qPrintable(aside));
            // Cleared only after the move succeeded. If the move throws, the write below is
            // skipped as well, so the unreadable file stays in place and the next save tries
            // again.
            m_keepAside = false;
        }
        FileIO::createDirectory(QFileInfo(m_path).absolutePath());
        QJsonDocument doc(encode(values).toObject());
        FileIO::writeData(doc.toJson(QJsonDocument::Indented), m_path);
    } catch (const FileError &error) {
        std::fprintf(stderr, "[Wenk] cannot write preferences: %s\n", error.what());
    }
}

bool Defaults::contains(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.contains(key);
}

QVariant Defaults::object(const QString &key) const
{
    QMutexLocker lock(&m_mutex);
    return m_values.value(key);
}

QVariantMap Defaults::dictionaryRepresentation() const
{
    QMutexLocker lock(&m_mutex);
    return m_values;
}

// Reads a number as true unless it is zero, and the words yes, no, true and false in any case.
// Other text goes by its integer value, so "2" is true and "abc", which converts to 0, is false.
// The default serves for a missing key or another type.
bool Defaults::boolValue(const QString &key, bool defaultValue) const
{
    QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toDouble() != 0;
    case QMetaType::QString: {
        QString s = v.toString().toLower();
        if (s == u"yes" || s == u"true") return true;
        if (s == u"no" || s == u"false") return false;
        return s.toLongLong() != 0;
    }
    default:
        return defaultValue;
    }
}

qint64 Defaults::integerValue(const QString &key, qint64 defaultValue) const
{
    QVariant v = object(key);
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
        return v.toLongLong();
    case QMetaType::Double: {
        // A damaged or hand-edited file may hold any number: one that no
        // qint64 can hold (or NaN) counts as a value of the wrong type.
        const double d = v.toDouble();
        // The largest qint64, 2^63 - 1, has no exact double, hence the strict comparison with 2^63
        // above and the inclusive one below. NaN fails both comparisons. A number in range loses
        // its fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
        constexpr double limit = 9223372036854775808.0; // 2^63
        return d >= -limit && d < limit ? qint64(d) : defaultValue;
    }
    case QMetaType::QString: {
        qint64 n = v.toString().trimmed().toLongLong(&ok);
        return ok ? n : defaultValue;
    }
    default:
        return defaultValue;
    }
}

double Defaults::doubleValue(const QString &key, double defaultValue) const
{
    QVariant v = object(key);
    bool ok = false;
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::LongLong:
    case QMetaType::Double: {
        const double d = v.toDouble();
        // Text such as "inf" or "nan" can convert to a double as well, so both branches check that
        // the result is finite.
        return std::isfinite(d) ? d : defaultValue;
    }
    case QMetaType::QString: {
        double d = v.toString().trimmed().toDouble(&ok);
        return ok && std::isfinite(d) ? d : defaultValue;
    }
    default:
        return defaultValue;
    }
}

// Numbers are given as text, 42 as "42"; a bool, date or list counts as no string.
std::optional<QString> Defaults::stringValue(const QString &key) const
{
    QVariant v = object(key);
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::LongLong:
    case QMetaType::Double:
        return v.toString();
    default:
        return std::nullopt;
    }
}

std::optional<QStringList> Defaults::stringList(const QString &key) const
{
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList();
    // An empty list arrives here, because decode() cannot know it held strings, and gives an empty
    // string list. A single item that is not a string makes the whole read give nothing.
    if (v.typeId() == QMetaType::QVariantList) {
        QStringList out;
        for (const QVariant &item : v.toList()) {
            if (item.typeId() != QMetaType::QString) return std::nullopt;
            out.append(item.toString());
        }
        return out;
    }
    return std::nullopt;
}

std::optional<QDateTime> Defaults::dateValue(const QString &key) const
{
    QVariant v = object(key);
    if (v.typeId() == QMetaType::QDateTime) return v.toDateTime();
    return std::nullopt;
}

void Defaults::set(const QString &key, const QVariant &value)
{
    if (!value.isValid()) {
        // Must come before the lock below: remove() takes the same mutex, which is not recursive.
        remove(key);
        return;
    }
    // Hold exactly what a later launch reads back (integers as 64-bit, lists
    // of strings as string lists), so a value never changes type on restart.
    QVariant stored = decode(encode(value));
    {
        QMutexLocker lock(&m_mutex);
        auto it = m_values.find(key);
        // QVariant can find numbers of different types equal, so the types are compared too;
        // otherwise replacing the integer 1 with the double 1.0 would be lost. An unchanged value
        // causes neither a write nor a signal.
        if (it != m_values.end() && it.value() == stored && it.value().typeId() == stored.typeId()) return;
        m_values.insert(key, stored);
        save(m_values);
    }
    // Emitted after the lock is released, so a directly connected slot can read or set values
    // without a deadlock. By then another thread may have changed the key again.
    Q_EMIT changed(key);
}

void Defaults::remove(const QString &key)
{
    {
        QMutexLocker lock(&m_mutex);
        // Removing a key that is not there writes nothing and emits nothing.
        if (m_values.remove(key) == 0) return;
        save(m_values);
    }
    Q_EMIT changed(key);
}

} // namespace wenk
