/*
 * Stands in for the desktop's file panels and message boxes, so that file actions run in a test
 * without a dialog. Calls are logged in order, and those that need a reply return at once what the
 * test stored beforehand. Replies stay set until changed, and the logs grow until the test clears
 * them.
 */
#pragma once

#include "Shell/FilePanels.h"

#include <QList>
#include <QStringList>

#include <optional>

namespace wenk::test {

// Answers as told and writes down what it was asked.
class FakePanels : public FilePanels {
public:
    // Empty plays a cancelled panel; the same goes for folder.
    std::optional<QString> saveTarget;
    std::optional<QString> folder;
    QStringList files;
    // Index of the pressed button. The clean-up test takes 2 as Cancel, so an unprepared question
    // is declined.
    int answer = 2;

    QStringList asked; // "save <name>", "folder <prompt>", "files", "ask <message>", "inform <message>"
    // Filled by ask and by inform, so the last entry belongs to the latest of either.
    QStringList details;
    QStringList startFolders; // of each folder panel
    QStringList errors;
    QList<QStringList> shown;

    std::optional<QString> saveFile(const QString &, const QString &proposedName, const QString &) override
    {
        asked << QStringLiteral("save ") + proposedName;
        return saveTarget;
    }
    QStringList openFiles(const QString &, const QStringList &) override
    {
        asked << QStringLiteral("files");
        return files;
    }
    std::optional<QString> chooseFolder(const QString &prompt, const QString &, const QString &start) override
    {
        asked << QStringLiteral("folder ") + prompt;
        startFolders << start;
        return folder;
    }
    int ask(const QString &message, const QString &informative, const QStringList &) override
    {
        asked << QStringLiteral("ask ") + message;
        details << informative;
        return answer;
    }
    void inform(const QString &message, const QString &informative) override
    {
        asked << QStringLiteral("inform ") + message;
        details << informative;
    }
    void showError(const QString &description) override { errors << description; }
    void showInFileManager(const QStringList &paths) override { shown << paths; }
};

} // namespace wenk::test
