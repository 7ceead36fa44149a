#pragma once

#include "Clipper/Article.h"

#include <QObject>
#include <QUrl>
#include <QtPlugin>

#include <functional>

namespace wenk {

// The web module ("wenk-web"): what needs the browser engine, so that only
// a start that draws a diagram or clips a page loads it.
class WebModule {
public:
    virtual ~WebModule() = default;
    // Whether Mermaid is among the module's resources.
    virtual bool diagramScriptAvailable() = 0;
    // A new diagram page in the browser engine, owned by the caller: a
    // DiagramPage of the module's own, so it is driven by its invokable
    // methods and heard through its signals by name.
    virtual QObject *makeDiagramPage() = 0;
    // Reads the article at `url` with the module's clipper; `done` is called
    // once, on the main thread, later.
    virtual void clip(const QUrl &url, std::function<void(ClipResult)> done) = 0;
};

} // namespace wenk

Q_DECLARE_INTERFACE(wenk::WebModule, "org.wenk.WebModule/1")
