/*
 * Keeps notification requests in memory and hands them to the subclass when their fire dates come.
 * arm() sets a single-shot timer for the earliest one; the timer runs pass(), which takes out the
 * due requests, fires them, records the time and arms again. fire() asks the filter before show(),
 * and the subclass reports back through closed() and respond(), which work on the delivered list.
 * The recorded time goes to a file, so the next run can tell how far this one got.
 */
#include "Platform/NotificationCenter.h"

#include "Platform/DesktopNotifications.h"
#include "Platform/FileIO.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

// Cuts local time down to its minute: 09:30:45 gives 09:30:00, so a request made within its minute
// is already due.
QDateTime NotificationRequest::fireDate() const
{
    if (exact) return date.toUTC();
    const QDateTime local = date.toLocalTime();
    return QDateTime(local.date(), QTime(local.time().hour(), local.time().minute())).toUTC();
}

namespace {
// Not owned, and not cleared when that centre is destroyed: install(nullptr) has to come first.
NotificationCenter *installedCenter = nullptr;
}

NotificationCenter::NotificationCenter(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &NotificationCenter::pass);
}

NotificationCenter::~NotificationCenter()
{
    if (m_lastDelivery) record(*m_lastDelivery, true);
}

NotificationCenter &NotificationCenter::shared()
{
    if (installedCenter) return *installedCenter;
    // Never destroyed: it talks on the bus until the process ends.
    static DesktopNotifications *desktop = new DesktopNotifications;
    return *desktop;
}

void NotificationCenter::install(NotificationCenter *center) { installedCenter = center; }

void NotificationCenter::setClock(Clock clock)
{
    m_clock = std::move(clock);
    // The running timer's wait was worked out from the old clock.
    arm();
}

QDateTime NotificationCenter::now() const { return m_clock ? m_clock() : QDateTime::currentDateTimeUtc(); }

std::optional<NotificationCategory> NotificationCenter::category(const QString &identifier) const
{
    for (const NotificationCategory &c : m_categories)
        if (c.identifier == identifier) return c;
    return std::nullopt;
}

void NotificationCenter::add(const NotificationRequest &request)
{
    m_pending.removeIf([&](const NotificationRequest &r) { return r.key == request.key; });
    m_pending.append(request);
    arm();
    Q_EMIT pendingChanged();
}

void NotificationCenter::removeAllPending()
{
    const bool had = !m_pending.isEmpty();
    m_pending.clear();
    arm();
    if (had) Q_EMIT pendingChanged();
}

void NotificationCenter::removePending(const QStringList &keys)
{
    if (m_pending.removeIf([&](const NotificationRequest &r) { return keys.contains(r.key); }) > 0)
        Q_EMIT pendingChanged();
    arm();
}

void NotificationCenter::removeDelivered(const QStringList &keys)
{
    // Hiding waits until the removal is finished, because a hide() that leads to closed() would
    // change the same list.
    QList<NotificationRequest> gone;
    m_delivered.removeIf([&](const NotificationRequest &r) {
        if (!keys.contains(r.key)) return false;
        gone.append(r);
        return true;
    });
    for (const NotificationRequest &r : gone) hide(r);
}

void NotificationCenter::recheck() { pass(); }

void NotificationCenter::setRecordFile(const QString &path)
{
    // The program's centre lives on past the application object: the record
    // is written when the application ends, not when the centre does.
    if (m_recordFile.isEmpty() && QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, [this] { record(now(), true); });
    m_recordFile = path;
    // The file's time replaces the one in memory; a missing file or an invalid date leaves none.
    m_lastDelivery.reset();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) {
        const QJsonObject object = QJsonDocument::fromJson(file.read(4096)).object();
        const QDateTime through = QDateTime::fromString(object.value(u"through"_s).toString(), Qt::ISODateWithMs);
        if (through.isValid()) m_lastDelivery = through;
    }
}

// The time in memory moves on with each call, the file less often: after a write at 10:00:00, an
// unforced call at 10:00:40 writes nothing and one at 10:01:00 does.
void NotificationCenter::record(const QDateTime &through, bool force)
{
    m_lastDelivery = through;
    if (m_recordFile.isEmpty()) return;
    // Written at most once a minute while nothing is shown: a crash loses
    // a minute, and a later start shows that minute's requests again.
    if (!force && m_lastWrite.isValid() && m_lastWrite.secsTo(through) < 60) return;
    // Set before the write, so a failed one also waits out the minute unless forced.
    m_lastWrite = through;
    const QJsonObject object{{u"through"_s, through.toUTC().toString(Qt::ISODateWithMs)}};
    try {
        FileIO::writeData(QJsonDocument(object).toJson(QJsonDocument::Compact), m_recordFile);
    } catch (const std::exception &) {
        // Only the catch-up after the next start loses what it would show.
    }
}

void NotificationCenter::arm()
{
    if (m_pending.isEmpty()) {
        // Still look once a minute, so the record of handled time moves on.
        m_timer.start(maxSleepMs);
        return;
    }
    QDateTime next = m_pending.first().fireDate();
    for (const NotificationRequest &r : m_pending) next = std::min(next, r.fireDate());
    const qint64 wait = now().msecsTo(next);
    // Clamped before the cast, since 30 days are 2,592,000,000 ms, more than a 32-bit int holds. A
    // request 150 s away is reached in sleeps of 60, 60 and 30 s; an overdue one gets 0.
    m_timer.start(int(std::clamp<qint64>(wait, 0, maxSleepMs)));
}

void NotificationCenter::pass()
{
    // Read once: a request that falls due while others fire stays pending, and arm() then gives it
    // a wait of 0.
    const QDateTime current = now();
    // Due requests leave the pending list before the first is fired, since the filter and slots on
    // fired() may change that list.
    QList<NotificationRequest> due;
    m_pending.removeIf([&](const NotificationRequest &r) {
        if (r.fireDate() > current) return false;
        due.append(r);
        return true;
    });
    // Late requests come out in time order; equal fire dates keep the order in which they were
    // added.
    std::stable_sort(due.begin(), due.end(),
                     [](const NotificationRequest &a, const NotificationRequest &b) { return a.fireDate() < b.fireDate(); });
    for (const NotificationRequest &request : due) fire(request);
    record(current, !due.isEmpty());
    arm();
}

// Leaves the pending list alone, so a waiting request with the same key still fires at its own
// time.
void NotificationCenter::deliverNow(const NotificationRequest &request)
{
    fire(request);
    record(now(), true);
}

void NotificationCenter::fire(const NotificationRequest &request)
{
    // The filter may change the pending requests (the in-app alarm takes
    // reminders); what it keeps off the screen is still handled.
    const bool shown = !m_filter || m_filter(request);
    if (shown) {
        m_delivered.removeIf([&](const NotificationRequest &r) { return r.key == request.key; });
        // Listed before show(), so a closed() or respond() from within it finds the request.
        m_delivered.append(request);
        show(request);
        if (request.playsSound && !playsSounds()) playSound(request);
    }
    Q_EMIT fired(request, shown);
}

void NotificationCenter::closed(const QString &key)
{
    m_delivered.removeIf([&](const NotificationRequest &r) { return r.key == key; });
}

void NotificationCenter::respond(const QString &key, const QString &action)
{
    for (const NotificationRequest &r : m_delivered) {
        if (r.key != key) continue;
        // Holds a copy, because a slot may take the request off the delivered list; returning at
        // once keeps the loop off a changed list.
        const NotificationResponse response{action, r};
        Q_EMIT responded(response);
        return;
    }
}

void NotificationCenter::playSound(const NotificationRequest &request)
{
    if (m_soundPlayer) m_soundPlayer(request);
}

} // namespace wenk
