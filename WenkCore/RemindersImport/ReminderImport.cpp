#include "RemindersImport/ReminderImport.h"

#include "Platform/CorePerf.h"
#include "RemindersImport/ReminderMarkdown.h"
#include "Store/NoteStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMutex>
#include <QPointer>
#include <QSet>
#include <QThreadPool>
#include <QTimer>

#include <atomic>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString syncReason = u"reminders imported"_s;

// A note the plan may merge into: one of the store's, or one an earlier
// step creates.
struct Candidate {
    std::optional<QUuid> id;
    std::optional<int> createdBy;
    QString folderPath;
    QString heading;
    Note note;                  // the store's note, to read its text from
    std::optional<QString> text; // read on first use, then the planned text
    bool read = false;
};

QString headingOf(const ImportedList &list)
{
    return ReminderMarkdown::noteHeading(list);
}

// Plans lists one after the other against the candidates, each planned
// note becoming a candidate for the lists after it.
class Planner {
public:
    Planner(QList<Candidate> candidates, QString folder, bool hasFolders)
        : m_candidates(std::move(candidates)), m_folder(std::move(folder)), m_hasFolders(hasFolders)
    {
    }

    ReminderImport::Step plan(int index, int stepIndex, const ImportedList &list)
    {
        ReminderImport::Step step;
        step.list = index;
        step.folderPath = ReminderImport::folderPath(list, m_folder, m_hasFolders);
        const QString heading = headingOf(list);
        for (Candidate &c : m_candidates) {
            if (c.folderPath != step.folderPath || c.heading != heading) continue;
            if (!c.read) {
                c.text = c.note.loadText(false);
                c.read = true;
            }
            // A note whose text cannot be had is no note of the list.
            if (!c.text) continue;
            step.note = c.id;
            step.createdBy = c.createdBy;
            step.base = ContentStamp(*c.text);
            const auto merged = ReminderMarkdown::merge(list, *c.text);
            step.notWritten = merged.notWritten;
            if (merged.text) {
                step.kind = ReminderImport::Step::Kind::update;
                step.text = *merged.text;
                step.added = merged.added;
                c.text = merged.text;
            }
            return step;
        }
        const int total = list.reminderCount();
        if (total == 0) return step; // an empty list gets no note
        step.kind = ReminderImport::Step::Kind::create;
        step.text = ReminderMarkdown::noteText(list);
        step.added = total;
        m_candidates.append(Candidate{std::nullopt, stepIndex, step.folderPath, heading, Note(), step.text, true});
        return step;
    }

private:
    QList<Candidate> m_candidates;
    QString m_folder;
    bool m_hasFolders;
};

// The store's live notes that could be the note of one of the lists.
QList<Candidate> candidatesOf(const NoteStore &store, const QList<ImportedList> &lists, const QString &folder,
                              bool hasFolders)
{
    QSet<QString> paths;
    QSet<QString> headings;
    for (const ImportedList &list : lists) {
        paths.insert(ReminderImport::folderPath(list, folder, hasFolders));
        headings.insert(headingOf(list));
    }
    QList<Candidate> out;
    for (const Note &note : store.notes()) {
        if (!note.isActive() || !paths.contains(note.folderPath)) continue;
        const QString &first = note.head().first;
        if (!headings.contains(first)) continue;
        out.append(Candidate{note.id, std::nullopt, note.folderPath, first, note, std::nullopt, false});
    }
    return out;
}

bool hasFolders(const NoteStore &store)
{
    return store.library().hasFolders();
}

} // namespace

struct ReminderImport::Shared {
    std::atomic<bool> cancelled = false;
    QMutex lock;
    QList<Step> ready;
    bool planned = false; // the worker is done
    bool posted = false;  // a drain is on its way to the main thread
    QPointer<ReminderImport> job;
};

ReminderImportNotices &ReminderImportNotices::shared()
{
    static ReminderImportNotices notices;
    return notices;
}

ReminderImport::ReminderImport(NoteStore &store, QList<ImportedList> lists, QString folder, QObject *parent)
    : QObject(parent), m_store(store), m_lists(std::move(lists)), m_shared(std::make_shared<Shared>())
{
    m_result.folder = std::move(folder);
    m_shared->job = this;
}

ReminderImport::~ReminderImport()
{
    m_shared->cancelled = true;
}

QString ReminderImport::folderPath(const ImportedList &list, const QString &folder, bool hasFolders)
{
    if (!hasFolders) return {};
    if (!list.group) return folder;
    return folder + u'/' + NoteStore::namedFileStem(ReminderMarkdown::writtenTitle(*list.group));
}

void ReminderImport::start()
{
    if (m_started) return;
    m_started = true;
    m_createdNotes.resize(m_lists.size());
    const bool folders = hasFolders(m_store);
    QList<Candidate> candidates = CorePerf::measure(u"reminder import start"_s, [&] {
        return candidatesOf(m_store, m_lists, m_result.folder, folders);
    });
    QThreadPool::globalInstance()->start([shared = m_shared, lists = m_lists, folder = m_result.folder, folders,
                                          candidates = std::move(candidates)]() mutable {
        Planner planner(std::move(candidates), folder, folders);
        // Wakes the main thread unless a drain is on its way; under the lock.
        const auto post = [&shared] {
            if (shared->posted) return;
            shared->posted = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(), [shared] {
                if (shared->job) shared->job->drain();
            }, Qt::QueuedConnection);
        };
        for (int i = 0; i < lists.size() && !shared->cancelled; ++i) {
            Step step = planner.plan(i, i, lists.at(i));
            QMutexLocker locker(&shared->lock);
            shared->ready.append(std::move(step));
            post();
        }
        QMutexLocker locker(&shared->lock);
        shared->planned = true;
        post();
    });
}

void ReminderImport::cancel()
{
    m_shared->cancelled = true;
}

void ReminderImport::drain()
{
    // The timing log names each slice, the main thread's part of the import.
    CorePerf::measure(u"reminder import slice"_s, [this] { drainSlice(); });
}

void ReminderImport::drainSlice()
{
    if (m_finished || m_draining) return;
    m_draining = true;
    QElapsedTimer clock;
    clock.start();
    for (;;) {
        std::optional<Step> step;
        bool planned = false;
        {
            QMutexLocker locker(&m_shared->lock);
            if (!m_shared->ready.isEmpty()) step = m_shared->ready.takeFirst();
            planned = m_shared->planned;
            m_shared->posted = step.has_value();
        }
        if (!step) {
            m_draining = false;
            if (planned || m_shared->cancelled) finish();
            return;
        }
        apply(*step);
        ++m_applied;
        Q_EMIT progress(m_applied, int(m_lists.size()));
        if (m_shared->cancelled || m_applied == m_lists.size()) {
            m_draining = false;
            finish();
            return;
        }
        if (clock.elapsed() >= sliceMs) {
            // The rest after the events and timers that wait, so the window
            // stays live: a timer, since posted work may run before timers.
            QTimer::singleShot(0, this, &ReminderImport::drain);
            m_draining = false;
            return;
        }
    }
}

void ReminderImport::count(int list, int added, int notWritten)
{
    m_result.added += added;
    m_result.notWritten += notWritten;
    m_result.alreadyThere += m_lists.at(list).reminderCount() - added - notWritten;
}

void ReminderImport::apply(const Step &step, bool mayPlanAgain)
{
    const int total = m_lists.at(step.list).reminderCount();
    if (step.kind == Step::Kind::create) {
        const ImportedList &list = m_lists.at(step.list);
        std::optional<Note> made;
        // Folders on disk are made first; the synced library makes its own.
        if (!m_store.library().isFolder() || m_store.makeFolderPath(step.folderPath))
            made = m_store.createNamedIfWritten(ReminderMarkdown::writtenTitle(list.title), step.folderPath,
                                                step.text);
        if (!made) {
            count(step.list, 0, total);
            return;
        }
        if (step.list < m_createdNotes.size()) m_createdNotes[step.list] = made->id;
        ++m_result.notesCreated;
        count(step.list, total, 0);
        return;
    }

    std::optional<QUuid> id = step.note;
    if (!id && step.createdBy && *step.createdBy < m_createdNotes.size()) id = m_createdNotes.at(*step.createdBy);
    if (!id && step.kind == Step::Kind::nothing) {
        count(step.list, 0, 0);
        return;
    }
    // The planned note went, or changed while the plan was made: this list
    // is planned again from the store as it is now.
    std::optional<Note> note;
    if (id) note = m_store.note(*id);
    if (!note || !note->isActive() || note->contentStamp() != step.base) {
        if (mayPlanAgain) applyOnMain(step.list);
        else count(step.list, 0, step.added + step.notWritten);
        return;
    }
    if (step.kind == Step::Kind::nothing) {
        count(step.list, 0, step.notWritten);
        return;
    }
    m_store.updateText(*id, step.text, true);
    const auto after = m_store.note(*id);
    if (after && after->contentStamp() == ContentStamp(step.text)) {
        ++m_result.notesUpdated;
        count(step.list, step.added, step.notWritten);
    } else {
        count(step.list, 0, step.added + step.notWritten);
    }
}

void ReminderImport::applyOnMain(int list)
{
    // The note changed while the plan was made: plan this list again from
    // the store as it is now.
    const bool folders = hasFolders(m_store);
    const QList<ImportedList> one{m_lists.at(list)};
    QList<Candidate> candidates = candidatesOf(m_store, one, m_result.folder, folders);
    for (Candidate &c : candidates) {
        c.text = m_store.currentText(c.note);
        c.read = true;
    }
    Planner planner(std::move(candidates), m_result.folder, folders);
    apply(planner.plan(list, -1, m_lists.at(list)), false);
}

void ReminderImport::finish()
{
    if (m_finished) return;
    m_finished = true;
    m_shared->cancelled = true;
    Q_EMIT finished(m_result);
    Q_EMIT syncRequested(syncReason);
    Q_EMIT ReminderImportNotices::shared().syncRequested(syncReason);
}

ReminderImportResult ReminderImport::importNow(NoteStore &store, const QList<ImportedList> &lists,
                                               const QString &folder)
{
    ReminderImport job(store, lists, folder);
    job.m_started = true;
    job.m_createdNotes.resize(lists.size());
    const bool folders = hasFolders(store);
    Planner planner(candidatesOf(store, lists, folder, folders), folder, folders);
    for (int i = 0; i < lists.size(); ++i) job.apply(planner.plan(i, i, lists.at(i)));
    job.m_applied = int(lists.size());
    job.finish();
    return job.m_result;
}

} // namespace wenk
