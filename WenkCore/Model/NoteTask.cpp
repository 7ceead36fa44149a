#include "Model/NoteTask.h"
#include "Model/NoteTaskReading.h"

#include "Platform/Blanks.h"
#include "Model/TaskMarkers.h"
#include "Model/TagParser.h"
#include "Model/TextLines.h"
#include "Model/VariantCoding.h"

#include <QHashFunctions>

#include <algorithm>
#include <iterator>
#include <limits>
#include <vector>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {


// The leading spaces and tabs of a line: how many there are, and the nesting
// width they make (a space counts 1, a tab 4).
struct Lead {
    qsizetype length = 0;
    int width = 0;
};

Lead leadOf(QStringView line)
{
    Lead lead;
    while (lead.length < line.size() && Blanks::isSpaceOrTab(line[lead.length])) {
        lead.width += line[lead.length] == u'\t' ? 4 : 1;
        ++lead.length;
    }
    return lead;
}

// A calendar given, or the user's, read from the system when first asked
// for: reading the system's time zone costs more than deriving most notes,
// and only a to-do with a marker looks at it.
class CalendarSource {
public:
    explicit CalendarSource(const Calendar *given) : m_given(given) {}
    // The calendar to read `raw`'s markers with; a text without "@" has none,
    // so any calendar serves it.
    const Calendar &forText(QStringView raw)
    {
        if (m_given) return *m_given;
        if (!raw.contains(u'@')) return unused();
        if (!m_own) m_own.emplace(Calendar::current());
        return *m_own;
    }

private:
    static const Calendar &unused()
    {
        static const Calendar utc{QTimeZone::utc()};
        return utc;
    }
    const Calendar *m_given;
    std::optional<Calendar> m_own;
};

// The task after the blanks: a bullet, one space and a box; nothing otherwise.
std::optional<NoteTask> taskAfterLead(int line, QStringView text, const Lead &lead, CalendarSource &calendars)
{
    const QStringView rest = text.sliced(lead.length);
    if (rest.size() < 5) return std::nullopt;
    const QChar bullet = rest[0], mark = rest[3];
    if ((bullet != u'-' && bullet != u'*' && bullet != u'+') || rest[1] != u' ' || rest[2] != u'[' || rest[4] != u']')
        return std::nullopt;
    if (mark != u' ' && mark != u'x' && mark != u'X') return std::nullopt;
    const QStringView raw = Blanks::trimmedWithLineBreaks(rest.sliced(5));
    return NoteTask(line, raw, mark != u' ', int(lead.length), calendars.forText(raw));
}

template <typename T>
size_t hashOptional(const std::optional<T> &value, size_t seed)
{
    return value ? qHashMulti(seed, 1, *value) : qHashMulti(seed, 0);
}

} // namespace

NoteTask::NoteTask(int line_, QStringView raw, bool done_, int indent_, const Calendar &calendar)
    : line(line_), done(done_), indent(indent_)
{
    TaskMarkers::MarkerReader markers(raw);
    std::optional<TaskMarkers::Marker> m = markers.next();
    if (!m) {
        key = Blanks::trimmed(raw).toString();
    } else {
        QString stripped;
        stripped.reserve(raw.size());
        qsizetype last = 0;
        for (; m; m = markers.next()) {
            stripped += raw.sliced(last, m->start - last);
            last = m->end;
            if (!m->word.isEmpty()) {
                if (m->word == u"today") isToday = true;
                else if (m->word == u"evening") isEvening = true;
                else isSomeday = true;
                continue;
            }
            // A later marker of a kind replaces the earlier one, also when it cannot be read.
            if (m->name == u"every") recurrence = Recurrence::parse(m->argument);
            else if (m->name == u"when") when = TaskMarkers::readDate(m->argument, calendar);
            else if (m->name == u"remind") remind = TaskMarkers::readDate(m->argument, calendar);
            else due = TaskMarkers::readDate(m->argument, calendar);
        }
        stripped += raw.sliced(last);
        key = Blanks::trimmed(stripped).toString();
    }
    text = key;
    for (QLatin1StringView mark : {"**"_L1, "__"_L1, "~~"_L1, "=="_L1, "`"_L1})
        if (text.contains(QChar(mark.front()))) text.remove(mark);
}

namespace {

QList<NoteTask> readTasks(QStringView text, const QList<TagParser::Range> &fences, CalendarSource &calendars)
{
    // Gathered where the last call on this thread left its room, then handed
    // over in one list of the exact size: a to-do is large, and growing a
    // list of them step by step was a quarter of deriving a note.
    thread_local std::vector<NoteTask> tasks;
    tasks.clear();
    // Open parents: nesting width and index in `tasks`.
    struct Open {
        int width;
        qsizetype index;
    };
    QList<Open> stack;
    int n = 0;
    // A task line in a code block is an example (a cheat-sheet, a sample
    // note), not a to-do; blocks come in text order, as the lines do.
    auto fence = fences.cbegin();
    TextLines::forEachSpan(text, [&](const TextLines::Span &span) {
        const QStringView lineText = text.sliced(span.start, span.end - span.start);
        const Lead lead = leadOf(lineText);
        while (fence != fences.cend() && fence->end() <= span.start) ++fence;
        const bool inCode = fence != fences.cend() && fence->location <= span.start;
        std::optional<NoteTask> task = inCode ? std::nullopt : taskAfterLead(n, lineText, lead, calendars);
        if (task) {
            while (!stack.isEmpty() && stack.last().width >= lead.width) stack.removeLast();
            if (!stack.isEmpty()) {
                const NoteTask &parent = tasks[stack.last().index];
                task->parentLine = parent.line;
                task->depth = parent.depth + 1;
            }
            stack.append({lead.width, qsizetype(tasks.size())});
            tasks.push_back(std::move(*task));
        } else if (lead.length < lineText.size() && lead.width == 0) {
            // Text at the margin ends the nesting; blank and indented lines keep it.
            stack.clear();
        }
        ++n;
    });
    QList<NoteTask> out;
    out.reserve(qsizetype(tasks.size()));
    std::move(tasks.begin(), tasks.end(), std::back_inserter(out));
    tasks.clear();
    // A note of many thousand to-dos does not keep its room for good.
    if (tasks.capacity() > 4096) tasks = {};
    return out;
}

} // namespace

QList<NoteTask> NoteTask::tasksIn(QStringView text, const Calendar &calendar)
{
    if (!text.contains(u'[')) return {};
    CalendarSource calendars(&calendar);
    return readTasks(text, TagParser::fencedBlocks(text), calendars);
}

QList<NoteTask> NoteTaskReading::tasksIn(QStringView text, const QList<TagParser::Range> &fences)
{
    if (!text.contains(u'[')) return {};
    CalendarSource calendars(nullptr);
    return readTasks(text, fences, calendars);
}

bool NoteTask::isInCode(QStringView text, int line)
{
    if (line < 0) return false;
    qsizetype start = 0;
    for (int k = 0; k < line; ++k) {
        start = text.indexOf(u'\n', start);
        if (start < 0) return false;
        ++start;
    }
    const QList<TagParser::Range> fences = TagParser::fencedBlocks(text);
    return std::any_of(fences.cbegin(), fences.cend(), [&](const TagParser::Range &fence) {
        return fence.location <= start && start < fence.end();
    });
}

std::optional<NoteTask> NoteTask::fromLine(int line, QStringView lineText, const Calendar &calendar)
{
    CalendarSource calendars(&calendar);
    return taskAfterLead(line, lineText, leadOf(lineText), calendars);
}

std::optional<QDateTime> NoteTask::startDay(const Calendar &calendar) const
{
    if (remind) return calendar.startOfDay(*remind);
    if (when) return calendar.startOfDay(*when);
    return std::nullopt;
}

bool NoteTask::isDueNow(const QDateTime &now, const Calendar &calendar) const
{
    if (isToday || isEvening) return true;
    const QDateTime today = calendar.startOfDay(now);
    if (const auto start = startDay(calendar); start && *start <= today) return true;
    return due && *due <= today;
}

bool NoteTask::hasOwnSchedule() const
{
    return isToday || isEvening || isSomeday || when || remind || due;
}

QVariantMap NoteTask::encoded() const
{
    QVariantMap map{
        {u"line"_s, line},         {u"text"_s, text},           {u"key"_s, key},
        {u"done"_s, done},         {u"indent"_s, indent},       {u"isToday"_s, isToday},
        {u"isEvening"_s, isEvening}, {u"isSomeday"_s, isSomeday}, {u"depth"_s, depth},
    };
    if (when) map.insert(u"when"_s, *when);
    if (remind) map.insert(u"remind"_s, *remind);
    if (due) map.insert(u"due"_s, *due);
    if (recurrence) map.insert(u"recurrence"_s, recurrence->encoded());
    if (parentLine) map.insert(u"parentLine"_s, *parentLine);
    return map;
}

std::optional<NoteTask> NoteTask::decoded(const QVariant &value)
{
    namespace C = VariantCoding;
    const auto map = C::map(value);
    if (!map) return std::nullopt;
    const auto field = [&](const QString &k) { return map->value(k); };

    NoteTask t;
    const auto lineValue = VariantCoding::int32(field(u"line"_s));
    const auto textValue = C::string(field(u"text"_s));
    const auto keyValue = C::string(field(u"key"_s));
    const auto doneValue = C::boolean(field(u"done"_s));
    const auto indentValue = VariantCoding::int32(field(u"indent"_s));
    const auto todayValue = C::boolean(field(u"isToday"_s));
    const auto eveningValue = C::boolean(field(u"isEvening"_s));
    const auto somedayValue = C::boolean(field(u"isSomeday"_s));
    const auto depthValue = VariantCoding::int32(field(u"depth"_s));
    if (!lineValue || !textValue || !keyValue || !doneValue || !indentValue || !todayValue || !eveningValue
        || !somedayValue || !depthValue)
        return std::nullopt;
    t.line = *lineValue;
    t.text = *textValue;
    t.key = *keyValue;
    t.done = *doneValue;
    t.indent = *indentValue;
    t.isToday = *todayValue;
    t.isEvening = *eveningValue;
    t.isSomeday = *somedayValue;
    t.depth = *depthValue;

    // Optional keys: missing or null is absent; present with another type fails.
    for (auto [name, slot] : {std::pair{u"when"_s, &t.when}, std::pair{u"remind"_s, &t.remind},
                              std::pair{u"due"_s, &t.due}}) {
        const QVariant v = field(name);
        if (VariantCoding::isAbsent(v)) continue;
        *slot = C::date(v);
        if (!*slot) return std::nullopt;
    }
    if (const QVariant v = field(u"recurrence"_s); !VariantCoding::isAbsent(v)) {
        t.recurrence = Recurrence::decoded(v);
        if (!t.recurrence) return std::nullopt;
    }
    if (const QVariant v = field(u"parentLine"_s); !VariantCoding::isAbsent(v)) {
        t.parentLine = VariantCoding::int32(v);
        if (!t.parentLine) return std::nullopt;
    }
    return t;
}

size_t qHash(const NoteTask &t, size_t seed)
{
    seed = qHashMulti(seed, t.line, t.text, t.key, t.done, t.indent, t.isToday, t.isEvening, t.isSomeday, t.depth);
    seed = hashOptional(t.when, seed);
    seed = hashOptional(t.remind, seed);
    seed = hashOptional(t.due, seed);
    seed = hashOptional(t.recurrence, seed);
    return hashOptional(t.parentLine, seed);
}

} // namespace wenk
