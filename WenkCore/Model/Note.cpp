/*
 * Holds a note's text as an inline string, a loader to ask or nothing at all, and keeps beside it
 * a content stamp and a record of derived fields. Setting a text swaps the body first and then
 * compares stamps, so an unchanged text costs no new derivation; a deferred edit leaves the note
 * pending until deriveAgain catches up. Handing the text to a loader leaves stamp and record as
 * they are. Notes also turn into two stored forms: JSON with the whole text, where failures throw,
 * and a snapshot record without it, where a bad field gives nothing.
 */
#include "Model/Note.h"

#include <utility>

#include "Model/NoteTextSource.h"
#include "Model/VariantCoding.h"

#include <QHashFunctions>
#include <QJsonValue>

#include <atomic>
#include <limits>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

QString uuidText(const QUuid &id)
{
    // Both stored forms write this shape, and uuidFromText checks its input against it.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Only the canonical 8-4-4-4-12 form, in either case.
std::optional<QUuid> uuidFromText(const QString &text)
{
    if (text.size() != 36) return std::nullopt;
    const QUuid id = QUuid::fromString(text);
    // QUuid::fromString also takes other spellings and gives the null UUID for text it cannot
    // read. Writing the result back and comparing refuses both, since neither gives the same 36
    // characters again.
    if (uuidText(id).compare(text, Qt::CaseInsensitive) != 0) return std::nullopt;
    return id;
}

// ISO 8601 in UTC. Whole seconds are written without a fraction; a date with
// milliseconds keeps them, so a note read back sorts exactly as it did.
QString isoDate(const QDateTime &date)
{
    const QDateTime utc = date.toUTC();
    // The UTC form ends in "Z": noon sharp gives "T12:00:00Z", a quarter of a second later
    // "T12:00:00.250Z".
    return utc.toString(utc.time().msec() == 0 ? Qt::ISODate : Qt::ISODateWithMs);
}

// Date-times with or without fractional seconds; a date without a time is refused.
std::optional<QDateTime> dateFromIso(const QString &text)
{
    // Qt's ISO parser would take a bare date as the start of that day, so the time separator is
    // asked for first.
    if (!text.contains(u'T')) return std::nullopt;
    const QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid()) return std::nullopt;
    // The instant stays the same; only the way it is expressed becomes local.
    return date.toLocalTime();
}

// Because this never returns, callers may use a value straight after their check, as requiredDate
// does with *date.
[[noreturn]] void failDecoding(const QString &key, bool missing)
{
    throw NoteDecodingError(missing ? u"The note has no value for \"%1\"."_s.arg(key)
                                    : u"The note's \"%1\" has the wrong type."_s.arg(key));
}

QJsonValue requiredJson(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    // An explicit null is reported as a missing value, not as one of the wrong type.
    if (value.isUndefined() || value.isNull()) failDecoding(key, true);
    return value;
}

QString requiredString(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = requiredJson(object, key);
    if (!value.isString()) failDecoding(key, false);
    return value.toString();
}

QDateTime requiredDate(const QJsonObject &object, const QString &key)
{
    const auto date = dateFromIso(requiredString(object, key));
    // A string that is no readable date-time is reported as a wrong type, since the key itself is
    // there.
    if (!date) failDecoding(key, false);
    return *date;
}

// Missing or null reads as false.
bool optionalFlag(const QJsonObject &object, const QString &key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return false;
    if (!value.isBool()) failDecoding(key, false);
    return value.toBool();
}

// Takes a list or a set. A set has no fixed order, so equal link targets may be written in a
// different order each time; decoding builds a set again and does not depend on it.
QVariantList stringList(const auto &strings)
{
    QVariantList out;
    out.reserve(strings.size());
    for (const QString &s : strings) out.append(s);
    return out;
}

std::optional<QStringList> stringsOf(const QVariant &value)
{
    const auto list = VariantCoding::list(value);
    if (!list) return std::nullopt;
    QStringList out;
    out.reserve(list->size());
    for (const QVariant &item : *list) {
        const auto s = VariantCoding::string(item);
        // One item that is no string refuses the whole list, so a damaged record is not read as a
        // shorter one.
        if (!s) return std::nullopt;
        out.append(*s);
    }
    return out;
}

// The stamp of a text whose stamp waits with its derived fields: no text has
// it (a length below zero), and each is new, so it never counts as unchanged.
ContentStamp pendingStamp()
{
    static std::atomic<qint64> next{0};
    // Notes may be edited on several threads. Relaxed order is enough, because only the uniqueness
    // of the number matters and no other data is handed over through it.
    return {-1, next.fetch_add(1, std::memory_order_relaxed)};
}

} // namespace

NoteEncodingError::NoteEncodingError(const QUuid &id, QStringList codingPath)
    : Error(u"The note's text couldn't be read."_s), m_id(id), m_codingPath(std::move(codingPath))
{
}

// ---- Construction ----

// What deriving the empty text gives.
Note::Note() : m_body(QString()) {}

Note::Note(const QUuid &id_, const QString &text, const QDateTime &created_,
           const std::optional<QDateTime> &modified_, const std::optional<QString> &filePath)
    : id(id_), created(created_), modified(modified_.value_or(created_)), m_body(text),
      m_contentStamp(text), m_filePath(filePath)
{
    // Runs after the file path is set, because the display fields may take the file's name.
    deriveHead(text);
}

Note::Note(const Snapshot &s, std::shared_ptr<NoteTextSource> loader)
    : id(s.id), created(s.created), modified(s.modified), folderPath(s.folderPath), m_body(std::move(loader)),
      m_contentStamp(s.stamp), m_filePath(s.path)
{
    auto d = std::make_shared<Derived>();
    d->tags = s.tags;
    d->tasks = s.tasks;
    d->todoDone = s.todoDone;
    // The count is kept apart from the to-dos themselves: if their stored form later proves
    // unreadable, tasks() is empty but this number stays.
    d->todoTotal = int(s.tasks.size());
    d->wordCount = s.wordCount;
    d->isLocked = s.isLocked;
    d->isEffectivelyEmpty = s.isEffectivelyEmpty;
    d->linkTargets = s.linkTargets;
    d->head = s.head;
    // Display fields are not part of the snapshot. They are chosen again from the stored head,
    // which needs m_filePath, already set in the initializer list.
    d->display = displayFields(d->head);
    m_derived = std::move(d);
}

const Note::Derived &Note::emptyDerived()
{
    // Built once, on first use, and safely so when several threads ask together. It lives until
    // the program ends, so references to it stay good.
    static const Derived empty = [] {
        Derived d;
        d.display.title = u"Untitled"_s;
        return d;
    }();
    return empty;
}

// ---- Text access ----

QString Note::text() const
{
    return loadText(true).value_or(QString());
}

std::optional<QString> Note::loadText(bool cache) const
{
    if (const auto *inlineText = std::get_if<QString>(&m_body)) return *inlineText;
    // A null loader counts as no text, just like an unavailable body. The path goes along because
    // the loader itself is shared and knows the note only by what it is given here.
    if (const auto *loader = std::get_if<std::shared_ptr<NoteTextSource>>(&m_body); loader && *loader)
        return (*loader)->text(id, filePathOrEmpty(), cache);
    return std::nullopt;
}

void Note::setText(const QString &text)
{
    // Replaced even when the stamp turns out equal, so a lazy or unavailable body becomes inline
    // either way.
    m_body = text;
    const ContentStamp stamp(text);
    // While a derivation is pending the record belongs to an earlier text, so it must be rebuilt.
    // Typing "ab" over "a" with deferral and then setting "a" derives again, as the stored stamp
    // is by then a pending one.
    if (stamp == m_contentStamp && !m_derivationPending) return;
    m_contentStamp = stamp;
    m_derivationPending = false;
    deriveHead(text);
}

void Note::setTextDeferringDerivation(const QString &text)
{
    // Hashing the whole text per key would cost what deriving it does: the
    // stamp waits with the derived fields.
    m_body = text;
    // Two deferred edits in a row get, say, {-1, 0} and {-1, 1}, so copies taken between them
    // compare unequal.
    m_contentStamp = pendingStamp();
    m_derivationPending = true;
}

void Note::deriveAgain()
{
    // Clears the flag and tests its old value in one step; a call with nothing pending costs
    // nothing.
    if (!std::exchange(m_derivationPending, false)) return;
    const QString current = text();
    m_contentStamp = ContentStamp(current);
    deriveHead(current);
}

bool Note::holdsText() const
{
    return std::holds_alternative<QString>(m_body);
}

void Note::releaseText(const std::shared_ptr<NoteTextSource> &loader, bool cache)
{
    const auto *inlineText = std::get_if<QString>(&m_body);
    if (!loader || !inlineText) return;
    // Must come before the assignment below: inlineText points into m_body, and storing the loader
    // there destroys the string.
    if (cache) loader->put(id, *inlineText);
    m_body = loader;
}

// ---- Changes ----

void Note::setFilePath(const std::optional<QString> &path)
{
    // Compared before the assignment. An equal path leaves the record alone, so copies go on
    // sharing it and sharesDerived still holds.
    const bool changed = path != m_filePath;
    m_filePath = path;
    if (changed) applyDisplayFields();
}

void Note::setPlaceholder(bool placeholder)
{
    if (placeholder == m_placeholder) return;
    m_placeholder = placeholder;
    // The body has to go before text() is read below, so that the fields are derived from an empty
    // text. Setting false leaves the body as it is: one made unavailable here reads as empty until
    // setText supplies a text.
    if (placeholder) m_body = Unavailable{};
    deriveHead(text());
}

void Note::adoptContent(const Note &other)
{
    m_body = other.m_body;
    m_contentStamp = other.m_contentStamp;
    m_placeholder = other.m_placeholder;
    // Shares the other note's record instead of parsing again; a pending derivation is taken over
    // along with it.
    m_derived = other.m_derived;
    m_derivationPending = other.m_derivationPending;
    // The adopted record was chosen with the other note's file name, so title and previews are
    // chosen again for this one, after the placeholder state is in place.
    applyDisplayFields();
}

// ---- Conveniences ----

std::optional<QString> Note::fileName() const
{
    if (!m_filePath) return std::nullopt;
    // For "/lib/Ideas.md" the last slash is at 4, so the name starts at 5. Without a slash the
    // index is -1 and the whole path is the name.
    return m_filePath->sliced(m_filePath->lastIndexOf(u'/') + 1);
}

bool Note::isConflictCopy() const
{
    static const QString marker = u"(conflict,"_s;
    // Only the opening of the marker is matched, so what follows the comma does not matter. Both
    // places are searched because a title taken from the text need not repeat the file's name.
    return title().contains(marker) || fileName().value_or(QString()).contains(marker);
}

std::optional<QString> Note::fileStem() const
{
    auto name = fileName();
    if (!name) return std::nullopt;
    // A leading dot starts a hidden name, not an extension.
    const qsizetype dot = name->lastIndexOf(u'.');
    // "a.b.md" gives "a.b", and ".hidden" stays whole with its dot at 0. A name without a dot
    // gives -1 and stays whole too.
    if (dot > 0) name->truncate(dot);
    return name;
}

// ---- Equality and hashing ----

bool operator==(const Note &a, const Note &b)
{
    return a.id == b.id && a.m_contentStamp == b.m_contentStamp && a.modified == b.modified
        && a.created == b.created && a.pinned == b.pinned && a.archived == b.archived && a.trashed == b.trashed
        && a.m_placeholder == b.m_placeholder && a.m_filePath == b.m_filePath && a.folderPath == b.folderPath;
}

size_t qHash(const Note &note, size_t seed)
{
    // Uses only fields that operator== compares, so equal notes hash alike. A field added here
    // must be compared there as well.
    return qHashMulti(seed, note.id, note.contentStamp().length, note.contentStamp().hash, note.modified);
}

// ---- JSON form of the built-in library ----

QJsonObject Note::toJson(const QStringList &codingPath) const
{
    const std::optional<QString> body = loadText(true);
    // Asks loadText and not text(), which would turn an unreadable text into an empty one and
    // write the note out as if it had no content.
    if (!body) throw NoteEncodingError(id, codingPath);
    return {
        {u"id"_s, uuidText(id)},
        {u"text"_s, *body},
        {u"created"_s, isoDate(created)},
        {u"modified"_s, isoDate(modified)},
        {u"pinned"_s, pinned},
        {u"archived"_s, archived},
        {u"trashed"_s, trashed},
    };
}

Note Note::fromJson(const QJsonValue &value)
{
    if (!value.isObject()) throw NoteDecodingError(u"A note is not a JSON object."_s);
    const QJsonObject object = value.toObject();
    const auto noteId = uuidFromText(requiredString(object, u"id"_s));
    if (!noteId) failDecoding(u"id"_s, false);
    const QString text = requiredString(object, u"text"_s);
    const QDateTime createdDate = requiredDate(object, u"created"_s);
    const QDateTime modifiedDate = requiredDate(object, u"modified"_s);
    // Stamp and derived fields are computed here from the text; the JSON carries neither.
    Note note(*noteId, text, createdDate, modifiedDate);
    note.pinned = optionalFlag(object, u"pinned"_s);
    note.archived = optionalFlag(object, u"archived"_s);
    note.trashed = optionalFlag(object, u"trashed"_s);
    return note;
}

QJsonArray Note::libraryToJson(const QList<Note> &notes)
{
    QJsonArray array;
    // The position becomes the coding path, so a failure at the fourth note carries "Index 3". The
    // exception leaves the loop and no partial array is returned.
    for (qsizetype i = 0; i < notes.size(); ++i) array.append(notes[i].toJson({u"Index %1"_s.arg(i)}));
    return array;
}

QList<Note> Note::libraryFromJson(const QJsonArray &array)
{
    QList<Note> notes;
    notes.reserve(array.size());
    for (const QJsonValue &value : array) notes.append(fromJson(value));
    return notes;
}

// ---- Snapshot record ----

std::optional<Note::Snapshot> Note::snapshot() const
{
    if (!m_filePath || m_placeholder) return std::nullopt;
    const Derived &d = derived();
    // Forces stored to-dos to be read before they are copied, so an unreadable form is not passed
    // on to the next snapshot.
    if (!d.tasks.read()) return std::nullopt;
    return Snapshot{id,         *m_filePath, folderPath,           created,        modified,
                    m_contentStamp, d.tags,  d.tasks,              d.todoDone,     d.wordCount,
                    d.isLocked, d.isEffectivelyEmpty, d.linkTargets, d.head};
}

QVariantMap Note::Head::encoded() const
{
    QVariantMap map{
        {u"first"_s, first},           {u"firstStripped"_s, firstStripped}, {u"snippetAll"_s, snippetAll},
        {u"snippetRest"_s, snippetRest}, {u"previewAll"_s, previewAll},     {u"previewRest"_s, previewRest},
    };
    // The missing key itself says that there is no such title.
    if (headingTitle) map.insert(u"headingTitle"_s, *headingTitle);
    if (lockedTitle) map.insert(u"lockedTitle"_s, *lockedTitle);
    return map;
}

std::optional<Note::Head> Note::Head::decoded(const QVariant &value)
{
    const auto map = VariantCoding::map(value);
    if (!map) return std::nullopt;
    Head head;
    for (auto [key, slot] : {std::pair{u"first"_s, &head.first}, std::pair{u"firstStripped"_s, &head.firstStripped},
                             std::pair{u"snippetAll"_s, &head.snippetAll},
                             std::pair{u"snippetRest"_s, &head.snippetRest},
                             std::pair{u"previewAll"_s, &head.previewAll},
                             std::pair{u"previewRest"_s, &head.previewRest}}) {
        const auto text = VariantCoding::string(map->value(key));
        // A missing key yields an invalid value, which fails here like one of the wrong type.
        if (!text) return std::nullopt;
        *slot = *text;
    }
    for (auto [key, slot] : {std::pair{u"headingTitle"_s, &head.headingTitle},
                             std::pair{u"lockedTitle"_s, &head.lockedTitle}}) {
        const QVariant v = map->value(key);
        // Absence is allowed for these two and leaves the slot empty; a value that is present but
        // no string still refuses the head.
        if (VariantCoding::isAbsent(v)) continue;
        *slot = VariantCoding::string(v);
        if (!*slot) return std::nullopt;
    }
    return head;
}

// The to-do total is not written, since the constructor takes it from the number of tasks.
QVariantMap Note::Snapshot::encoded() const
{
    QVariantList taskList;
    taskList.reserve(tasks.size());
    for (const NoteTask &task : tasks) taskList.append(task.encoded());
    return {
        {u"id"_s, uuidText(id)},
        {u"path"_s, path},
        {u"folderPath"_s, folderPath},
        {u"created"_s, created},
        {u"modified"_s, modified},
        {u"stamp"_s, QVariantMap{{u"length"_s, stamp.length}, {u"hash"_s, stamp.hash}}},
        {u"tags"_s, stringList(tags)},
        {u"tasks"_s, taskList},
        {u"todoDone"_s, todoDone},
        {u"wordCount"_s, wordCount},
        {u"isLocked"_s, isLocked},
        {u"isEffectivelyEmpty"_s, isEffectivelyEmpty},
        {u"linkTargets"_s, stringList(linkTargets)},
        {u"head"_s, head.encoded()},
    };
}

std::optional<Note::Snapshot> Note::Snapshot::decoded(const QVariant &value)
{
    namespace C = VariantCoding;
    const auto map = C::map(value);
    if (!map) return std::nullopt;
    // A missing key gives an invalid value here, so the readers below return nothing and one check
    // afterwards covers missing and mistyped fields alike.
    const auto field = [&](const QString &key) { return map->value(key); };

    const auto idText = C::string(field(u"id"_s));
    const auto noteId = idText ? uuidFromText(*idText) : std::nullopt;
    const auto path = C::string(field(u"path"_s));
    const auto folderPath = C::string(field(u"folderPath"_s));
    const auto created = C::date(field(u"created"_s));
    const auto modified = C::date(field(u"modified"_s));
    const auto stampMap = C::map(field(u"stamp"_s));
    const auto length = stampMap ? C::integer(stampMap->value(u"length"_s)) : std::nullopt;
    const auto hash = stampMap ? C::integer(stampMap->value(u"hash"_s)) : std::nullopt;
    const auto tags = stringsOf(field(u"tags"_s));
    const auto taskList = C::list(field(u"tasks"_s));
    const auto todoDone = VariantCoding::int32(field(u"todoDone"_s));
    const auto wordCount = VariantCoding::int32(field(u"wordCount"_s));
    const auto isLocked = C::boolean(field(u"isLocked"_s));
    const auto isEffectivelyEmpty = C::boolean(field(u"isEffectivelyEmpty"_s));
    const auto linkTargets = stringsOf(field(u"linkTargets"_s));
    const auto head = Head::decoded(field(u"head"_s));
    // Everything below dereferences these values, so this test has to stay ahead of it. No field
    // falls back to a default.
    if (!noteId || !path || !folderPath || !created || !modified || !length || !hash || !tags || !taskList
        || !todoDone || !wordCount || !isLocked || !isEffectivelyEmpty || !linkTargets || !head)
        return std::nullopt;

    QList<NoteTask> tasks;
    tasks.reserve(taskList->size());
    for (const QVariant &item : *taskList) {
        auto task = NoteTask::decoded(item);
        if (!task) return std::nullopt;
        tasks.append(std::move(*task));
    }
    return Snapshot{*noteId,
                    *path,
                    *folderPath,
                    *created,
                    *modified,
                    ContentStamp(*length, *hash),
                    *tags,
                    std::move(tasks),
                    *todoDone,
                    *wordCount,
                    *isLocked,
                    *isEffectivelyEmpty,
                    QSet<QString>(linkTargets->cbegin(), linkTargets->cend()),
                    *head};
}

} // namespace wenk
