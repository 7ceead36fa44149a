#pragma once

#include "SyncServer.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <memory>
#include <utility>

namespace wenk::bench {

// A sync server on 127.0.0.1 over the given rules, started and stopped on a
// thread of its own, so the benchmark's clients can block on it.
class ThreadedSyncServer {
public:
    explicit ThreadedSyncServer(std::shared_ptr<RecordRules> rules,
                                const SyncServerOptions &options = SyncServerOptions())
        : m_rules(std::move(rules))
    {
        m_thread.start();
        m_context.moveToThread(&m_thread);
        QMetaObject::invokeMethod(&m_context, [&] {
            m_server = std::make_unique<SyncServer>(m_rules, options);
            QString error;
            if (!m_server->start(&error)) qFatal("server: %s", qPrintable(error));
            m_port = m_server->serverPort();
        }, Qt::BlockingQueuedConnection);
    }
    ~ThreadedSyncServer()
    {
        QMetaObject::invokeMethod(&m_context, [&] { m_server.reset(); }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    quint16 port() const { return m_port; }

private:
    std::shared_ptr<RecordRules> m_rules;
    QThread m_thread;
    QObject m_context;
    std::unique_ptr<SyncServer> m_server;
    quint16 m_port = 0;
};

} // namespace wenk::bench
