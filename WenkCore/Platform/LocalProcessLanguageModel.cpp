/*
 * Answers language model requests through a local program that reads and writes one JSON object
 * per line. The public methods may be called from other threads: they pack a request into a Job
 * with a promise and post it to a Channel, which lives on a thread of its own. The Channel starts
 * the program on demand, probes it, then sends the queued jobs one at a time and matches each
 * reply by id. Timeouts, malformed replies and overlong lines kill the program; a failed start
 * makes further jobs fail at once for a while.
 */
#include "Platform/LocalProcessLanguageModel.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QPointer>
#include <QProcess>
#include <QPromise>
#include <QTimer>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <variant>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// The exit status of a child the system refused a network namespace.
constexpr int refusedNamespaceStatus = 121;

} // namespace

// A request carries `answer`, a probe from isAvailable() carries `available`, and the startup
// probe carries neither, since nobody waits for it.
struct LocalProcessLanguageModel::Job {
    QJsonObject message;    // without its id
    int timeoutMs = 0;
    bool probe = false;
    bool startup = false;   // the probe that starts the program
    std::shared_ptr<QPromise<QString>> answer;  // requests
    std::shared_ptr<QPromise<bool>> available;  // probes
};

// Owns the program and the queue. At most one job, m_current, is with the program; the others wait
// in order. Other threads may read just m_lastAvailable, which is atomic, and m_error, which has a
// lock; the rest belongs to the channel's thread.
class LocalProcessLanguageModel::Channel : public QObject {
public:
    // The timer is a child, so it moves to the channel's thread with it.
    Channel(QStringList command, Limits limits) : m_command(std::move(command)), m_limits(limits), m_timer(this)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { breach(u"The model program did not answer in time."_s); });
    }

    ~Channel() override
    {
        // Promises are settled first, so callers waiting on a future are released before the wait
        // for dying programs below.
        failAll(u"The model program was stopped."_s);
        dropProcess();
        // On the channel's own thread, as the program ends: each program
        // still dying gets a moment to be reaped.
        for (QProcess *process : findChildren<QProcess *>(Qt::FindDirectChildrenOnly)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }

    // On the channel's thread.
    void enqueue(Job job)
    {
        m_queue.push_back(std::move(job));
        pump();
    }

    bool lastAvailability() const { return m_lastAvailable.load(); }

    QByteArray standardError() const
    {
        QMutexLocker locked(&m_errorLock);
        return m_error;
    }

private:
    void pump()
    {
        // The startup probe also occupies m_current, so jobs arriving during a start stay queued.
        if (m_current || m_queue.empty()) return;
        if (m_failedUntil && !m_failedUntil->hasExpired()) {
            failAll(u"The model program failed to start a moment ago."_s);
            return;
        }
        // The job is left in the queue; the startup probe goes first, and its answer calls pump()
        // again.
        if (!m_process) {
            startProcess();
            return;
        }
        m_current = std::move(m_queue.front());
        m_queue.pop_front();
        send();
        // The time runs from sending, so waiting in the queue does not count against a job's
        // timeout.
        m_timer.start(m_current->probe ? m_limits.startMs : m_current->timeoutMs);
    }

    void startProcess()
    {
        if (m_command.isEmpty()) {
            startFailed(u"No model program is named."_s);
            return;
        }
        m_process = new QProcess(this);
        m_process->setProgram(m_command.first());
        m_process->setArguments(m_command.mid(1));
        m_process->setProcessChannelMode(QProcess::SeparateChannels);
        // In the child, before the program runs: no network but a loopback
        // that is down. Refused, the child ends with a status of its own.
        m_process->setChildProcessModifier([] {
            // A new user namespace lets an unprivileged process create the network one. _exit()
            // ends the forked child without running the parent's exit handlers.
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) ::_exit(refusedNamespaceStatus);
        });
        connect(m_process, &QProcess::readyReadStandardOutput, this, &Channel::readOutput);
        connect(m_process, &QProcess::readyReadStandardError, this, &Channel::readError);
        // The startup probe can be written only now: send() does nothing until the program is
        // running.
        connect(m_process, &QProcess::started, this, [this] { send(); });
        connect(m_process, &QProcess::finished, this, [this](int status, QProcess::ExitStatus) {
            if (status == refusedNamespaceStatus)
                ended(u"The system refused the model program a network of its own."_s, true);
            else
                ended(u"The model program ended."_s, false);
        });
        // A program that never started emits no finished signal, so this case needs its own
        // handler; a crash arrives through finished.
        connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
            if (error == QProcess::FailedToStart) ended(u"The model program could not be started."_s, true);
        });
        Job startup;
        startup.message = QJsonObject{{u"probe"_s, true}};
        startup.timeoutMs = m_limits.startMs;
        startup.probe = true;
        startup.startup = true;
        // In place before start(), because started sends m_current and a failure is recognised as
        // a failed start by its startup flag.
        m_current = std::move(startup);
        {
            QMutexLocker locked(&m_errorLock);
            m_error.clear();
        }
        m_output.clear();
        // One limit covers both launching the program and its first answer.
        m_timer.start(m_limits.startMs);
        m_process->start(QIODevice::ReadWrite);
    }

    void send()
    {
        if (!m_process || !m_current || m_process->state() != QProcess::Running) return;
        QJsonObject message = m_current->message;
        // Each message sent gets the next id, which the reply must repeat. The first probe goes
        // out as {"id":1,"probe":true} and a newline.
        message.insert(u"id"_s, double(++m_lastId));
        m_process->write(QJsonDocument(message).toJson(QJsonDocument::Compact) + '\n');
    }

    void readOutput()
    {
        // In pieces, so a program that writes without end is caught after
        // a line's worth, not after it filled the memory. A breach may drop
        // the program (and the next request start another): this one's
        // reading stops there.
        QProcess *const process = m_process;
        while (process && m_process == process && process->bytesAvailable() > 0) {
            m_output += process->read(64 * 1024);
            qsizetype end;
            while (m_process == process && (end = m_output.indexOf('\n')) >= 0) {
                // The overlong line stays in the buffer, so the size check after this loop reports
                // it. A line of exactly lineBytes is still accepted.
                if (end > m_limits.lineBytes) break;
                const QByteArray line = m_output.left(end);
                m_output.remove(0, end + 1);
                handleLine(line);
            }
            if (m_process == process && m_output.size() > m_limits.lineBytes) {
                breach(u"The model program wrote a line over the limit."_s);
                return;
            }
        }
    }

    void readError()
    {
        if (!m_process) return;
        // Read whole, kept only up to the limit: a pipe left full would stop the program.
        const QByteArray piece = m_process->readAllStandardError();
        QMutexLocker locked(&m_errorLock);
        // With a limit of 100 and 90 bytes kept, a piece of 30 adds 10; once full, pieces add
        // nothing.
        m_error += piece.left(std::max<qint64>(0, m_limits.errorBytes - m_error.size()));
    }

    void handleLine(const QByteArray &line)
    {
        if (line.trimmed().isEmpty()) return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(line, &error);
        const QJsonObject reply = document.object();
        // A reply without an id reads as -1, which no id equals, and output while no job is
        // current is a breach as well.
        if (error.error != QJsonParseError::NoError || !document.isObject() || !m_current ||
            reply.value(u"id"_s).toDouble(-1) != double(m_lastId)) {
            breach(u"The model program wrote something that is no answer."_s);
            return;
        }
        // Taken out of m_current before it is settled, so pump() finds the slot free.
        Job job = std::move(*m_current);
        m_current.reset();
        m_timer.stop();
        if (job.probe) {
            const QJsonValue available = reply.value(u"available"_s);
            if (!available.isBool()) {
                // Put back so that breach() can fail this job and still see whether it was the
                // startup probe.
                m_current = std::move(job);
                breach(u"The model program wrote something that is no answer."_s);
                return;
            }
            m_lastAvailable = available.toBool();
            // A "no" ends the program only at startup. Later probes just report it, and the
            // program keeps running.
            if (job.startup && !available.toBool()) {
                // Started, but it says it has no model: asked again after a while.
                m_failedUntil = QDeadlineTimer(m_limits.unavailableAfterFailureMs);
                dropProcess();
                failAll(u"The model program has no model."_s);
                return;
            }
            // Text decides: a reply with a text is a success even if it also has an error, and an
            // empty text is still an answer.
            if (job.available) settle(job, available.toBool());
        } else if (const QJsonValue text = reply.value(u"text"_s); text.isString()) {
            job.answer->addResult(text.toString());
            job.answer->finish();
        } else {
            const QJsonValue message = reply.value(u"error"_s);
            fail(job, message.isString() ? message.toString() : u"The model program gave no text."_s);
        }
        // After the startup probe this sends the first job that was waiting.
        pump();
    }

    // A breach of the protocol or a limit: the program is killed, the request fails.
    void breach(const QString &reason)
    {
        // Read before m_current is reset. Outside a start only the current job fails: if the first
        // of three times out, pump() starts a new program for the other two.
        const bool starting = m_current && m_current->startup;
        if (m_current) fail(*m_current, reason);
        m_current.reset();
        m_timer.stop();
        dropProcess();
        if (starting) startFailed(reason);
        else pump();
    }

    // The program ended: while starting (or refused) that is a failed start.
    void ended(const QString &reason, bool refused)
    {
        // Already dropped programs have been dealt with, so nothing is failed twice.
        if (!m_process) return;
        const bool starting = m_current && m_current->startup;
        if (m_current) fail(*m_current, reason);
        m_current.reset();
        m_timer.stop();
        dropProcess();
        if (starting || refused) startFailed(reason);
        else pump();
    }

    void startFailed(const QString &reason)
    {
        m_lastAvailable = false;
        // Until this expires pump() fails new jobs at once instead of starting the program again.
        // It is not cleared afterwards, as an expired deadline no longer blocks.
        m_failedUntil = QDeadlineTimer(m_limits.unavailableAfterFailureMs);
        failAll(reason);
    }

    void dropProcess()
    {
        if (!m_process) return;
        // Cleared first, so readOutput() notices that its program is gone and stops.
        QProcess *process = std::exchange(m_process, nullptr);
        // Late signals of the dying program must not reach ended() and hit its successor's job.
        process->disconnect(this);
        m_output.clear();
        // An ended program emits no further finished signal, so it is scheduled for deletion
        // directly.
        if (process->state() == QProcess::NotRunning) {
            process->deleteLater();
            return;
        }
        // Killed now; reaped when it has gone, without waiting for it here.
        connect(process, &QProcess::finished, process, &QObject::deleteLater);
        process->kill();
    }

    void settle(Job &job, bool available)
    {
        if (!job.available) return;
        job.available->addResult(available);
        job.available->finish();
    }

    // Settles either kind of job: a request gets an exception, a probe gets false. The startup
    // probe has no promise, so nothing happens for it.
    void fail(Job &job, const QString &reason)
    {
        if (job.answer) {
            job.answer->setException(std::make_exception_ptr(LanguageModelError(reason)));
            job.answer->finish();
        }
        settle(job, false);
    }

    void failAll(const QString &reason)
    {
        if (m_current) fail(*m_current, reason);
        m_current.reset();
        // Empties the queue without calling pump(), so failing the jobs starts no program.
        while (!m_queue.empty()) {
            fail(m_queue.front(), reason);
            m_queue.pop_front();
        }
    }

    const QStringList m_command;
    const Limits m_limits;
    QProcess *m_process = nullptr;
    QTimer m_timer;
    QByteArray m_output;
    mutable QMutex m_errorLock;
    QByteArray m_error;
    std::optional<Job> m_current;
    std::deque<Job> m_queue;
    qint64 m_lastId = 0;
    std::optional<QDeadlineTimer> m_failedUntil;
    std::atomic<bool> m_lastAvailable = false;
};

LocalProcessLanguageModel::LocalProcessLanguageModel(QStringList command)
    : LocalProcessLanguageModel(std::move(command), Limits{})
{
}

LocalProcessLanguageModel::LocalProcessLanguageModel(QStringList command, Limits limits)
    : m_channel(new Channel(std::move(command), limits))
{
    m_thread.setObjectName(u"Language model"_s);
    // The channel has no parent, as moveToThread() requires. It is deleted on its own thread when
    // that finishes, which is where its process and timer must be destroyed.
    m_channel->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_channel, &QObject::deleteLater);
    m_thread.start();
}

LocalProcessLanguageModel::~LocalProcessLanguageModel()
{
    m_thread.quit();
    // Returns after the channel is deleted, so its program has been killed before m_thread goes
    // away.
    m_thread.wait();
}

void LocalProcessLanguageModel::submit(Job job)
{
    Channel *channel = m_channel;
    // Queued when called from another thread, so the queue needs no lock. The lambda is mutable
    // because it moves the job on.
    QMetaObject::invokeMethod(channel, [channel, job = std::move(job)]() mutable { channel->enqueue(std::move(job)); });
}

bool LocalProcessLanguageModel::isAvailable()
{
    Job job;
    job.message = QJsonObject{{u"probe"_s, true}};
    job.probe = true;
    job.available = std::make_shared<QPromise<bool>>();
    job.available->start();
    // Taken before submit(), which moves the job and its promise away.
    QFuture<bool> future = job.available->future();
    submit(std::move(job));
    const bool onMainThread = QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
    // These threads do not wait: the main thread would freeze and the channel's own would wait for
    // itself. They get the last known answer, at first false, while the probe just sent refreshes
    // it for a later call.
    if (onMainThread || QThread::currentThread() == &m_thread) return m_channel->lastAvailability();
    future.waitForFinished();
    // A future without a result counts as unavailable.
    return future.resultCount() > 0 && future.result();
}

QFuture<QString> LocalProcessLanguageModel::respond(const QString &instructions, const QString &prompt,
                                                    const std::optional<QJsonObject> &schema, int timeoutMs)
{
    Job job;
    job.message = QJsonObject{{u"instructions"_s, instructions},
                              {u"prompt"_s, prompt},
                              {u"schema"_s, schema ? QJsonValue(*schema) : QJsonValue(QJsonValue::Null)}};
    job.timeoutMs = timeoutMs;
    job.answer = std::make_shared<QPromise<QString>>();
    job.answer->start();
    QFuture<QString> future = job.answer->future();
    submit(std::move(job));
    return future;
}

QByteArray LocalProcessLanguageModel::standardError() const
{
    return m_channel->standardError();
}

void LocalProcessLanguageModel::installFromPreferences(const Defaults &defaults)
{
    const QStringList command = LanguageModel::commandFrom(defaults);
    // Without a command the current provider stays. With one, the thread starts here, but the
    // program waits for the first job.
    if (command.isEmpty()) return;
    LanguageModel::setProvider(std::make_shared<LocalProcessLanguageModel>(command));
}

} // namespace wenk
