#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QAction;
class QMenu;

namespace wenk {

class Defaults;
struct Theme;

// The content of a theme menu: "Automatic", then the light and the dark
// themes, each family of several themes folded into a submenu titled with the
// family, and a check mark at the current choice. It edits one text through
// its binding and keeps nothing else; it is rebuilt whenever the menu is about
// to show, so it always shows the binding's current value.
class ThemeMenu : public QObject {
    Q_OBJECT
public:
    struct Binding {
        std::function<QString()> get;
        std::function<void(const QString &)> set;
    };

    // Fills `menu` now and before each showing; the ThemeMenu is a child of the menu.
    ThemeMenu(QMenu *menu, Binding themeID);
    // A theme menu bound to the stored "theme" preference, rebuilt also when it changes.
    static ThemeMenu *forPreference(QMenu *menu, Defaults &defaults);

    void rebuild();
    // Picking a row: the binding takes its identifier, nothing else is written.
    void select(const QString &id);

private:
    void addSection(const QString &title, const QList<Theme> &themes, const QString &current);
    QAction *addButton(QMenu *into, const QString &id, const QString &title, const QString &current);

    QPointer<QMenu> m_menu;
    Binding m_themeID;
};

} // namespace wenk
