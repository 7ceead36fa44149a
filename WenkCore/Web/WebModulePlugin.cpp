// The web module: the diagram page and the article clipper, loaded by the
// program when a diagram is first drawn or a page first clipped.
#include "ArticleClipper.h"
#include "MermaidWebPage.h"
#include "Web/WebModule.h"

namespace wenk {

class WebModulePlugin : public QObject, public WebModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.wenk.WebModule/1")
    Q_INTERFACES(wenk::WebModule)
public:
    bool diagramScriptAvailable() override { return MermaidWebPage::scriptAvailable(); }
    QObject *makeDiagramPage() override { return new MermaidWebPage; }
    void clip(const QUrl &url, std::function<void(ClipResult)> done) override
    {
        ArticleClipper::shared().clip(url, std::move(done));
    }
};

} // namespace wenk

#include "WebModulePlugin.moc"
