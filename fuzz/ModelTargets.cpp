// Entries for what the note model reads out of text.
#include "FuzzTargets.h"

#include "Platform/Calendar.h"
#include "Model/LinkPath.h"
#include "Model/Note.h"
#include "Model/NoteLink.h"
#include "Model/NoteTask.h"
#include "Model/Recurrence.h"
#include "Model/SchedulePhrase.h"
#include "Model/TagParser.h"
#include "Model/TaskMarkers.h"
#include "Platform/DateDetector.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTimeZone>
#include <QUuid>

using namespace Qt::StringLiterals;

namespace wenk::fuzz {

namespace {

// The same zone as now() uses, whatever the machine is set to, so both agree on where a day
// begins.
Calendar calendar()
{
    return Calendar(QTimeZone("Europe/Berlin"));
}

// The end is exclusive and may equal the text's size; an empty range passes, so callers that
// forbid one check that themselves.
bool within(qsizetype start, qsizetype end, const QString &text)
{
    return start >= 0 && start <= end && end <= text.size();
}

// A relative path the app could link to: components that are names.
bool isPlainRelativePath(const QString &path)
{
    // Refuses paths that cleaning would rewrite, such as "a//b", "a/" or "../a", and absolute
    // ones; control characters and surrogates are left out as well, so an emoji in a name is not
    // tried.
    if (path.isEmpty() || path.startsWith(u'/')) return false;
    for (const QString &part : path.split(u'/')) {
        if (part.isEmpty() || part == u"."_s || part == u".."_s) return false;
        for (const QChar c : part)
            if (c.unicode() < 0x20 || c.isSurrogate()) return false;
    }
    return true;
}

} // namespace

void tags(QByteArrayView data)
{
    const QString t = text(data);
    qsizetype last = 0;
    for (const TagParser::Match &m : TagParser::matches(t)) {
        // A tag may begin right where the last one ended, but never before it.
        check(within(m.range.location, m.range.end(), t) && m.range.location >= last, "tags lie in the text, in order");
        check(!m.name.isEmpty(), "a tag has a name");
        last = m.range.end();
    }
    for (const QString &name : TagParser::tags(t)) {
        const QString normal = TagParser::normalize(name);
        // Normalizing twice must equal normalizing once, or a name could have two normal forms
        // depending on how often it had been through.
        check(TagParser::normalize(normal) == normal, "a normalized name stays as it is");
        TagParser::literal(name);
    }
}

void tasks(QByteArrayView data)
{
    const QString t = text(data);
    const Calendar cal = calendar();
    const QList<NoteTask> found = NoteTask::tasksIn(t, cal);
    for (const NoteTask &task : found) {
        NoteTask::isInCode(t, task.line);
        task.startDay(cal);
        // The optional is tested first, so a form that does not decode is reported as a finding
        // and not dereferenced.
        const auto again = NoteTask::decoded(task.encoded());
        check(again && *again == task, "a to-do reads back from its encoded form");
    }
    // The search resumes at the end of the marker just found. The check that this end lies beyond
    // the old position also keeps the loop finite: a marker that did not advance would be found
    // forever.
    for (qsizetype from = 0; const auto marker = TaskMarkers::nextMarker(t, from);) {
        check(within(marker->start, marker->end, t) && marker->end > from, "a marker lies ahead in the text");
        if (!marker->argument.isEmpty()) TaskMarkers::readDate(marker->argument, cal);
        from = marker->end;
    }
    for (const QString &line : t.split(u'\n')) {
        TaskMarkers::toggle(line, now(), cal);
        TaskMarkers::advanceRecurring(line, now(), cal);
    }
}

void recurrence(QByteArrayView data)
{
    const auto rule = Recurrence::parse(text(data));
    // Text that is no rule ends here; a rule has to survive both of its written forms, the
    // readable text and the encoded one, each checked on its own.
    if (!rule) return;
    rule->label();
    const auto again = Recurrence::parse(rule->text());
    check(again && *again == *rule, "a rule reads back from its text");
    const auto decoded = Recurrence::decoded(rule->encoded());
    check(decoded && *decoded == *rule, "a rule reads back from its encoded form");
    rule->next(now(), calendar());
}

void schedule(QByteArrayView data)
{
    const QString t = text(data);
    const Calendar cal = calendar();
    TaskMarkers::parseQuickEntry(t, now(), cal);
    TaskMarkers::quickReminder(t, now(), cal);
    TaskMarkers::extractEveryPhrase(t);
    TaskMarkers::applyTimeWords(t, now(), cal);
    qsizetype last = 0;
    // A length above zero together with a start at or after the last end means that no place in
    // the text is reported twice.
    for (const DateDetector::Match &m : DateDetector(now(), cal).matches(t)) {
        check(within(m.start, m.end(), t) && m.start >= last && m.length > 0, "dates lie in the text, apart, in order");
        check(m.date.isValid(), "a date found is a date");
        last = m.end();
    }
}

void links(QByteArrayView data)
{
    const QString t = text(data);
    const QString notePath = u"/notes/a/note.md"_s;
    LinkPath::resolve(t, notePath);
    LinkPath::removingPercentEncoding(t);
    NoteLink::title(t);
    // Only that a link made from any title can be read is tried here; the title coming back is not
    // compared.
    if (const auto url = NoteLink::url(t)) NoteLink::title(*url);
    NoteLink::key(t);

    // A link the app makes to a file finds that file again.
    const QString name = t.section(u'\n', 0, 0);
    // Only the first line is used as a file name, and only when it is already in plain form, since
    // the comparison below is with a cleaned path.
    if (!isPlainRelativePath(name)) return;
    // The second folder lies deeper than the file's, so the link has to climb: "img/x.png" is
    // reached from there as "../../img/x.png".
    for (const QString &folder : {u"/notes/a"_s, u"/notes/a/b/c"_s}) {
        const QString file = QDir::cleanPath(u"/notes/a/"_s + name);
        const QString link = LinkPath::encode(LinkPath::relative(folder, file));
        // Resolving starts from a note's path, not from its folder, hence the file name added to
        // the folder.
        check(LinkPath::resolve(link, folder + u"/note.md"_s) == file, "a relative link resolves to its file");
    }
}

void notes(QByteArrayView data)
{
    const QString t = text(data);
    const QDateTime created = now();
    // Id, dates and path are fixed, so the text is all that varies between runs.
    Note note(QUuid::fromString(u"{6e0c1a52-1b7d-4c55-9c1e-3f0c6c1b2a10}"_s), t, created, created,
              u"/notes/a/Note.md"_s);
    note.title();
    note.snippet();
    note.tags();
    note.tasks();
    note.linkTargets();
    check(note.todoDone() <= note.todoTotal(), "no more to-dos done than there are");
    if (const auto snapshot = note.snapshot()) {
        const auto again = Note::Snapshot::decoded(snapshot->encoded());
        check(again && *again == *snapshot, "a note's record reads back from its encoded form");
    }

    // notes.json: a library reads back from what it writes.
    const QJsonDocument document = QJsonDocument::fromJson(data.toByteArray());
    // The raw bytes are read a second time, now as JSON; anything but an array ends the entry.
    if (!document.isArray()) return;
    QList<Note> library;
    try {
        library = Note::libraryFromJson(document.array());
    } catch (const NoteDecodingError &) {
        return; // refused as a whole, as it should be
    }
    // Outside the try on purpose of the check: a library's own output being refused must not pass
    // as a refusal of the input, so that error leaves the entry.
    const QList<Note> again = Note::libraryFromJson(Note::libraryToJson(library));
    // Has to come before the loop, which indexes both lists by the size of one.
    check(again.size() == library.size(), "a library reads back whole");
    for (qsizetype i = 0; i < again.size(); ++i)
        check(again[i].text() == library[i].text() && again[i].id == library[i].id, "each note reads back");
}

} // namespace wenk::fuzz
