#pragma once

#include <QByteArray>
#include <QStringView>

// JSON text written straight into bytes, as QJsonDocument's compact form
// writes the same values: the records of a request or a page go out
// without a QJsonObject tree built and walked first. Callers write an
// object's keys in sorted order, as QJsonObject keeps them.
namespace wenk::JsonText {

// A string in quotes: '"', '\\' and controls escaped (\b \f \n \r \t, the
// rest \u00xx), a lone surrogate as \uxxxx, everything else as UTF-8.
void appendString(QByteArray &out, QStringView text);
// A whole number within 2^53 in decimal digits, any other finite number in
// its shortest form ("1e+16", "0.1"); nothing else is a JSON number.
void appendNumber(QByteArray &out, double number);
// `"key":`, the key written as appendString does.
void appendKey(QByteArray &out, QStringView key);

} // namespace wenk::JsonText
