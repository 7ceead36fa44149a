#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QJsonValue>
#include <QString>

#include <optional>
#include <utility>

// A strict reader of JSON text, read in place from start to end: values are
// taken in the order they come, without a tree built first. It refuses
// what is no JSON (RFC 8259): bad UTF-8, controls inside strings, numbers
// out of a double's range, nesting beyond its depth, and anything after
// the value but blanks. Once it has refused, every later call fails.
namespace wenk {

class JsonReader {
public:
    explicit JsonReader(QByteArrayView text, int maxDepth = 12); // maxDepth at most 64

    bool failed() const { return m_failed; }
    // The whole text was one value, with nothing but blanks after it.
    bool finished();

    enum class Kind { Invalid, Object, Array, String, Number, Bool, Null };
    // The kind of the next value, without reading it.
    Kind next();

    // An object: beginObject, then nextKey until it gives false (at the
    // closing brace, or on an error), reading each key's value in between.
    bool beginObject();
    // The next key as UTF-8, valid until the next call; false at the end.
    bool nextKey(QByteArrayView &key);
    // An array: beginArray, then nextItem before each item.
    bool beginArray();
    bool nextItem();

    std::optional<QString> string();
    // A string's content as UTF-8, valid until the next call.
    std::optional<QByteArrayView> utf8();
    // Text read by nextKey or utf8() as a QString (a \\u escape of a lone
    // surrogate stays that code unit, as Qt's reader keeps it).
    static QString text(QByteArrayView utf8);
    // A value of Qt's as compact JSON text, for reading it with this.
    static QByteArray textOf(const QJsonValue &value);
    std::optional<double> number();
    std::optional<bool> boolean();
    bool null();
    // Any value, read and dropped (still checked).
    bool skip();

    // `read` over the whole text, which must hold that one value and
    // nothing else: what it gives, or nothing.
    template <typename Read>
    static auto readAll(QByteArrayView text, Read read) -> decltype(read(std::declval<JsonReader &>()))
    {
        JsonReader reader(text);
        auto value = read(reader);
        if (!reader.finished()) return std::nullopt;
        return value;
    }

    // Marks the text refused (a caller's own check failed).
    void fail() { m_failed = true; }

private:
    void blanks();
    bool expect(char c);
    // A string's content as UTF-8 into `m_buffer` or as a view of the text.
    bool rawString(QByteArrayView &out);
    // The escape at the reader's place (a backslash), appended to `m_buffer`.
    bool unescape();
    bool enter();
    // Before a container's next item: false at its end (consumed) or on an error.
    bool step(char close);

    const char *m_at;
    const char *m_end;
    int m_maxDepth;
    int m_depth = 0;
    bool m_failed = false;
    // Per open container: whether its first item is still to come.
    quint64 m_firstAt = 0;
    QByteArray m_buffer;
};

} // namespace wenk
