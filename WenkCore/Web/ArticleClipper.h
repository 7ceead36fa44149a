#pragma once

#include "Clipper/Article.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <functional>

#include <QWebEnginePage>
#include <QWebEngineProfile>

namespace wenk {

// Reads one web page as an article: loads it in a page without a view, on
// an off-the-record profile of its own, waits until its document is parsed
// (or it finished loading), lets it settle, then runs Readability, Turndown
// and the extraction script in a script world the page cannot reach, and
// reads the JSON they give back.
//
// The page may only go to http and https addresses; it opens no windows,
// gets no permissions, downloads nothing and reads no local files. Between
// clips the clipper holds no page. Clips run one at a time; a clip asked
// for while one runs waits for it. Main thread only.
class ArticleClipper : public QObject {
    Q_OBJECT
public:
    struct Options {
        int loadLimitMs = 30000; // waiting for the page
        int settleMs = 1500;     // letting its scripts finish after it is ready
    };

    // The application's clipper, made on first use.
    static ArticleClipper &shared();

    explicit ArticleClipper(Options options, QObject *parent = nullptr);
    explicit ArticleClipper(QObject *parent = nullptr) : ArticleClipper(Options{}, parent) {}
    ~ArticleClipper() override;

    // Reads the article at `url`; `done` is called once, on the main thread,
    // always after clip() returned.
    void clip(const QUrl &url, std::function<void(ClipResult)> done);
    // As an ArticleSource.
    ArticleSource source();

    // The page of the clip under way; none between clips.
    QWebEnginePage *page() const { return m_page; }
    bool isIdle() const { return !m_page && !m_running && m_waiting.isEmpty(); }
    // Pages made since the clipper was.
    int pagesMade() const { return m_pagesMade; }

    // Readability, Turndown and its GFM plug-in, joined; read once.
    static const QString &libraryScript();
    static const QString &extractionScript();

private:
    struct Request {
        QUrl url;
        std::function<void(ClipResult)> done;
    };
    void startNext();
    void makePage();
    void pageReady();
    void pageFailed(const QString &reason);
    void settled();
    void extracted(const QVariant &result);
    void finish(ClipResult result);
    void tearDown();

    Options m_options;
    QList<Request> m_waiting;
    std::optional<Request> m_running;
    QPointer<QWebEnginePage> m_page;
    QPointer<QWebEngineProfile> m_profile;
    bool m_loaded = false; // the wait for the page has ended
    quint64 m_generation = 0;
    int m_pagesMade = 0;
    QTimer m_limit;
    QTimer m_settle;
};

} // namespace wenk
