/*
 * Answers each query in the bar with commands, folders and notes. mode() reads the kind of query
 * from its opening characters, results() fills the groups for that mode, and items() lays them out
 * in one list whose order the list model relies on for its positions. Results are computed afresh
 * on each call; the sorted tag paths are kept in between, until the store's tag tree changes.
 */
#include "CommandBar/QuickOpenModel.h"

#include "Model/SchedulePhrase.h"
#include "Platform/Defaults.h"
#include "Platform/Text.h"
#include "Model/ReminderPresets.h"
#include "Store/FuzzyMatch.h"
#include "Store/NoteStore.h"
#include "Store/QuickSearch.h"

#include <QRegularExpression>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

QString QuickOpenModel::trimmed(const QString &text)
{
    // Strips just spaces and tabs, so line breaks at either end stay, unlike with
    // QString::trimmed.
    qsizetype start = 0, end = text.size();
    while (start < end && (text[start] == u' ' || text[start] == u'\t')) ++start;
    while (end > start && (text[end - 1] == u' ' || text[end - 1] == u'\t')) --end;
    return text.mid(start, end - start);
}

namespace {

QString trimmedBlanks(const QString &text) { return QuickOpenModel::trimmed(text); }

const QRegularExpression &reminderPrefix()
{
    // The trailing blanks are required, so "reminders list" is no match. "remind me to buy milk"
    // matches 13 characters and leaves "buy milk".
    static const QRegularExpression re(u"^(remind( me)?( to)?|reminder)\\s+"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// "remind me" and the like say only that a reminder is wanted, not what for.
const QRegularExpression &reminderWordsOnly()
{
    static const QRegularExpression re(u"^(remind(\\s+me)?(\\s+to)?|reminder)\\s*$"_s,
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

void flatten(const QList<TreeNode> &nodes, QStringList &into)
{
    for (const TreeNode &node : nodes) {
        into.append(node.id);
        flatten(node.children, into);
    }
}

BarCommand tagCommand(const QString &path)
{
    return BarCommand::command(u"#"_s + path, u"number"_s, {}, u"tag:"_s + path);
}

} // namespace

QString QuickOpenModel::Item::id() const
{
    // The prefix keeps the kinds apart. Commands are told apart by title alone, so equal titles
    // share an id.
    switch (kind) {
    case Kind::folder: return u"folder:"_s + folder;
    case Kind::note: return u"note:"_s + note.id.toString(QUuid::WithoutBraces).toUpper();
    case Kind::command: return u"cmd:"_s + command.title;
    }
    return {};
}

QuickOpenModel::QuickOpenModel(NoteStore &store, Defaults &defaults)
    : m_store(store)
    , m_defaults(defaults)
    , m_now([] { return QDateTime::currentDateTime(); })
{
}

QuickOpenModel::Mode QuickOpenModel::mode(const QString &query)
{
    // The two markers are looked for in the raw query: " >x" with a leading space becomes a
    // search. A bare "remind me" is a search too, since reminderPhrase gives nothing for it.
    if (query.startsWith(u'>')) return Mode::commands;
    if (query.startsWith(u'#')) return Mode::tags;
    if (trimmedBlanks(query).isEmpty()) return Mode::empty;
    if (reminderPhrase(query)) return Mode::reminder;
    return Mode::search;
}

std::optional<QString> QuickOpenModel::reminderPhrase(const QString &query)
{
    const QString trimmed = trimmedBlanks(query);
    // This test must come first. For "remind me to" the prefix pattern would back off to "remind
    // me " and leave "to" as the phrase.
    if (reminderWordsOnly().match(trimmed).hasMatch()) return std::nullopt;
    const auto match = reminderPrefix().match(trimmed);
    if (!match.hasMatch()) return std::nullopt;
    return trimmed.mid(match.capturedEnd());
}

std::optional<BarCommand> QuickOpenModel::reminderCommand(const QString &query) const
{
    const auto phrase = reminderPhrase(query);
    if (!phrase) return std::nullopt;
    // One reading of the clock serves both the parsing and the day label, so the two can't
    // disagree around midnight.
    const QDateTime now = m_now();
    const auto reminder = TaskMarkers::quickReminder(*phrase, now);
    if (!reminder) return std::nullopt;
    // The marker is removed from the visible title only; the task is appended with its full text.
    static const QRegularExpression marker(u"\\s*@remind\\([^)]*\\)"_s);
    QString shown = reminder->text;
    shown.remove(marker);
    BarCommand row;
    row.title = u"Remind me: "_s + shown;
    row.symbol = u"bell.badge"_s;
    row.shortcut = ReminderPresets::relativeDayText(reminder->date, now);
    row.action.kind = BarCommand::Action::Kind::run;
    // The text is captured by value because the action runs after this function's locals are gone.
    row.action.run = [text = reminder->text](const BarContext &context) {
        if (!context.store) return;
        context.store->appendTask(text, context.store->inboxNote());
    };
    return row;
}

const QStringList &QuickOpenModel::sortedTagPaths()
{
    // The store hands out its cached tree until the tags change; holding our
    // copy keeps its storage, so the same storage means the same tree.
    QList<TreeNode> tree = m_store.tagTree();
    if (m_tagsRead && tree.constData() == m_tagTree.constData() && tree.size() == m_tagTree.size()) return m_tagPaths;
    QStringList paths;
    flatten(tree, paths);
    QList<std::pair<QCollatorSortKey, qsizetype>> keys;
    keys.reserve(paths.size());
    // Each sort key is built once per path rather than per comparison, and carries the path's
    // index in tree order. The stable sort leaves equal keys in that order.
    for (qsizetype i = 0; i < paths.size(); ++i) keys.append({Text::localizedStandardKey(paths[i]), i});
    std::stable_sort(keys.begin(), keys.end(), [](const auto &a, const auto &b) { return a.first.compare(b.first) < 0; });
    m_tagPaths.clear();
    m_tagPaths.reserve(paths.size());
    for (const auto &key : keys) m_tagPaths.append(paths[key.second]);
    m_tagTree = std::move(tree);
    m_tagsRead = true;
    return m_tagPaths;
}

QList<BarCommand> QuickOpenModel::tagCommands(const QString &query)
{
    const QStringList &paths = sortedTagPaths();
    // For "# work " this gives "work"; the "#" goes back on below because the ranked labels carry
    // it.
    const QString tag = trimmedBlanks(trimmedBlanks(query).mid(1));
    QList<BarCommand> rows;
    if (tag.isEmpty()) {
        const qsizetype count = std::min(paths.size(), tagListCap);
        rows.reserve(count);
        for (qsizetype i = 0; i < count; ++i) rows.append(tagCommand(paths[i]));
        return rows;
    }
    // Ranking the paths, then making rows for the few kept, spares thousands of rows a keystroke.
    const QString folded = u"#"_s + tag;
    const QStringList ranked = FuzzyMatch::rank(
        paths, [](const QString &path) -> QString { return u"#"_s + path; }, folded, tagQueryCap);
    for (const QString &path : ranked) rows.append(tagCommand(path));
    return rows;
}

QString QuickOpenModel::newNoteText(const QString &query) { return trimmedBlanks(query); }

QuickOpenModel::Results QuickOpenModel::results(const QString &query)
{
    Results results;
    switch (mode(query)) {
    case Mode::commands:
        // The leading ">" is cut off before ranking, as it is no part of a title.
        results.commands = FuzzyMatch::rank(
            BarCommand::all(m_store, m_defaults), [](const BarCommand &c) { return c.title; }, query.mid(1),
            FuzzyMatch::noLimit);
        break;
    case Mode::tags:
        results.commands = tagCommands(query);
        results.commandsFirst = true;
        break;
    case Mode::empty: {
        // The newest few in one pass, with no copy or sort of every note; equal
        // dates keep the store's order.
        QList<const Note *> newest;
        for (const Note &note : m_store.notes()) {
            if (note.trashed) continue;
            // Once the list is full, a note gets in only if it is strictly newer than the last
            // one. With room for three, dates 5, 9 and 7 arriving in turn end up as 9, 7, 5, and a
            // following 8 pushes out the 5.
            if (newest.size() == recentNotes && !(note.modified > newest.last()->modified)) continue;
            qsizetype at = newest.size();
            while (at > 0 && note.modified > newest[at - 1]->modified) --at;
            newest.insert(at, &note);
            if (newest.size() > recentNotes) newest.removeLast();
        }
        for (const Note *note : newest) results.notes.append(*note);
        for (const BarCommand &command : BarCommand::all(m_store, m_defaults))
            if (command.common) results.commands.append(command);
        break;
    }
    case Mode::reminder:
        // A phrase that yields no reminder leaves the results empty rather than falling back to a
        // search.
        if (auto row = reminderCommand(query)) results.commands = {std::move(*row)};
        results.commandsFirst = true;
        break;
    case Mode::search: {
        auto found = QuickSearch::notes(query, m_store, titleNotes, allNotes);
        results.notes = std::move(found.notes);
        results.snippets = std::move(found.snippets);
        results.folders = QuickSearch::folders(trimmedBlanks(query), m_store, folderCap);
        const QList<BarCommand> ranked = FuzzyMatch::rank(
            BarCommand::all(m_store, m_defaults), [](const BarCommand &c) { return c.title; }, query, commandCap);
        QList<BarCommand> strong;
        for (const BarCommand &command : ranked)
            if (FuzzyMatch::matches(query, command.title)) strong.append(command);
        // If at least one ranked title passes the matches test, just those titles are kept and go
        // above the folders and notes. Otherwise the whole ranked list follows below them.
        results.commandsFirst = !strong.isEmpty();
        results.commands = strong.isEmpty() ? ranked : strong;
        break;
    }
    }
    return results;
}

QList<QuickOpenModel::Item> QuickOpenModel::items(const Results &results)
{
    // Folders go before notes here, and QuickOpenListModel::setResults counts its group offsets on
    // this same order, so both must change together.
    QList<Item> commands, others;
    for (const BarCommand &command : results.commands) commands.append({Item::Kind::command, {}, {}, command});
    for (const QString &folder : results.folders) others.append({Item::Kind::folder, folder, {}, {}});
    for (const Note &note : results.notes) others.append({Item::Kind::note, {}, note, {}});
    return results.commandsFirst ? commands + others : others + commands;
}

} // namespace wenk
