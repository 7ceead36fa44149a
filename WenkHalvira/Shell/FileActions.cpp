/*
 * Carries out the file commands on notes: export, printing, import, revealing in the file manager
 * and cleaning up unused images. Each asks through `m_panels` where a choice is needed, lets the
 * store or a helper do the work and, for exports, shows a thrown error in a panel. A cancelled
 * panel ends the command without a trace. Because a note can change while a panel or dialog is
 * open, exporting and printing look it up again by its id afterwards. The print dialog, the
 * reminders sheet and the image clean-up are each limited to one at a time.
 */
#include "Shell/FileActions.h"

#include "Appearance/Prefs.h"
#include "Events/AppEvents.h"
#include "Markdown/MarkdownHTML.h"
#include "Platform/FileIO.h"
#include "RemindersImport/ReminderImportSheet.h"
#include "RemindersImport/ReminderSources.h"
#include "Shell/FilePanels.h"
#include "Store/FolderScan.h"
#include "Store/NoteStore.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Counted in whole characters and applied before the byte limit, which can shorten the name
// further.
constexpr qsizetype maxTitleCharacters = 120;

bool separatesName(char32_t c)
{
    switch (c) {
    case U'/': case U':': case U'\\': case U'?': case U'%': case U'*': case U'|': case U'"': case U'<': case U'>':
    case U'\u2028': case U'\u2029': case U'\u0085':
        return true;
    default:
        return QChar::category(c) == QChar::Other_Control;
    }
}

} // namespace

FileActions::FileActions(NoteStore &store, FilePanels &panels, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_panels(panels)
{
}

FileActions::~FileActions()
{
    // The dialog's parent is a window, or nothing, so it would not go with this object by itself.
    // Deleting null is harmless when none is open.
    delete m_printDialog.data();
}

QPrintDialog *FileActions::printDialog() const
{
    return m_printDialog;
}

// Turns a title into a file name without its extension. " a/b: c " becomes "a-b- c": the slash and
// colon turn into hyphens, then the outer blanks go.
QString FileActions::safeExportName(const QString &title)
{
    QString name;
    name.reserve(title.size());
    // Goes by code points, so a character outside the basic plane is copied as a whole pair.
    for (const char32_t c : title.toUcs4()) {
        if (separatesName(c)) name += u'-';
        else name += QString::fromUcs4(&c, 1);
    }
    qsizetype start = 0, end = name.size();
    while (start < end && (name[start] == u' ' || name[start] == u'\t')) ++start;
    while (end > start && (name[end - 1] == u' ' || name[end - 1] == u'\t')) --end;
    name = name.mid(start, end - start);
    // Tested after trimming, so a title of nothing but spaces gets this name too.
    if (name.isEmpty()) return u"Untitled"_s;
    // Characters, never half of a surrogate pair.
    qsizetype units = 0;
    // `units` advances by two over a surrogate pair while `count` advances by one: 200 emoji stop
    // at 120 characters, which is 240 units.
    for (qsizetype count = 0; units < name.size() && count < maxTitleCharacters; ++count)
        units += name[units].isHighSurrogate() && units + 1 < name.size() ? 2 : 1;
    // The five bytes held back are room for ".html", which the HTML export appends.
    return FolderScan::clippedToBytes(name.left(units), FileIO::maxNameBytes - 5);
}

void FileActions::exportNoteAsHTML(const QUuid &id)
{
    const auto note = m_store.note(id);
    if (!note) return;
    const auto target = m_panels.saveFile(u"Export as HTML"_s, safeExportName(note->title()) + u".html"_s,
                                          u"HTML (*.html *.htm)"_s);
    if (!target) return;
    // The note as it is now: it may have changed while the panel was open.
    const auto now = m_store.note(id);
    // A note deleted meanwhile is exported from the copy read first. Text that cannot be loaded
    // gives an empty document, and the title stays the one the panel offered.
    const QString text = (now ? *now : *note).loadText().value_or(QString());
    const QString document = MarkdownHTML::document(note->title(), MarkdownHTML::html(text, false));
    try {
        FileIO::write(document, *target);
    } catch (const Error &error) {
        m_panels.showError(error.description());
    }
}

void FileActions::exportNoteAsMarkdown(const QUuid &id)
{
    // Checked before the panel opens, so an unknown id asks nothing. The export itself goes by id
    // and so takes the note after the panel closes.
    if (!m_store.note(id)) return;
    const auto target = m_panels.saveFile(u"Export as Markdown"_s, m_store.exportName(id) + u".md"_s,
                                          u"Markdown (*.md *.markdown *.txt)"_s);
    if (!target) return;
    try {
        m_store.exportNote(id, *target);
    } catch (const Error &error) {
        m_panels.showError(error.description());
    }
}

std::unique_ptr<QTextDocument> FileActions::printDocument(const QString &title, const QString &text, const QPrinter &printer)
{
    auto document = std::make_unique<QTextDocument>();
    // The page area set below already leaves out the printer's margins, so a margin of the
    // document's own would come on top.
    document->setDocumentMargin(0);
    document->setHtml(MarkdownHTML::printDocument(title, MarkdownHTML::html(text, true)));
    // The printable area in points: the text runs the page's width and breaks into pages of its height.
    const QRectF page = printer.pageLayout().paintRect(QPageLayout::Point);
    // A page of 595 by 842 points with margins of 20 on each side gives 555 by 802. The printer's
    // layout must therefore be settled first, which is why `printNote` calls this after the dialog
    // is accepted.
    document->setPageSize(page.size());
    return document;
}

void FileActions::print(QTextDocument &document, QPrinter &printer, const QString &title)
{
    printer.setDocName(title);
    document.print(&printer);
}

void FileActions::printNote(const QUuid &id)
{
    const auto note = m_store.note(id);
    if (!note || m_printDialog) return;
    // The dialog holds a bare pointer to the printer. The connection below shares its ownership,
    // which keeps it alive while the dialog can still use it.
    auto printer = std::make_shared<QPrinter>(QPrinter::HighResolution);
    QWidget *parent = QApplication::activeWindow();
    if (!parent && m_mainWindow) parent = m_mainWindow();
    auto *dialog = new QPrintDialog(printer.get(), parent);
    m_printDialog = dialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog, &QDialog::accepted, this, [this, printer, id, title = note->title()] {
        // Prints the text as it is on acceptance, and nothing if the note is gone by then. The
        // title is the one from when the dialog opened.
        const auto now = m_store.note(id);
        if (!now) return;
        const auto document = printDocument(title, now->loadText().value_or(QString()), *printer);
        print(*document, *printer, title);
    });
    if (parent) {
        dialog->open(); // window-modal on its window
    } else {
        // With no window to be modal on, the dialog blocks the whole application instead.
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
}

void FileActions::revealNote(const QUuid &id)
{
    // A synced note has no file on this computer.
    if (!m_store.library().isFolder()) return;
    const auto note = m_store.note(id);
    // The path is optional even in a folder library, so a note without one is passed over.
    if (note && note->filePath()) m_panels.showInFileManager({*note->filePath()});
}

void FileActions::revealLibrary()
{
    if (m_store.library().isSynced()) return;
    // An opened folder is shown itself; any other library that isn't synced shows the store's own
    // location.
    const auto root = m_store.library().folderURL();
    m_panels.showInFileManager({root ? *root : m_store.libraryURL()});
}

void FileActions::openFolderPanel()
{
    const auto folder = m_panels.chooseFolder(
        u"Open"_s, u"Choose a folder of Markdown or text files. Wenk Halvira edits the files in place."_s);
    if (folder) m_store.openFolder(*folder);
}

std::optional<QUuid> FileActions::importFilesPanel()
{
    const QStringList files = m_panels.openFiles(
        u"Import"_s, {u"Markdown (*.md *.markdown *.mdown *.mkd)"_s, u"Plain text (*.txt *.text)"_s});
    // Nothing chosen gives no id and leaves the store untouched.
    if (files.isEmpty()) return std::nullopt;
    return m_store.importFiles(files);
}

void FileActions::exportAllPanel()
{
    const auto folder = m_panels.chooseFolder(u"Export"_s, u"Choose a folder to export all notes as Markdown files."_s);
    if (!folder) return;
    try {
        m_store.exportAll(*folder);
    } catch (const Error &error) {
        m_panels.showError(error.description());
        // Returns before the folder is shown, so the file manager opens only after an export that
        // ran to its end.
        return;
    }
    m_panels.showInFileManager({*folder});
}

ReminderImportSheet *FileActions::remindersSheet() const
{
    return m_remindersSheet;
}

// Gives the sheet already open, brought to the front, or a new one. Null means there is no window
// to put it on.
ReminderImportSheet *FileActions::importRemindersSheet()
{
    if (m_remindersSheet) {
        m_remindersSheet->raise();
        m_remindersSheet->activateWindow();
        return m_remindersSheet;
    }
    QWidget *parent = QApplication::activeWindow();
    if (!parent && m_mainWindow) parent = m_mainWindow();
    if (!parent) return nullptr;
    ReminderImportModel::Services services;
    // The services point at the store and, through `chooseFolder`, at the panels, so both have to
    // outlive the sheet.
    services.store = &m_store;
    services.defaults = &m_store.defaults();
    services.reader = std::make_shared<RemindersReader>(ReminderSources::forImport(m_store.defaults()));
    services.chooseFolder = [panels = &m_panels] {
        return panels->chooseFolder(u"Choose"_s, u"Choose a folder of calendar files (.ics)."_s);
    };
    auto *sheet = new ReminderImportSheet(std::move(services), parent);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    m_remindersSheet = sheet;
    sheet->open();
    return sheet;
}

QString FileActions::cleanUpMessage(const UnusedImages &images)
{
    const qsizetype count = images.files.size();
    // Counts in thousands with one decimal, in the user's locale: one file of 2,500 bytes reads as
    // "1 unused image (2.5 kB)" in English.
    const QString size = QLocale().formattedDataSize(images.bytes, 1, QLocale::DataSizeSIFormat);
    return u"Move %1 unused image%2 (%3) to the Trash?"_s.arg(count).arg(count == 1 ? u""_s : u"s"_s, size);
}

QString FileActions::cleanUpDetails(const UnusedImages &images, bool syncOn)
{
    // Ten files list eight names and "…and 2 more"; exactly eight list them all without that line.
    constexpr qsizetype listed = 8;
    QStringList lines;
    for (qsizetype i = 0; i < std::min(listed, images.files.size()); ++i)
        lines.append(u"• "_s + QFileInfo(images.files[i]).fileName());
    if (images.files.size() > listed) lines.append(u"…and %1 more"_s.arg(images.files.size() - listed));
    // Other devices hear of it only through sync.
    const QString where = syncOn ? u"They’re removed on your other devices too, and stay"_s : u"They stay"_s;
    return u"No note links to them. %1 in the Trash until you empty it."_s.arg(where) + u"\n\n"_s + lines.join(u'\n');
}

void FileActions::cleanUpUnusedImages()
{
    // A second request is dropped from the start of the search until the user has answered, since
    // the flag falls only after `answerCleanUp` returns.
    if (m_cleaning) return;
    m_cleaning = true;
    // The continuation is tied to this object, so it runs on its thread and is dropped if the
    // object is gone.
    ImageCleanup::findUnused(m_store).then(this, [this](const UnusedImages &images) {
        answerCleanUp(images);
        m_cleaning = false;
        // Sent after the flag is cleared, so a listener may start another clean-up straight away.
        Q_EMIT cleanUpFinished();
    });
}

void FileActions::answerCleanUp(const UnusedImages &images)
{
    // Tested before emptiness: links inside locked notes cannot be read, so neither the list found
    // nor its being empty would be reliable.
    if (images.sealedNotes > 0) {
        m_panels.inform(u"Images can’t be cleaned up"_s,
                        u"Locked notes may link to any image, so no image is moved while this library has locked notes."_s);
        return;
    }
    if (images.isEmpty()) {
        m_panels.inform(u"No unused images"_s, u"Every image in this library's assets folders is used by a note."_s);
        return;
    }
    const int answer = m_panels.ask(cleanUpMessage(images), cleanUpDetails(images, Prefs::syncOn()),
                                    {u"Move to Trash"_s, u"Show in File Manager"_s, u"Cancel"_s});
    // Answers follow the order of the buttons: 0 moves the files, 1 shows at most `maxShown` of
    // them and moves nothing, and anything else leaves them alone.
    if (answer == 0) {
        ImageCleanup::trash(images, m_store.notes());
        // The other devices hear of it through the next pass.
        Q_EMIT AppEvents::shared().syncSoon(u"images cleaned up"_s);
    } else if (answer == 1) m_panels.showInFileManager(images.files.mid(0, maxShown));
}

} // namespace wenk
