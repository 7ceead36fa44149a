#pragma once

#include "NoteStoreFixture.h"
#include "support/RecordingUi.h"

#include <QDir>
#include <QFileInfo>

namespace wenk::test {

// A store over the fixture's library folder, with the beep and the error
// presentation recorded.
class OperationsFixture : public NoteStoreFixture {
protected:
    RecordingUi ui;

    void openLibrary()
    {
        makeStore();
        open();
    }

    // The freedesktop Trash of the test's private home.
    static QString trashFolder()
    {
        const QString data = qEnvironmentVariable("XDG_DATA_HOME");
        return (data.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : data)
               + QStringLiteral("/Trash");
    }

    QStringList pins() const
    {
        return defaults->stringList(QStringLiteral("pins:") + library.path()).value_or(QStringList());
    }

    QUuid idAt(const QString &relative) const
    {
        const Note *note = noteAt(relative);
        return note ? note->id : QUuid();
    }

    bool exists(const QString &relative) const { return QFileInfo::exists(path(relative)); }
};

} // namespace wenk::test
