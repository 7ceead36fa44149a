#pragma once

#include "Clipper/ImageCleanup.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class QPrintDialog;
class QPrinter;
class QTextDocument;
class QWidget;

namespace wenk {

class FilePanels;
class NoteStore;
class ReminderImportSheet;

// What leaves the store's own folder: exporting a note as HTML or Markdown,
// printing it, showing files in the file manager, opening a folder as the
// library, importing files, exporting every note, importing task lists
// and cleaning up unused images. Each asks through the panels, calls the store and shows a failure
// with the panels' error presentation. An action on a note that no longer
// exists does nothing at all. Main thread only.
class FileActions : public QObject {
    Q_OBJECT
public:
    FileActions(NoteStore &store, FilePanels &panels, QObject *parent = nullptr);
    ~FileActions() override;

    void exportNoteAsHTML(const QUuid &id);
    void exportNoteAsMarkdown(const QUuid &id);
    // The print dialog, window-modal on the active window (else on
    // `mainWindow`), application-modal when there is neither.
    void printNote(const QUuid &id);
    void revealNote(const QUuid &id);
    void revealLibrary();
    void openFolderPanel();
    // The last note imported, or none.
    std::optional<QUuid> importFilesPanel();
    void exportAllPanel();
    // The task-list import sheet, window-modal on the active window (else
    // on `mainWindow`); nothing without either. One at a time: asking again
    // brings the open one forward.
    ReminderImportSheet *importRemindersSheet();
    ReminderImportSheet *remindersSheet() const;
    // Looks for unused images on a worker, then asks. `finished` follows
    // once the question is answered (or there was nothing to ask).
    void cleanUpUnusedImages();
    bool isCleaningUp() const { return m_cleaning; }
    // The print dialog while it is open.
    QPrintDialog *printDialog() const;

    void setMainWindow(std::function<QWidget *()> mainWindow) { m_mainWindow = std::move(mainWindow); }

    // The proposed name of an HTML export, without ".html": separators and
    // control characters become "-", spaces and tabs trimmed, "Untitled"
    // when nothing is left, at most 120 characters and never more than 255
    // bytes of UTF-8 with ".html".
    static QString safeExportName(const QString &title);
    // The note laid out for printing: its text as the print document
    // (to-do boxes as ☐ and ☑), as wide as the page's printable area.
    static std::unique_ptr<QTextDocument> printDocument(const QString &title, const QString &text, const QPrinter &printer);
    // Prints `document` to `printer` with `title` as the job's name.
    static void print(QTextDocument &document, QPrinter &printer, const QString &title);

    // The confirmation's texts for a result that has files.
    static QString cleanUpMessage(const UnusedImages &images);
    static QString cleanUpDetails(const UnusedImages &images, bool syncOn);
    // The most files a "Show" selects.
    static constexpr int maxShown = 50;

Q_SIGNALS:
    void cleanUpFinished();

private:
    void answerCleanUp(const UnusedImages &images);

    NoteStore &m_store;
    FilePanels &m_panels;
    std::function<QWidget *()> m_mainWindow;
    bool m_cleaning = false;
    QPointer<QPrintDialog> m_printDialog;
    QPointer<ReminderImportSheet> m_remindersSheet;
};

} // namespace wenk
