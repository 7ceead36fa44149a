/*
 * Answers requests for note texts from a bounded cache and turns to the source on a miss. A lookup
 * takes the lock twice, to search and then to store, and the epoch carried across the unlocked
 * read tells whether the cache was changed meanwhile. Stored texts pass through insert, which
 * keeps the byte total in step with the entries and then lets trim evict. The static readers go
 * from bytes through decoding to text and report unusable files to FolderScan.
 */
#include "Store/BodyLoader.h"

#include "Model/ContentStamp.h"
#include "Platform/FileIO.h"
#include "Store/FolderScan.h"

namespace wenk {

using namespace Qt::StringLiterals;

BodyLoader::BodyLoader(qint64 maxEntries, qint64 maxBytes, Source source)
    : m_source(std::move(source)), m_maxEntries(maxEntries), m_maxBytes(maxBytes)
{
}

std::shared_ptr<BodyLoader> BodyLoader::files(qint64 maxEntries, qint64 maxBytes)
{
    return std::make_shared<BodyLoader>(maxEntries, maxBytes, &BodyLoader::fileSource);
}

std::optional<QString> BodyLoader::fileSource(const QUuid &, const QString &filePath)
{
    if (filePath.isEmpty()) return std::nullopt;
    return readFile(filePath);
}

std::optional<QByteArray> BodyLoader::readFileBytes(const QString &filePath)
{
    FileIO::Refusal why = FileIO::Refusal::missing;
    std::optional<QByteArray> bytes = FileIO::readRegularFile(filePath, maxFileBytes, &why);
    // A file that went away between the scan and the read is no news.
    if (!bytes && why != FileIO::Refusal::missing) FolderScan::logLeftOut(filePath, why);
    return bytes;
}

std::optional<DecodedText> BodyLoader::readDecoded(const QString &filePath)
{
    const std::optional<QByteArray> bytes = readFileBytes(filePath);
    // readFileBytes has already dealt with the failure; logging here too would replace its reason
    // with a wrong one.
    if (!bytes) return std::nullopt;
    auto decoded = TextEncodings::decode(*bytes);
    if (!decoded) FolderScan::logLeftOut(filePath, u"it is not a text file"_s);
    else FolderScan::takenIn(filePath);
    return decoded;
}

std::optional<QString> BodyLoader::readFile(const QString &filePath)
{
    auto decoded = readDecoded(filePath);
    if (!decoded) return std::nullopt;
    return std::move(decoded->text);
}

std::optional<QString> BodyLoader::text(const QUuid &id, const QString &filePath, bool cache)
{
    quint64 epochBefore = 0;
    {
        std::lock_guard guard(m_lock);
        // A hit ignores filePath, so a text held here outlives a change to its file until forget,
        // removeAll, put or eviction.
        if (auto it = m_entries.find(id); it != m_entries.end()) {
            it->used = ++m_tick;
            return it->text;
        }
        // Taken under the same lock as the miss. If a read starts at epoch 4 and a put makes it 5,
        // the caller still gets the text read, but it is not stored.
        epochBefore = m_epoch;
    }

    // A slow file read must not hold up other threads.
    std::optional<QString> read = m_source(id, filePath);
    if (!read) return std::nullopt;

    std::lock_guard guard(m_lock);
    ++m_reads;
    // Pins are looked up after the read, so one made meanwhile counts.
    if ((cache || m_pins.contains(id)) && m_epoch == epochBefore && !m_entries.contains(id))
        insert(id, *read);
    return read;
}

void BodyLoader::put(const QUuid &id, const QString &text)
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    insert(id, text);
}

void BodyLoader::forget(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    // Advances even when nothing is cached, because a read in flight may still bring the old text.
    ++m_epoch;
    if (auto it = m_entries.find(id); it != m_entries.end()) {
        m_bytes -= it->size;
        m_entries.erase(it);
    }
}

void BodyLoader::removeAll()
{
    std::lock_guard guard(m_lock);
    ++m_epoch;
    m_entries.clear();
    m_bytes = 0;
}

void BodyLoader::pin(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    ++m_pins[id];
}

void BodyLoader::unpin(const QUuid &id)
{
    std::lock_guard guard(m_lock);
    if (auto it = m_pins.find(id); it != m_pins.end()) {
        if (*it < 2)
            m_pins.erase(it);
        else
            --*it;
    }
    // Pinned texts may have held the cache above its limits, so the release has to evict now.
    trim();
}

std::optional<QString> BodyLoader::cachedText(const QUuid &id) const
{
    std::lock_guard guard(m_lock);
    if (auto it = m_entries.constFind(id); it != m_entries.cend()) return it->text;
    return std::nullopt;
}

qint64 BodyLoader::entryCount() const
{
    std::lock_guard guard(m_lock);
    return m_entries.size();
}

qint64 BodyLoader::byteCount() const
{
    std::lock_guard guard(m_lock);
    return m_bytes;
}

qint64 BodyLoader::pinCount(const QUuid &id) const
{
    std::lock_guard guard(m_lock);
    return m_pins.value(id, 0);
}

qint64 BodyLoader::sourceReads() const
{
    std::lock_guard guard(m_lock);
    return m_reads;
}

void BodyLoader::insert(const QUuid &id, const QString &text)
{
    // A replaced text leaves the total first: with 1000 bytes held, 500 replacing 300 gives 1200.
    if (auto it = m_entries.constFind(id); it != m_entries.cend()) m_bytes -= it->size;
    const qint64 size = ContentStamp::utf8Length(text);
    m_entries.insert(id, Entry{text, size, ++m_tick});
    m_bytes += size;
    trim();
}

// Evicts the lowest tick among unpinned entries: of ticks 5 (pinned), 7 and 9, 7 goes first. An
// unpinned text larger than m_maxBytes pushes out the other unpinned ones and then itself.
void BodyLoader::trim()
{
    // The cache is small, so a full scan per evicted entry is cheap.
    while (m_entries.size() > m_maxEntries || m_bytes > m_maxBytes) {
        auto victim = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (m_pins.contains(it.key())) continue;
            if (victim == m_entries.end() || it->used < victim->used) victim = it;
        }
        if (victim == m_entries.end()) return; // only pinned texts are left
        m_bytes -= victim->size;
        m_entries.erase(victim);
    }
}

} // namespace wenk
