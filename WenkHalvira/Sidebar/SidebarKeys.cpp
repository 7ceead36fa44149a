#include "Sidebar/SidebarKeys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>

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
        case QEvent::ShortcutOverride: lastKey = true; break;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: lastKey = false; break;
        default: break;
        }
        return QObject::eventFilter(watched, event);
    }
};

} // namespace

QString SidebarKeys::chordText(QKeyCombination chord)
{
    return QKeySequence(chord).toString(QKeySequence::NativeText);
}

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

SidebarKeyMonitor::~SidebarKeyMonitor() { stop(); }

void SidebarKeyMonitor::setHandler(Handler handler, Probe probe)
{
    m_handler = std::move(handler);
    m_probe = std::move(probe);
}

void SidebarKeyMonitor::start()
{
    if (m_started || !QCoreApplication::instance()) return;
    SidebarKeys::lastInputWasKey();
    QCoreApplication::instance()->installEventFilter(this);
    m_started = true;
}

void SidebarKeyMonitor::stop()
{
    if (!m_started) return;
    if (QCoreApplication *app = QCoreApplication::instance()) app->removeEventFilter(this);
    m_started = false;
}

bool SidebarKeyMonitor::eventFilter(QObject *watched, QEvent *event)
{
    // A key this monitor consumes never reaches the input watch.
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride) lastKey = true;
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() && m_probe) {
        auto *key = static_cast<QKeyEvent *>(event);
        // Asked of the focus widget: accepting keeps shortcuts off the key,
        // so the press itself comes here.
        if (m_probe(static_cast<QWidget *>(watched), *key)) {
            key->accept();
            return true;
        }
    }
    if (event->type() == QEvent::KeyPress && watched->isWidgetType() && m_handler) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (m_handler(static_cast<QWidget *>(watched), *key)) return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace wenk
