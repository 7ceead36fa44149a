/*
 * Helpers shared by the tests: temporary folders, whole-file reads and writes, event loop waits,
 * and paths relative to the test program. File and folder failures are thrown as
 * std::runtime_error, so a test stops there instead of going on with missing data.
 */
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <stdexcept>

namespace wenk::test {

TempDir::TempDir()
{
    if (!m_dir.isValid()) throw std::runtime_error("cannot create a temporary folder");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A short write counts as a failure too, not just a failed open.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write test file " + path.toStdString());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read test file " + path.toStdString());
    return file.readAll();
}

int rounds(int ciRounds)
{
    // Worked out once per process. Unset or empty gives 1, "3" gives 3, "0" is raised to 1, and
    // "yes" gives 10.
    static const int factor = [] {
        if (qEnvironmentVariableIsEmpty("WENK_LONG_TESTS")) return 1;
        bool ok = false;
        const int k = qEnvironmentVariableIntValue("WENK_LONG_TESTS", &ok);
        return ok ? std::max(k, 1) : 10;
    }();
    return ciRounds * factor;
}

bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        // Asks once more after the deadline, since the last round of events may have fulfilled the
        // condition.
        if (deadline.hasExpired()) return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        // Sleeps briefly because processEvents() returns at once when no events are waiting.
        QThread::msleep(1);
    }
    return true;
}

void spin(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

QString screenshotFolder()
{
    // Test programs live two folders below the build folder.
    const QString folder = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../../screenshots"));
    QDir().mkpath(folder);
    return folder;
}

QString builtModuleFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../../WenkHalvira");
}

} // namespace wenk::test
