/*
 * Sets an application attribute and environment variables that Qt WebEngine reads when it starts;
 * later changes would come too late.
 */
#include "WebEngineSetup.h"

#include <QCoreApplication>
#include <QByteArray>

#include <cstdlib>
#include <unistd.h>

namespace wenk {

void prepareWebEngine()
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium's sandbox refuses to start as root.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    const QByteArray wanted = "--disable-background-timer-throttling --disable-renderer-backgrounding";
    if (!flags.contains("--disable-background-timer-throttling")) {
        // Flags already set are kept: "--foo" becomes "--foo" followed by the two wanted ones.
        flags = flags.isEmpty() ? wanted : flags + ' ' + wanted;
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", flags);
    }
}

} // namespace wenk
