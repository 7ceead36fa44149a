#pragma once

#include <QKeyCombination>
#include <QObject>
#include <QString>

#include <functional>

class QKeyEvent;
class QWidget;

namespace wenk {

// What the sidebar needs of the keyboard layer, kept small until the
// application's key table and key layers are there: the text of a chord, an
// application-wide key monitor with a replaceable handler, and whether the
// last input was a key press.
namespace SidebarKeys {

// A chord as menus and tooltips print it ("Ctrl+O", "Alt+1").
QString chordText(QKeyCombination chord);

// Whether the application's latest input event was a key press (a click
// makes it false). Starts watching on first use.
bool lastInputWasKey();

} // namespace SidebarKeys

// One application-local key-down monitor (KeyRouter): while started, every
// key press goes first to the handler, and a press the handler used is
// consumed. A key the handler would use also wins over shortcuts.
class SidebarKeyMonitor : public QObject {
    Q_OBJECT
public:
    // Takes the widget the key is sent to and the key.
    using Handler = std::function<bool(QWidget *, QKeyEvent &)>;
    // Whether the handler would take this key now, without acting on it.
    using Probe = std::function<bool(const QWidget *, const QKeyEvent &)>;

    using QObject::QObject;
    ~SidebarKeyMonitor() override;

    void setHandler(Handler handler, Probe probe = {});
    // Installs the monitor once; nothing while installed.
    void start();
    void stop();
    bool isStarted() const { return m_started; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Handler m_handler;
    Probe m_probe;
    bool m_started = false;
};

} // namespace wenk
