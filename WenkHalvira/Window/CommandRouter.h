#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace wenk {

class MainWindowModel;

// The meaning of every command name of the bus for the main window: menus,
// keys, the command bar and tests send the same names ("layout2",
// "moveNote:<id>", "renameFolderTo:<path>\n<name>") and this table acts on
// the window's model. Commands that cannot act are ignored; the one refusal
// the user hears is the beep of a place the library does not offer.
class CommandRouter : public QObject {
    Q_OBJECT
public:
    // Listens to the model's event bus: commands and the notifications the
    // main window answers.
    explicit CommandRouter(MainWindowModel &model, QObject *parent = nullptr);

    void handle(const QString &name);
    // The first two stages; true when the name was taken.
    bool handleGlobal(const QString &name);
    bool handleNavigation(const QString &name);

    // The names without a payload and the prefixes of those with one.
    static QStringList names();
    static QStringList prefixes();

    static QString shoppingListText();
    static QString recipeText();

private:
    void handleOnNote(const QString &name);
    void onRevealTask(const QVariant &object);
    void onOpenNoteTitled(const QString &title);

    MainWindowModel &m_model;
};

} // namespace wenk
