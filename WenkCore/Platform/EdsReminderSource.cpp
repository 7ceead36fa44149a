/*
 * Reads the desktop's task lists through libecal and turns their tasks into reminders. The session
 * bus tells whether the service runs or can be started; the reading itself goes through a source
 * registry made on first use. lists() must run before any reminders are read, since it fills the
 * table of sources by id that client() opens lists from. Both reminder reads go through fetch(),
 * which takes each list's tasks as iCalendar text for IcsTasks to parse. One cancellable is shared
 * by the reads and is not reset, so cancel() holds for the object's remaining life.
 */
#include "Platform/EdsReminderSource.h"

#include "Platform/IcsTasks.h"
#include "Platform/Platform.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QElapsedTimer>
#include <QHash>
#include <QMutex>

#include <libecal/libecal.h>

#include <atomic>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Null gives an empty string, so a missing error message or display name can go straight into a
// log line or a list.
QString fromUtf8(const char *text)
{
    return text ? QString::fromUtf8(text) : QString();
}

// Runs `body` with the source's own main context as the thread's default,
// so nothing the service sends lands on another loop.
class ContextScope {
public:
    explicit ContextScope(GMainContext *context) : m_context(context) { g_main_context_push_thread_default(context); }
    ~ContextScope() { g_main_context_pop_thread_default(m_context); }
    ContextScope(const ContextScope &) = delete;
    ContextScope &operator=(const ContextScope &) = delete;

private:
    GMainContext *m_context;
};

// Shared by client() and its callback. It lives on client()'s stack, so client() may not return
// before done is set.
struct Connecting {
    bool done = false;
    EClient *client = nullptr;
    GError *error = nullptr;
};

void connected(GObject *, GAsyncResult *result, gpointer data)
{
    auto *wait = static_cast<Connecting *>(data);
    // The finish call yields either a client, whose reference passes to us, or an error to be
    // freed.
    wait->client = e_cal_client_connect_finish(result, &wait->error);
    wait->done = true;
}

} // namespace

// Holds one reference to each GLib object it stores and gives them all back in its destructor.
struct EdsReminderSource::Private {
    GMainContext *context = nullptr;
    GCancellable *cancellable = nullptr;
    ESourceRegistry *registry = nullptr;
    QHash<QString, ESource *> sources;       // by list id, from the last lists()
    QHash<QString, ECalClient *> clients;    // opened lists
    QHash<QString, bool> unavailable;        // lists that did not open
    // Once set it stays set, and access() answers denied from then on.
    std::atomic<bool> failed = false;        // the service would not start or answer

    ~Private()
    {
        // The context goes last, because the registry and the clients were made with it as their
        // default.
        dropLists();
        if (registry) g_object_unref(registry);
        if (cancellable) g_object_unref(cancellable);
        if (context) g_main_context_unref(context);
    }

    // Also forgets which lists would not open, so each lists() call gives them a new chance.
    void dropLists()
    {
        for (ECalClient *client : std::as_const(clients)) g_object_unref(client);
        for (ESource *source : std::as_const(sources)) g_object_unref(source);
        clients.clear();
        sources.clear();
        unavailable.clear();
    }

    // Made on first use, with the source's own context as default.
    bool ensureRegistry()
    {
        if (registry) return true;
        if (!context) context = g_main_context_new();
        ContextScope scope(context);
        GError *error = nullptr;
        registry = e_source_registry_new_sync(cancellable, &error);
        if (!registry) {
            Platform::systemLog(u"Wenk Halvira: the task lists could not be read: "_s
                                + fromUtf8(error ? error->message : nullptr));
            g_clear_error(&error);
            failed = true;
            return false;
        }
        return true;
    }

    // Opens a list once and remembers the outcome, good or bad, until the next lists(). The result
    // is borrowed: the clients table keeps the reference. An id that the last lists() did not
    // return gives null.
    ECalClient *client(const QString &id)
    {
        if (const auto it = clients.constFind(id); it != clients.cend()) return *it;
        if (unavailable.contains(id)) return nullptr;
        ESource *source = sources.value(id);
        if (!source || g_cancellable_is_cancelled(cancellable)) return nullptr;

        ContextScope scope(context);
        // A cancellable of its own for each opening, so that one slow list running out of time
        // does not cancel the reading of the others.
        GCancellable *opening = g_cancellable_new();
        Connecting wait;
        // (guint32) -1: do not wait for a server list to come online (0
        // would wait for it without end); our own limit is openSeconds.
        e_cal_client_connect(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS, guint32(-1), opening, connected, &wait);
        QElapsedTimer clock;
        clock.start();
        // Turns the context by hand until the callback has run. Running out of time does not leave
        // the loop: it cancels the opening, and the callback then arrives with an error. With
        // openSeconds at 15 the limit is 15000 ms, noticed at the next wake, some 100 ms later at
        // most.
        while (!wait.done) {
            // Wakes at least every 100 ms to look at the clock and the cancel.
            GSource *tick = g_timeout_source_new(100);
            g_source_set_callback(tick, [](gpointer) { return gboolean(G_SOURCE_REMOVE); }, nullptr, nullptr);
            g_source_attach(tick, context);
            g_main_context_iteration(context, TRUE);
            g_source_destroy(tick);
            g_source_unref(tick);
            if (!wait.done && (clock.elapsed() > openSeconds * 1000 || g_cancellable_is_cancelled(cancellable)))
                g_cancellable_cancel(opening);
        }
        g_object_unref(opening);
        if (!wait.client) {
            // A cancelled reading is no failure of the list, so it is not logged as one.
            if (!g_cancellable_is_cancelled(cancellable))
                Platform::systemLog(u"Wenk Halvira: skipped the task list \u201c"_s
                                    + fromUtf8(e_source_get_display_name(source)) + u"\u201d: "_s
                                    + fromUtf8(wait.error ? wait.error->message : "it did not open in time"));
            g_clear_error(&wait.error);
            // Without this, every further read of the same list would wait out the time limit
            // again.
            unavailable.insert(id, true);
            return nullptr;
        }
        ECalClient *opened = E_CAL_CLIENT(wait.client);
        clients.insert(id, opened);
        return opened;
    }

    // Every task of the lists that `sexp` selects, read as iCalendar text.
    QList<Fetched> fetch(const QList<List> &lists, const char *sexp)
    {
        QList<Fetched> out;
        if (!registry) return out;
        for (const List &list : lists) {
            ECalClient *cal = client(list.id);
            if (!cal) continue;
            ContextScope scope(context);
            GSList *components = nullptr;
            GError *error = nullptr;
            // A list that fails to answer is passed over, and the others still give their tasks.
            if (!e_cal_client_get_object_list_sync(cal, sexp, &components, cancellable, &error)) {
                g_clear_error(&error);
                continue;
            }
            for (GSList *at = components; at; at = at->next) {
                gchar *text = i_cal_component_as_ical_string(static_cast<ICalComponent *>(at->data));
                if (!text) continue;
                // Each task carries the id of the list it came from, since the result mixes all
                // lists.
                for (SourceReminder &task : IcsTasks::parse(QByteArray(text)).tasks)
                    out.append({list.id, std::move(task)});
                g_free(text);
            }
            g_slist_free_full(components, g_object_unref);
        }
        return out;
    }
};

// The cancellable alone is made here; the context and the registry wait for the first lists().
EdsReminderSource::EdsReminderSource() : d(std::make_unique<Private>())
{
    // Made here so that cancel, from any thread, never races its making.
    d->cancellable = g_cancellable_new();
}

EdsReminderSource::~EdsReminderSource() = default;

QString EdsReminderSource::idPrefix() const
{
    return u"eds:"_s;
}

ReminderSource::Access EdsReminderSource::access() const
{
    if (d->failed) return Access::denied;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus) return Access::denied;
    const QString name = QString::fromUtf16(registryService);
    // Checked without starting the service: a call to the service's own name could make the bus
    // launch it.
    if (bus->isServiceRegistered(name)) return Access::full;
    // The bus lists the services it can start on demand. A stopped service found there may still
    // be started by requestAccess().
    const QDBusReply<QStringList> activatable =
        bus->call(u"ListActivatableNames"_s);
    return activatable.isValid() && activatable.value().contains(name) ? Access::notDetermined : Access::denied;
}

bool EdsReminderSource::requestAccess()
{
    if (access() == Access::full) return true;
    QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
    if (!bus) return false;
    const QDBusReply<void> started = bus->startService(QString::fromUtf16(registryService));
    if (!started.isValid()) {
        Platform::systemLog(u"Wenk Halvira: the calendar service did not start: "_s + started.error().message());
        d->failed = true;
        return false;
    }
    // Asks the bus again, so the answer reflects the service's state after the start.
    return access() == Access::full;
}

QList<ReminderSource::List> EdsReminderSource::lists()
{
    QList<List> out;
    if (!d->ensureRegistry()) return out;
    // Dropped only once the registry is there, so a failed call leaves the earlier lists usable.
    d->dropLists();
    GList *enabled = e_source_registry_list_enabled(d->registry, E_SOURCE_EXTENSION_TASK_LIST);
    for (GList *at = enabled; at; at = at->next) {
        ESource *source = E_SOURCE(at->data);
        const QString id = fromUtf8(e_source_get_uid(source));
        // A source without an id could not be looked up later, and a repeated id would overwrite a
        // reference still held.
        if (id.isEmpty() || d->sources.contains(id)) continue;
        // A reference of our own, because freeing the enabled list below gives up the one it
        // holds.
        d->sources.insert(id, E_SOURCE(g_object_ref(source)));
        out.append({id, fromUtf8(e_source_get_display_name(source))});
    }
    g_list_free_full(enabled, g_object_unref);
    return out;
}

QList<ReminderSource::Fetched> EdsReminderSource::openReminders(const QList<List> &lists)
{
    QList<Fetched> out;
    // The service's query narrows the tasks, and the parsed task must agree that it is open.
    for (Fetched &f : d->fetch(lists, "(not (is-completed?))"))
        if (!f.reminder.completed) out.append(std::move(f));
    return out;
}

QList<ReminderSource::Fetched> EdsReminderSource::completedReminders(const QList<List> &lists, const QDateTime &from,
                                                                     const QDateTime &to)
{
    QList<Fetched> out;
    for (Fetched &f : d->fetch(lists, "(is-completed?)")) {
        // The query does not limit the dates, so the period is applied here. Both ends count: a
        // task completed exactly at from or at to is kept, and one without a completion date is
        // left out.
        const auto &when = f.reminder.completionDate;
        if (f.reminder.completed && when && *when >= from && *when <= to) out.append(std::move(f));
    }
    return out;
}

void EdsReminderSource::cancel()
{
    // Reaches a running service call directly, and a list being opened at its loop's next wake.
    g_cancellable_cancel(d->cancellable);
}

} // namespace wenk
