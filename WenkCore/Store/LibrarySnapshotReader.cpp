// Reading a launch snapshot file straight into its records. The keyed path
// (PropertyList::decode, then LibrarySnapshot::decoded) builds millions of
// QVariants for a large library and takes seconds; this one reads the binary
// property list in place, the notes in parallel, and must accept and refuse
// exactly what the keyed path does.
#include "Store/LibrarySnapshot.h"

#include "Model/Recurrence.h"
#include "Platform/PropertyList.h"
#include "Store/LibraryWork.h"

#include <QHash>
#include <QMutex>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

using Reader = PropertyList::BinaryReader;
using Ref = Reader::Ref;

// Each table's order fixes the index of its fields. The enums in the decoding functions, and the
// plain 0 and 1 used for the stamp, must list the fields in the same order, or a value lands in
// the wrong field without any error.
constexpr std::array topNames{"version"_L1, "root"_L1, "folders"_L1, "notes"_L1};
constexpr std::array recordNames{"id"_L1,          "path"_L1,      "folderPath"_L1, "created"_L1,
                                 "modified"_L1,    "stamp"_L1,     "tags"_L1,       "tasks"_L1,
                                 "todoDone"_L1,    "wordCount"_L1, "isLocked"_L1,   "isEffectivelyEmpty"_L1,
                                 "linkTargets"_L1, "head"_L1};
constexpr std::array stampNames{"length"_L1, "hash"_L1};
constexpr std::array headNames{"first"_L1,      "firstStripped"_L1, "snippetAll"_L1,   "snippetRest"_L1,
                               "previewAll"_L1, "previewRest"_L1,   "headingTitle"_L1, "lockedTitle"_L1};
constexpr std::array taskNames{"line"_L1,    "text"_L1,      "key"_L1,       "done"_L1,       "indent"_L1,
                               "isToday"_L1, "isEvening"_L1, "isSomeday"_L1, "depth"_L1,      "when"_L1,
                               "remind"_L1,  "due"_L1,       "recurrence"_L1, "parentLine"_L1};
constexpr std::array recurrenceNames{"interval"_L1, "unit"_L1, "weekdays"_L1};

template <std::size_t N>
using Fields = std::array<Ref, N>;

// Which key object names which field. Writers store each distinct key once,
// so after the first records a key is known by its reference alone.
template <std::size_t N>
struct KeyCache {
    // Every slot starts as noRef, so no key counts as known until it has been matched by name
    // once.
    Fields<N> refs = [] {
        Fields<N> refs;
        refs.fill(Reader::noRef);
        return refs;
    }();
};

// Local times by instant. Each conversion is a system call under a
// process-wide lock; a library has few distinct dates among many records.
class DateCache {
public:
    // The lock isn't held during the conversion, so other threads can look up dates meanwhile. Two
    // threads that miss the same instant both convert it, and the second insert merely replaces
    // the first.
    QDateTime local(qint64 msecs)
    {
        {
            const QMutexLocker lock(&m_mutex);
            if (const auto it = m_dates.constFind(msecs); it != m_dates.cend()) return it.value();
        }
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC).toLocalTime();
        const QMutexLocker lock(&m_mutex);
        m_dates.insert(msecs, date);
        return date;
    }

private:
    QMutex m_mutex;
    QHash<qint64, QDateTime> m_dates;
};

// Integers as VariantCoding::integer takes a decoded value: also a whole real.
std::optional<qint64> integerAt(const Reader &r, Ref ref)
{
    // A real of 3.0 reads as 3, while 3.5 is refused. NaN fails the comparison with its own floor,
    // and an infinity passes that but fails the limit. The limit lies just under 2^53, so the cast
    // can't overflow and each whole number up to it is exact.
    if (const auto n = r.integer(ref)) return n;
    const auto d = r.real(ref);
    if (!d || *d != std::floor(*d) || std::fabs(*d) > 9.0e15) return std::nullopt;
    return qint64(*d);
}

// A number outside int is a refusal, not a truncation: 2147483648 gives nullopt rather than a
// negative value.
std::optional<int> intAt(const Reader &r, Ref ref)
{
    const auto n = integerAt(r, ref);
    if (!n || *n < std::numeric_limits<int>::min() || *n > std::numeric_limits<int>::max()) return std::nullopt;
    return int(*n);
}

// Absent (noRef) stays empty; present, the value must read.
template <typename T, typename Read>
bool optionalAt(Ref ref, std::optional<T> &slot, Read read)
{
    if (ref == Reader::noRef) return true;
    slot = read(ref);
    return slot.has_value();
}

// Only the canonical 8-4-4-4-12 form, in either case, as the keyed record reads it.
std::optional<QUuid> uuidAt(const Reader &r, Ref ref)
{
    const auto text = r.string(ref);
    if (!text || text->size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(*text);
    // QUuid::fromString takes other spellings too, so the id is written out again and compared
    // with the text. Text that doesn't parse gives the null id, whose written form differs from
    // it, and is refused by the same test.
    if (id.toString(QUuid::WithoutBraces).compare(*text, Qt::CaseInsensitive) != 0) return std::nullopt;
    return id;
}

// Declared ahead because RecordDecoder holds a pointer to it, while Source itself needs DateCache
// and is opened up only in laterTasks, which is defined after it.
struct Source;

// The records of one run of notes, on one thread.
class RecordDecoder {
public:
    // With a source, each record's to-dos are left to be read on first ask.
    RecordDecoder(const Reader &reader, DateCache &dates, std::shared_ptr<const Source> later = {})
        : r(reader), m_dates(dates), m_later(std::move(later))
    {
    }

    // The values of a dictionary under `names`, noRef for absent keys. A key
    // given twice keeps its last value, as in a keyed map; every other value
    // must still decode, since the keyed path decodes the whole file.
    template <std::size_t N>
    std::optional<Fields<N>> fieldsOf(Ref ref, const std::array<QLatin1StringView, N> &names, KeyCache<N> &cache)
    {
        const auto dict = r.dictionary(ref);
        if (!dict) return std::nullopt;
        Fields<N> slots;
        slots.fill(Reader::noRef);
        for (quint64 i = 0; i < dict->count; ++i) {
            const Ref key = r.item(*dict, i);
            // Looks for the key by reference first, which costs no string comparison. An index of
            // N means not found, here and in the name lookups below.
            auto field = std::size_t(std::find(cache.refs.cbegin(), cache.refs.cend(), key) - cache.refs.cbegin());
            if (field == N) {
                // A key that is no ASCII string is tried as a general string, and one that is no
                // string at all refuses the dictionary.
                if (const auto ascii = r.ascii(key)) {
                    field = std::size_t(std::find(names.cbegin(), names.cend(), *ascii) - names.cbegin());
                } else if (const auto text = r.string(key)) {
                    field = std::size_t(std::find(names.cbegin(), names.cend(), *text) - names.cbegin());
                } else {
                    return std::nullopt;
                }
                // A file may hold the same name under two key objects. The later one then takes
                // the slot, and the other is matched by name again when it comes back, so the
                // result is the same and only slower.
                if (field < N) cache.refs[field] = key;
            }
            const Ref value = r.value(*dict, i);
            // Picks out the value that no typed read will see. For an unknown key that is the
            // value itself; for a known one it is the value the slot held before, noRef the first
            // time. With "id" given as A and then B, the slot ends with B and A is decoded here
            // just to prove that it can be.
            const Ref unused = field < N ? std::exchange(slots[field], value) : value;
            if (unused != Reader::noRef && !r.variant(unused)) return std::nullopt;
        }
        return slots;
    }

    // Writers store equal strings once: a task's text is mostly its key, a
    // head's first line its title, and tags repeat. Recent strings are kept
    // by reference so such repeats share one QString.
    std::optional<QString> stringAt(Ref ref)
    {
        // Must come before the lookup: unused slots are marked with noRef, so an absent field
        // could match one of them and read as an empty string instead of missing.
        if (ref == Reader::noRef) return std::nullopt;
        // A reference picks its slot by remainder, so 5 and 69 both use slot 5 and the later one
        // pushes the earlier out. A read that fails leaves the slot as it was.
        auto &[cachedRef, cached] = m_strings[ref % m_strings.size()];
        if (cachedRef == ref) return cached;
        auto text = r.string(ref);
        if (text) {
            cachedRef = ref;
            cached = *text;
        }
        return text;
    }

    // One item that is no string refuses the whole list. An empty list is a valid, empty result.
    std::optional<QStringList> stringsAt(Ref ref)
    {
        const auto list = r.list(ref);
        if (!list) return std::nullopt;
        QStringList out;
        out.reserve(qsizetype(list->count));
        for (quint64 i = 0; i < list->count; ++i) {
            auto text = stringAt(r.item(*list, i));
            if (!text) return std::nullopt;
            out.append(std::move(*text));
        }
        return out;
    }

    // Goes through the shared cache, so records with the same instant, on whatever thread, convert
    // it once as a rule.
    std::optional<QDateTime> dateAt(Ref ref)
    {
        const auto msecs = r.dateMSecsSinceEpoch(ref);
        if (!msecs) return std::nullopt;
        return m_dates.local(*msecs);
    }

    // The rule is refused whole if its unit has a name Recurrence doesn't know or if one of its
    // weekdays isn't an int.
    std::optional<Recurrence> recurrenceAt(Ref ref)
    {
        enum { Interval, Unit, Weekdays };
        const auto f = fieldsOf(ref, recurrenceNames, m_recurrenceKeys);
        if (!f) return std::nullopt;
        const auto interval = integerAt(r, (*f)[Interval]);
        const auto unitName = r.string((*f)[Unit]);
        const auto days = r.list((*f)[Weekdays]);
        if (!interval || !unitName || !days) return std::nullopt;
        const auto unit = Recurrence::unitFromText(*unitName);
        if (!unit) return std::nullopt;
        // Taken as stored, without the rule of construction.
        Recurrence rule;
        rule.interval = *interval;
        rule.unit = *unit;
        for (quint64 i = 0; i < days->count; ++i) {
            const auto day = intAt(r, r.item(*days, i));
            if (!day) return std::nullopt;
            rule.weekdays.insert(*day);
        }
        return rule;
    }

    std::optional<NoteTask> taskAt(Ref ref)
    {
        enum { Line, Text, Key, Done, Indent, Today, Evening, Someday, Depth, When, Remind, Due, Repeat, Parent };
        const auto f = fieldsOf(ref, taskNames, m_taskKeys);
        if (!f) return std::nullopt;
        const auto line = intAt(r, (*f)[Line]), indent = intAt(r, (*f)[Indent]), depth = intAt(r, (*f)[Depth]);
        auto text = stringAt((*f)[Text]), key = stringAt((*f)[Key]);
        const auto done = r.boolean((*f)[Done]), today = r.boolean((*f)[Today]),
                   evening = r.boolean((*f)[Evening]), someday = r.boolean((*f)[Someday]);
        // These nine fields must be present and readable. The five read below may be absent.
        if (!line || !text || !key || !done || !indent || !today || !evening || !someday || !depth)
            return std::nullopt;

        NoteTask t;
        t.line = *line;
        t.text = std::move(*text);
        t.key = std::move(*key);
        t.done = *done;
        t.indent = *indent;
        t.isToday = *today;
        t.isEvening = *evening;
        t.isSomeday = *someday;
        t.depth = *depth;
        const auto date = [&](Ref v) { return dateAt(v); };
        // An absent field leaves its member empty, but one that is present and unreadable refuses
        // the task, and with it the list.
        if (!optionalAt((*f)[When], t.when, date) || !optionalAt((*f)[Remind], t.remind, date)
            || !optionalAt((*f)[Due], t.due, date)
            || !optionalAt((*f)[Repeat], t.recurrence, [&](Ref v) { return recurrenceAt(v); })
            || !optionalAt((*f)[Parent], t.parentLine, [&](Ref v) { return intAt(r, v); }))
            return std::nullopt;
        return t;
    }

    // Used both while a record is decoded and later, from the closure that laterTasks makes. The
    // order of the list is kept, and one bad task refuses all of it.
    std::optional<QList<NoteTask>> tasksAt(const Reader::Container &list)
    {
        QList<NoteTask> tasks;
        tasks.reserve(qsizetype(list.count));
        for (quint64 i = 0; i < list.count; ++i) {
            auto task = taskAt(r.item(list, i));
            if (!task) return std::nullopt;
            tasks.append(std::move(*task));
        }
        return tasks;
    }

    std::optional<Note::Head> headAt(Ref ref)
    {
        enum { First, FirstStripped, SnippetAll, SnippetRest, PreviewAll, PreviewRest, HeadingTitle, LockedTitle };
        const auto f = fieldsOf(ref, headNames, m_headKeys);
        if (!f) return std::nullopt;
        Note::Head head;
        // The six texts are required, even when they are empty strings. Only the two titles after
        // them may be missing, which is why those go through optionalAt.
        for (auto [field, slot] : {std::pair{First, &head.first}, std::pair{FirstStripped, &head.firstStripped},
                                   std::pair{SnippetAll, &head.snippetAll}, std::pair{SnippetRest, &head.snippetRest},
                                   std::pair{PreviewAll, &head.previewAll},
                                   std::pair{PreviewRest, &head.previewRest}}) {
            auto text = stringAt((*f)[field]);
            if (!text) return std::nullopt;
            *slot = std::move(*text);
        }
        const auto string = [&](Ref v) { return stringAt(v); };
        if (!optionalAt((*f)[HeadingTitle], head.headingTitle, string)
            || !optionalAt((*f)[LockedTitle], head.lockedTitle, string))
            return std::nullopt;
        return head;
    }

    std::optional<Note::Snapshot> recordAt(Ref ref)
    {
        enum { Id, Path, FolderPath, Created, Modified, Stamp, Tags, Tasks, TodoDone, WordCount, Locked, Empty,
               Links, Head };
        const auto f = fieldsOf(ref, recordNames, m_recordKeys);
        if (!f) return std::nullopt;
        // The stamp is a dictionary inside the record. If it can't be read, length and hash stay
        // empty and the joint test below refuses the record.
        const auto stamp = fieldsOf((*f)[Stamp], stampNames, m_stampKeys);
        const auto length = stamp ? integerAt(r, (*stamp)[0]) : std::nullopt;
        const auto hash = stamp ? integerAt(r, (*stamp)[1]) : std::nullopt;
        const auto id = uuidAt(r, (*f)[Id]);
        // folderPath goes through the recent strings, so notes of one folder can share a QString.
        // path is read directly and takes no slot from strings that repeat.
        auto path = r.string((*f)[Path]), folderPath = stringAt((*f)[FolderPath]);
        auto created = dateAt((*f)[Created]), modified = dateAt((*f)[Modified]);
        auto tags = stringsAt((*f)[Tags]), links = stringsAt((*f)[Links]);
        const auto todoDone = intAt(r, (*f)[TodoDone]), wordCount = intAt(r, (*f)[WordCount]);
        const auto locked = r.boolean((*f)[Locked]), empty = r.boolean((*f)[Empty]);
        auto head = headAt((*f)[Head]);
        const auto taskList = r.list((*f)[Tasks]);
        if (!id || !path || !folderPath || !created || !modified || !length || !hash || !tags || !taskList
            || !todoDone || !wordCount || !locked || !empty || !links || !head)
            return std::nullopt;

        Note::Snapshot record;
        // With a source, only the list itself and its count are read now, and the to-dos are
        // decoded when they are first asked for. Without one they are decoded here, and a bad one
        // refuses the record.
        if (m_later) {
            record.tasks = laterTasks(m_later, (*f)[Tasks], qsizetype(taskList->count));
        } else {
            auto tasks = tasksAt(*taskList);
            if (!tasks) return std::nullopt;
            record.tasks = std::move(*tasks);
        }
        record.id = *id;
        record.path = std::move(*path);
        record.folderPath = std::move(*folderPath);
        record.created = std::move(*created);
        record.modified = std::move(*modified);
        record.stamp = ContentStamp(*length, *hash);
        record.tags = std::move(*tags);
        record.todoDone = *todoDone;
        record.wordCount = *wordCount;
        record.isLocked = *locked;
        record.isEffectivelyEmpty = *empty;
        // The stored list becomes a set, so a target listed twice is kept once and the order is
        // lost.
        record.linkTargets = QSet<QString>(links->cbegin(), links->cend());
        record.head = std::move(*head);
        return record;
    }

    // Public because decodeSnapshot reads the top dictionary itself through fieldsOf. The other
    // key caches are used only by the methods above.
    KeyCache<topNames.size()> topKeys;

private:
    static TaskList laterTasks(const std::shared_ptr<const Source> &source, Ref list, qsizetype count);

    const Reader &r;
    // Shared by the decoders of all runs, and does its own locking.
    DateCache &m_dates;
    // Null when to-dos are to be decoded at once. Otherwise each deferred list gets its own share
    // in it.
    std::shared_ptr<const Source> m_later;
    KeyCache<recordNames.size()> m_recordKeys;
    KeyCache<stampNames.size()> m_stampKeys;
    KeyCache<headNames.size()> m_headKeys;
    KeyCache<taskNames.size()> m_taskKeys;
    KeyCache<recurrenceNames.size()> m_recurrenceKeys;
    // Neither this nor the key caches have a lock, so a decoder must stay on one thread. Filled
    // with noRef so that no slot matches a real reference at the start.
    std::array<std::pair<Ref, QString>, 64> m_strings = [] {
        std::array<std::pair<Ref, QString>, 64> strings;
        strings.fill({Reader::noRef, QString()});
        return strings;
    }();
};

// A snapshot's bytes and their reader, kept while to-dos of its notes wait
// to be read.
struct Source {
    Source(const QByteArray &bytes, std::shared_ptr<const void> keep)
        : keep(std::move(keep)), data(bytes), reader(data)
    {
    }
    std::shared_ptr<const void> keep; // what keeps `data` readable (the mapped file)
    QByteArray data;
    // Built from the member above, not from the constructor's argument, so it must stay declared
    // after data. Destruction runs the other way: the reader goes before the bytes, and keep goes
    // last.
    Reader reader;
    // Mutable because the source is shared as const while a lookup may add a date. The cache's own
    // mutex makes that sound when lists are read on several threads.
    mutable DateCache dates;
};

TaskList RecordDecoder::laterTasks(const std::shared_ptr<const Source> &source, Ref list, qsizetype count)
{
    // The closure's share in the source keeps the bytes and the reader alive however long the list
    // waits. Each call makes a fresh decoder, since the one that read the record is gone by then
    // and its caches belonged to one thread.
    return TaskList::later(count, [source, list]() -> std::optional<QList<NoteTask>> {
        RecordDecoder decoder(source->reader, source->dates);
        const auto tasks = source->reader.list(list);
        return tasks ? decoder.tasksAt(*tasks) : std::nullopt;
    });
}

// Reads the top dictionary on the calling thread, then the notes in runs on the pool, and returns
// only when every run has ended. A null later means that to-dos are decoded now.
std::optional<LibrarySnapshot> decodeSnapshot(const Reader &r, DateCache &dates,
                                              const std::shared_ptr<const Source> &later)
{
    RecordDecoder top(r, dates);
    enum { Version, Root, Folders, Notes };
    const auto f = top.fieldsOf(r.top(), topNames, top.topKeys);
    if (!f) return std::nullopt;
    // Read with r.integer alone, without the step to a whole real that integerAt allows for the
    // numbers in records.
    const auto version = r.integer((*f)[Version]);
    auto root = r.string((*f)[Root]);
    auto folders = top.stringsAt((*f)[Folders]);
    const auto notes = r.list((*f)[Notes]);
    if (!version || !root || !folders || !notes) return std::nullopt;

    // Runs of records decoded on the pool; the first failure stops the rest.
    constexpr quint64 runSize = 64;
    // Rounds up: 130 notes make (130 + 63) / 64 = 3 runs, starting at 0, 64 and 128, the last with
    // two notes. No notes make no runs. The vector has its full size before the map starts, so
    // each thread fills its own element and nothing moves.
    std::vector<QList<Note::Snapshot>> runs((notes->count + runSize - 1) / runSize);
    QList<quint64> starts;
    starts.reserve(qsizetype(runs.size()));
    for (quint64 start = 0; start < notes->count; start += runSize) starts.append(start);
    std::atomic<bool> failed = false;
    QtConcurrent::blockingMap(&libraryWork(), starts, [&](const quint64 &start) {
        // One decoder for each run, as its caches have no lock. A run is long enough for them to
        // pay off, since the keys are matched by name again in each one.
        RecordDecoder decoder(r, dates, later);
        QList<Note::Snapshot> &out = runs[start / runSize];
        const quint64 end = std::min(start + runSize, notes->count);
        out.reserve(qsizetype(end - start));
        // The flag is only a hint to stop early, so relaxed order will do; a run that sees it late
        // decodes a few records for nothing. Runs cut short leave incomplete lists, which the test
        // after the map throws away.
        for (quint64 i = start; i < end && !failed.load(std::memory_order_relaxed); ++i) {
            auto record = decoder.recordAt(r.item(*notes, i));
            if (!record) {
                failed = true;
                return;
            }
            out.append(std::move(*record));
        }
    });
    if (failed) return std::nullopt;

    LibrarySnapshot snapshot;
    snapshot.version = *version;
    snapshot.root = std::move(*root);
    snapshot.folders = std::move(*folders);
    snapshot.notes.reserve(qsizetype(notes->count));
    // Joined by run index, not by which run finished first, so the notes keep the order of the
    // file.
    for (QList<Note::Snapshot> &run : runs)
        for (Note::Snapshot &record : run) snapshot.notes.append(std::move(record));
    return snapshot;
}

} // namespace

// Data the in-place reader doesn't take goes through the keyed path, which alone then accepts or
// refuses it. No source is passed on, so the to-dos are decoded before this returns and the local
// reader and dates can go.
std::optional<LibrarySnapshot> LibrarySnapshot::fromPropertyList(const QByteArray &data)
{
    const Reader r(data);
    if (!r.isValid()) {
        const auto value = PropertyList::decode(data);
        return value ? decoded(*value) : std::nullopt;
    }
    DateCache dates;
    return decodeSnapshot(r, dates, {});
}

// The data may be a view into memory that bytes owns, so both go into the source, which lives on
// in the unread to-do lists. The reader must be the source's own, as a local one would be gone
// when a list is first read.
std::optional<LibrarySnapshot> LibrarySnapshot::fromPropertyListTasksLater(const QByteArray &data,
                                                                           std::shared_ptr<const void> bytes)
{
    auto source = std::make_shared<const Source>(data, std::move(bytes));
    // The keyed path has no deferred lists, so here the to-dos come decoded and the source is
    // released on return.
    if (!source->reader.isValid()) return fromPropertyList(data);
    return decodeSnapshot(source->reader, source->dates, source);
}

} // namespace wenk
