#pragma once

#include "Model/ContentStamp.h"
#include "RemindersImport/ImportedReminder.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>

namespace wenk {

class NoteStore;

// What an import did. Each reminder of the lists lands in exactly one of
// `added`, `alreadyThere` and `notWritten`.
struct ReminderImportResult {
    int notesCreated = 0; // list notes that exist after the import
    int notesUpdated = 0; // list notes whose new text the store took
    int added = 0;        // reminders written, subtasks included
    int alreadyThere = 0; // reminders the notes held already
    // Reminders not written: a note that could not be written, or new
    // subtasks of a reminder the note already holds.
    int notWritten = 0;
    QString folder; // the folder name the import was given

    friend bool operator==(const ReminderImportResult &, const ReminderImportResult &) = default;
};

// Where the app hears of finished imports, whoever started them: it asks
// for a sync soon.
class ReminderImportNotices : public QObject {
    Q_OBJECT
public:
    static ReminderImportNotices &shared();
Q_SIGNALS:
    void syncRequested(const QString &reason);
};

// One import of reminder lists into the open library: one note per list,
// found again by its folder and "# " heading, created the first time and
// later given only the reminders it lacks.
//
// A worker plans from a copy of the candidate notes, list by list (a note
// planned for one list is found by the next); the main thread applies the
// plan in slices of at most sliceMs, merging again any note that changed
// meanwhile. New notes are named after their list at once, so nothing is
// moved or rescanned afterwards.
class ReminderImport : public QObject {
    Q_OBJECT
public:
    static constexpr int sliceMs = 4;

    ReminderImport(NoteStore &store, QList<ImportedList> lists, QString folder, QObject *parent = nullptr);
    ~ReminderImport() override;

    // Starts the worker; the signals follow on the main thread.
    void start();
    // Stops after the list being applied; finished follows.
    void cancel();
    bool isFinished() const { return m_finished; }
    const ReminderImportResult &result() const { return m_result; }

    // The folder of a list's note: `folder`, then the group's clean name
    // below it; the top level when the library has no folders.
    static QString folderPath(const ImportedList &list, const QString &folder, bool hasFolders);

    // Imports on the calling (main) thread and returns when done, spinning
    // no event loop: for callers that have nothing to show meanwhile.
    static ReminderImportResult importNow(NoteStore &store, const QList<ImportedList> &lists, const QString &folder);

Q_SIGNALS:
    // After each list: how many are done of how many.
    void progress(int done, int total);
    void finished(const ReminderImportResult &result);
    void syncRequested(const QString &reason);

public:
    // One list's planned change (internal to the job and its worker).
    struct Step {
        enum class Kind { nothing, update, create };
        int list = 0;
        Kind kind = Kind::nothing;
        std::optional<QUuid> note; // the note to change
        std::optional<int> createdBy; // or the step that creates it
        ContentStamp base;            // the text the plan merged into
        QString text;                 // the new text
        QString folderPath;
        int added = 0;
        int notWritten = 0;
    };
    struct Shared;

private:
    void drain();
    void drainSlice();
    // Applies a step; false when its note's first file is being written
    // off the main thread, and `created` follows.
    bool applyStep(const Step &step);
    void apply(const Step &step, bool mayPlanAgain = true);
    void created(int list, const QUuid &id, bool written);
    void stepDone();
    void applyOnMain(int list);
    void count(int list, int added, int notWritten);
    void finish();

    NoteStore &m_store;
    QList<ImportedList> m_lists;
    ReminderImportResult m_result;
    std::shared_ptr<Shared> m_shared;
    QList<std::optional<QUuid>> m_createdNotes; // by step, the note each create made
    int m_applied = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_draining = false;
    bool m_writing = false; // a new note's file is being written
};

} // namespace wenk
