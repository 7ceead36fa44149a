#pragma once

#include "Appearance/EditorStyle.h"
#include "Appearance/Theme.h"

#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <optional>

namespace wenk {

class AppEvents;
class DiagramPage;

// Draws Mermaid diagrams for the editor. Asked for a source, it answers at
// once: the cached picture, or nothing while the source waits, renders or
// has failed. Sources render one at a time in a hidden page; each finished
// picture is cached and announced on AppEvents::diagramsRendered, on which
// editors still waiting for a diagram restyle. A theme whose configuration
// differs from the current one starts afresh: both caches, the queue and
// the page are dropped. Main thread only.
class MermaidRenderer : public QObject {
    Q_OBJECT
public:
    using PageFactory = std::function<std::unique_ptr<DiagramPage>()>;

    struct Limits {
        int pictures = 256;                    // cached pictures, least recently used go first
        qint64 pictureBytes = 96ll << 20;      // and their pixels together
        int keepRecentMs = 2'000;              // but none asked for this recently
        int failures = 1024;                   // remembered failures, oldest go first
        int loadTimeoutMs = 10'000;            // a page not loaded by then is dropped
        int renderTimeoutMs = 10'000;          // a render not answered by then fails
    };

    // Without the script no page is ever made and every answer is nothing.
    MermaidRenderer(bool scriptAvailable, PageFactory makePage, AppEvents &events, Limits limits,
                    QObject *parent = nullptr);
    ~MermaidRenderer() override;

    // The application's renderer, over the browser-engine page.
    static MermaidRenderer &shared();

    // The picture of `source` under the theme's colours, at its natural size
    // in device-independent pixels; nothing for now otherwise (the source is
    // then queued, unless it failed).
    std::optional<QImage> image(const QString &source, const Theme &theme);
    std::optional<QImage> image(const QString &source, const EditorStyle &style) { return image(source, style.theme); }

    // Mermaid's configuration for a theme: a JSON object with sorted keys
    // and no spaces.
    static QString config(const Theme &theme);
    // "#rrggbb" with each channel truncated, not rounded; "#888888" for a
    // colour that is not one.
    static QString hexColor(const QColor &color);
    // The element id a source renders under: "d" and decimal digits.
    static QString elementId(const QString &source);
    // The picture of an SVG text, or nothing when it is no drawing of
    // positive size. Drawn at the screen's pixel ratio.
    static std::optional<QImage> picture(const QString &svg);

    // State, for tests and benchmarks.
    bool hasPage() const { return m_page != nullptr; }
    bool isReady() const { return m_ready; }
    bool isBusy() const { return m_inFlight.has_value(); }
    qsizetype queued() const { return qsizetype(m_queue.size()); }
    qsizetype cachedPictures() const { return qsizetype(m_pictures.size()); }
    qint64 cachedBytes() const { return m_pictureBytes; }
    bool hasFailed(const QString &source) const { return m_failed.contains(source); }
    bool hasPicture(const QString &source) const { return m_pictures.contains(source); }
    const QString &currentConfig() const { return m_config; }

private:
    struct Cached {
        QString source;
        QImage picture;
        qint64 usedAt; // on m_clock
    };
    struct InFlight {
        quint64 token;
        QString source;
    };

    void reset(const QString &config);
    void pump();
    void buildPage();
    void dropPage();
    void pageLoaded(quint64 generation, bool ok);
    void finish(quint64 generation, quint64 token, const std::optional<QString> &svg);
    void timedOut();
    void remember(const QString &source, const QImage &picture);
    void fail(const QString &source);

    bool m_scriptAvailable;
    PageFactory m_makePage;
    AppEvents &m_events;
    Limits m_limits;

    QString m_config;
    QString m_themeId;       // the theme m_config was made for
    bool m_configured = false;
    DiagramPage *m_page = nullptr;
    bool m_ready = false;
    quint64 m_generation = 0; // a new page, or a reset, starts a new one
    quint64 m_nextToken = 0;
    std::optional<InFlight> m_inFlight;
    QTimer m_deadline;
    QElapsedTimer m_clock;

    std::deque<QString> m_queue;
    QSet<QString> m_queuedSet;
    std::list<Cached> m_recent; // most recently used first
    QHash<QString, std::list<Cached>::iterator> m_pictures;
    qint64 m_pictureBytes = 0;
    QSet<QString> m_failed;
    std::deque<QString> m_failedOrder;
};

} // namespace wenk
