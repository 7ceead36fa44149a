// The main window's timing probes: with the trace on, each change of
// selection, keyboard focus, search text and place, and the focusNext
// command, is traced until drawn, and the window's content and the note
// list write a line each time they are worked out.
#include "RegistryFixture.h"

#include "Events/TimingTrace.h"

#include <QFile>

#include <cstdlib>

using namespace wenk;
using namespace wenk::test;
using namespace Qt::StringLiterals;

namespace {

class WindowTimingTest : public RegistryFixture {
protected:
    TempDir traceDir;
    QString traceFile = traceDir.file(u"timing.log"_s);

    void SetUp() override
    {
        RegistryFixture::SetUp();
        setenv("WENK_TIMING_FILE", QFile::encodeName(traceFile).constData(), 1);
        rereadTimingFileForTesting();
    }
    void TearDown() override
    {
        RegistryFixture::TearDown();
        unsetenv("WENK_TIMING_FILE");
        rereadTimingFileForTesting();
    }

    QString written() const
    {
        QFile file(traceFile);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
};

TEST_F(WindowTimingTest, SelectionFocusSearchPlaceAndFocusNextAreTracedUntilDrawn)
{
    threeNotes();
    MainWindow &window = openMainWindow();
    MainWindowModel &m = registry->model();
    ASSERT_TRUE(waitUntil([&] { return written().contains(u"  body: note list"_s); }, 5000));
    // The window selects a note by itself and draws it, later on a loaded
    // machine: that selection's lines must not be taken for the ones below.
    ASSERT_TRUE(waitUntil([&] { return written().contains(u" → selection: +"_s); }, 5000));
    // The window opens with the list focused: move away, so focusing the list is a change.
    m.setListFocus(ListFocus::sidebar);
    turns(5);
    QFile::remove(traceFile);

    // A change of the selection, whichever note the window chose.
    const QUuid gamma = idOf(u"Gamma.md"_s);
    m.setSelection(m.selection() == gamma ? idOf(u"Beta.md"_s) : gamma);
    m.setListFocus(ListFocus::list);
    m.setSearch(u"al"_s);
    m.setSidebar(SidebarItem::trash());
    send(u"focusNext"_s);
    window.update();

    // Each probe writes its drawn line and its idle line.
    const QStringList labels{u"selection"_s, u"focus list"_s, u"search 'al'"_s, u"sidebar trash"_s, u"focusNext"_s};
    for (const QString &label : labels) {
        const QString idle = u" → "_s + label + u": idle +"_s;
        EXPECT_TRUE(waitUntil([&] { return written().contains(idle); }, 5000))
            << label.toStdString() << "\n" << written().toStdString();
        EXPECT_TRUE(written().contains(u" → "_s + label + u": +"_s)) << label.toStdString();
    }
    EXPECT_TRUE(written().contains(u"  body: content\n"_s));
    EXPECT_TRUE(written().contains(u"  body: note list\n"_s));
}

// Off, the same changes write nothing.
TEST_F(WindowTimingTest, WithoutTheTraceNothingIsWritten)
{
    unsetenv("WENK_TIMING_FILE");
    rereadTimingFileForTesting();
    threeNotes();
    openMainWindow();
    registry->model().setSearch(u"al"_s);
    registry->model().setSidebar(SidebarItem::trash());
    turns(5);
    EXPECT_FALSE(QFile::exists(traceFile));
}

} // namespace
