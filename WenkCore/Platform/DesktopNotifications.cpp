/*
 * Shows requests through the desktop's notification service with asynchronous D-Bus calls. show()
 * first makes sure the capabilities are known, then notify() builds the message; the service's
 * reply brings an id, which is stored with the request key in two maps. Signals from the service
 * carry only that id, and the maps lead back to the key that the base class is told about. The two
 * maps must change together, and a key hidden before its id is known waits in m_closeOnArrival.
 */
#include "Platform/DesktopNotifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

const QString interfaceName = u"org.freedesktop.Notifications"_s;

// Only builds the message; the caller appends arguments and sends it.
QDBusMessage call(const QString &method)
{
    return QDBusMessage::createMethodCall(QString::fromUtf16(DesktopNotifications::service),
                                          QString::fromUtf16(DesktopNotifications::path), interfaceName, method);
}

} // namespace

DesktopNotifications::DesktopNotifications(QDBusConnection bus, bool watchSleep, QObject *parent)
    : NotificationCenter(parent), m_bus(std::move(bus))
{
    if (m_bus.isConnected()) {
        const QString name = QString::fromUtf16(service);
        // D-Bus signals are connected by the slot's text signature, so renaming a slot or changing
        // its parameters breaks the connection at run time without a compile error.
        m_bus.connect(name, QString::fromUtf16(path), interfaceName, u"ActionInvoked"_s, this,
                      SLOT(actionInvoked(uint, QString)));
        m_bus.connect(name, QString::fromUtf16(path), interfaceName, u"NotificationClosed"_s, this,
                      SLOT(notificationClosed(uint, uint)));
        m_watcher = new QDBusServiceWatcher(name, m_bus, QDBusServiceWatcher::WatchForRegistration, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] {
            // The service that appeared may be a different one with other abilities. The old list
            // is dropped before the signal, so a request shown in response asks for the new one.
            m_capabilities.reset();
            Q_EMIT serviceAppeared();
        });
    }
    // logind is on the system bus, so waking is noticed even when the session bus is not
    // connected.
    if (watchSleep) {
        QDBusConnection system = QDBusConnection::systemBus();
        if (system.isConnected())
            system.connect(u"org.freedesktop.login1"_s, u"/org/freedesktop/login1"_s,
                           u"org.freedesktop.login1.Manager"_s, u"PrepareForSleep"_s, this,
                           SLOT(prepareForSleep(bool)));
    }
}

DesktopNotifications::~DesktopNotifications() = default;

void DesktopNotifications::requestAuthorization(std::function<void(bool allowed)> done)
{
    if (!m_bus.isConnected()) {
        // Queued so that done runs after this method has returned, as it does when the service
        // answers. With this object as context, the call is dropped if the object is destroyed
        // first.
        QMetaObject::invokeMethod(this, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call(u"GetCapabilities"_s)), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, done, watcher] {
        watcher->deleteLater();
        const QDBusPendingReply<QStringList> reply = *watcher;
        if (reply.isError()) {
            // A failed answer also discards an earlier list, so the next show() asks again.
            m_capabilities.reset();
            done(false);
            return;
        }
        m_capabilities = reply.value();
        done(true);
    });
}

// False as long as the capabilities are unknown, not only when the service lacks "sound".
bool DesktopNotifications::playsSounds() const { return m_capabilities && m_capabilities->contains(u"sound"_s); }

void DesktopNotifications::show(const NotificationRequest &request)
{
    if (m_capabilities) {
        notify(request);
        return;
    }
    // What the service can do decides the message: ask first.
    requestAuthorization([this, request](bool allowed) {
        if (allowed) notify(request);
        else closed(request.key);
    });
}

// Sends the request and stores its id when the reply comes. Optional parts depend on the
// capabilities, and an unknown list is treated as an empty one.
void DesktopNotifications::notify(const NotificationRequest &request)
{
    const QStringList caps = m_capabilities.value_or(QStringList());
    QStringList actions;
    if (caps.contains(u"actions"_s)) {
        // The list is flat, with identifiers and titles alternating: "default", "Open", then a
        // pair for each action of the category.
        actions << QString::fromUtf16(defaultActionIdentifier) << u"Open"_s;
        if (const std::optional<NotificationCategory> category = this->category(request.category))
            for (const NotificationAction &action : category->actions) actions << action.identifier << action.title;
    }
    QVariantMap hints;
    // The specification wants urgency as a byte, hence uchar; an int would travel as another D-Bus
    // type. 2 is critical and 1 is normal.
    hints.insert(u"urgency"_s, QVariant::fromValue(uchar(request.timeSensitive ? 2 : 1)));
    hints.insert(u"desktop-entry"_s, u"wenk-halvira"_s);
    if (!request.playsSound) hints.insert(u"suppress-sound"_s, true);
    else if (caps.contains(u"sound"_s)) {
        if (!request.soundFile.isEmpty()) hints.insert(u"sound-file"_s, request.soundFile);
        else hints.insert(u"sound-name"_s, u"message-new-instant"_s);
    }
    // A service that reads markup in the body would take "<" or "&" of a
    // note title for a tag.
    const QString body = caps.contains(u"body-markup"_s) ? request.body.toHtmlEscaped() : request.body;

    QDBusMessage message = call(u"Notify"_s);
    // The order and C++ types of these arguments form the D-Bus signature of Notify, so the casts
    // matter. The final -1 leaves the time on screen to the service.
    message << u"Wenk Halvira"_s << uint(0) << u"wenk-halvira"_s << request.title << body << actions << hints
            << int(-1);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
    // Copied because the request is only a reference and may be gone when the reply arrives.
    const QString key = request.key;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
        watcher->deleteLater();
        const QDBusPendingReply<uint> reply = *watcher;
        if (reply.isError()) {
            // Nothing was shown, so there is nothing to close; a mark left behind would close the
            // next notification with this key.
            m_closeOnArrival.remove(key);
            closed(key);
            return;
        }
        const uint id = reply.value();
        // The request was hidden while the call was under way. It is closed by the id just
        // received and never enters the maps, so the service's closing signal for it is ignored.
        if (m_closeOnArrival.remove(key)) {
            QDBusMessage close = call(u"CloseNotification"_s);
            close << id;
            m_bus.asyncCall(close);
            return;
        }
        // A request shown again replaces the service's older notification.
        if (const auto old = m_ids.constFind(key); old != m_ids.constEnd()) m_keys.remove(*old);
        m_keys.insert(id, key);
        m_ids.insert(key, id);
    });
}

void DesktopNotifications::hide(const NotificationRequest &request)
{
    const auto found = m_ids.constFind(request.key);
    if (found == m_ids.constEnd()) {
        m_closeOnArrival.insert(request.key);
        return;
    }
    // Copied before the removal, which invalidates the iterator. Both maps are cleared before the
    // service is asked to close, so its NotificationClosed finds no key and closed() is not called
    // for a request the program hid itself.
    const uint id = *found;
    m_ids.remove(request.key);
    m_keys.remove(id);
    QDBusMessage message = call(u"CloseNotification"_s);
    message << id;
    m_bus.asyncCall(message);
}

void DesktopNotifications::actionInvoked(uint id, const QString &action)
{
    // Ids not in the map, such as those of other programs' notifications, are ignored.
    const auto found = m_keys.constFind(id);
    if (found != m_keys.constEnd()) respond(*found, action);
}

void DesktopNotifications::notificationClosed(uint id, uint)
{
    const auto found = m_keys.constFind(id);
    if (found == m_keys.constEnd()) return;
    // The key is copied because erasing the entry destroys the original. closed() comes last, when
    // neither map holds the notification any more.
    const QString key = *found;
    m_keys.erase(found);
    m_ids.remove(key);
    closed(key);
}

void DesktopNotifications::prepareForSleep(bool sleeping)
{
    // logind sends true before the machine sleeps and false after it wakes; only waking calls for
    // another look.
    if (!sleeping) recheck();
}

} // namespace wenk
