/*
 * Gives the core its colour and font helpers and its way out to the application and the system
 * log. beep(), alert(), presentError() and activate() go to the Ui installed with setUi(); without
 * one, the two that carry text print to standard error and the others do nothing. The Ui pointer
 * is atomic, while the log sink is guarded by a mutex.
 */
#include "Platform/Platform.h"

#include <QFontDatabase>
#include <QGuiApplication>

#include <QMutex>

#include <atomic>
#include <syslog.h>
#include <cmath>
#include <cstdio>

namespace wenk::Platform {

namespace {

// Written as a negated test so that NaN gives 0 as well as negatives. 0.5 becomes 127.5 and rounds
// to 128.
std::uint32_t byte(double component)
{
    if (!(component > 0)) return 0;
    return std::uint32_t(std::round(std::min(component, 1.0) * 255.0));
}

std::atomic<Ui *> installedUi{nullptr};

} // namespace

std::uint32_t hexValue(const QColor &color)
{
    // Extended colours skip the conversion, so that components outside 0...1 reach byte() and are
    // clipped there.
    QColor c = color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    if (!c.isValid()) c = color;
    return byte(c.redF()) << 16 | byte(c.greenF()) << 8 | byte(c.blueF());
}

QColor color(std::uint32_t hex, double alpha)
{
    // 0xFF8000 gives red 255/255, green 128/255 and blue 0; hexValue() turns that back into the
    // same number.
    return QColor::fromRgbF(float(((hex >> 16) & 0xFF) / 255.0), float(((hex >> 8) & 0xFF) / 255.0),
                            float((hex & 0xFF) / 255.0), float(alpha));
}

QFont addTrait(FontTrait trait, const QFont &font)
{
    QFont result = font;
    switch (trait) {
    case FontTrait::bold:
        result.setBold(true);
        break;
    case FontTrait::italic:
        result.setItalic(true);
        break;
    }
    return result;
}

// The Ui is not owned: it has to stay alive until another, or nullptr, is set.
void setUi(Ui *ui) { installedUi.store(ui); }

void beep()
{
    if (Ui *ui = installedUi.load()) ui->beep();
}

void alert(const QString &message, const QString &informative)
{
    if (Ui *ui = installedUi.load()) ui->alert(message, informative);
    else std::fprintf(stderr, "%s\n%s\n", qPrintable(message), qPrintable(informative));
}

void presentError(const Error &error)
{
    if (Ui *ui = installedUi.load()) ui->presentError(error);
    else std::fprintf(stderr, "%s\n", error.what());
}

void activate()
{
    if (Ui *ui = installedUi.load()) ui->activate();
}

namespace {
// Held while the sink runs, so a sink must not call systemLog() or setSystemLogSink(): the mutex
// is not recursive and would deadlock.
QMutex logSinkLock;
LogSink logSink;
} // namespace

void systemLog(const QString &line)
{
    ::syslog(LOG_NOTICE, "%s", line.toUtf8().constData());
    const QMutexLocker locker(&logSinkLock);
    if (logSink) logSink(line);
}

void setSystemLogSink(LogSink sink)
{
    const QMutexLocker locker(&logSinkLock);
    logSink = std::move(sink);
}

Activation &activation()
{
    static Activation *shared = [] {
        auto *a = new Activation;
        // Looked up on the first call only, so the QGuiApplication has to exist by then; later
        // calls do not connect again.
        if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
            QObject::connect(app, &QGuiApplication::applicationStateChanged, a,
                             [a, last = app->applicationState()](Qt::ApplicationState state) mutable {
                                 // Compares with the previous state, so a change between two
                                 // inactive states, such as inactive to hidden, emits nothing.
                                 bool wasActive = last == Qt::ApplicationActive;
                                 bool isActive = state == Qt::ApplicationActive;
                                 last = state;
                                 if (isActive && !wasActive) Q_EMIT a->didBecomeActive();
                                 if (!isActive && wasActive) Q_EMIT a->didResignActive();
                             });
        }
        return a;
    }();
    return *shared;
}

} // namespace wenk::Platform
