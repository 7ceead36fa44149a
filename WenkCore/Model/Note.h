#pragma once

#include "Model/ContentStamp.h"
#include "Model/NoteTask.h"
#include "Model/TaskList.h"
#include "Model/TagParser.h"
#include "Platform/Error.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <utility>
#include <variant>

namespace wenk {

class NoteTextSource;

// Encoding a note whose text cannot be had (a placeholder, or a lazy text the
// loader cannot read). Carries the note's identifier and where in the
// encoded value the note stood.
class NoteEncodingError : public Error {
public:
    NoteEncodingError(const QUuid &id, QStringList codingPath);
    const QUuid &id() const { return m_id; }
    const QStringList &codingPath() const { return m_codingPath; }

private:
    QUuid m_id;
    QStringList m_codingPath;
};

// Decoding a note from the built-in library file: a required key is missing
// or a value has the wrong type.
class NoteDecodingError : public Error {
public:
    using Error::Error;
};

// One note: its identity, its text (held inline, read on demand through the
// store's body cache, or not available for a file that is not downloaded),
// the stamp of that text, dates, flags, where its file lies, and the fields
// derived once from the text so that lists never parse texts again.
//
// A plain value: copies are independent and may go to other threads. The
// derived fields live in one immutable record that copies share and every
// re-derivation replaces, so a copy costs a few reference counts; a lazy body
// refers to a thread-safe NoteTextSource (the store's body cache).
class Note {
public:
    // First-line facts and the snippet variants from which the display fields
    // are chosen.
    struct Head {
        QString first;         // the first non-empty line, trimmed of blanks
        QString firstStripped; // the first line without leading heading marks, trimmed
        std::optional<QString> headingTitle; // firstStripped when the first line is a heading
        std::optional<QString> lockedTitle;  // the title of a locked note
        QString snippetAll;    // leading lines, pieces joined by " · "
        QString snippetRest;   // the same without the first line
        QString previewAll;    // leading lines, pieces joined by " "
        QString previewRest;   // the same without the first line

        // Keys "first", "firstStripped", "headingTitle", "lockedTitle",
        // "snippetAll", "snippetRest", "previewAll", "previewRest"; the two
        // optional titles only when present.
        QVariantMap encoded() const;
        // Nothing when a required key is missing or a value has the wrong type.
        static std::optional<Head> decoded(const QVariant &value);

        friend bool operator==(const Head &, const Head &) = default;
    };

    // A note's record in the launch snapshot: everything lists need, no text.
    struct Snapshot {
        QUuid id;
        QString path;
        QString folderPath;
        QDateTime created;
        QDateTime modified;
        ContentStamp stamp;
        QStringList tags;
        TaskList tasks; // may still be in the snapshot file's form
        int todoDone = 0;
        int wordCount = 0;
        bool isLocked = false;
        bool isEffectivelyEmpty = true;
        QSet<QString> linkTargets;
        Head head;

        // The keyed form, for the snapshot file's coder: "id" (upper-case
        // text), "path", "folderPath", "created", "modified" (dates),
        // "stamp" ({"length", "hash"}), "tags" (list of texts), "tasks" (list
        // of NoteTask::encoded), "todoDone", "wordCount", "isLocked",
        // "isEffectivelyEmpty", "linkTargets" (list of texts), "head".
        QVariantMap encoded() const;
        // Nothing when any key is missing or has the wrong type.
        static std::optional<Snapshot> decoded(const QVariant &value);

        friend bool operator==(const Snapshot &, const Snapshot &) = default;
    };

    // Plainly settable by callers.
    QUuid id;
    QDateTime created;
    QDateTime modified;
    bool pinned = false;
    bool archived = false;
    bool trashed = false;
    QString folderPath; // relative to the library root, "/"-separated; empty for the root

    // An empty note with a null identifier, for containers that need one.
    Note();
    // A note holding `text`; `modified` defaults to `created`. The derived
    // fields are computed from the text.
    Note(const QUuid &id, const QString &text, const QDateTime &created,
         const std::optional<QDateTime> &modified = std::nullopt,
         const std::optional<QString> &filePath = std::nullopt);
    // A note rebuilt from its snapshot record: its text is read on demand
    // through `loader`; nothing is parsed.
    Note(const Snapshot &snapshot, std::shared_ptr<NoteTextSource> loader);

    // Text access. text() never fails: a text that cannot be had reads as
    // empty. loadText tells a missing text (nothing) from an empty one.
    QString text() const;
    // Holds `text` inline; the derived fields are recomputed only when its
    // stamp differs from the stored one.
    void setText(const QString &text);
    // Holds `text` at once but keeps the derived fields of the text before
    // until deriveAgain: a keystroke in a long note then does not pay for
    // reading the whole note again. Till then its stamp is no text's: a change.
    void setTextDeferringDerivation(const QString &text);
    bool derivationPending() const { return m_derivationPending; }
    void deriveAgain();
    std::optional<QString> loadText(bool cache = true) const;
    bool holdsText() const;
    // Hands the inline text over to a body cache (put first when `cache`);
    // nothing without a loader or an inline text.
    void releaseText(const std::shared_ptr<NoteTextSource> &loader, bool cache);

    // The note's file (absolute path); none in the built-in library. A
    // different path re-chooses the display fields.
    const std::optional<QString> &filePath() const { return m_filePath; }
    void setFilePath(const std::optional<QString> &path);
    // The file exists but its content is not on this machine. Setting it
    // re-derives; setting it true also drops the text.
    bool placeholder() const { return m_placeholder; }
    void setPlaceholder(bool placeholder);

    // Takes the content of `other` (body, stamp, placeholder state and every
    // derived field), keeping this note's identity, dates, flags, file and folder.
    void adoptContent(const Note &other);

    const ContentStamp &contentStamp() const { return m_contentStamp; }

    // Derived fields. A reference stays good while this note keeps its
    // content: a later change of text, file or placeholder state gives the
    // note new derived fields and leaves the old ones to its other copies.
    const QStringList &tags() const { return derived().tags; }
    const QString &title() const { return derived().display.title; }
    const QString &snippet() const { return derived().display.snippet; }
    const QString &filePreview() const { return derived().display.filePreview; }
    int todoDone() const { return derived().todoDone; }
    int todoTotal() const { return derived().todoTotal; }
    // Reads to-dos still in their stored form (see readTasks) on the first ask.
    const QList<NoteTask> &tasks() const { return derived().tasks.list(); }
    // Reads the to-dos now when they are still in their stored form; false
    // when they could not be read, and then tasks() is empty while
    // todoTotal() still counts them: such a note is read again from its file.
    bool readTasks() const { return derived().tasks.read(); }
    // The undone to-dos that remind (TaskList::reminders).
    const QList<TaskList::Reminder> &reminders() const { return derived().tasks.reminders(); }
    bool isLocked() const { return derived().isLocked; }
    int wordCount() const { return derived().wordCount; }
    bool isEffectivelyEmpty() const { return derived().isEffectivelyEmpty; }
    const QSet<QString> &linkTargets() const { return derived().linkTargets; }
    const Head &head() const { return derived().head; }

    // The file's name without its extension ("Ideas" for ".../Ideas.md"), and with it.
    std::optional<QString> fileStem() const;
    std::optional<QString> fileName() const;
    std::pair<int, int> todoCounts() const { return {todoDone(), todoTotal()}; }
    bool hasOpenTodos() const { return todoDone() < todoTotal(); }
    // Neither archived nor trashed.
    bool isActive() const { return !archived && !trashed; }
    // A copy that sync made when both sides had changed: its title or file
    // name holds "(conflict,".
    bool isConflictCopy() const;

    // The launch-snapshot record; none for a note without a file or a
    // placeholder, or whose stored to-dos could not be read.
    std::optional<Snapshot> snapshot() const;

    // The built-in library's form: "id" (upper-case), "text", "created",
    // "modified" (ISO 8601), "pinned", "archived", "trashed". Throws
    // NoteEncodingError when the text cannot be had; `codingPath` names
    // where the note stands in the encoded value.
    QJsonObject toJson(const QStringList &codingPath = {}) const;
    // Throws NoteDecodingError on a missing required key or a mistyped value;
    // other keys are ignored.
    static Note fromJson(const QJsonValue &value);
    // A whole library: one array, failing as a whole on any note.
    static QJsonArray libraryToJson(const QList<Note> &notes);
    static QList<Note> libraryFromJson(const QJsonArray &array);

    // The derivation: recomputes every derived field from `text` (the note's
    // current text), then the display fields.
    void deriveHead(const QString &text);
    // The title a note without a file shows for `text`, as deriving it would
    // give, read from the text's first line only.
    static QString titleOfText(const QString &text);
    // The title and preview a synced note's row stores for its text and its
    // path relative to the library: those of a note with that text whose
    // file is the path (a text without a title takes the file's name).
    static std::pair<QString, QString> makeSynced(const QString &text, const QString &relPath);
    // Chooses title, snippet and filePreview from the head, the file name and
    // the placeholder state.
    void applyDisplayFields();

    // Up to six cleaned pieces of `lines` joined by `separator`, cut to 220 characters.
    static QString makeSnippet(const QList<QStringView> &lines, QStringView separator);
    // A snippet piece with each «[text](target)» replaced by its text, as
    // the pattern \[([^\]]+)\]\([^)]*\) replaced with $1 gives, in linear time.
    static QString withLinkTexts(const QString &piece);
    // Whether the text holds nothing but the given tags, "#" and white space.
    static bool checkEffectivelyEmpty(QStringView text, const QList<TagParser::Match> &tagMatches);
    // Maximal runs of non-white-space characters.
    static int countWords(QStringView text);
    // The lower-cased targets of the wiki links ("[[Target]]", "[[Target|alias]]").
    static QSet<QString> findLinkTargets(QStringView text);

    // Identity, stamp, dates, flags, file and folder; never the text or the
    // derived fields, so inline and lazy copies of one content compare equal.
    friend bool operator==(const Note &a, const Note &b);
    // The record of the derived fields, as an identity: a note that still
    // has the record it had (sharesDerived) has the same title, tags and
    // other derived fields, without comparing them. Holding it keeps the
    // record, so its address is never reused meanwhile.
    std::shared_ptr<const void> derivedRecord() const { return m_derived; }
    bool sharesDerived(const std::shared_ptr<const void> &record) const { return m_derived == record; }
    // The same without reading either record: a long list compared row by
    // row stays in the notes' own memory.
    bool sharesDerived(const Note &other) const { return m_derived == other.m_derived; }

private:
    struct Unavailable {};
    using Body = std::variant<QString, std::shared_ptr<NoteTextSource>, Unavailable>;

    // What lists show: chosen from the head, the file name and the placeholder state.
    struct DisplayFields {
        QString title;
        QString snippet;
        QString filePreview;

        friend bool operator==(const DisplayFields &, const DisplayFields &) = default;
    };
    // The fields derived from the text, and the display fields. Never changed
    // once shared: every change builds a new record.
    struct Derived {
        QStringList tags;
        TaskList tasks;
        int todoDone = 0;
        int todoTotal = 0;
        int wordCount = 0;
        bool isLocked = false;
        bool isEffectivelyEmpty = true;
        QSet<QString> linkTargets;
        Head head;
        DisplayFields display;
    };

    // What deriving the empty text gives, shared by every note without a record.
    static const Derived &emptyDerived();
    const Derived &derived() const { return m_derived ? *m_derived : emptyDerived(); }
    DisplayFields displayFields(const Head &head) const;

    QString filePathOrEmpty() const { return m_filePath.value_or(QString()); }

    Body m_body;
    ContentStamp m_contentStamp;
    std::optional<QString> m_filePath;
    bool m_placeholder = false;
    bool m_derivationPending = false; // the derived fields are of an earlier text
    std::shared_ptr<const Derived> m_derived; // none reads as emptyDerived()
};

size_t qHash(const Note &note, size_t seed = 0);

} // namespace wenk
