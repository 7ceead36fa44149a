#pragma once

#include "Model/NoteTextSource.h"
#include "Platform/TextEncoding.h"

#include <QHash>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace wenk {

// The store's small least-recently-used cache of note texts, keyed by note
// identifier, with a source that reads a text it does not hold (for a folder
// library, the note's file). Notes that views keep on screen are pinned so
// eviction never drops their text. Safe to use from any thread: one lock
// guards the state, and the source always runs outside it.
//
// A note whose body is lazy asks text(id, filePath, true); a note that hands
// its inline text over calls put(id, text).
class BodyLoader : public NoteTextSource {
public:
    // Reads a note's text: its identifier and its file's path (empty when the
    // note has no file); nothing when the text cannot be had. Called from any
    // thread, never with the lock held.
    using Source = std::function<std::optional<QString>(const QUuid &id, const QString &filePath)>;

    // The limits the store uses: 48 texts, 8 MiB of UTF-8.
    static constexpr qint64 defaultMaxEntries = 48;
    static constexpr qint64 defaultMaxBytes = 8 * 1024 * 1024;

    BodyLoader(qint64 maxEntries, qint64 maxBytes, Source source);
    BodyLoader(const BodyLoader &) = delete;
    BodyLoader &operator=(const BodyLoader &) = delete;

    // A loader over the notes' files (fileSource).
    static std::shared_ptr<BodyLoader> files(qint64 maxEntries = defaultMaxEntries,
                                             qint64 maxBytes = defaultMaxBytes);
    // The file source: the file's text, nothing without a path. The id is unused.
    static std::optional<QString> fileSource(const QUuid &id, const QString &filePath);
    // The most a note file may hold. A larger file is no note: it would take
    // twice its size in memory on every read.
    static constexpr qint64 maxFileBytes = 32LL * 1024 * 1024;
    // A note file's bytes: the one read every note read goes through. Only
    // a regular file (also behind a link) of at most maxFileBytes, opened
    // without blocking, so a FIFO or a device in a library never holds a
    // reader up. A file left out for what it is (not a regular file, too
    // large, unreadable) is named once per process in the log.
    static std::optional<QByteArray> readFileBytes(const QString &filePath);
    // A note file's text and how it was decoded (TextEncodings::decode):
    // UTF-8; else the encoding its byte-order mark names; else ISO Latin-1.
    // Nothing when the file cannot be read or is binary (named in the log).
    static std::optional<DecodedText> readDecoded(const QString &filePath);
    static std::optional<QString> readFile(const QString &filePath);

    // The cached text, or the source's on a miss. The source's text is kept
    // when `cache` is true or the note is pinned, unless a put, forget or
    // removeAll happened while it was read (their text is newer) or another
    // reader stored one first. Bulk sweeps pass cache = false so they do not
    // flush the texts the user works with.
    std::optional<QString> text(const QUuid &id, const QString &filePath, bool cache) override;

    // Stores a text handed over by its note (newer than any read in flight).
    void put(const QUuid &id, const QString &text) override;
    // Drops the note's text (its file changed); pins stay.
    void forget(const QUuid &id);
    // Drops every text; pins stay.
    void removeAll();

    // Pinned texts are never evicted. Pins count: each pin needs an unpin.
    // A pin may come before the text is read.
    void pin(const QUuid &id);
    void unpin(const QUuid &id);

    // For the store's own checks and tests: what is held now, without
    // counting as a use.
    std::optional<QString> cachedText(const QUuid &id) const;
    qint64 entryCount() const;
    qint64 byteCount() const;
    qint64 pinCount(const QUuid &id) const;
    qint64 sourceReads() const;
    qint64 maxEntries() const { return m_maxEntries; }
    qint64 maxBytes() const { return m_maxBytes; }

private:
    struct Entry {
        QString text;
        qint64 size = 0; // UTF-8 bytes of text
        quint64 used = 0; // tick of the last store or hit
    };

    void insert(const QUuid &id, const QString &text); // lock held
    void trim();                                         // lock held

    const Source m_source;
    mutable std::mutex m_lock;
    QHash<QUuid, Entry> m_entries;
    QHash<QUuid, qint64> m_pins; // only counts of 1 or more
    quint64 m_tick = 0;
    qint64 m_bytes = 0;
    // Advanced by every put, forget and removeAll, so a read that was in
    // flight across one of them does not store its older text.
    quint64 m_epoch = 0;
    qint64 m_reads = 0;
    const qint64 m_maxEntries;
    const qint64 m_maxBytes;
};

} // namespace wenk
