#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVariant>

namespace wenk {

// The application's notifications between the parts of the main window: one
// signal per notification. Emitting is synchronous, so the receivers have run
// when the emit returns. Main thread only.
class AppEvents : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The application's one bus, made on first use.
    static AppEvents &shared();

Q_SIGNALS:
    // "wenkCommand": a command name, some with a payload after a colon.
    void command(const QString &name);
    // "wenkSelectNote": show this note wherever it is.
    void selectNote(const QUuid &id);
    // "wenkRevealTask": a map with "id" (a note identifier) and "line" (an
    // integer); anything else in it makes the receiver ignore it.
    void revealTask(const QVariant &object);
    // A sync pass is wanted soon, with its reason ("reminder snooze15"); the
    // sync controller listens once it exists.
    void syncSoon(const QString &reason);
    // "wenkOpenNoteTitled": open the note with this title, or make it.
    void openNoteTitled(const QString &title);
    // "wenkKeyHint": the hint text, or an invalid QVariant to hide it.
    void keyHint(const QVariant &text);
    // "wenkRevealInTree": folder paths to open in the list's tree, and the note to show.
    void revealInTree(const QStringList &openFolders, const QUuid &note);
    // "wenkListDelete": the note list deletes or trashes its selection.
    void listDelete();
    // "wenkDiagramsRendered": a diagram image is ready.
    void diagramsRendered();
    // "wenkImagesLoaded": images finished loading; `fromCleanUp` when the
    // clean-up of unused images sends it (every editor restyles then).
    void imagesLoaded(bool fromCleanUp);
};

// Sends a command on `events`: writes a timing line when timing is on, then
// emits AppEvents::command.
void sendCommand(const QString &name, AppEvents &events = AppEvents::shared());

} // namespace wenk
