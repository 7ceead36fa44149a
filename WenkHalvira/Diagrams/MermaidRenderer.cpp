#include "Diagrams/MermaidRenderer.h"

#include "Clipper/ImageDecoder.h"
#include "Diagrams/WebModuleClient.h"
#include "Events/AppEvents.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Halfway between two colours; `b` alone when either is no colour.
QColor blend(const QColor &a, const QColor &b)
{
    if (!a.isValid() || !b.isValid()) return b;
    const QColor x = a.toRgb();
    const QColor y = b.toRgb();
    return QColor::fromRgbF((x.redF() + y.redF()) / 2, (x.greenF() + y.greenF()) / 2, (x.blueF() + y.blueF()) / 2);
}

} // namespace

MermaidRenderer::MermaidRenderer(bool scriptAvailable, PageFactory makePage, AppEvents &events, Limits limits,
                                 QObject *parent)
    : QObject(parent)
    , m_scriptAvailable(scriptAvailable)
    , m_makePage(std::move(makePage))
    , m_events(events)
    , m_limits(limits)
{
    m_clock.start();
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &MermaidRenderer::timedOut);
}

MermaidRenderer::~MermaidRenderer()
{
    delete m_page;
}

MermaidRenderer &MermaidRenderer::shared()
{
    // Never destroyed: its page is taken down with the engine when the
    // application ends.
    static MermaidRenderer *renderer =
        new MermaidRenderer(WebModuleClient::diagramsAvailable(), [] { return WebModuleClient::makeDiagramPage(); },
                            AppEvents::shared(), Limits{});
    return *renderer;
}

std::optional<QImage> MermaidRenderer::image(const QString &source, const Theme &theme)
{
    if (!m_scriptAvailable) return std::nullopt;
    // Built-in themes are known by their id, so the configuration is made
    // again only when the theme changes.
    if (!m_configured || theme.id != m_themeId) {
        const QString next = config(theme);
        m_themeId = theme.id;
        m_configured = true;
        if (next != m_config) reset(next);
    }
    if (const auto found = m_pictures.constFind(source); found != m_pictures.cend()) {
        m_recent.splice(m_recent.begin(), m_recent, *found);
        (*found)->usedAt = m_clock.elapsed();
        return (*found)->picture;
    }
    if (m_failed.contains(source) || m_queuedSet.contains(source)) return std::nullopt;
    if (m_inFlight && m_inFlight->source == source) return std::nullopt;
    m_queue.push_back(source);
    m_queuedSet.insert(source);
    pump();
    return std::nullopt;
}

void MermaidRenderer::reset(const QString &config)
{
    m_config = config;
    m_recent.clear();
    m_pictures.clear();
    m_pictureBytes = 0;
    m_failed.clear();
    m_failedOrder.clear();
    m_queue.clear();
    m_queuedSet.clear();
    dropPage();
}

void MermaidRenderer::dropPage()
{
    // Whatever the old page still says belongs to an older generation.
    ++m_generation;
    if (m_page) m_page->deleteLater();
    m_page = nullptr;
    m_ready = false;
    m_inFlight.reset();
    m_deadline.stop();
}

void MermaidRenderer::pump()
{
    if (m_inFlight || m_queue.empty() || !m_scriptAvailable) return;
    if (!m_page) {
        buildPage();
        return;
    }
    if (!m_ready) return;
    const QString source = m_queue.front();
    m_queue.pop_front();
    m_queuedSet.remove(source);
    const quint64 token = ++m_nextToken;
    m_inFlight = InFlight{token, source};
    m_deadline.start(m_limits.renderTimeoutMs);
    m_page->render(token, source, elementId(source));
}

void MermaidRenderer::buildPage()
{
    std::unique_ptr<DiagramPage> page = m_makePage();
    if (!page) return;
    ++m_generation;
    m_page = page.release();
    m_ready = false;
    const quint64 generation = m_generation;
    connect(m_page, &DiagramPage::loaded, this, [this, generation](bool ok) { pageLoaded(generation, ok); });
    connect(m_page, &DiagramPage::rendered, this, [this, generation](quint64 token, const QString &svg) {
        finish(generation, token, svg);
    });
    connect(m_page, &DiagramPage::failed, this,
            [this, generation](quint64 token, const QString &) { finish(generation, token, std::nullopt); });
    m_deadline.start(m_limits.loadTimeoutMs);
    m_page->load(m_config.isEmpty() ? u"{}"_s : m_config);
}

void MermaidRenderer::pageLoaded(quint64 generation, bool ok)
{
    if (generation != m_generation || m_ready) return;
    if (!ok) {
        timedOut();
        return;
    }
    m_deadline.stop();
    m_ready = true;
    pump();
}

void MermaidRenderer::finish(quint64 generation, quint64 token, const std::optional<QString> &svg)
{
    if (generation != m_generation || !m_inFlight || m_inFlight->token != token) return;
    const QString source = m_inFlight->source;
    m_inFlight.reset();
    m_deadline.stop();
    const std::optional<QImage> drawn = svg ? picture(*svg) : std::nullopt;
    if (drawn) {
        remember(source, *drawn);
        Q_EMIT m_events.diagramsRendered();
    } else {
        fail(source);
    }
    pump();
}

void MermaidRenderer::timedOut()
{
    // The page is given up. What it was rendering counts as failed; a page
    // that never loaded takes the first waiting source with it, so a page
    // that cannot load does not start again for ever.
    if (m_inFlight) {
        fail(m_inFlight->source);
    } else if (!m_queue.empty()) {
        fail(m_queue.front());
        m_queuedSet.remove(m_queue.front());
        m_queue.pop_front();
    }
    dropPage();
    pump();
}

void MermaidRenderer::remember(const QString &source, const QImage &image)
{
    m_recent.push_front(Cached{source, image, m_clock.elapsed()});
    m_pictures.insert(source, m_recent.begin());
    m_pictureBytes += image.sizeInBytes();
    // A picture asked for a moment ago is still on screen: dropping it would
    // render it again and drop another, for ever. The cache then holds more
    // until those pictures are out of use.
    const qint64 recent = m_clock.elapsed() - m_limits.keepRecentMs;
    while (m_recent.size() > 1
           && (qsizetype(m_recent.size()) > m_limits.pictures || m_pictureBytes > m_limits.pictureBytes)) {
        const Cached &oldest = m_recent.back();
        if (oldest.usedAt > recent) break;
        m_pictureBytes -= oldest.picture.sizeInBytes();
        m_pictures.remove(oldest.source);
        m_recent.pop_back();
    }
}

void MermaidRenderer::fail(const QString &source)
{
    if (m_failed.contains(source)) return;
    m_failed.insert(source);
    m_failedOrder.push_back(source);
    while (qsizetype(m_failedOrder.size()) > m_limits.failures) {
        m_failed.remove(m_failedOrder.front());
        m_failedOrder.pop_front();
    }
}

QString MermaidRenderer::config(const Theme &theme)
{
    const QString blendColor = hexColor(blend(theme.editorBG, theme.codeBG));
    const QJsonObject variables{
        {u"darkMode"_s, theme.isDark},
        {u"background"_s, hexColor(theme.codeBG)},
        {u"primaryColor"_s, blendColor},
        {u"primaryTextColor"_s, hexColor(theme.text)},
        {u"primaryBorderColor"_s, hexColor(theme.accent)},
        {u"secondaryColor"_s, hexColor(theme.codeBG)},
        {u"tertiaryColor"_s, hexColor(theme.editorBG)},
        {u"lineColor"_s, hexColor(theme.muted)},
        {u"textColor"_s, hexColor(theme.text)},
        {u"mainBkg"_s, blendColor},
        {u"nodeBorder"_s, hexColor(theme.accent)},
        {u"clusterBkg"_s, hexColor(theme.codeBG)},
        {u"edgeLabelBackground"_s, hexColor(theme.codeBG)},
        {u"fontFamily"_s, QString(DiagramPage::fontFamily() + u", Helvetica Neue, sans-serif"_s)},
        {u"fontSize"_s, u"15px"_s},
    };
    // QJsonObject keeps its keys sorted.
    const QJsonObject object{
        {u"startOnLoad"_s, false},
        {u"securityLevel"_s, u"strict"_s},
        {u"theme"_s, u"base"_s},
        {u"themeVariables"_s, variables},
        {u"flowchart"_s, QJsonObject{{u"htmlLabels"_s, false}}},
        {u"htmlLabels"_s, false},
    };
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString MermaidRenderer::hexColor(const QColor &color)
{
    if (!color.isValid()) return u"#888888"_s;
    // From the 16-bit channels in whole numbers: the float path turns an
    // exact 0x35 into 52.99… and truncates it to 0x34.
    const QRgba64 rgb = color.toRgb().rgba64();
    const auto channel = [](quint16 value) {
        return QString::number(unsigned(value) * 255 / 65535, 16).rightJustified(2, u'0');
    };
    return u"#"_s + channel(rgb.red()) + channel(rgb.green()) + channel(rgb.blue());
}

QString MermaidRenderer::elementId(const QString &source)
{
    return u"d"_s + QString::number(quint64(qHash(source)));
}

std::optional<QImage> MermaidRenderer::picture(const QString &svg)
{
    // A diagram's image shapes name what the note says; the drawing reads none of them.
    const std::optional<QByteArray> safe = ImageDecoder::selfContainedSvg(svg.toUtf8());
    if (!safe) return std::nullopt;
    QSvgRenderer renderer(*safe);
    if (!renderer.isValid()) return std::nullopt;
    const QSize size = renderer.defaultSize();
    if (size.width() <= 0 || size.height() <= 0) return std::nullopt;
    // Sharp on the screen; but the editor shows a diagram no wider than its
    // column, so a wide drawing gets fewer pixels than points, and a huge
    // one no more than a few megabytes.
    constexpr qreal maxWidth = 2048;
    constexpr qreal maxPixels = 4'000'000;
    qreal ratio = std::max<qreal>(1, qApp ? qApp->devicePixelRatio() : 1);
    ratio = std::min({ratio, maxWidth / size.width(), std::sqrt(maxPixels / (qreal(size.width()) * size.height()))});
    const QSize pixels(std::max(1, int(std::lround(size.width() * ratio))),
                       std::max(1, int(std::lround(size.height() * ratio))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return std::nullopt;
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::TextAntialiasing);
        renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(image.size())));
    }
    image.setDevicePixelRatio(qreal(pixels.width()) / size.width());
    return image;
}

} // namespace wenk
