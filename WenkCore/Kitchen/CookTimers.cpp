/*
 * Counts step timers down by their stored end times, not by counting ticks, so a late tick loses
 * no time. start() and cancel() change the map of ends, pass the change on to the notification
 * centre and call arm(), which keeps one tick scheduled while the map has entries. tick() takes
 * out what has ended, rearms, and only then reports the ends.
 */
#include "Kitchen/CookTimers.h"

#include "Kitchen/Ingredient.h"
#include "Platform/WindowClock.h"
#include "Reminders/AlarmPlayer.h"

#include <algorithm>
#include <cmath>

namespace wenk {

using namespace Qt::StringLiterals;

CookTimers::CookTimers(const QUuid &noteID, Options options, QObject *parent)
    : QObject(parent),
      m_noteID(noteID),
      m_options(std::move(options)),
      m_clock(m_options.clock ? *m_options.clock : WindowClock::system())
{
}

// The scheduled callback holds this object's address, so it must be withdrawn before the object
// goes.
CookTimers::~CookTimers()
{
    // The countdowns end with the view; their requests stay with the centre.
    if (m_tick) m_clock.cancel(m_tick);
}

QString CookTimers::durationText(double minutes)
{
    if (minutes >= 1) return Ingredient::amountText(minutes) + u" min"_s;
    return QString::number(qint64(minutes * 60)) + u" sec"_s;
}

QString CookTimers::buttonText(double minutes, bool running)
{
    return running ? u"Cancel timer"_s : u"Start "_s + durationText(minutes) + u" timer"_s;
}

QString CookTimers::remainingText(double seconds)
{
    const qint64 r = seconds > 0 ? qint64(seconds) : 0;
    // Minutes are not folded into hours: 3700 seconds read "61:40".
    return u"%1:%2"_s.arg(r / 60).arg(r % 60, 2, 10, QChar(u'0'));
}

QString CookTimers::identifier(const QUuid &noteID, int index)
{
    return u"cook-"_s + noteID.toString(QUuid::WithoutBraces).toUpper() + u'-' + QString::number(index);
}

NotificationRequest CookTimers::request(const QUuid &noteID, const QString &recipeTitle, int index, double minutes,
                                        const QDateTime &now)
{
    NotificationRequest r;
    // cancel() builds this same string again, so the request can be withdrawn without being stored
    // here.
    r.key = identifier(noteID, index);
    r.identifier = r.key;
    r.title = u"Timer done"_s;
    r.body = recipeTitle + u" — step "_s + QString::number(index + 1);
    r.playsSound = true; // the desktop's own sound
    // At least a second, so a few hundredths of a minute still come later.
    const qint64 ms = std::max<qint64>(std::llround(std::max(minutes, 0.0) * 60.0 * 1000.0), 1000);
    r.date = now.addMSecs(ms);
    r.exact = true;
    return r;
}

QString CookTimers::finishedTitle(int index) { return u"Step "_s + QString::number(index + 1) + u" timer is done"_s; }

double CookTimers::remaining(int index) const
{
    const auto found = m_ends.constFind(index);
    if (found == m_ends.cend()) return 0;
    // An end can already be past while its entry waits for the next tick, hence the floor of 0.
    return std::max<qint64>(*found - m_clock.now(), 0) / 1000.0;
}

void CookTimers::toggle(int index, double minutes, const QString &recipeTitle)
{
    if (isRunning(index)) cancel(index);
    else start(index, minutes, recipeTitle);
}

void CookTimers::start(int index, double minutes, const QString &recipeTitle)
{
    // Inserting over a running step replaces its end, which is how a restart works.
    m_ends.insert(index, m_clock.now() + std::llround(minutes * 60.0 * 1000.0));
    NotificationCenter &center = m_options.center ? *m_options.center : NotificationCenter::shared();
    // The request is dated by the centre's clock, the countdown by the window clock.
    center.add(request(m_noteID, recipeTitle, index, minutes, center.now()));
    arm();
    Q_EMIT changed();
}

void CookTimers::cancel(int index)
{
    // Without a running timer nothing is withdrawn and no signal goes out.
    if (!m_ends.remove(index)) return;
    NotificationCenter &center = m_options.center ? *m_options.center : NotificationCenter::shared();
    center.removePending({identifier(m_noteID, index)});
    arm();
    Q_EMIT changed();
}

void CookTimers::arm()
{
    if (m_ends.isEmpty()) {
        if (m_tick) m_clock.cancel(std::exchange(m_tick, 0));
        return;
    }
    if (!m_tick) m_tick = m_clock.schedule(tickMs, [this] { tick(); });
}

void CookTimers::tick()
{
    // The tick that just fired is spent; arm() schedules another only when this is 0.
    m_tick = 0;
    const qint64 now = m_clock.now();
    QList<int> ended;
    for (auto it = m_ends.cbegin(); it != m_ends.cend(); ++it)
        if (it.value() <= now) ended.append(it.key());
    // Removed after the loop above, whose iterator would not survive it.
    for (int index : ended) m_ends.remove(index);
    arm();
    Q_EMIT changed();
    // The map and the tick are settled by now, so a slot may start or cancel timers while this
    // local list is walked.
    for (int index : ended) {
        if (m_options.playSound) m_options.playSound();
        else AlarmPlayer::shared().playOnce(AlarmSound::timerFileName);
        Q_EMIT finished(index, finishedTitle(index));
    }
}

} // namespace wenk
