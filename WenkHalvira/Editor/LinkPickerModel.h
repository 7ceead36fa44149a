#pragma once

#include "Appearance/Theme.h"
#include "Model/Note.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringView>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

// What the link picker shows: the notes that fit the link being typed, the
// highlighted row, the query, the title the create row offers, the colours,
// and what choosing a row does. Each of the four shown fields announces its
// changes; the panel redraws from them.
class LinkPickerModel : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // At most this many notes are listed.
    static constexpr qsizetype limit = 10;

    const QList<Note> &results() const { return m_results; }
    void setResults(QList<Note> results);
    // Rows 0 to results().size() - 1 are the notes; row results().size() is
    // the create row.
    int index() const { return m_index; }
    void setIndex(int index);
    const QString &query() const { return m_query; }
    void setQuery(const QString &query);
    // None hides the create row.
    const std::optional<QString> &createTitle() const { return m_createTitle; }
    void setCreateTitle(const std::optional<QString> &title);
    // The notes, and the create row when there is one.
    int rowCount() const { return int(m_results.size()) + (m_createTitle ? 1 : 0); }

    Theme theme = Theme::paper();
    std::function<void(const Note &)> onPick = [](const Note &) {};
    std::function<void(const QString &)> onCreate = [](const QString &) {};

Q_SIGNALS:
    void resultsChanged();
    void indexChanged();
    void queryChanged();
    void createTitleChanged();

private:
    QList<Note> m_results;
    int m_index = 0;
    QString m_query;
    std::optional<QString> m_createTitle;
};

// The folded titles, file names and paths of a notes list, kept between
// keystrokes so that ranking reads them instead of folding every title
// again: after a change of the list, only the notes whose derived fields,
// file or folder changed are folded again. Each picker keeps one.
class LinkPickerIndex {
public:
    // LinkPicker::results() over `notes`, which the index follows first.
    QList<Note> results(const QList<Note> &notes, const std::optional<QUuid> &exclude, QStringView query);

private:
    struct Entry {
        // What the entry was made from.
        QUuid id;
        std::shared_ptr<const void> derived;
        std::optional<QString> file;
        QString folder;
        // In m_text: the folded title, then stem, then path.
        qsizetype at = 0;
        int title = 0;
        int stem = -1; // no file: no stem and no path
        int path = -1;
    };
    void sync(const QList<Note> &notes);
    Entry add(const Note &note);
    QStringView title(const Entry &e) const { return QStringView(m_text).sliced(e.at, e.title); }
    QStringView stem(const Entry &e) const { return QStringView(m_text).sliced(e.at + e.title, e.stem); }
    QStringView path(const Entry &e) const
    {
        return e.path < 0 ? title(e) : QStringView(m_text).sliced(e.at + e.title + e.stem, e.path);
    }

    QList<Entry> m_entries; // one per note of the list last followed, in its order
    QString m_text;
    qsizetype m_live = 0; // characters of m_text that entries still use
    // The notes whose title, file name or path holds the last query's
    // characters in order: only they can fit a query that goes on from it.
    QString m_lastKey;
    QList<qsizetype> m_survivors;
    bool m_survivorsValid = false;
};

// How the picker fills its list; pure functions of the store's notes.
namespace LinkPicker {

// The query as the picker ranks it and offers it as a title: its percent
// escapes decoded, or the query as typed when an escape is invalid or the
// decoded text would hold control characters or line breaks.
QString decodedQuery(QStringView query);

// The notes listed for a query: among the live notes other than `exclude`,
// with a blank query the most recently modified; otherwise the notes whose
// title or file name fits the decoded query, best fit first, then, while
// there is room, those whose folder path and file name fit ("work/pl" finds
// "Work/Plan.md"). At most LinkPickerModel::limit, ties in the notes' order.
QList<Note> results(const QList<Note> &notes, const std::optional<QUuid> &exclude, QStringView query);

// The title the create row offers for a query: the decoded query trimmed of
// blanks; none when it is empty, holds "/", or a listed note already has it
// as title or file name (ignoring case).
std::optional<QString> createTitle(const QList<Note> &results, QStringView query);

// The grey text at a row's end: the note's file with its folders
// ("Work › 2026 › Plan.md"), or "#" and its first tag for a note without a file.
QString noteDetail(const Note &note);

} // namespace LinkPicker

} // namespace wenk
