#pragma once

#include "Model/Note.h"

#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

namespace wenk {

// What the main window needs of locked notes: which are open, their plain
// texts, and opening, closing and saving them. The sealing itself lives with
// the lock code; until that is installed, `unavailable()` says so.
class NoteLocks : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual bool isUnlocked(const QUuid &id) const = 0;
    // The plain text of an open locked note.
    virtual std::optional<QString> unlockedText(const QUuid &id) const = 0;
    virtual void unlock(const Note &note) = 0;
    virtual void lock(const Note &note) = 0;
    // Turns a locked note back into a plain one.
    virtual void removeLock(const Note &note) = 0;
    virtual void lockAll() = 0;
    // Keeps `text` as the open note's text and writes it sealed through the
    // store. Throws Error when it cannot be sealed or written.
    virtual void saveUnlockedEdit(const QUuid &id, const QString &text) = 0;

    // No note is open; every request tells the user that locked notes
    // cannot be opened in this build.
    static NoteLocks &unavailable();

Q_SIGNALS:
    // A note was opened or closed.
    void changed();
};

} // namespace wenk
