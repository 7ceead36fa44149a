#pragma once

#include "DiagramPage.h"

#include <QString>
#include <QUrl>

#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebChannel;

namespace wenk {

// The diagram page in a browser engine: a page without a view, on a profile
// of its own that keeps nothing on disk. It loads Mermaid and its own script
// from the application's resources and nothing else: every other request is
// refused, it never navigates after its first load, opens no window, grants
// no permission and takes no download. Results come back over a web
// channel, since a script call does not wait for a promise.
class MermaidWebPage : public DiagramPage {
    Q_OBJECT
public:
    explicit MermaidWebPage(QObject *parent = nullptr);
    ~MermaidWebPage() override;

    // Where the page's scripts live, as resources; the page's base address.
    static QUrl baseUrl();
    // Whether Mermaid is among the resources at all.
    static bool scriptAvailable();
    // The page's document for a configuration.
    static QString html(const QString &config);

    void load(const QString &config) override;
    void render(quint64 token, const QString &source, const QString &elementId) override;

    // The engine's page, for tests that look inside it; none after shutdown.
    QWebEnginePage *webPage() const;

private:
    friend class MermaidPageHost;
    struct Engine;
    void shutdown();
    static void shutdownAll();
    std::unique_ptr<Engine> m_engine;
};

} // namespace wenk
