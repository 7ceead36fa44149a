// Tags, to-dos and favourites. Tags and to-dos live only in the notes' texts,
// so each operation is an edit through updateText; favourites are a list of
// keys in the preferences.
#include "Store/NoteStore.h"

#include "Database/SyncedLibrary.h"
#include "Platform/Blanks.h"
#include "Model/TagParser.h"
#include "Model/TextLines.h"
#include "Platform/Defaults.h"
#include "Platform/Platform.h"
#include "Platform/Text.h"

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// A text cut into lines by the one line rule, kept with the original lines so
// joining puts each ending back where it was.
struct Lines {
    QList<TextLines::Line> original;
    QStringList texts;

    explicit Lines(const QString &text)
        : original(TextLines::split(text))
    {
        texts.reserve(original.size());
        for (const TextLines::Line &line : std::as_const(original)) texts.append(line.text);
    }

    QString joined(const QStringList &changed) const { return TextLines::join(changed, original); }
};

// The text with line `line` replaced by what `edit` makes of it, every other
// character kept; nothing when there is no such line, the line lies in a
// code block (a to-do there is an example, never ticked or scheduled) or
// `edit` gives nothing.
template <typename Edit>
std::optional<QString> editingLine(const QString &text, int line, Edit edit)
{
    if (NoteTask::isInCode(text, line)) return std::nullopt;
    const auto current = TextLines::line(text, line);
    if (!current) return std::nullopt;
    const std::optional<QString> edited = edit(*current);
    if (!edited) return std::nullopt;
    return TextLines::replacingLine(text, line, *edited);
}

// The text with `line` as its last line: in place of an empty last line,
// else on a new line ending the way the text's first line does (LF when the
// text has one line), so a CR LF note stays CR LF. A code block left open
// at the end is closed first: inside it the line would be no to-do or tag.
QString appendingLine(const QString &text, const QString &line)
{
    const Lines lines(text);
    QStringList texts = lines.texts;
    if (texts.last().isEmpty()) texts.last() = line;
    else texts.append(line);
    if (NoteTask::isInCode(lines.joined(texts), int(texts.size() - 1))) texts.insert(texts.size() - 1, u"```"_s);
    return lines.joined(texts);
}

// A text with the occurrences of one tag (and its sub-tags) rewritten, and
// the tag occurrences it should read as afterwards.
struct TagEdit {
    QString text;
    QList<TagParser::Match> expected;
    bool changed = false;
};

// Replaces each occurrence of `name` or a sub-tag by the typed form of
// `renamed(rest)`, rest being "" or "/" and the sub-tag path; removes it when
// that gives nothing. Only the occurrence goes: the blanks around it stay.
template <typename Rename>
TagEdit editTag(const QString &text, const QString &name, Rename renamed)
{
    TagEdit edit;
    qsizetype copied = 0;
    for (const TagParser::Match &match : TagParser::matches(text)) {
        edit.text += QStringView(text).sliced(copied, match.range.location - copied);
        copied = match.range.end();
        if (!TreeNode::isWithin(match.name, name)) {
            const qsizetype at = edit.text.size();
            edit.text += QStringView(text).sliced(match.range.location, match.range.length);
            edit.expected.append({{at, match.range.length}, match.name});
            continue;
        }
        edit.changed = true;
        const std::optional<QString> newName = renamed(QStringView(match.name).sliced(name.size()));
        if (!newName) continue;
        const QString typed = TagParser::literal(*newName);
        edit.expected.append({{edit.text.size(), typed.size()}, *newName});
        edit.text += typed;
    }
    edit.text += QStringView(text).sliced(copied);
    return edit;
}

} // namespace

std::optional<QString> NoteStore::editableText(const QUuid &id) const
{
    const auto found = note(id);
    if (!found) return std::nullopt;
    return currentText(*found);
}

// ---- To-dos ----

void NoteStore::toggleTask(const QUuid &id, int line, const QDateTime &now)
{
    requireMainThread();
    const auto text = editableText(id);
    if (!text) return;
    const auto edited = editingLine(*text, line, [&](const QString &task) { return TaskMarkers::toggle(task, now); });
    if (edited) updateText(id, *edited, true);
}

std::optional<int> NoteStore::moveTask(const QUuid &id, int line, int target, TaskMove::Position position)
{
    requireMainThread();
    const auto text = editableText(id);
    if (!text) return std::nullopt;
    if (NoteTask::isInCode(*text, line) || NoteTask::isInCode(*text, target)) return std::nullopt;
    const Lines lines(*text);
    const auto moved = TaskMove::move(lines.texts, line, target, position);
    if (!moved) return std::nullopt;
    updateText(id, lines.joined(moved->lines), true);
    return moved->line;
}

bool NoteStore::shiftTask(const QUuid &id, int line, int step)
{
    requireMainThread();
    const auto text = editableText(id);
    if (!text || NoteTask::isInCode(*text, line)) return false;
    const Lines lines(*text);
    const auto shifted = TaskMove::shift(lines.texts, line, step);
    if (!shifted) return false;
    updateText(id, lines.joined(*shifted), true);
    return true;
}

void NoteStore::setTaskMarkers(const QUuid &id, int line, const TaskMarkers::When &when,
                               const TaskMarkers::Stamp &remind, const TaskMarkers::Stamp &due,
                               const TaskMarkers::Repeat &repeat, const QDateTime &now)
{
    requireMainThread();
    const auto text = editableText(id);
    if (!text) return;
    // The line is not checked to be a to-do (the callers pass the line of
    // one), only that it lies outside code.
    const auto edited = editingLine(*text, line, [&](const QString &task) {
        return std::optional(TaskMarkers::apply(task, when, remind, due, repeat, now));
    });
    if (edited) updateText(id, *edited, true);
}

void NoteStore::appendTask(const QString &text, const QUuid &id)
{
    requireMainThread();
    const auto current = editableText(id);
    if (!current) return;
    const QString task = u"- [ ] "_s + Blanks::trimmed(text, Blanks::isSpaceOrTab);
    updateText(id, appendingLine(*current, task), true);
}

// ---- Tags ----

void NoteStore::addTag(const QString &name, const QList<QUuid> &ids)
{
    requireMainThread();
    for (const QUuid &id : ids) {
        const auto found = note(id);
        if (!found || found->tags().contains(name)) continue;
        const auto text = currentText(*found);
        if (!text) continue;
        updateText(id, appendingLine(*text, TagParser::literal(name)), true);
    }
}

std::optional<QString> NoteStore::renameTag(const QString &oldName, const QString &typed)
{
    const QString lowered = Text::lowercased(Blanks::trimmed(typed, [](QChar c) { return c == u'#' || c == u' '; }));
    const QString newName = lowered.split(u'/', Qt::SkipEmptyParts).join(u'/');
    if (newName.isEmpty() || newName == oldName) return std::nullopt;
    if (!rewriteTag(oldName, std::nullopt, newName)) return std::nullopt;
    return newName;
}

void NoteStore::deleteTag(const QString &name)
{
    eraseTag(name, std::nullopt);
}

void NoteStore::removeTag(const QString &name, const QList<QUuid> &ids)
{
    eraseTag(name, QSet<QUuid>(ids.cbegin(), ids.cend()));
}

QList<Note> NoteStore::notesTagged(const QString &name, const std::optional<QSet<QUuid>> &ids) const
{
    QList<Note> found;
    for (const Note &note : m_notes) {
        if (ids && !ids->contains(note.id)) continue;
        const QStringList &tags = note.tags();
        if (std::any_of(tags.cbegin(), tags.cend(), [&](const QString &tag) { return TreeNode::isWithin(tag, name); }))
            found.append(note);
    }
    return found;
}

bool NoteStore::rewriteTag(const QString &oldName, const std::optional<QSet<QUuid>> &ids, const QString &newName)
{
    requireMainThread();
    // Every note is checked before any is changed: a name that would not read
    // back as itself in one note (a "." or "+" ends a tag, a name with a space
    // needs a closing "#" that must be followed by a blank or punctuation)
    // would turn that note's tag into another tag and plain text.
    QList<std::pair<QUuid, QString>> edits;
    for (const Note &note : notesTagged(oldName, ids)) {
        const auto text = currentText(note);
        if (!text) continue;
        const TagEdit edit = editTag(*text, oldName, [&](QStringView rest) -> std::optional<QString> {
            return newName + rest.toString();
        });
        if (!edit.changed) continue;
        if (TagParser::matches(edit.text) != edit.expected) {
            Platform::beep();
            return false;
        }
        edits.append({note.id, edit.text});
    }
    for (const auto &[id, text] : std::as_const(edits)) updateText(id, text, false);
    return true;
}

void NoteStore::eraseTag(const QString &name, const std::optional<QSet<QUuid>> &ids)
{
    requireMainThread();
    for (const Note &note : notesTagged(name, ids)) {
        const auto text = currentText(note);
        if (!text) continue;
        const TagEdit edit = editTag(*text, name, [](QStringView) { return std::optional<QString>(); });
        if (edit.changed) updateText(note.id, edit.text, false);
    }
}

// ---- Favourites ----

void NoteStore::storeFavorites(const QStringList &keys)
{
    setFavorites(keys);
    m_defaults->set(u"favorites"_s, keys);
}

void NoteStore::setFavorite(const QString &key, bool on)
{
    requireMainThread();
    if (m_synced && key.startsWith(u"note:"_s)) {
        // The row's flag first: a favourite the database refused would
        // come and go with the next observed change.
        const QUuid id = QUuid::fromString(QStringView(key).sliced(5));
        if (!id.isNull() && positionOf(id) >= 0 && !setSyncedFavorite(id, on)) return;
    }
    QStringList keys = m_favorites;
    keys.removeAll(key);
    if (on) keys.append(key);
    // Written even when nothing changed.
    storeFavorites(keys);
}

bool NoteStore::isFavorite(const QString &key) const
{
    return m_favorites.contains(key);
}

QString NoteStore::favoriteKey(const Note &note)
{
    // A synced note's path is only a name in its library; its id follows it
    // across renames, moves and devices.
    const bool synced = note.filePath() && note.filePath()->startsWith(SyncedLibrary::rootPath + u'/');
    if (note.filePath() && !synced) return u"file:"_s + *note.filePath();
    return u"note:"_s + note.id.toString(QUuid::WithoutBraces).toUpper();
}

void NoteStore::reorderFavorites(const QStringList &keys)
{
    requireMainThread();
    QStringList reordered;
    for (const QString &key : keys)
        if (m_favorites.contains(key) && !reordered.contains(key)) reordered.append(key);
    for (const QString &key : std::as_const(m_favorites))
        if (!keys.contains(key)) reordered.append(key);
    if (reordered == m_favorites) return;
    storeFavorites(reordered);
}

} // namespace wenk
