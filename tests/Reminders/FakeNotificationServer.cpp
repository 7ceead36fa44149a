// A stand-in for the desktop's notification service on a private session bus:
// it owns org.freedesktop.Notifications, keeps every call, and lets a test
// read them and press a notification's buttons through fm.dask.wenk.FakeNotifications
// at /fake. The script that starts it ends it.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdio>

using namespace Qt::StringLiterals;

// Clients on the bus see the slots and signals, which main exports. The plain members stay inside
// the process, where Control reads and resets them.
class Notifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QJsonArray calls;
    QJsonArray closedIds;
    uint nextId = 1;
    QStringList capabilities{u"actions"_s, u"body"_s, u"sound"_s};

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    // Qt sends the return value first and then the reference parameters in order, so the reply is
    // name, vendor, version, protocol version. Reordering the parameters would change what a
    // client reads.
    QString GetServerInformation(QString &vendor, QString &version, QString &protocolVersion)
    {
        vendor = u"Wenk tests"_s;
        version = u"1"_s;
        protocolVersion = u"1.2"_s;
        return u"fake"_s;
    }
    // The parameter types and their order form the D-Bus signature, so they must match what
    // clients send or the call finds no slot.
    uint Notify(const QString &app, uint replaces, const QString &icon, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        // Zero asks for a new notification. Calls with 0, 1 and 0 return 1, 1 and 2, and the
        // replacement is kept as an entry of its own in calls.
        const uint id = replaces ? replaces : nextId++;
        QJsonObject call{{u"id"_s, int(id)},
                         {u"app"_s, app},
                         {u"icon"_s, icon},
                         {u"summary"_s, summary},
                         {u"body"_s, body},
                         {u"actions"_s, QJsonArray::fromStringList(actions)},
                         {u"timeout"_s, timeout}};
        QJsonObject hintObject;
        for (auto it = hints.begin(); it != hints.end(); ++it) {
            const QVariant &v = it.value();
            // A D-Bus byte arrives as uchar; going through int records a byte of 2 as the number
            // 2.
            if (v.typeId() == QMetaType::UChar) hintObject.insert(it.key(), int(v.value<uchar>()));
            else hintObject.insert(it.key(), QJsonValue::fromVariant(v));
        }
        call.insert(u"hints"_s, hintObject);
        // Stored before the reply goes out, so a client that has its id can count on finding the
        // call in the list.
        calls.append(call);
        return id;
    }
    // Accepts any id, including one that was never handed out. Reason 3 is the notification
    // specification's code for closed by this call.
    void CloseNotification(uint id)
    {
        closedIds.append(int(id));
        Q_EMIT NotificationClosed(id, 3);
    }

Q_SIGNALS:
    void NotificationClosed(uint id, uint reason);
    void ActionInvoked(uint id, const QString &action);
};

// The test's side of the server. It works directly on the Notifications object, so both interfaces
// share one state.
class Control : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "fm.dask.wenk.FakeNotifications")
public:
    explicit Control(Notifications *n) : m_n(n) {}

public Q_SLOTS:
    // The list travels as one string of compact JSON, which is "[]" when nothing has been called.
    QString Calls() { return QString::fromUtf8(QJsonDocument(m_n->calls).toJson(QJsonDocument::Compact)); }
    QString Closed() { return QString::fromUtf8(QJsonDocument(m_n->closedIds).toJson(QJsonDocument::Compact)); }
    // Another service: what it can do, and nothing shown yet.
    void Reset(const QStringList &capabilities)
    {
        // nextId is left alone, so new ids keep rising across a Reset and do not repeat earlier
        // ones.
        m_n->capabilities = capabilities;
        m_n->calls = {};
        m_n->closedIds = {};
    }
    // The user presses a button (or the notification itself, "default").
    void Invoke(uint id, const QString &action) { Q_EMIT m_n->ActionInvoked(id, action); }

private:
    // Not owned; main declares the object before Control, so it is destroyed after it.
    Notifications *m_n;
};

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        std::fprintf(stderr, "fake notifications: no session bus\n");
        return 1;
    }
    Notifications notifications;
    Control control(&notifications);
    // Both objects are registered before the name is claimed, so a client that waits for the name
    // finds them ready. Signals are exported here because clients listen for closing and button
    // presses; Control has none.
    bus.registerObject(u"/org/freedesktop/Notifications"_s, &notifications,
                       QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    bus.registerObject(u"/fake"_s, &control, QDBusConnection::ExportAllSlots);
    // Fails when another process already owns the name, and the process then ends with 1 instead
    // of running unheard.
    if (!bus.registerService(u"org.freedesktop.Notifications"_s)) {
        std::fprintf(stderr, "fake notifications: the name is taken\n");
        return 1;
    }
    return app.exec();
}

#include "FakeNotificationServer.moc"
