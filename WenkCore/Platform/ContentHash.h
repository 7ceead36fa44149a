#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace wenk {

// The content hash: the SHA-256 of a text's UTF-8 bytes (or of a file's
// bytes) as 64 lower-case hexadecimal digits. It names a note's content in
// the synced library, its mirror and sync; its first 40 digits name records.
QString sha256Hex(QStringView text);
QString sha256Hex(const QByteArray &bytes);

// Each byte of a digest as two lower-case hexadecimal digits, in digest
// order; joined without a separator they are the digest's hex form.
QStringList sha256HexBytes(const QByteArray &digest);

} // namespace wenk
