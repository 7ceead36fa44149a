#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QLatin1StringView>
#include <QString>
#include <QVarLengthArray>
#include <QVariant>

#include <atomic>
#include <optional>

namespace wenk::PropertyList {

// Property lists, format 1.0. Values map to and from QVariant: QVariantMap
// (string keys), QVariantList / QStringList, QString, bool, integers (64-bit),
// double, QDateTime and QByteArray.

// The binary encoding, or nothing when the value holds a type a property list
// cannot carry.
std::optional<QByteArray> encodeBinary(const QVariant &value);
// Whether encodeBinary can carry the date (whole seconds since 2001 that fit
// 32 bits: from December 1932 to January 2069).
bool canEncodeDate(const QDateTime &date);

// The decoded value of a binary or XML property list; nothing when the data
// are not one, or hold a null, a UID or a dictionary key that is no string.
// Binary data are read by BinaryReader, XML by libplist.
std::optional<QVariant> decode(const QByteArray &data);

// libplist's reading of the same data, binary or XML, into the same values:
// the XML path of decode, and a second opinion on binary data.
std::optional<QVariant> decodeWithLibplist(const QByteArray &data);

// A binary property list read in place, for callers that turn a large file
// straight into their own records. The data are untrusted: every offset,
// count and size is checked against the bytes, and every array or dictionary
// opened is charged to a budget proportional to the data's size, so shared or
// cyclic references cannot make the work explode. Lookups are const and may
// run on several threads at once; `data` must outlive the reader.
class BinaryReader {
public:
    using Ref = quint64;
    static constexpr Ref noRef = ~Ref(0);

    enum class Kind : quint8 {
        Invalid, // a bad reference or a malformed object
        Null, Bool, Integer, Real, Date, Data, AsciiString, Utf16String, Uid, Array, Set, Dict,
    };

    // An array's or set's items, or a dictionary's keys followed by as many values.
    struct Container {
        Kind kind = Kind::Invalid;
        quint64 count = 0;
        const uchar *refs = nullptr;
    };

    // Checks the header, the trailer and that the offset table lies within the data.
    explicit BinaryReader(QByteArrayView data);
    BinaryReader(const BinaryReader &) = delete;
    BinaryReader &operator=(const BinaryReader &) = delete;

    bool isValid() const { return m_bytes != nullptr; }
    Ref top() const { return m_top; }

    Kind kind(Ref ref) const;
    std::optional<bool> boolean(Ref ref) const;
    // 1-, 2- and 4-byte integers are unsigned, 8-byte ones the 64-bit pattern,
    // 16-byte ones their low 64 bits.
    std::optional<qint64> integer(Ref ref) const;
    std::optional<double> real(Ref ref) const;
    // Local time, to the millisecond.
    std::optional<QDateTime> date(Ref ref) const;
    // The same instant in milliseconds since 1970 UTC: turning it into local
    // time takes a system call under a process-wide lock, which callers with
    // many equal dates may want to do once per value.
    std::optional<qint64> dateMSecsSinceEpoch(Ref ref) const;
    std::optional<QString> string(Ref ref) const;
    // The bytes of an ASCII string, for matching keys without making a QString.
    std::optional<QLatin1StringView> ascii(Ref ref) const;
    std::optional<QByteArray> data(Ref ref) const;

    // Arrays and sets; dictionaries. Nothing for another kind, or when the
    // budget is spent.
    std::optional<Container> list(Ref ref) const;
    std::optional<Container> dictionary(Ref ref) const;
    // The i-th item of a list or key of a dictionary, and a dictionary's i-th
    // value; noRef when i is out of range.
    Ref item(const Container &container, quint64 i) const;
    Ref value(const Container &container, quint64 i) const;

    // The whole object as decode gives it; nothing for what decode refuses,
    // for nesting deeper than maxDepth and for cycles.
    std::optional<QVariant> variant(Ref ref) const;

    static constexpr int maxDepth = 256;

private:
    struct Object;
    Object object(Ref ref) const;
    bool charge(quint64 count) const;
    std::optional<QVariant> variant(Ref ref, QVarLengthArray<Ref, 16> &path) const;

    const uchar *m_bytes = nullptr;
    const uchar *m_table = nullptr;
    quint64 m_objectsEnd = 0; // objects lie in [8, m_objectsEnd)
    quint64 m_count = 0;
    Ref m_top = 0;
    int m_offsetSize = 0;
    int m_refSize = 0;
    quint64 m_serial = 0; // tells this reader's budget slices from another's
    // On a cache line of its own: every thread charges it, and the fields
    // above are read by every lookup.
    alignas(64) mutable std::atomic<qint64> m_budget{0};
};

} // namespace wenk::PropertyList
