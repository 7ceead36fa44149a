/*
 * Runs a diagram library in a page without a view and turns its answers into DiagramPage signals.
 * load() hands the page a document built by html(); the page's script reports back through
 * MermaidPageHost, first that it is ready, then one answer for a render() token at a time. Engine
 * owns the browser objects and can go before the MermaidWebPage does: shutdownAll() drops the
 * engines when the application ends, and from then on load() and render() answer with a failure at
 * once.
 */
#include "MermaidWebPage.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Everything the page may fetch is in the application's resources; the
// document itself arrives as data.
class OnlyResources : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        // setHtml() delivers the document as a data: address, so that scheme passes for the main
        // frame alone. A data: image or an https: font is blocked, while qrc: passes for each kind
        // of request.
        const QString scheme = info.requestUrl().scheme();
        const bool document = scheme == u"data"_s
                              && info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame;
        if (scheme != u"qrc"_s && !document) info.block(true);
    }
};

// A page that goes nowhere after its first load and opens nothing.
class GuardedPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &, NavigationType, bool isMainFrame) override
    {
        // The one navigation let through is the document from load(). The flag is never set back,
        // so an instance takes a single document; frames inside it get none.
        if (!isMainFrame || m_navigated) return false;
        m_navigated = true;
        return true;
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
    // Drops the page's console output, which would otherwise reach the application's log.
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString &, int, const QString &) override {}

private:
    bool m_navigated = false;
};

// The pages shutdownAll() has to reach. No lock guards the list, so pages must be made and
// destroyed on one thread.
QList<MermaidWebPage *> &livePages()
{
    static QList<MermaidWebPage *> pages;
    return pages;
}

} // namespace

// What the page's script calls over the channel.
class MermaidPageHost : public QObject {
    Q_OBJECT
public:
    explicit MermaidPageHost(MermaidWebPage *owner)
        : m_owner(owner)
    {
    }

public Q_SLOTS:
    void pageReady()
    {
        // Reports readiness once, even if the script calls again.
        if (m_ready) return;
        m_ready = true;
        Q_EMIT m_owner->loaded(true);
    }
    void renderDone(double token, const QString &svg) { Q_EMIT m_owner->rendered(toToken(token), svg); }
    void renderFailed(double token, const QString &message) { Q_EMIT m_owner->failed(toToken(token), message); }

private:
    // JavaScript numbers are doubles, so a token travels as one: 42 goes out as 42.0 and comes
    // back as 42. A negative, infinite or NaN value becomes 0. A double holds whole numbers
    // exactly only up to 2^53, so tokens must stay within that to match on return.
    static quint64 toToken(double token) { return std::isfinite(token) && token >= 0 ? quint64(token) : 0; }
    // Not owned. The owner's Engine holds this host, so the pointer stays good for the host's
    // lifetime.
    MermaidWebPage *m_owner;
    bool m_ready = false;
};

// Members point at ones declared above them: the profile at the interceptor, the channel at the
// host, the page at the profile and the channel. A new member belongs below whatever it uses.
struct MermaidWebPage::Engine {
    // Destroyed from the bottom up: the page before its channel and profile.
    std::unique_ptr<OnlyResources> interceptor;
    std::unique_ptr<QWebEngineProfile> profile;
    std::unique_ptr<MermaidPageHost> host;
    std::unique_ptr<QWebChannel> channel;
    std::unique_ptr<GuardedPage> page;
};

MermaidWebPage::MermaidWebPage(QObject *parent)
    : DiagramPage(parent)
    , m_engine(std::make_unique<Engine>())
{
    m_engine->interceptor = std::make_unique<OnlyResources>();
    // A profile without a storage name keeps everything in memory.
    m_engine->profile = std::make_unique<QWebEngineProfile>();
    m_engine->profile->setUrlRequestInterceptor(m_engine->interceptor.get());
    m_engine->profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_engine->profile->setSpellCheckEnabled(false);
    connect(m_engine->profile.get(), &QWebEngineProfile::downloadRequested, this,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    m_engine->page = std::make_unique<GuardedPage>(m_engine->profile.get());
    QWebEnginePage *page = m_engine->page.get();
    QWebEngineSettings *settings = page->settings();
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    // Only failure is reported from here. A finished load does not yet mean that the script can
    // draw, so success waits for the host's pageReady().
    connect(page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        if (!ok) Q_EMIT loaded(false);
    });

    m_engine->host = std::make_unique<MermaidPageHost>(this);
    m_engine->channel = std::make_unique<QWebChannel>();
    m_engine->channel->registerObject(u"host"_s, m_engine->host.get());
    page->setWebChannel(m_engine->channel.get());

    // The engine must lose its pages before it shuts down with the
    // application; post routines run last registered first, so this one runs
    // before the engine's own.
    static const bool registered = [] {
        // The static's initialiser runs for the first instance only, so the routine is registered
        // once however many pages are made.
        qAddPostRoutine(&MermaidWebPage::shutdownAll);
        return true;
    }();
    Q_UNUSED(registered);
    livePages().append(this);
}

MermaidWebPage::~MermaidWebPage()
{
    // Off the list first, so that shutdownAll() can't meet a destroyed page.
    livePages().removeAll(this);
    shutdown();
}

void MermaidWebPage::shutdown()
{
    // May be called twice: after shutdownAll() the destructor comes here again and finds no
    // engine.
    if (!m_engine) return;
    m_engine->page.reset();
    m_engine.reset();
}

void MermaidWebPage::shutdownAll()
{
    // shutdown() leaves the list as it is, so the loop may walk it directly. The objects live on
    // without an engine until their owners delete them.
    for (MermaidWebPage *page : livePages()) page->shutdown();
}

QUrl MermaidWebPage::baseUrl()
{
    // The closing slash matters: "mermaid.min.js" resolves to qrc:/mermaid/mermaid.min.js, the
    // resource scriptAvailable() looks for. Without the slash it would resolve to
    // qrc:/mermaid.min.js.
    return QUrl(u"qrc:/mermaid/"_s);
}

bool MermaidWebPage::scriptAvailable()
{
    return QFile::exists(u":/mermaid/mermaid.min.js"_s) && QFile::exists(u":/mermaid/page.js"_s);
}

QString MermaidWebPage::html(const QString &config)
{
    // arg() is applied to the first piece alone, before the configuration is added, so a "%1"
    // inside the configuration stays as it is. The configuration becomes the argument of
    // initialize() unchanged and has to be a valid object literal. page.js comes last, when both
    // libraries are loaded and Mermaid is configured.
    return u"<!doctype html><html><head><meta charset=\"utf-8\">\n"
           "<style>body{margin:0;font-family:\"%1\",\"Helvetica Neue\",sans-serif}#out svg{display:block}</style>\n"
           "<script src=\"mermaid.min.js\"></script>\n"
           "<script src=\"qrc:///qtwebchannel/qwebchannel.js\"></script>\n"
           "<script>\nmermaid.initialize("_s.arg(fontFamily())
           + config
           + u");\n</script>\n"
             "<script src=\"page.js\"></script>\n"
             "</head><body><div id=\"out\"></div></body></html>"_s;
}

void MermaidWebPage::load(const QString &config)
{
    if (!m_engine) {
        // Answered even without an engine, so the caller isn't left waiting. The signal fires
        // before load() returns.
        Q_EMIT loaded(false);
        return;
    }
    m_engine->page->setHtml(html(config), baseUrl());
}

void MermaidWebPage::render(quint64 token, const QString &source, const QString &elementId)
{
    if (!m_engine) {
        Q_EMIT failed(token, u"the page is gone"_s);
        return;
    }
    // The source enters the script as JSON text, never spliced in as code.
    const QByteArray arguments =
        QJsonDocument(QJsonArray{double(token), source, elementId}).toJson(QJsonDocument::Compact);
    // The spread turns the array into separate arguments: token 7, source "graph TD" and id "d1"
    // give startRender(...[7,"graph TD","d1"]). The call's own value is not used; the answer comes
    // through the host.
    m_engine->page->runJavaScript(u"startRender(..."_s + QString::fromUtf8(arguments) + u")"_s);
}

QWebEnginePage *MermaidWebPage::webPage() const
{
    return m_engine ? m_engine->page.get() : nullptr;
}

} // namespace wenk

#include "MermaidWebPage.moc"
