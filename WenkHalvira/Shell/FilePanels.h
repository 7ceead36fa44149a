#pragma once

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QWidget;

namespace wenk {

// The dialogs the file actions ask the user with, and the file manager they
// show results in. The application's panels are Qt's file dialogs and
// message boxes, application-modal; tests put a fake in their place.
class FilePanels {
public:
    virtual ~FilePanels() = default;

    // A file to write: `proposedName` in the last folder used, offered as
    // the one type `nameFilter` ("HTML (*.html)"). Nothing when cancelled.
    virtual std::optional<QString> saveFile(const QString &title, const QString &proposedName,
                                            const QString &nameFilter) = 0;
    // Files to read, of the types `nameFilters`; empty when cancelled.
    virtual QStringList openFiles(const QString &prompt, const QStringList &nameFilters) = 0;
    // A folder (new ones may be made), the panel opening at `startFolder`
    // when one is given; nothing when cancelled.
    virtual std::optional<QString> chooseFolder(const QString &prompt, const QString &message,
                                                const QString &startFolder = {}) = 0;
    // An alert with `buttons`, the first the default; the index chosen
    // (the last one when the alert is closed another way).
    virtual int ask(const QString &message, const QString &informative, const QStringList &buttons) = 0;
    // An alert with its one OK button.
    virtual void inform(const QString &message, const QString &informative) = 0;
    // The application's presentation of a failed operation.
    virtual void showError(const QString &description) = 0;
    // Selects the files or folders in a file manager window.
    virtual void showInFileManager(const QStringList &paths) = 0;

    // Qt's dialogs, parented to the active window.
    static std::unique_ptr<FilePanels> standard();
};

// Selects `paths` in the desktop's file manager through its D-Bus interface
// (org.freedesktop.FileManager1.ShowItems); where no file manager answers,
// opens the first path's folder instead.
void revealInFileManager(const QStringList &paths);

} // namespace wenk
