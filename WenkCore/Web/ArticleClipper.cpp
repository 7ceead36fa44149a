/*
 * Takes web addresses from a queue, one at a time, and turns each into a ClipResult. startNext()
 * picks the next request and makePage() builds a fresh profile and page for it; pageReady() ends
 * the wait and starts the settle timer, settled() runs the scripts, and extracted() passes on
 * their answer. Results, load failures and the timeout meet in finish(), which drops the page,
 * answers the caller and posts the next start. m_generation goes up at each teardown, so a late
 * callback from an earlier page can be told apart and ignored.
 */
#include "ArticleClipper.h"

#include "Platform/UserAgent.h"

#include <QFile>
#include <QWebChannel>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

QString resourceText(const QString &path)
{
    // A resource that can't be opened gives an empty string, which callers can't tell from an
    // empty file.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll());
}

// A page that stays on the web: its main frame goes to http and https
// addresses only, and it opens no windows.
class ClipPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool isMainFrame) override
    {
        if (ArticleReading::isWebAddress(url)) return true;
        // Frames inside the page may also hold about: and data: documents: an about:blank iframe
        // loads, while the same address in the main frame is refused.
        const QString scheme = url.scheme().toLower();
        return !isMainFrame && (scheme == u"about"_s || scheme == u"data"_s);
    }
    QWebEnginePage *createWindow(WebWindowType) override { return nullptr; }
};

// The engine names network errors by code ("net::ERR_CONNECTION_REFUSED");
// the common ones are said in words.
QString loadFailure(const QString &engineText)
{
    // The first entry found anywhere in the engine's text wins. Entries ending in an underscore
    // catch a whole family: "net::ERR_CERT_DATE_INVALID" contains "ERR_CERT_" and gives the
    // certificate sentence. ERR_CONNECTION_TIMED_OUT does not contain ERR_TIMED_OUT, so both need
    // an entry.
    static const QList<std::pair<QString, QString>> words = {
        {u"ERR_NAME_NOT_RESOLVED"_s, u"A server with the specified hostname could not be found."_s},
        {u"ERR_CONNECTION_REFUSED"_s, u"Could not connect to the server."_s},
        {u"ERR_ADDRESS_UNREACHABLE"_s, u"Could not connect to the server."_s},
        {u"ERR_INTERNET_DISCONNECTED"_s, u"The Internet connection appears to be offline."_s},
        {u"ERR_CONNECTION_TIMED_OUT"_s, u"The request timed out."_s},
        {u"ERR_TIMED_OUT"_s, u"The request timed out."_s},
        {u"ERR_CONNECTION_RESET"_s, u"The network connection was lost."_s},
        {u"ERR_CONNECTION_CLOSED"_s, u"The network connection was lost."_s},
        {u"ERR_EMPTY_RESPONSE"_s, u"The server sent no answer."_s},
        {u"ERR_CERT_"_s, u"The certificate for this server is invalid."_s},
        {u"ERR_SSL_"_s, u"A secure connection to the server couldn’t be made."_s},
        {u"ERR_TOO_MANY_REDIRECTS"_s, u"The page redirects too many times."_s},
    };
    for (const auto &[code, text] : words)
        if (engineText.contains(code)) return text;
    // An unlisted code is passed on as the engine wrote it.
    return engineText;
}

} // namespace

// What the page's ready script calls through the web channel.
class ClipReadySignal : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    Q_INVOKABLE void ready() { Q_EMIT arrived(); }
Q_SIGNALS:
    void arrived();
};

ArticleClipper &ArticleClipper::shared()
{
    // Never deleted, so no destructor runs while statics are torn down at exit.
    static ArticleClipper *clipper = new ArticleClipper;
    return *clipper;
}

ArticleClipper::ArticleClipper(Options options, QObject *parent) : QObject(parent), m_options(options)
{
    m_limit.setSingleShot(true);
    m_settle.setSingleShot(true);
    connect(&m_limit, &QTimer::timeout, this, [this] {
        // The limit covers only the wait for the page; once m_loaded is set, a timeout that still
        // arrives does nothing.
        if (m_running && !m_loaded) finish(ClipFailure::timedOut());
    });
    connect(&m_settle, &QTimer::timeout, this, &ArticleClipper::settled);
}

ArticleClipper::~ArticleClipper()
{
    tearDown();
}

const QString &ArticleClipper::libraryScript()
{
    static const QString script = [] {
        QStringList parts;
        for (const QString &name : {u"Readability"_s, u"turndown"_s, u"turndown-plugin-gfm"_s}) {
            const QString text = resourceText(u":/web/"_s + name + u".js"_s);
            // A missing library is skipped, and the others are still joined.
            if (!text.isEmpty()) parts.append(text);
        }
        // The semicolon on a line of its own closes a file that ends without one or in a line
        // comment, so it can't run into the next.
        return parts.join(u"\n;\n"_s);
    }();
    return script;
}

const QString &ArticleClipper::extractionScript()
{
    static const QString script = resourceText(u":/clipper/extract.js"_s);
    return script;
}

void ArticleClipper::clip(const QUrl &url, std::function<void(ClipResult)> done)
{
    m_waiting.append({url, std::move(done)});
    // Queued even when the clipper is idle, so that a refused address, too, is answered only after
    // clip() has returned.
    QMetaObject::invokeMethod(this, &ArticleClipper::startNext, Qt::QueuedConnection);
}

ArticleSource ArticleClipper::source()
{
    // The function holds a bare pointer to this clipper, which must outlive it.
    return [this](const QUrl &url, std::function<void(ClipResult)> done) { clip(url, std::move(done)); };
}

void ArticleClipper::startNext()
{
    // Each clip() posts a start, so some arrive with nothing to do. With three requests queued at
    // once, the first start takes one and the other two return here; finish() posts the next.
    if (m_running || m_waiting.isEmpty()) return;
    m_running = m_waiting.takeFirst();
    if (!ArticleReading::isWebAddress(m_running->url) || m_running->url.host().isEmpty()) {
        // finish() also serves a request that never got a page; tearDown() copes with there being
        // none.
        finish(ClipFailure::notAWebPage());
        return;
    }
    makePage();
    m_loaded = false;
    m_page->load(m_running->url);
    m_limit.start(m_options.loadLimitMs);
}

void ArticleClipper::makePage()
{
    // A profile of its own per clip: nothing the page stores outlives it.
    m_profile = new QWebEngineProfile; // no parent: it must outlive its page
    m_profile->setHttpUserAgent(Platform::browserUserAgent());
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    connect(m_profile, &QWebEngineProfile::downloadRequested, m_profile,
            [](QWebEngineDownloadRequest *download) { download->cancel(); });

    // The page has no parent either; tearDown() deletes both in the order they need.
    auto *page = new ClipPage(m_profile, nullptr);
    ++m_pagesMade;
    m_page = page;
    QWebEngineSettings *settings = page->settings();
    // The article's images are fetched on their own afterwards; the page
    // need not download them first.
    settings->setAttribute(QWebEngineSettings::AutoLoadImages, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    settings->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    settings->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    settings->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    settings->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    settings->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    settings->setAttribute(QWebEngineSettings::WebGLEnabled, false);
    settings->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    // There is no view and so nobody to ask: a request for a feature is refused at once.
    connect(page, &QWebEnginePage::featurePermissionRequested, page,
            [page](const QUrl &origin, QWebEnginePage::Feature feature) {
                page->setFeaturePermission(origin, feature, QWebEnginePage::PermissionDeniedByUser);
            });
    connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
            [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
            [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });

    // The ready script and its channel live in the application's world,
    // where the page's own scripts cannot call or fake them.
    auto *channel = new QWebChannel(page);
    // The channel belongs to the page and this object to the channel, so both go when the page is
    // deleted.
    auto *ready = new ClipReadySignal(channel);
    channel->registerObject(u"wenkReady"_s, ready);
    page->setWebChannel(channel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(u"wenkReady"_s);
    // The channel library stands first, so that it is defined by the time ready.js runs.
    script.setSourceCode(resourceText(u":/qtwebchannel/qwebchannel.js"_s) + u"\n;\n"_s
                         + resourceText(u":/clipper/ready.js"_s));
    script.setInjectionPoint(QWebEngineScript::DocumentReady);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    page->scripts().insert(script);

    // The handlers below keep the number of the clip they were made for. A page made at generation
    // 0 is torn down with the counter going to 1, and whatever it still reports finds 0 != 1 and
    // is dropped.
    const quint64 generation = m_generation;
    connect(ready, &ClipReadySignal::arrived, this, [this, generation] {
        if (generation == m_generation) pageReady();
    });
    // Whichever comes first, this or the ready script, ends the wait; pageReady() ignores the
    // second. A failed load is left to loadingChanged, which carries the reason.
    connect(page, &QWebEnginePage::loadFinished, this, [this, generation](bool ok) {
        if (ok && generation == m_generation) pageReady();
    });
    connect(page, &QWebEnginePage::loadingChanged, this, [this, generation](const QWebEngineLoadingInfo &info) {
        if (generation != m_generation || info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
        // A page answered with an error status still has a document to read.
        if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain) return;
        pageFailed(loadFailure(info.errorString()));
    });
}

void ArticleClipper::pageReady()
{
    // m_loaded makes this a one-time step; without it a later loadFinished would start the settle
    // time over.
    if (!m_running || m_loaded) return;
    m_loaded = true;
    m_limit.stop();
    m_settle.start(m_options.settleMs);
}

void ArticleClipper::pageFailed(const QString &reason)
{
    // A failure reported after the document was ready no longer counts: the clip goes on with what
    // is there.
    if (!m_running || m_loaded) return;
    finish(ClipFailure::loadFailed(reason));
}

void ArticleClipper::settled()
{
    if (!m_running || !m_page) return;
    m_page->triggerAction(QWebEnginePage::Stop);
    // The libraries must run before the extraction script, and in the same world, for it to see
    // what they define. The closing 0 makes the script's value a plain number instead of whatever
    // the last library leaves.
    m_page->runJavaScript(libraryScript() + u"\n;0"_s, QWebEngineScript::ApplicationWorld, {});
    const quint64 generation = m_generation;
    m_page->runJavaScript(extractionScript(), QWebEngineScript::ApplicationWorld,
                          [self = QPointer<ArticleClipper>(this), generation](const QVariant &result) {
                              if (self && generation == self->m_generation) self->extracted(result);
                          });
}

void ArticleClipper::extracted(const QVariant &result)
{
    if (!m_running || !m_page) return;
    // Where the page ended up after redirects, which can differ from the address asked for. It is
    // read now because finish() drops the page.
    const QUrl current = m_page->url();
    finish(ArticleReading::read(result, m_running->url, current));
}

void ArticleClipper::finish(ClipResult result)
{
    // The order matters: the page goes and m_running is emptied before the callback runs, so a
    // callback that calls clip() or page() finds this clip already over.
    tearDown();
    std::optional<Request> request = std::move(m_running);
    // Moving from an optional leaves it holding a moved-from request; without the reset,
    // startNext() would take the clipper for busy.
    m_running.reset();
    if (request && request->done) request->done(std::move(result));
    // Posted, not called, so the next page is not built inside the caller's callback.
    if (!m_waiting.isEmpty()) QMetaObject::invokeMethod(this, &ArticleClipper::startNext, Qt::QueuedConnection);
}

void ArticleClipper::tearDown()
{
    ++m_generation;
    m_limit.stop();
    m_settle.stop();
    m_loaded = false;
    if (m_page) {
        QWebEnginePage *page = m_page;
        m_page = nullptr;
        // Cuts only the connections to the clipper; those that refuse permissions have the page as
        // receiver and hold until it is gone.
        disconnect(page, nullptr, this, nullptr);
        page->triggerAction(QWebEnginePage::Stop);
        // The profile goes once its page has gone.
        if (m_profile) connect(page, &QObject::destroyed, m_profile.data(), &QObject::deleteLater);
        // Deleted later because this can run inside one of the page's own signals, as when a load
        // fails.
        page->deleteLater();
    } else if (m_profile) {
        // The page was already gone, so nothing uses the profile any more.
        m_profile->deleteLater();
    }
    m_profile = nullptr;
}

} // namespace wenk

#include "ArticleClipper.moc"
