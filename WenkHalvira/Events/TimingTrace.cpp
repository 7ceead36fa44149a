#include "Events/TimingTrace.h"

#include "Platform/CorePerf.h"

#include <QAbstractItemModel>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QList>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <time.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

std::optional<QByteArray> readTimingVariable()
{
    QByteArray path = qgetenv("WENK_TIMING_FILE");
    if (path.isEmpty()) return std::nullopt;
    return path;
}

// Read once: changing the environment of a running process changes nothing.
std::optional<QByteArray> &timingFilePath()
{
    static std::optional<QByteArray> path = readTimingVariable();
    return path;
}

double clockSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Durations come from the time since boot, which never goes back (the wall
// clock may, when it is set) and counts a suspended machine's sleep.
double nowSeconds()
{
    return clockSeconds(CLOCK_BOOTTIME);
}

double wallSeconds()
{
    using namespace std::chrono;
    return duration<double>(system_clock::now().time_since_epoch()).count();
}

// When the process began, on the same clock. The kernel keeps the start in
// clock ticks since boot (field 22 of /proc/self/stat, after the name in
// parentheses, which may itself hold spaces and parentheses). The time of
// the first call when the file can't be read.
double processStartSeconds()
{
    QFile stat(u"/proc/self/stat"_s);
    if (!stat.open(QIODevice::ReadOnly)) return nowSeconds();
    const QByteArray text = stat.readAll();
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    constexpr int startField = 22 - 3; // the fields after the name begin with field 3
    bool ok = false;
    const qulonglong ticks = fields.size() > startField ? fields.at(startField).toULongLong(&ok) : 0;
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    if (!ok || ticksPerSecond <= 0) return nowSeconds();
    return double(ticks) / double(ticksPerSecond);
}

double launchSeconds()
{
    static const double start = processStartSeconds();
    return start;
}

// The current action: main thread only. Unstamped, it is the launch.
const QString launchAction = u"launch"_s;
QString g_action = launchAction;
std::optional<double> g_actionTime;

double actionTime()
{
    return g_actionTime ? *g_actionTime : launchSeconds();
}

QString milliseconds(double seconds)
{
    return QString::number(seconds * 1000.0, 'f', 1);
}

QString keyAction(const QKeyEvent &event)
{
    const bool keypad = event.modifiers().testFlag(Qt::KeypadModifier);
    int code = -1;
    switch (event.key()) {
    case Qt::Key_Return: code = 36; break;
    case Qt::Key_Enter: code = keypad ? 76 : 36; break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: code = 48; break;
    case Qt::Key_Space: code = 49; break;
    case Qt::Key_Backspace: code = 51; break;
    case Qt::Key_Escape: code = 53; break;
    case Qt::Key_Delete: code = 117; break;
    case Qt::Key_Left: code = 123; break;
    case Qt::Key_Right: code = 124; break;
    case Qt::Key_Down: code = 125; break;
    case Qt::Key_Up: code = 126; break;
    default: break;
    }
    if (code >= 0) return u"key "_s + QString::number(code);
    return u"key "_s + QKeySequence(event.key()).toString(QKeySequence::PortableText);
}

QString titleOrNil(const QWindow *window)
{
    return window ? window->title() : u"nil"_s;
}

bool isTopLevel(const QObject *object)
{
    if (object->isWindowType()) return !static_cast<const QWindow *>(object)->parent();
    if (object->isWidgetType()) return static_cast<const QWidget *>(object)->isWindow();
    return false;
}

// One event filter on the application, made only while the trace is on and
// something asks for it: the input monitor, and the watch for the repaint
// that answers a traceUntilDrawn.
class TimingProbe : public QObject {
public:
    static TimingProbe *instance()
    {
        static QPointer<TimingProbe> probe;
        if (!probe && QCoreApplication::instance()) {
            probe = new TimingProbe(QCoreApplication::instance());
            QCoreApplication::instance()->installEventFilter(probe);
        }
        return probe;
    }

    bool monitorsInput = false;
    // Until written: the launch's first layout and first paint.
    bool awaitsFirstLayout = false;
    bool awaitsFirstPaint = false;

    struct Waiting {
        QString action;
        QString label;
        double calledAt;
        // When that action began: a later action may be stamped before the
        // draw, and the times count from this one.
        double actionAt;
    };
    void waitForDraw(Waiting waiting) { m_waiting.append(std::move(waiting)); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // A window's layout is activated and its children sized before
            // its own show event.
            if (awaitsFirstLayout && watched->isWidgetType() && isTopLevel(watched)) {
                awaitsFirstLayout = false;
                traceLaunchStep(u"first layout"_s);
            }
            break;
        case QEvent::Expose:
        case QEvent::UpdateRequest:
            // The paint runs within this dispatch (a window's first one in its
            // expose); a high-priority post is delivered as soon as it
            // returns, before other waiting work.
            if (isTopLevel(watched)) {
                bool post = false;
                if (event->type() == QEvent::UpdateRequest && !m_waiting.isEmpty()) {
                    m_painting.append(std::exchange(m_waiting, {}));
                    post = true;
                }
                if (awaitsFirstPaint && watched->isWindowType() && static_cast<QWindow *>(watched)->isExposed()) {
                    awaitsFirstPaint = false;
                    m_firstPaint = post = true;
                }
                if (post) QCoreApplication::postEvent(this, new QEvent(drawnEvent()), Qt::HighEventPriority);
            }
            break;
        case QEvent::ShortcutOverride:
        case QEvent::KeyPress:
            // A key press meets the shortcut test before its window and is
            // passed up through parent widgets; stamping again within one
            // press only moves its time by microseconds.
            if (monitorsInput)
                stampTimingAction(keyAction(*static_cast<const QKeyEvent *>(event)));
            break;
        case QEvent::MouseButtonPress:
            // Every click enters through its window before reaching a widget.
            if (monitorsInput && watched->isWindowType()) {
                const auto *mouse = static_cast<const QMouseEvent *>(event);
                if (mouse->button() == Qt::LeftButton) {
                    stampTimingAction(u"click"_s);
                    const QPointF at = mouse->position();
                    appendTimingLine(u"  mouseDown at "_s + QString::number(int(at.x())) + u','
                                     + QString::number(int(at.y())) + u" window="_s
                                     + titleOrNil(static_cast<QWindow *>(watched)) + u" key="_s
                                     + titleOrNil(QGuiApplication::focusWindow()));
                }
            }
            break;
        default:
            break;
        }
        return false;
    }

    bool event(QEvent *event) override
    {
        if (event->type() != drawnEvent()) return QObject::event(event);
        const double now = nowSeconds();
        if (std::exchange(m_firstPaint, false)) traceLaunchStep(u"first paint"_s);
        for (const Waiting &waiting : std::exchange(m_painting, {})) {
            appendTimingLine(waiting.action + u" → "_s + waiting.label + u": +"_s
                             + milliseconds(waiting.calledAt - waiting.actionAt) + u" ms, drawn +"_s
                             + milliseconds(now - waiting.actionAt) + u" ms"_s);
        }
        return true;
    }

private:
    using QObject::QObject;

    static QEvent::Type drawnEvent()
    {
        static const auto type = QEvent::Type(QEvent::registerEventType());
        return type;
    }

    QList<Waiting> m_waiting;
    QList<Waiting> m_painting;
    bool m_firstPaint = false;
};

} // namespace

bool timingTraceOn()
{
    return timingFilePath().has_value();
}

void appendTimingLine(const QString &line)
{
    const std::optional<QByteArray> &path = timingFilePath();
    if (!path) return;
    QByteArray bytes = line.toUtf8();
    bytes.append('\n');
    const int fd = ::open(path->constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return;
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    // One write() for the whole line; the loop only finishes a write that a
    // signal or a full disk cut short.
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += written;
        left -= written;
    }
    ::close(fd);
}

void stampTimingAction(const QString &label)
{
    if (!timingTraceOn()) return;
    g_actionTime = nowSeconds();
    g_action = label;
}

QString timingAction()
{
    return g_action;
}

double timingActionTime()
{
    return wallSeconds() - (nowSeconds() - actionTime());
}

void traceLaunchStep(const QString &step)
{
    if (!timingTraceOn() || g_actionTime) return;
    appendTimingLine(launchAction + u" · "_s + step + u": +"_s + milliseconds(nowSeconds() - launchSeconds())
                     + u" ms"_s);
}

void traceUntilDrawn(const QString &label)
{
    if (!timingTraceOn()) return;
    TimingProbe *probe = TimingProbe::instance();
    if (!probe) return;
    const QString action = g_action;
    const double actionAt = actionTime();
    probe->waitForDraw({action, label, nowSeconds(), actionAt});
    // Two hops: the idle line waits for everything already queued and for
    // what that queues in turn.
    QMetaObject::invokeMethod(
        probe,
        [probe, action, label, actionAt] {
            QMetaObject::invokeMethod(
                probe,
                [action, label, actionAt] {
                    appendTimingLine(action + u" → "_s + label + u": idle +"_s
                                     + milliseconds(nowSeconds() - actionAt) + u" ms"_s);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void traceWhenFirstListed(QAbstractItemModel &model, const QString &label)
{
    if (!timingTraceOn()) return;
    if (model.rowCount() > 0) {
        traceUntilDrawn(label);
        return;
    }
    // Cut when first met, so later rows trace nothing.
    auto connections = std::make_shared<QList<QMetaObject::Connection>>();
    const auto look = [&model, label, connections] {
        if (connections->isEmpty() || model.rowCount() == 0) return;
        for (const QMetaObject::Connection &connection : std::exchange(*connections, {}))
            QObject::disconnect(connection);
        traceUntilDrawn(label);
    };
    connections->append(QObject::connect(&model, &QAbstractItemModel::modelReset, &model, look));
    connections->append(QObject::connect(&model, &QAbstractItemModel::rowsInserted, &model, look));
    connections->append(QObject::connect(&model, &QAbstractItemModel::layoutChanged, &model, look));
}

void installCoreTimingLines()
{
    if (!timingTraceOn() || CorePerf::log()) return;
    CorePerf::setLog([](const QString &line) { appendTimingLine(line); });
}

void installTimingTrace()
{
    if (!timingTraceOn()) return;
    installCoreTimingLines();
    if (TimingProbe *probe = TimingProbe::instance()) {
        probe->monitorsInput = true;
        // Only a launch has these steps: installed after the first action,
        // the trace would never write them.
        probe->awaitsFirstLayout = probe->awaitsFirstPaint = !g_actionTime;
    }
}

void rereadTimingFileForTesting()
{
    timingFilePath() = readTimingVariable();
    g_action = launchAction;
    g_actionTime.reset();
}

} // namespace wenk
