#pragma once

#include <QObject>

namespace wenk {

// Tells when the screens lock or the machine goes to sleep: logind's
// PrepareForSleep(true) on the system bus, the login session's Lock, and the
// screen saver's ActiveChanged(true) on the session bus. A missing bus or
// service only means that source stays quiet.
class ScreenLockWatch : public QObject {
    Q_OBJECT
public:
    static constexpr const char16_t *screenSaverService = u"org.freedesktop.ScreenSaver";

    explicit ScreenLockWatch(bool watchBuses, QObject *parent = nullptr);

Q_SIGNALS:
    void screensLocked();

public Q_SLOTS:
    void prepareForSleep(bool sleeping);
    void sessionLocked();
    void screenSaverActiveChanged(bool active);

private:
    void watchSession();
};

} // namespace wenk
