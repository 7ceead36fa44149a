#pragma once

#include "Platform/LanguageModel.h"

#include <QList>
#include <QMutex>

#include <functional>
#include <memory>

namespace wenk {

// A language model whose availability and answers a test or a benchmark
// scripts: each request gets the script's reply, at once, after a delay, or
// held until released. It records every request. Any thread.
class FakeLanguageModel : public LanguageModelProvider, public std::enable_shared_from_this<FakeLanguageModel> {
public:
    struct Request {
        QString instructions;
        QString prompt;
        std::optional<QJsonObject> schema;
        int timeoutMs = 0;
    };
    struct Reply {
        QString text;
        std::optional<QString> error; // fails with this message instead
        int delayMs = 0;              // on the application's event loop
        bool hold = false;            // kept until release()
    };
    using Script = std::function<Reply(const Request &)>;

    explicit FakeLanguageModel(bool available = true);
    ~FakeLanguageModel() override;

    bool isAvailable() override;
    QFuture<QString> respond(const QString &instructions, const QString &prompt,
                             const std::optional<QJsonObject> &schema = std::nullopt,
                             int timeoutMs = defaultTimeoutMs) override;

    void setAvailable(bool available);
    // Without a script every request fails.
    void setScript(Script script);
    // Every request gets `text` at once.
    void answerAlways(const QString &text);

    QList<Request> requests() const;
    int availabilityChecks() const;
    // Requests whose futures have not finished yet, and the most there ever were at once.
    int unfinished() const;
    int mostUnfinished() const;
    // Finishes the held requests with their replies (first in first out).
    void release();
    // Finishes up to `count` held requests.
    void release(int count);

private:
    struct Held;
    static void settle(Held &held);
    void finish(const std::shared_ptr<Held> &held);

    mutable QMutex m_lock;
    bool m_available;
    Script m_script;
    QList<Request> m_requests;
    QList<std::shared_ptr<Held>> m_held;
    int m_checks = 0;
    int m_unfinished = 0;
    int m_mostUnfinished = 0;
};

} // namespace wenk
