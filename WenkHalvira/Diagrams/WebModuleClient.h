#pragma once

#include "Clipper/Article.h"
#include "Web/DiagramPage.h"

#include <memory>

namespace wenk {

class WebModule;

// The program's side of the web module: it is loaded when a diagram is
// first drawn or a page first clipped, never at start. Main thread only.
namespace WebModuleClient {

// The module; nothing when it cannot be loaded (`error` then says why).
WebModule *module(QString *error = nullptr);
// Whether diagrams can be drawn: the module loaded, with Mermaid in it.
bool diagramsAvailable();
// A diagram page of the module; nothing without it.
std::unique_ptr<DiagramPage> makeDiagramPage();
// The module's clipper; without the module every clip fails and says why.
ArticleSource articleSource();

} // namespace WebModuleClient

} // namespace wenk
