#include "Shell/QuitGuard.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wenk {

namespace {

// The pipe's two ends: the handler writes into [0], the event loop reads [1].
int g_pipe[2] = {-1, -1};

void onSignal(int signalNumber)
{
    // Only async-signal-safe calls here: one write of one byte.
    const int savedErrno = errno;
    const char byte = char(signalNumber);
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[0], &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitGuard::QuitGuard(Action savePending, Action quit, QObject *parent)
    : QObject(parent)
    , m_savePending(std::move(savePending))
    , m_quit(quit ? std::move(quit) : Action([] {
        // quit() ends the loops running now; a main loop that starts later
        // (after a dialog's own loop) finds the queued one.
        QCoreApplication::quit();
        QMetaObject::invokeMethod(QCoreApplication::instance(), &QCoreApplication::quit, Qt::QueuedConnection);
    }))
{
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { m_savePending(); });
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Logging out: save now, the session may end the process without a quit.
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager &) { m_savePending(); });
    }
}

QuitGuard::~QuitGuard()
{
    for (int signalNumber : std::as_const(m_caught)) {
        struct sigaction action = {};
        action.sa_handler = SIG_DFL;
        sigemptyset(&action.sa_mask);
        sigaction(signalNumber, &action, nullptr);
    }
    if (m_notifier) {
        delete m_notifier;
        ::close(g_pipe[0]);
        ::close(g_pipe[1]);
        g_pipe[0] = g_pipe[1] = -1;
    }
}

bool QuitGuard::catchSignals(std::initializer_list<int> signalNumbers)
{
    if (!m_notifier) {
        if (g_pipe[0] >= 0) return false; // another guard holds the pipe
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_pipe) != 0) return false;
        // A full pipe must never block the handler.
        ::fcntl(g_pipe[0], F_SETFL, ::fcntl(g_pipe[0], F_GETFL) | O_NONBLOCK);
        ::fcntl(g_pipe[1], F_SETFL, ::fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
        m_notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &QuitGuard::readSignals);
    }
    for (int signalNumber : signalNumbers) {
        struct sigaction action = {};
        action.sa_handler = onSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        if (sigaction(signalNumber, &action, nullptr) != 0) return false;
        if (!m_caught.contains(signalNumber)) m_caught.append(signalNumber);
    }
    return true;
}

void QuitGuard::readSignals()
{
    char bytes[16];
    ssize_t count;
    while ((count = ::read(g_pipe[1], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            // Save before quitting: whatever road the quit then takes, the
            // edits are on disk.
            m_savePending();
            Q_EMIT signalReceived(int(bytes[i]));
            m_quit();
        }
    }
}

} // namespace wenk
