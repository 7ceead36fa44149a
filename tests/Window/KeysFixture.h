#pragma once

#include "RegistryFixture.h"

#include "Editor/EditorView.h"
#include "Editor/MarkdownTextView.h"
#include "Editor/NoteWindow.h"
#include "Keys/SwipeMonitor.h"
#include "MainWindow/EditorPane.h"
#include "MainWindow/MainWindow.h"
#include "Menus/AppMenus.h"
#include "Shell/AppKeys.h"
#include "Shell/WindowRegistry.h"

#include <QApplication>
#include <QListView>
#include <QTest>

namespace wenk::test {

// The program's composition: the registry's main window with its menus,
// and the application's key chain on the fixture's manual clock. What the
// bus carries is recorded.
class KeysFixture : public RegistryFixture {
protected:
    std::unique_ptr<AppKeys> keys;
    QStringList sent;
    int listDeletes = 0;
    QList<QVariant> hints;

    void TearDown() override
    {
        keys.reset();
        RegistryFixture::TearDown();
    }

    MainWindow &openMainWindow()
    {
        keys = std::make_unique<AppKeys>(events, clock);
        keys->install();
        QObject::connect(&events, &AppEvents::command, [this](const QString &name) { sent << name; });
        QObject::connect(&events, &AppEvents::listDelete, [this] { ++listDeletes; });
        QObject::connect(&events, &AppEvents::keyHint, [this](const QVariant &hint) { hints << hint; });
        MainWindow &window = RegistryFixture::openMainWindow();
        keys->setMenus(&registry->menus());
        window.followCountsReveal(keys->countsReveal());
        return window;
    }

    MarkdownTextView *editorView() const { return registry->editorPane()->editor()->textView(); }
    QListView *noteList() const { return registry->mainWindow().noteList(); }
    QString editorText() const { return editorView()->noteText(); }

    // Puts the keyboard in `widget` the way a click would.
    static void focus(QWidget *widget)
    {
        QApplication::setActiveWindow(widget->window());
        widget->setFocus(Qt::OtherFocusReason);
    }
};

} // namespace wenk::test
