#include "Shell/Shell.h"

#include "Appearance/AppStyle.h"

#include "Shell/LaunchPath.h"
#include "Store/NoteStore.h"

#include <QApplication>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace wenk::Shell {

QIcon applicationIcon()
{
    return QIcon(u":/shell/wenk-halvira.svg"_s);
}

void applyApplicationIdentity(QGuiApplication &app)
{
    app.setApplicationName(u"Wenk Halvira"_s);
    app.setApplicationDisplayName(u"Wenk Halvira"_s);
    app.setDesktopFileName(QString::fromLatin1(programName));
    app.setWindowIcon(applicationIcon());
    if (auto *widgets = qobject_cast<QApplication *>(&app)) widgets->setStyle(new AppStyle);
}

namespace {

void tellInBox(QMessageBox::Icon icon, const QString &title, const QString &text, const QString &details)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setInformativeText(details);
    box.exec();
}

} // namespace

bool openLibraryOrExplain(const std::function<void()> &openStore, const Tell &tell)
{
    try {
        openStore();
        return true;
    } catch (const LibraryInUseError &error) {
        const QString title = u"Wenk Halvira can't open your notes"_s;
        const QString text = u"Another Wenk Halvira is using your notes. Quit it, or switch to it, "
                             u"and then start Wenk Halvira again."_s;
        const QString details = error.description();
        if (tell) tell(title, text, details);
        else tellInBox(QMessageBox::Critical, title, text, details);
        return false;
    }
}

bool openLaunchArgument(const QString &argument, NoteStore &store, const Tell &tell)
{
    // The argument is absolute already; the working folder only matters
    // for a relative one, which a launch never hands over.
    const LaunchPath target = folderToOpen(argument, u"/"_s);
    if (target.folder.isEmpty()) {
        const QString title = u"Wenk Halvira can't open this"_s;
        const QString text = u"Nothing was opened."_s;
        if (tell) tell(title, text, target.problem);
        else tellInBox(QMessageBox::Warning, title, text, target.problem);
        return false;
    }
    store.openFolder(target.folder);
    return true;
}

} // namespace wenk::Shell
