#pragma once

#include "Window/WindowFixture.h"

#include "Sidebar/SidebarModel.h"

#include <QSignalSpy>

namespace wenk::test {

// The window fixture with the sidebar's model on the window's model, its
// platform services recorded instead of run.
class SidebarFixture : public WindowFixture {
protected:
    std::unique_ptr<SidebarModel> sidebar;
    QStringList revealed;
    QStringList copied;
    int folderAsks = 0;
    bool keyDown = false;

    void TearDown() override
    {
        sidebar.reset();
        WindowFixture::TearDown();
    }

    SidebarModel &makeSidebar()
    {
        if (!model) makeModel();
        sidebar = std::make_unique<SidebarModel>(*model);
        SidebarModel::Services &services = sidebar->services();
        services.revealInFileManager = [this](const QString &path) { revealed << path; };
        services.copyText = [this](const QString &text) { copied << text; };
        services.chooseLibraryFolder = [this] { ++folderAsks; };
        services.currentEventIsKeyDown = [this] { return keyDown; };
        return *sidebar;
    }

    // Lets queued work run, then brings the rows up to date.
    void settle()
    {
        turns(3);
        sidebar->rebuild();
    }

    QStringList ids() const
    {
        QStringList found;
        for (const SidebarRow &row : sidebar->rows()) found << row.id;
        return found;
    }

    const SidebarRow &row(const QString &id) const
    {
        const int at = sidebar->rowOf(id);
        EXPECT_GE(at, 0) << id.toStdString();
        static const SidebarRow none;
        return at < 0 ? none : sidebar->rows()[at];
    }

    // Commands sent on the window's bus.
    QStringList commands;
    void recordCommands()
    {
        QObject::connect(&events, &AppEvents::command, &events, [this](const QString &name) { commands << name; });
    }

    QString upperID(const QUuid &id) const { return id.toString(QUuid::WithoutBraces).toUpper(); }
};

} // namespace wenk::test
