/*
 * Puts the application's questions, notices and file choices into modal Qt dialogs, and shows
 * files in the desktop's file manager. Each dialog is built on the stack and run with exec(), so a
 * call returns only once the user has answered, while a nested event loop keeps handling other
 * events. Cancelling comes back as an empty result, or in ask as the last button's index. Showing
 * files does not wait: the request goes out over D-Bus, and an error reported later opens the
 * first path's folder instead.
 */
#include "Shell/FilePanels.h"
#include "Appearance/PlainText.h"

#include "Platform/SafeOpener.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Looked up anew for each dialog, as the active window changes; null when no window of the
// application is active, and the dialog then has no parent.
QWidget *dialogParent()
{
    return QApplication::activeWindow();
}

// absolutePath drops the last component: for /notes/a.md this opens /notes.
void openEnclosingFolder(const QString &path)
{
    const QFileInfo info(path);
    SafeOpener::open(QUrl::fromLocalFile(info.absolutePath()));
}

class StandardPanels final : public FilePanels {
public:
    std::optional<QString> saveFile(const QString &title, const QString &proposedName,
                                    const QString &nameFilter) override
    {
        QFileDialog dialog(dialogParent(), title);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        dialog.setNameFilter(nameFilter);
        dialog.selectFile(proposedName);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    QStringList openFiles(const QString &prompt, const QStringList &nameFilters) override
    {
        QFileDialog dialog(dialogParent());
        dialog.setFileMode(QFileDialog::ExistingFiles);
        dialog.setNameFilters(nameFilters);
        dialog.setLabelText(QFileDialog::Accept, prompt);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted) return {};
        return dialog.selectedFiles();
    }

    std::optional<QString> chooseFolder(const QString &prompt, const QString &message,
                                        const QString &startFolder) override
    {
        QFileDialog dialog(dialogParent(), message, startFolder);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // The prompt labels the accept button, while the message serves as the window's title.
        dialog.setLabelText(QFileDialog::Accept, prompt);
        dialog.setWindowModality(Qt::ApplicationModal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    int ask(const QString &message, const QString &informative, const QStringList &buttons) override
    {
        QMessageBox box(dialogParent());
        box.setIcon(QMessageBox::Question);
        // Messages name notes and files: text, never markup.
        box.setTextFormat(Qt::PlainText);
        box.setText(message);
        // The plain text format covers only the main text, so the second text goes through
        // PlainText::asMarkup.
        box.setInformativeText(PlainText::asMarkup(informative));
        box.setWindowModality(Qt::ApplicationModal);
        QList<QAbstractButton *> made;
        for (qsizetype i = 0; i < buttons.size(); ++i) {
            const bool last = i == buttons.size() - 1;
            // With Delete, Show and Cancel the roles are accept, action and reject. A sole button
            // is last as well as first, so it takes the reject role and is both the default and
            // the Escape button.
            QPushButton *button = box.addButton(buttons[i], last ? QMessageBox::RejectRole
                                                                 : i == 0 ? QMessageBox::AcceptRole
                                                                          : QMessageBox::ActionRole);
            if (i == 0) box.setDefaultButton(button);
            if (last) box.setEscapeButton(button);
            made.append(button);
        }
        box.exec();
        // Found by pointer, since the box may lay its buttons out by role in another order than
        // the list's. No clicked button gives -1, which becomes the last index: 2 of three
        // buttons.
        const qsizetype chosen = made.indexOf(box.clickedButton());
        return chosen < 0 ? int(buttons.size()) - 1 : int(chosen);
    }

    void inform(const QString &message, const QString &informative) override
    {
        QMessageBox box(dialogParent());
        box.setTextFormat(Qt::PlainText);
        box.setText(message);
        box.setInformativeText(PlainText::asMarkup(informative));
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }

    void showError(const QString &description) override
    {
        QMessageBox box(dialogParent());
        box.setIcon(QMessageBox::Warning);
        box.setTextFormat(Qt::PlainText);
        box.setText(description);
        box.setWindowModality(Qt::ApplicationModal);
        box.exec();
    }

    void showInFileManager(const QStringList &paths) override { revealInFileManager(paths); }
};

} // namespace

std::unique_ptr<FilePanels> FilePanels::standard()
{
    return std::make_unique<StandardPanels>();
}

void revealInFileManager(const QStringList &paths)
{
    if (paths.isEmpty()) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return openEnclosingFolder(paths.constFirst());
    QStringList uris;
    for (const QString &path : paths) uris.append(QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
    QDBusMessage call = QDBusMessage::createMethodCall(u"org.freedesktop.FileManager1"_s,
                                                       u"/org/freedesktop/FileManager1"_s,
                                                       u"org.freedesktop.FileManager1"_s, u"ShowItems"_s);
    call << uris << QString();
    // Answered later: a file manager being started must not hold the window.
    auto *watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), qApp);
    // The application owns the watcher, so it outlives this function and is freed once the reply
    // or error is in. The first path is copied into the handler because the caller's list may be
    // gone by then.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [first = paths.constFirst()](QDBusPendingCallWatcher *done) {
                         if (done->isError()) openEnclosingFolder(first);
                         done->deleteLater();
                     });
}

} // namespace wenk
