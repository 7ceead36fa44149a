// The program's diagrams and clips through the web module it loads on first
// use, and what each says when the module is missing.
#include "Diagrams/MermaidRenderer.h"
#include "Diagrams/WebModuleClient.h"
#include "Events/AppEvents.h"
#include "Platform/Modules.h"
#include "support/TestSupport.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace wenk {
namespace {

constexpr int engineTimeoutMs = 60'000; // a cold engine on a busy machine

// The module search path is state shared by the whole process, and one test points it at an empty
// folder. TearDown also runs after a failed ASSERT, so the path to the built module is back before
// whichever test follows.
class WebModuleTest : public testing::Test {
protected:
    void TearDown() override { Modules::setSearchPath({test::builtModuleFolder()}); }
};

TEST_F(WebModuleTest, DrawsADiagramInAPageOfTheModule)
{
    Modules::setSearchPath({test::builtModuleFolder()});
    ASSERT_TRUE(WebModuleClient::diagramsAvailable());
    AppEvents events;
    QSignalSpy announced(&events, &AppEvents::diagramsRendered);
    MermaidRenderer renderer(true, [] { return WebModuleClient::makeDiagramPage(); }, events, {});
    const QString source = u"graph TD\n  A[Start] --> B[End]\n"_s;
    const Theme theme = Theme::paper();
    // The first request only queues the drawing and answers nothing. The picture is fetched by
    // asking again with the same source and theme, once the signal has come.
    EXPECT_FALSE(renderer.image(source, theme));
    // Waiting for either outcome lets a rejected diagram end the wait at once instead of using up
    // the full minute; the check on the picture then reports it.
    ASSERT_TRUE(test::waitUntil([&] { return !announced.isEmpty() || renderer.hasFailed(source); }, engineTimeoutMs));
    const std::optional<QImage> picture = renderer.image(source, theme);
    ASSERT_TRUE(picture);
    EXPECT_GT(picture->width(), 0);
}

TEST_F(WebModuleTest, WithoutTheModuleDiagramsStayTextAndAClipSaysWhy)
{
    QTemporaryDir empty;
    Modules::setSearchPath({empty.path()});
    EXPECT_FALSE(WebModuleClient::diagramsAvailable());
    EXPECT_EQ(WebModuleClient::makeDiagramPage(), nullptr);

    std::optional<ClipResult> result;
    WebModuleClient::articleSource()(QUrl(u"https://example.com/"_s), [&](ClipResult answer) { result = answer; });
    // The callback must not run inside the call itself. The failure arrives later, while waitUntil
    // is waiting.
    EXPECT_FALSE(result.has_value());
    ASSERT_TRUE(test::waitUntil([&] { return result.has_value(); }, 2000));
    const auto *failure = std::get_if<ClipFailure>(&*result);
    ASSERT_NE(failure, nullptr);
    EXPECT_TRUE(failure->description.startsWith(u"Web pages can’t be clipped without the web module. "_s));
    EXPECT_TRUE(failure->description.contains(u"“wenk-web.so” is missing"_s)) << failure->description.toStdString();
}

} // namespace
} // namespace wenk
