#include "RemindersImport/ReminderMarkdown.h"

#include "Model/NoteTask.h"
#include "Model/TaskMarkers.h"
#include "Platform/Blanks.h"

#include <QSet>

namespace wenk::ReminderMarkdown {

using namespace Qt::StringLiterals;

namespace {

bool isLineBreak(QChar c)
{
    return Blanks::isBlankOrLineBreak(c) && !Blanks::isBlank(c);
}

QString flattened(QString text)
{
    for (QChar &c : text)
        if (isLineBreak(c)) c = u' ';
    return text;
}

bool isBlankLine(QStringView line)
{
    return Blanks::trimmed(line).isEmpty();
}

// The to-do's text after its box: the title and its words.
QString todoText(const ImportedReminder &reminder, const Calendar &calendar)
{
    QStringList words;
    for (const QString &tag : reminder.tags) words.append(u'#' + tagName(tag));
    if (reminder.flagged) words.append(u'#' + tagName(u"flagged"_s));
    // A finished to-do gets no date or repeat marker. For an open one the time wins over the day,
    // so at most one date marker is written.
    if (!reminder.done) {
        if (reminder.time)
            words.append(u"@remind("_s + TaskMarkers::dayAndTimeText(*reminder.time, calendar) + u')');
        else if (reminder.day)
            words.append(u"@when("_s + TaskMarkers::dayText(*reminder.day, calendar) + u')');
        if (reminder.recurrence) words.append(u"@every("_s + repeatText(*reminder.recurrence) + u')');
    }
    QString text = writtenTitle(reminder.title);
    if (!words.isEmpty()) text += u' ' + words.join(u' ');
    return text;
}

void appendLines(const ImportedReminder &reminder, int depth, const Calendar &calendar, QStringList &out)
{
    const QString subIndent(depth + 1, u'\t');
    out.append(QString(depth, u'\t') + (reminder.done ? u"- [x] "_s : u"- [ ] "_s) + todoText(reminder, calendar));

    // A location is one line: a line break in it would start a line of its own.
    if (reminder.location) out.append(subIndent + u"\U0001F4CD "_s + flattened(*reminder.location));
    const QStringView notes = reminder.notes ? Blanks::trimmedWithLineBreaks(*reminder.notes) : QStringView();
    if (!notes.isEmpty()) {
        qsizetype from = 0;
        // The loop runs one step past the last character so that the final piece is written too.
        // Blank pieces become empty lines without tabs.
        for (qsizetype i = 0; i <= notes.size(); ++i) {
            if (i < notes.size() && !isLineBreak(notes[i])) continue;
            const QStringView piece = notes.sliced(from, i - from);
            out.append(isBlankLine(piece) ? QString() : subIndent + piece.toString());
            from = i + 1;
        }
    }
    if (reminder.url) {
        const QString link = reminder.url->toString(QUrl::FullyEncoded);
        if (!notes.contains(link)) out.append(subIndent + link);
    }
    for (const ImportedReminder &child : reminder.children) appendLines(child, depth + 1, calendar, out);
}

// The text after the box of a task line ("- [ ] ", "- [x] ", "- [X] " after
// spaces and tabs), or none.
std::optional<QStringView> taskText(QStringView line)
{
    qsizetype i = 0;
    while (i < line.size() && Blanks::isBlank(line[i])) ++i;
    // The space after the box is part of the match, so a bare "- [ ]" is no task line. The result
    // is a view into the given line and is valid only while that text lives.
    const QStringView rest = line.sliced(i);
    if (rest.startsWith(u"- [ ] ") || rest.startsWith(u"- [x] ") || rest.startsWith(u"- [X] "))
        return rest.sliced(6);
    return std::nullopt;
}

} // namespace

QString writtenTitle(const QString &title)
{
    const QString flat = flattened(title);
    const QStringView trimmed = Blanks::trimmed(flat);
    return trimmed.isEmpty() ? u"Untitled"_s : trimmed.toString();
}

QString tagName(const QString &tag)
{
    QStringView rest = Blanks::trimmed(tag);
    while (rest.startsWith(u'#')) rest = rest.sliced(1);
    QStringList pieces;
    qsizetype from = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !Blanks::isBlank(rest[i])) continue;
        // Empty pieces are dropped, so a run of blanks gives a single underscore: "## home
        // office" becomes "home_office".
        if (i > from) pieces.append(rest.sliced(from, i - from).toString());
        from = i + 1;
    }
    return pieces.join(u'_');
}

QString repeatText(const Recurrence &rule)
{
    if (!rule.weekdays.isEmpty()) return Recurrence(1, Recurrence::Unit::week, rule.weekdays).text();
    return rule.text();
}

QStringList lines(const ImportedReminder &reminder, int depth, const Calendar &calendar)
{
    QStringList out;
    appendLines(reminder, depth, calendar, out);
    return out;
}

QString noteHeading(const ImportedList &list)
{
    return u"# "_s + writtenTitle(list.title);
}

QString noteText(const ImportedList &list, const Calendar &calendar)
{
    QStringList out{noteHeading(list), QString()};
    for (const ImportedSection &section : list.sections) {
        if (section.reminders.isEmpty()) continue;
        if (section.title) {
            // The list heading already left a blank line, so a section right after it adds none:
            // list Home with section Kitchen holding Soap gives "# Home", "", "## Kitchen", "", "-
            // [ ] Soap".
            if (!out.constLast().isEmpty()) out.append(QString());
            out.append(u"## "_s + writtenTitle(*section.title));
            out.append(QString());
        }
        for (const ImportedReminder &reminder : section.reminders) appendLines(reminder, 0, calendar, out);
    }
    return out.join(u'\n') + u'\n';
}

QString lineKey(const QString &taskText)
{
    const NoteTask task(0, taskText, false, 0);
    QStringList kept;
    const QStringView key = task.key;
    // Splitting at blanks and joining with one space makes spacing irrelevant, and words that
    // start with # are dropped wherever they stand: a parsed key "Buy #home  Milk" ends as "buy
    // milk".
    qsizetype from = 0;
    for (qsizetype i = 0; i <= key.size(); ++i) {
        if (i < key.size() && !Blanks::isBlank(key[i])) continue;
        const QStringView piece = key.sliced(from, i - from);
        if (!piece.isEmpty() && !piece.startsWith(u'#')) kept.append(piece.toString());
        from = i + 1;
    }
    return Blanks::trimmed(kept.join(u' ').toLower()).toString();
}

Merge merge(const ImportedList &list, const QString &text, const Calendar &calendar)
{
    QStringList lines = text.split(u'\n');
    // Filled from the old text alone, indented task lines included, so a reminder also counts as
    // present when the note has it as a subtask or under another heading.
    QSet<QString> keys;
    for (const QString &line : std::as_const(lines))
        if (const auto rest = taskText(line)) keys.insert(lineKey(rest->toString()));

    // The key of the line a reminder is written as: what a later reading
    // of that line finds, whatever its title holds.
    const auto keyOf = [&](const ImportedReminder &r) { return lineKey(todoText(r, calendar)); };
    // Subtasks of a reminder that is there are never written: count those
    // the note lacks.
    const auto countMissing = [&](const auto &self, const ImportedReminder &r) -> int {
        // Looks at every level, because a subtask that is present may have missing ones below it.
        // With one child present, one missing, and a missing child below the present one, the sum
        // is 2.
        int n = 0;
        for (const ImportedReminder &child : r.children)
            n += (keys.contains(keyOf(child)) ? 0 : 1) + self(self, child);
        return n;
    };

    Merge result;
    for (const ImportedSection &section : list.sections) {
        QStringList added;
        for (const ImportedReminder &reminder : section.reminders) {
            // A match skips the whole reminder: its line and the lines under it stay as the note
            // has them.
            if (keys.contains(keyOf(reminder))) {
                result.notWritten += countMissing(countMissing, reminder);
                continue;
            }
            result.added += 1 + reminder.descendantCount();
            appendLines(reminder, 0, calendar, added);
        }
        if (added.isEmpty()) continue;

        std::optional<qsizetype> anchor;
        if (section.title) {
            const QString heading = u"## "_s + writtenTitle(*section.title);
            for (qsizetype i = 0; i < lines.size() && !anchor; ++i)
                if (Blanks::trimmed(QStringView(lines.at(i))) == heading) anchor = i;
            if (!anchor) {
                while (!lines.isEmpty() && lines.constLast().isEmpty()) lines.removeLast();
                // The last empty string becomes the closing line feed when the lines are joined.
                // The next missing section strips it again before adding its own heading.
                lines << QString() << heading << QString() << added << QString();
                continue;
            }
        } else {
            for (qsizetype i = 0; i < lines.size() && !anchor; ++i)
                if (lines.at(i).startsWith(u"# ")) anchor = i;
        }

        // Without a "# " heading the block starts at the top of the text. It ends at the next "# "
        // or "## " line, so a "### " heading stays inside, and blank lines at its end stay after
        // the new reminders.
        const qsizetype start = anchor ? *anchor + 1 : 0;
        qsizetype end = start;
        while (end < lines.size() && !lines.at(end).startsWith(u"# ") && !lines.at(end).startsWith(u"## ")) ++end;
        while (end > start && isBlankLine(lines.at(end - 1))) --end;
        // The block holds nothing yet, so a blank line goes below the heading first. For "# A",
        // "", "## B" the anchor is 0 and end becomes 2, which gives "# A", "", the reminders, "",
        // "## B".
        if (anchor && end == start) {
            lines.insert(start, QString());
            end = *anchor + 2;
        }
        for (qsizetype i = 0; i < added.size(); ++i) lines.insert(end + i, added.at(i));
    }
    if (result.added == 0) return result;
    QString joined = lines.join(u'\n');
    if (!joined.endsWith(u'\n')) joined += u'\n';
    result.text = joined;
    return result;
}

} // namespace wenk::ReminderMarkdown
