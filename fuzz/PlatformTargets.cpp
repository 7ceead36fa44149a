// Entries for the property-list reader and the preferences file.
#include "FuzzTargets.h"

#include "Platform/Defaults.h"
#include "Platform/PropertyList.h"

#include <QFile>
#include <QTemporaryDir>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

namespace {

// Equal values, NaN equal to itself: a value read back need not be a
// number that equals itself.
bool same(const QVariant &a, const QVariant &b)
{
    if (a.typeId() != b.typeId()) return false;
    switch (a.typeId()) {
    case QMetaType::Double: {
        const double x = a.toDouble(), y = b.toDouble();
        return x == y || (std::isnan(x) && std::isnan(y));
    }
    case QMetaType::QVariantList: {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size()) return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i])) return false;
        return true;
    }
    case QMetaType::QVariantMap: {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys()) return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!same(*it, y.value(it.key()))) return false;
        return true;
    }
    default:
        return a == b;
    }
}

} // namespace

void propertyList(QByteArrayView data)
{
    // What the reader makes of the bytes, written and read again, stays itself.
    const QByteArray bytes = data.toByteArray();
    if (const auto value = PropertyList::decode(bytes)) {
        if (const auto written = PropertyList::encodeBinary(*value)) {
            const auto again = PropertyList::decode(*written);
            check(again && same(*again, *value), "a value read reads back from what is written of it");
        }
    }
    // A date written is read back to the millisecond.
    if (const auto date = moment(data); date && PropertyList::canEncodeDate(*date)) {
        const auto again = PropertyList::decode(*PropertyList::encodeBinary(*date));
        check(again && again->toDateTime() == *date, "a date reads back to the millisecond");
    }
}

void defaults(QByteArrayView data)
{
    // The bytes as a damaged preferences file: every typed read gives a value
    // of its type, or the default the caller states.
    static QTemporaryDir folder;
    const QString domain = u"fuzz.defaults"_s;
    {
        QFile file(folder.filePath(domain + u".json"_s));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
        file.write(data.data(), data.size());
    }
    Defaults::persistentDomain(domain, folder.path());
    const Defaults defaults(domain, folder.path());
    constexpr qint64 integerDefault = 424242;
    constexpr double doubleDefault = 0.5;
    for (const QString &key : defaults.dictionaryRepresentation().keys()) {
        const QVariant value = defaults.object(key);
        defaults.boolValue(key);
        defaults.stringValue(key);
        defaults.stringList(key);
        defaults.dateValue(key);
        const qint64 integer = defaults.integerValue(key, integerDefault);
        const double real = defaults.doubleValue(key, doubleDefault);
        check(std::isfinite(real), "a number read is finite");
        if (value.typeId() == QMetaType::Double) {
            const double d = value.toDouble();
            const bool fits = d >= -0x1p63 && d < 0x1p63;
            check(integer == (fits ? qint64(d) : integerDefault), "a number no integer holds reads as the default");
            check(real == (std::isfinite(d) ? d : doubleDefault), "a number that is not finite reads as the default");
        }
    }
}

} // namespace wenk::fuzz
