/*
 * Builds a WindowRegistry on the services that WindowFixture owns and drives its main window with
 * Qt mouse events. A test fills the store first, then calls openMainWindow, and reaches the editor
 * through the registry, which is null until that call. The registry works with its own model, so
 * the base fixture's `model` and `router` stay null here unless makeModel is called.
 */
#pragma once

#include "WindowFixture.h"

#include "Editor/EditorView.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/MainWindow.h"
#include "Shell/WindowRegistry.h"

#include <QApplication>
#include <QListView>
#include <QTest>

namespace wenk::test {

// The main window as the program builds it (registry, model, router, editor
// column) over a folder library of private files.
class RegistryFixture : public WindowFixture {
protected:
    std::unique_ptr<WindowRegistry> registry;

    void TearDown() override
    {
        // The registry was given raw pointers to the store and defaults, so it goes before the
        // base class drops the store.
        registry.reset();
        WindowFixture::TearDown();
    }

    MainWindow &openMainWindow()
    {
        registry = std::make_unique<WindowRegistry>(
            MainWindowModel::Services{store.get(), defaults.get(), &appearance, &clock, &locks, &events});
        MainWindow &window = registry->mainWindow();
        WindowRegistry::bringForward(&window);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        QApplication::setActiveWindow(&window);
        turns(3);
        return window;
    }

    void threeNotes()
    {
        folderLibrary({{u"Alpha.md"_s, u"# Alpha\n\nFirst note.\n"_s},
                       {u"Beta.md"_s, u"# Beta\n\nSecond note.\n"_s},
                       {u"Gamma.md"_s, u"# Gamma\n\nThird note.\n"_s}});
    }

    EditorView *editor() const { return registry->editorPane()->editor(); }

    void clickRow(MainWindow &window, int row)
    {
        clock.advance(1000);
        QListView *list = window.noteList();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(row, 0)).center());
    }
};

} // namespace wenk::test
