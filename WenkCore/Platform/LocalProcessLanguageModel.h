#pragma once

#include "Platform/LanguageModel.h"

#include <QStringList>
#include <QThread>

namespace wenk {

// A language model run as a local program the user names (program and
// arguments, never a shell), spoken to in JSON lines on its standard input
// and output:
//   {"id":1,"probe":true}                               → {"id":1,"available":true}
//   {"id":2,"instructions":…,"prompt":…,"schema":…|null} → {"id":2,"text":…} or {"id":2,"error":…}
// The program starts at the first request and answers one request at a
// time. It gets a network namespace of its own, so it cannot reach any
// host; where the system refuses one, the model is unavailable. Any breach
// (no answer in time, a line that is not an answer, a line over 1 MiB) kills
// the program; the next request starts it again, and a program that fails to
// start makes the model unavailable for a minute. Standard error is kept up
// to 64 KiB for the log. The program is watched on a thread of its own, so
// nothing here ever blocks the main thread.
class LocalProcessLanguageModel : public LanguageModelProvider {
public:
    struct Limits {
        int startMs = 5000;                   // to start and answer the probe
        qint64 lineBytes = 1024 * 1024;       // one answer line
        qint64 errorBytes = 64 * 1024;        // standard error kept
        int unavailableAfterFailureMs = 60 * 1000;
    };

    explicit LocalProcessLanguageModel(QStringList command);
    LocalProcessLanguageModel(QStringList command, Limits limits);
    ~LocalProcessLanguageModel() override;

    // Probes the program, waiting up to the start limit. On the main thread
    // it never waits: it answers the last probe's result and probes anew.
    bool isAvailable() override;
    QFuture<QString> respond(const QString &instructions, const QString &prompt,
                             const std::optional<QJsonObject> &schema = std::nullopt,
                             int timeoutMs = defaultTimeoutMs) override;

    // The program's standard error so far (at most the limit), for the log.
    QByteArray standardError() const;

    // Installs the program named by "languageModelCommand", if any, as the
    // process's model.
    static void installFromPreferences(const Defaults &defaults);

    class Channel;
    struct Job;

private:
    void submit(Job job);

    QThread m_thread;
    Channel *m_channel;
};

} // namespace wenk
