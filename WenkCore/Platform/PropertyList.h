#pragma once

#include <QByteArray>
#include <QVariant>

#include <optional>

namespace wenk::PropertyList {

// Binary property lists (format 1.0) through libplist. Values map to and from
// QVariant: QVariantMap (string keys), QVariantList / QStringList, QString,
// bool, integers (64-bit), double, QDateTime and QByteArray.

// The binary encoding, or nothing when the value holds a type a property list
// cannot carry.
std::optional<QByteArray> encodeBinary(const QVariant &value);

// The decoded value of a binary or XML property list; nothing when the data
// are not one.
std::optional<QVariant> decode(const QByteArray &data);

} // namespace wenk::PropertyList
