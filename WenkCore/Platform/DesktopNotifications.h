#pragma once

#include "Platform/NotificationCenter.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

#include <optional>

class QDBusServiceWatcher;

namespace wenk {

// The desktop's notification service (org.freedesktop.Notifications on the
// session bus). A request is shown with Notify: urgency critical when it is
// time-sensitive, its category's actions and "default" ("Open") when the
// service lists "actions", the WAV as "sound-file" when it lists "sound" (else
// the program plays it). The service's answer to GetCapabilities is the
// authorization; a service that appears later on the bus is announced. The
// timer also looks again when logind says the machine woke.
class DesktopNotifications : public NotificationCenter {
    Q_OBJECT
public:
    static constexpr const char16_t *service = u"org.freedesktop.Notifications";
    static constexpr const char16_t *path = u"/org/freedesktop/Notifications";

    explicit DesktopNotifications(QDBusConnection bus = QDBusConnection::sessionBus(),
                                  bool watchSleep = true, QObject *parent = nullptr);
    ~DesktopNotifications() override;

    void requestAuthorization(std::function<void(bool allowed)> done) override;

    // The capabilities the service listed last; none before it answered.
    const std::optional<QStringList> &capabilities() const { return m_capabilities; }

protected:
    void show(const NotificationRequest &request) override;
    void hide(const NotificationRequest &request) override;
    bool playsSounds() const override;

private Q_SLOTS:
    void actionInvoked(uint id, const QString &action);
    void notificationClosed(uint id, uint reason);
    void prepareForSleep(bool sleeping);

private:
    void notify(const NotificationRequest &request);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    std::optional<QStringList> m_capabilities;
    QHash<uint, QString> m_keys;  // the service's id → request key
    QHash<QString, uint> m_ids;   // and back
    QSet<QString> m_closeOnArrival; // hidden before the service gave its id
};

} // namespace wenk
