/*
 * Drives the import sheet from the first question for access, through reading and choosing lists,
 * to the finished import. Each load hands the reader a request under a new ticket, and applyRead
 * takes over only the answer to the newest one, carrying the user's choices across. importChosen
 * gives the chosen lists to a job whose signals bring back progress and the result. The phase
 * decides which steps are allowed, and views follow along through the signals. The static
 * functions at the end only compose texts and touch no state.
 */
#include "RemindersImport/ReminderImportModel.h"

#include "Platform/Defaults.h"
#include "Platform/IcsFolderSource.h"
#include "RemindersImport/ReminderMarkdown.h"
#include "Window/WindowClock.h"

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Adds a plain "s" unless n is 1, so 0 gives "0 to-dos". The noun must form its plural that way.
QString counted(int n, const QString &noun)
{
    return QString::number(n) + u' ' + noun + (n == 1 ? QString() : u"s"_s);
}

QString quoted(const QString &text)
{
    return u"\u201c"_s + text + u"\u201d"_s;
}

} // namespace

// m_services is declared before m_clock and so is filled first, which the clock's initialiser
// relies on.
ReminderImportModel::ReminderImportModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? m_services.clock : &WindowClock::system())
{
    if (!m_services.now) m_services.now = [] { return QDateTime::currentDateTime(); };
}

ReminderImportModel::~ReminderImportModel()
{
    // The scheduled call captures this object, so it must not run after the object is gone.
    if (m_appearing) m_clock->cancel(m_appearing);
    // The worker ends soon, so the reader's end does not wait long for it.
    if (m_services.reader) m_services.reader->cancel();
}

std::optional<QString> ReminderImportModel::folder() const
{
    // No store, no value and an empty value all count as no folder.
    if (!m_services.defaults) return std::nullopt;
    const auto stored = m_services.defaults->stringValue(QString::fromUtf16(IcsFolderSource::folderKey));
    if (!stored || stored->isEmpty()) return std::nullopt;
    return stored;
}

QList<ImportedList> ReminderImportModel::chosenLists() const
{
    QList<ImportedList> out;
    // Walks the lists rather than the set of ids, because a QSet has no order of its own.
    for (const ImportedList &list : m_lists)
        if (m_selected.contains(list.id)) out.append(list);
    return out;
}

ReminderImportSummary ReminderImportModel::summary() const
{
    return ReminderImportSummary(chosenLists());
}

QStringList ReminderImportModel::caveats() const
{
    return summary().caveats(true);
}

bool ReminderImportModel::canImport() const
{
    if (m_phase != Phase::ready) return false;
    for (const ImportedList &list : m_lists)
        if (m_selected.contains(list.id)) return true;
    return false;
}

void ReminderImportModel::setPhase(Phase phase)
{
    // Setting the same phase again stays silent. On a real change the value is in place before the
    // signal, so slots read the new phase.
    if (m_phase == phase) return;
    m_phase = phase;
    Q_EMIT phaseChanged();
}

void ReminderImportModel::appeared()
{
    // On the next turn, once the sheet is drawn: a read may start a service.
    if (m_appearing) return;
    // A non-zero m_appearing means a call is pending, so showing the sheet twice schedules one
    // read. The phase is checked when the call runs, as the user may have moved on by then.
    m_appearing = m_clock->schedule(0, [this] {
        m_appearing = 0;
        if (m_phase == Phase::intro && m_services.reader->hasAccess()) load();
    });
}

void ReminderImportModel::askForAccess()
{
    m_services.reader->requestAccess().then(this, [this](bool granted) {
        // The answer can come late. Once a read or an import has taken the sheet further, it is
        // ignored.
        if (m_phase != Phase::intro && m_phase != Phase::denied) return;
        // The folder chooser opens only if the service said no. A chosen folder is stored first
        // and then counts only if the reader now reports access; a cancelled chooser leads to the
        // denied phase.
        if (granted || (remember(m_services.chooseFolder ? m_services.chooseFolder() : std::nullopt)
                        && m_services.reader->hasAccess())) {
            load();
            return;
        }
        setPhase(Phase::denied);
    });
}

void ReminderImportModel::tryAgain()
{
    if (m_services.reader->hasAccess()) load();
}

bool ReminderImportModel::remember(const std::optional<QString> &chosen)
{
    if (!chosen || !m_services.defaults) return false;
    // Compared before the write, since folder() reads the same key.
    const bool changed = folder() != chosen;
    m_services.defaults->set(QString::fromUtf16(IcsFolderSource::folderKey), *chosen);
    if (changed) Q_EMIT optionsChanged();
    // True means a folder was stored, even the same one as before. Callers that need to know about
    // a change compare for themselves.
    return true;
}

void ReminderImportModel::chooseFolder()
{
    const auto before = folder();
    if (!m_services.chooseFolder) return;
    if (!remember(m_services.chooseFolder())) return;
    // Where lists are shown a new folder reads again, as an option does;
    // where access is missing the user tries again.
    if (folder() != before && (m_phase == Phase::ready || m_phase == Phase::loading)) load();
}

void ReminderImportModel::load()
{
    // Lists already on screen stay there during a new read, and a running or finished import keeps
    // its phase.
    if (m_lists.isEmpty() && m_phase != Phase::importing && m_phase != Phase::done) setPhase(Phase::loading);
    const qint64 ticket = ++m_loadID;
    std::optional<QDateTime> since;
    // With 30 days, a read on 31 March reaches back to 1 March. With the option off, no date is
    // passed.
    if (m_includeDone) since = m_services.now().addDays(-completedDays);
    m_services.reader->lists(since).then(this, [this, ticket](QList<ImportedList> lists) {
        applyRead(ticket, std::move(lists));
    });
}

void ReminderImportModel::applyRead(qint64 ticket, QList<ImportedList> lists)
{
    // If reads 4 and 5 were both started, the answer to 4 is dropped whether it comes first or
    // last.
    if (ticket != m_loadID) return;
    QSet<QString> old;
    for (const ImportedList &list : std::as_const(m_lists)) old.insert(list.id);
    QSet<QString> chosen;
    // The first read chooses everything. Later, new lists come in chosen and known ones keep their
    // state: with A ticked and B not, a read of A, B and C leaves A and C chosen. Ids of vanished
    // lists drop out.
    for (const ImportedList &list : std::as_const(lists))
        if (old.isEmpty() || !old.contains(list.id) || m_selected.contains(list.id)) chosen.insert(list.id);
    m_lists = std::move(lists);
    m_selected = std::move(chosen);
    Q_EMIT listsChanged();
    Q_EMIT selectionChanged({});
    // An empty answer also ends in ready, where canImport stays false for lack of a list.
    if (m_phase == Phase::loading || m_phase == Phase::intro) setPhase(Phase::ready);
}

void ReminderImportModel::setIncludeDone(bool on)
{
    if (m_includeDone == on) return;
    m_includeDone = on;
    Q_EMIT optionsChanged();
    load();
}

void ReminderImportModel::setChosen(const QString &listID, bool chosen)
{
    if (m_selected.contains(listID) == chosen) return;
    if (chosen) m_selected.insert(listID);
    else m_selected.remove(listID);
    Q_EMIT selectionChanged(listID);
}

void ReminderImportModel::importChosen()
{
    // canImport holds only in the ready phase, so a second call during an import does nothing.
    if (!canImport() || !m_services.store) return;
    QList<ImportedList> lists = chosenLists();
    // Counted before the lists are moved into the job below.
    m_total = int(lists.size());
    m_imported = 0;
    auto *job = new ReminderImport(*m_services.store, std::move(lists), QString::fromUtf16(ReminderMarkdown::folderName),
                                   this);
    m_job = job;
    connect(job, &ReminderImport::progress, this, [this](int done, int total) {
        m_imported = done;
        m_total = total;
        Q_EMIT progressChanged();
    });
    connect(job, &ReminderImport::finished, this, [this, job](const ReminderImportResult &result) {
        // Deleted later because the job is still emitting this signal. m_job is a QPointer and
        // turns null once the job is gone.
        job->deleteLater();
        finishImport(result);
    });
    // Set before start(), so a job that finishes within that call ends in done and is not put back
    // to importing.
    setPhase(Phase::importing);
    Q_EMIT progressChanged();
    job->start();
}

void ReminderImportModel::finishImport(const ReminderImportResult &result)
{
    // Stored before the phase changes, so slots of phaseChanged already see the new result.
    m_result = result;
    setPhase(Phase::done);
    if (m_closeAfterImport) Q_EMIT closeRequested();
}

void ReminderImportModel::cancel()
{
    if (m_phase == Phase::importing && m_job) {
        // During an import the sheet stays open until the job reports back, and finishImport then
        // closes it. The flag is set first in case the job finishes inside cancel().
        m_closeAfterImport = true;
        m_job->cancel();
        return;
    }
    if (m_services.reader) m_services.reader->cancel();
    Q_EMIT closeRequested();
}

QString ReminderImportModel::countLine(const ReminderImportSummary &summary)
{
    // Three open and two completed to-dos in one list read "3 to-dos, 2 completed from 1 list".
    QString line = counted(summary.open, u"to-do"_s);
    if (summary.done > 0) line += u", "_s + QString::number(summary.done) + u" completed"_s;
    return line + u" from "_s + counted(summary.lists, u"list"_s);
}

QString ReminderImportModel::listDetail(const ImportedList &list)
{
    QStringList parts;
    if (list.group) parts.append(u"In "_s + quoted(*list.group));
    parts.append(counted(list.openCount(), u"to-do"_s));
    if (const int done = list.doneCount(); done > 0) parts.append(QString::number(done) + u" completed"_s);
    int sections = 0;
    for (const ImportedSection &section : list.sections)
        if (section.title) ++sections;
    if (sections > 0) parts.append(counted(sections, u"section"_s));
    return parts.join(u" \u00b7 "_s);
}

QString ReminderImportModel::resultTitle(const ReminderImportResult &result)
{
    if (result.added == 0) return u"Nothing new to import"_s;
    return u"Imported "_s + counted(result.added, u"to-do"_s);
}

QString ReminderImportModel::resultDetail(const ReminderImportResult &result)
{
    // Only counts above zero add a part, so two new notes and three known to-dos give one sentence
    // with two parts. With all four at zero the fixed sentence is used instead.
    QStringList parts;
    if (result.notesCreated > 0)
        parts.append(counted(result.notesCreated, u"new note"_s) + u" in "_s + quoted(result.folder));
    if (result.notesUpdated > 0) parts.append(counted(result.notesUpdated, u"note"_s) + u" from before got the new ones"_s);
    if (result.alreadyThere > 0) parts.append(QString::number(result.alreadyThere) + u" were already there"_s);
    if (result.notWritten > 0) parts.append(QString::number(result.notWritten) + u" couldn\u2019t be written"_s);
    if (parts.isEmpty()) return u"The chosen lists hold no to-dos."_s;
    return parts.join(u"; "_s) + u'.';
}

QString ReminderImportModel::progressLine(int imported, int total)
{
    // The list being written is one past those finished: 0 of 3 done shows "1 of 3". The cap keeps
    // 3 of 3 from showing as 4.
    const int writing = std::min(imported + 1, total);
    return u"Importing %1 of %2 list%3\u2026"_s.arg(writing).arg(total).arg(total == 1 ? QString() : u"s"_s);
}

QString ReminderImportModel::footer()
{
    return u"Each list becomes a note in the \u201c"_s + QString::fromUtf16(ReminderMarkdown::folderName)
           + u"\u201d folder. Importing again only adds reminders that aren\u2019t there yet."_s;
}

} // namespace wenk
