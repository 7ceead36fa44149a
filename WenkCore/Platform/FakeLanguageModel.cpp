/*
 * Answers language model requests from a script and counts them for tests to inspect. respond()
 * records the request, asks the script for a reply and then finishes the future at once, after a
 * delay on the application's event loop, or when release() or the destructor gets to it. The lock
 * guards the script, the records and the counters, but futures are finished outside it, so code
 * that runs on their completion may call the model again.
 */
#include "Platform/FakeLanguageModel.h"

#include <QCoreApplication>
#include <QPromise>
#include <QTimer>

namespace wenk {

using namespace Qt::StringLiterals;

// One request's promise with its reply, shared so that a delayed request can outlive the model.
struct FakeLanguageModel::Held {
    QPromise<QString> promise;
    Reply reply;
};

FakeLanguageModel::FakeLanguageModel(bool available) : m_available(available) {}

FakeLanguageModel::~FakeLanguageModel()
{
    // Held requests fail rather than leave their callers waiting for ever.
    const QList<std::shared_ptr<Held>> held = std::exchange(m_held, {});
    for (const auto &entry : held) {
        entry->reply = {{}, u"The model went away."_s};
        finish(entry);
    }
}

bool FakeLanguageModel::isAvailable()
{
    QMutexLocker locked(&m_lock);
    // Counted on each call, whatever the answer.
    ++m_checks;
    return m_available;
}

void FakeLanguageModel::setAvailable(bool available)
{
    QMutexLocker locked(&m_lock);
    m_available = available;
}

void FakeLanguageModel::setScript(Script script)
{
    QMutexLocker locked(&m_lock);
    m_script = std::move(script);
}

void FakeLanguageModel::answerAlways(const QString &text)
{
    setScript([text](const Request &) { return Reply{text}; });
}

QFuture<QString> FakeLanguageModel::respond(const QString &instructions, const QString &prompt,
                                            const std::optional<QJsonObject> &schema, int timeoutMs)
{
    auto held = std::make_shared<Held>();
    QFuture<QString> future = held->promise.future();
    held->promise.start();
    {
        QMutexLocker locked(&m_lock);
        const Request request{instructions, prompt, schema, timeoutMs};
        m_requests.append(request);
        // The script runs under the lock, which is not recursive, so it must not call this model's
        // methods.
        held->reply = m_script ? m_script(request) : Reply{{}, u"No answer was scripted."_s};
        // With two requests unfinished, a third makes both counters 3; finishing them lowers only
        // the first.
        m_mostUnfinished = std::max(m_mostUnfinished, ++m_unfinished);
        if (held->reply.hold) {
            m_held.append(held);
            return future;
        }
    }
    // Without an application there is no event loop to wait on, so a delayed reply is given at
    // once.
    if (held->reply.delayMs > 0 && QCoreApplication::instance())
        QTimer::singleShot(held->reply.delayMs, QCoreApplication::instance(),
                           [self = weak_from_this(), held] {
                               // The timer does not keep the model alive. If it is gone, the reply
                               // is still delivered, without the counting.
                               if (const auto model = self.lock()) model->finish(held);
                               else settle(*held);
                           });
    else
        finish(held);
    return future;
}

void FakeLanguageModel::finish(const std::shared_ptr<Held> &held)
{
    {
        QMutexLocker locked(&m_lock);
        // Lowered before the future finishes, so a caller woken by it no longer sees its own
        // request counted.
        --m_unfinished;
    }
    settle(*held);
}

void FakeLanguageModel::settle(Held &held)
{
    if (held.reply.error)
        held.promise.setException(std::make_exception_ptr(LanguageModelError(*held.reply.error)));
    else
        held.promise.addResult(held.reply.text);
    held.promise.finish();
}

QList<FakeLanguageModel::Request> FakeLanguageModel::requests() const
{
    QMutexLocker locked(&m_lock);
    return m_requests;
}

int FakeLanguageModel::availabilityChecks() const
{
    QMutexLocker locked(&m_lock);
    return m_checks;
}

int FakeLanguageModel::unfinished() const
{
    QMutexLocker locked(&m_lock);
    return m_unfinished;
}

int FakeLanguageModel::mostUnfinished() const
{
    QMutexLocker locked(&m_lock);
    return m_mostUnfinished;
}

void FakeLanguageModel::release()
{
    release(std::numeric_limits<int>::max());
}

void FakeLanguageModel::release(int count)
{
    // Taken out under the lock and finished after it, as finish() takes the same lock. With three
    // held, release(2) finishes the two oldest.
    QList<std::shared_ptr<Held>> due;
    {
        QMutexLocker locked(&m_lock);
        while (!m_held.isEmpty() && due.size() < count) due.append(m_held.takeFirst());
    }
    for (const auto &held : due) finish(held);
}

} // namespace wenk
