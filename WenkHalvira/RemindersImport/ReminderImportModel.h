#pragma once

#include "RemindersImport/ReminderImport.h"
#include "RemindersImport/ReminderImportSummary.h"
#include "RemindersImport/RemindersReader.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QSet>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class Defaults;
class NoteStore;
class WindowClock;

// The state of the task-list import sheet: its phase, the lists of the last
// read with the chosen ones, the option, the read's ticket and the import
// running or done. Reads run on the reader's worker; only the newest read
// started is applied, whatever order they end in. Main thread only.
class ReminderImportModel : public QObject {
    Q_OBJECT
public:
    enum class Phase { intro, denied, loading, ready, importing, done };

    struct Services {
        NoteStore *store = nullptr;
        std::shared_ptr<RemindersReader> reader;
        // Keeps the folder of calendar files (IcsFolderSource::folderKey).
        Defaults *defaults = nullptr;
        // Asks the user for a folder of calendar files; none when cancelled.
        std::function<std::optional<QString>()> chooseFolder;
        WindowClock *clock = nullptr;    // the system clock when null
        std::function<QDateTime()> now; // the wall clock when empty
    };

    // How far back "Include completed" reaches, in calendar days.
    static constexpr int completedDays = 30;

    explicit ReminderImportModel(Services services, QObject *parent = nullptr);
    // Cancels a read under way.
    ~ReminderImportModel() override;

    Phase phase() const { return m_phase; }
    const QList<ImportedList> &lists() const { return m_lists; }
    const QSet<QString> &selected() const { return m_selected; }
    bool includeDone() const { return m_includeDone; }
    qint64 loadID() const { return m_loadID; }
    // The import's result once done.
    const ReminderImportResult &result() const { return m_result; }
    // Lists written so far, of how many, while importing.
    int importedLists() const { return m_imported; }
    int importTotal() const { return m_total; }
    // The folder of calendar files chosen, if any.
    std::optional<QString> folder() const;

    // The lists in `lists` that are chosen, in their order.
    QList<ImportedList> chosenLists() const;
    ReminderImportSummary summary() const;
    // What will not survive the import: every source gives subtasks and
    // tags, so the sentences are those of a full reading.
    QStringList caveats() const;
    bool canImport() const;

    // The sheet came on screen: reads at once when access is there.
    void appeared();
    // "Continue": the desktop's service first, then a folder of calendar files.
    void askForAccess();
    // "Try Again": reads when access is there now; otherwise nothing.
    void tryAgain();
    // "Choose Folder…": a new folder reads again where lists are shown.
    void chooseFolder();
    // Starts a read; the lists shown stay until it is applied.
    void load();
    void setIncludeDone(bool on);
    void setChosen(const QString &listID, bool chosen);
    // "Import": writes the chosen lists; `done` follows.
    void importChosen();
    // "Cancel" and "Done": closes, but an import first stops after the list
    // being written.
    void cancel();

    // The sheet's composed texts.
    static QString countLine(const ReminderImportSummary &summary);
    static QString listDetail(const ImportedList &list);
    static QString resultTitle(const ReminderImportResult &result);
    static QString resultDetail(const ReminderImportResult &result);
    static QString progressLine(int imported, int total);
    static QString footer();

Q_SIGNALS:
    void phaseChanged();
    void listsChanged();
    // One list ticked or unticked; empty when several changed.
    void selectionChanged(const QString &listID);
    void optionsChanged();
    void progressChanged();
    void closeRequested();

private:
    void applyRead(qint64 ticket, QList<ImportedList> lists);
    void setPhase(Phase phase);
    void finishImport(const ReminderImportResult &result);
    bool remember(const std::optional<QString> &folder);

    Services m_services;
    WindowClock *m_clock;
    Phase m_phase = Phase::intro;
    QList<ImportedList> m_lists;
    QSet<QString> m_selected;
    bool m_includeDone = false;
    qint64 m_loadID = 0;
    ReminderImportResult m_result;
    QPointer<ReminderImport> m_job;
    int m_imported = 0;
    int m_total = 0;
    bool m_closeAfterImport = false;
    int m_appearing = 0;
};

} // namespace wenk
