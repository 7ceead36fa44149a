/*
 * Turns three D-Bus sources into one signal, screensLocked. The constructor subscribes to the
 * sleep and screen saver signals directly, while the session's Lock signal first needs an object
 * path, which logind is asked for in the background. The slots pass on only the locking half of an
 * event that goes both ways, so waking or unlocking is not reported, and one lock may be reported
 * by more than one source.
 */
#include "Lock/ScreenLockWatch.h"

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {
const QString login1 = u"org.freedesktop.login1"_s;
} // namespace

ScreenLockWatch::ScreenLockWatch(bool watchBuses, QObject *parent)
    : QObject(parent)
{
    if (!watchBuses) return;
    QDBusConnection system = QDBusConnection::systemBus();
    if (system.isConnected()) {
        // The slot is named by a string and looked up at run time, so a change to its name or
        // argument still compiles but ends the subscription.
        system.connect(login1, u"/org/freedesktop/login1"_s, u"org.freedesktop.login1.Manager"_s,
                       u"PrepareForSleep"_s, this, SLOT(prepareForSleep(bool)));
        watchSession();
    }
    QDBusConnection session = QDBusConnection::sessionBus();
    if (session.isConnected()) {
        // Screen savers publish the interface under either path.
        for (const QString &path : {u"/org/freedesktop/ScreenSaver"_s, u"/ScreenSaver"_s})
            session.connect(QString::fromUtf16(screenSaverService), path, QString::fromUtf16(screenSaverService),
                            u"ActiveChanged"_s, this, SLOT(screenSaverActiveChanged(bool)));
    }
}

void ScreenLockWatch::watchSession()
{
    // logind sends Lock on our session's own object, found by our process.
    QDBusMessage call = QDBusMessage::createMethodCall(login1, u"/org/freedesktop/login1"_s,
                                                       u"org.freedesktop.login1.Manager"_s, u"GetSessionByPID"_s);
    call << quint32(::getpid());
    // Asynchronous, so the constructor does not wait for logind. The watcher is a child of this
    // object and goes with it if no reply has come.
    auto *watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *finished;
        if (reply.isError()) return;
        QDBusConnection::systemBus().connect(login1, reply.value().path(), u"org.freedesktop.login1.Session"_s,
                                             u"Lock"_s, this, SLOT(sessionLocked()));
    });
}

void ScreenLockWatch::prepareForSleep(bool sleeping)
{
    if (sleeping) Q_EMIT screensLocked();
}

void ScreenLockWatch::sessionLocked() { Q_EMIT screensLocked(); }

void ScreenLockWatch::screenSaverActiveChanged(bool active)
{
    if (active) Q_EMIT screensLocked();
}

} // namespace wenk
