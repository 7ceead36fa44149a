/*
 * Looks the web module up through the module loader on each call and wraps what it hands out.
 * Availability, page making and clipping share one lookup, and turn a missing module into false, a
 * null page or a failed clip. A page from the module sits behind an adapter that passes calls in
 * by method name and relays its signals out.
 */
#include "Diagrams/WebModuleClient.h"

#include "Platform/Modules.h"
#include "Web/WebModule.h"

#include <QCoreApplication>
#include <QTimer>

namespace wenk::WebModuleClient {

using namespace Qt::StringLiterals;

namespace {

// A page made in the module is a DiagramPage of the module's own build of
// the class, so it is driven and heard by name rather than by type.
class ModuleDiagramPage : public DiagramPage {
public:
    explicit ModuleDiagramPage(QObject *page) : m_page(page)
    {
        // Ownership: the page is destroyed with this wrapper, so `page` must not be null or owned
        // elsewhere.
        m_page->setParent(this);
        // Signatures given as strings are matched at run time, so a mismatch still compiles but
        // the signal never arrives.
        connect(m_page, SIGNAL(loaded(bool)), this, SIGNAL(loaded(bool)));
        connect(m_page, SIGNAL(rendered(quint64, QString)), this, SIGNAL(rendered(quint64, QString)));
        connect(m_page, SIGNAL(failed(quint64, QString)), this, SIGNAL(failed(quint64, QString)));
    }

    void load(const QString &config) override
    {
        QMetaObject::invokeMethod(m_page, "load", Qt::DirectConnection, Q_ARG(QString, config));
    }

    void render(quint64 token, const QString &source, const QString &elementId) override
    {
        QMetaObject::invokeMethod(m_page, "render", Qt::DirectConnection, Q_ARG(quint64, token),
                                  Q_ARG(QString, source), Q_ARG(QString, elementId));
    }

private:
    QObject *m_page;
};

} // namespace

WebModule *module(QString *error)
{
    return Modules::interface<WebModule>(u"web"_s, error);
}

bool diagramsAvailable()
{
    WebModule *web = module();
    return web && web->diagramScriptAvailable();
}

std::unique_ptr<DiagramPage> makeDiagramPage()
{
    WebModule *web = module();
    if (!web) return nullptr;
    return std::make_unique<ModuleDiagramPage>(web->makeDiagramPage());
}

ArticleSource articleSource()
{
    return [](const QUrl &url, std::function<void(ClipResult)> done) {
        QString error;
        if (WebModule *web = module(&error)) return web->clip(url, std::move(done));
        // Posted to the event loop, so `done` doesn't run inside the call that asked for the clip.
        QTimer::singleShot(0, QCoreApplication::instance(), [done = std::move(done), error] {
            done(ClipFailure{u"Web pages can’t be clipped without the web module. "_s + error});
        });
    };
}

} // namespace wenk::WebModuleClient
