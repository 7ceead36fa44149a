/*
 * Remembers whether a key or a mouse press came last, through an event filter on the application
 * object. The filter is installed once, by the first call, and just observes: events go on
 * unchanged.
 */
#include "Sidebar/SidebarKeys.h"

#include <QApplication>
#include <QEvent>

namespace wenk {

namespace {

bool lastKey = false;

// Watches the application's input for SidebarKeys::lastInputWasKey.
class InputWatch : public QObject {
protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        // Sent ahead of a key press, and also for keys that a shortcut then consumes.
        case QEvent::ShortcutOverride: lastKey = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: lastKey = false; break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

bool SidebarKeys::lastInputWasKey()
{
    static const bool watching = [] {
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return false;
        auto *watch = new InputWatch;
        watch->setParent(app);
        app->installEventFilter(watch);
        return true;
    }();
    (void)watching;
    return lastKey;
}

} // namespace wenk
