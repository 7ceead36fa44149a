/*
 * Fills a menu with theme rows and writes the picked one back through a pair of functions. Each
 * rebuild reads the current value, drops the old rows and adds new ones; a triggered row goes
 * through select to the setter. With a stored preference behind it, the store's change signal
 * leads back to a rebuild.
 */
#include "Appearance/ThemeMenu.h"

#include "Appearance/Prefs.h"
#include "Appearance/Theme.h"

#include <QMenu>

namespace wenk {

using namespace Qt::StringLiterals;

ThemeMenu::ThemeMenu(QMenu *menu, Binding themeID) : QObject(menu), m_menu(menu), m_themeID(std::move(themeID))
{
    connect(menu, &QMenu::aboutToShow, this, &ThemeMenu::rebuild);
    rebuild();
}

ThemeMenu *ThemeMenu::forPreference(QMenu *menu, Defaults &defaults)
{
    // Both functions hold `defaults` by reference, so it must outlive the menu.
    Binding binding{[&defaults] { return Prefs::text(Prefs::theme, defaults); },
                    [&defaults](const QString &id) { defaults.set(Prefs::theme, id); }};
    auto *themeMenu = new ThemeMenu(menu, std::move(binding));
    // With the ThemeMenu as the connection's context, the connection ends when it is destroyed.
    connect(&defaults, &Defaults::changed, themeMenu, [themeMenu](const QString &key) {
        if (key == Prefs::theme) themeMenu->rebuild();
    });
    return themeMenu;
}

void ThemeMenu::rebuild()
{
    if (!m_menu) return;
    // Picking a row writes the choice, which may rebuild the menu from inside
    // that row's own signal: the old rows go later, not at once.
    const QList<QAction *> old = m_menu->actions();
    for (QAction *action : old) {
        m_menu->removeAction(action);
        // A submenu owns its row in the parent menu, so deleting the submenu takes the row along.
        // Actions that belong to neither are taken out but not deleted.
        if (QMenu *submenu = action->menu()) submenu->deleteLater();
        else if (action->parent() == m_menu) action->deleteLater();
    }

    const QString current = m_themeID.get ? m_themeID.get() : QString();
    addButton(m_menu, u"system"_s, u"Automatic"_s, current);
    m_menu->addSeparator();
    addSection(u"Light"_s, Theme::lightThemes(), current);
    m_menu->addSeparator();
    addSection(u"Dark"_s, Theme::darkThemes(), current);
}

void ThemeMenu::addSection(const QString &title, const QList<Theme> &themes, const QString &current)
{
    QAction *label = m_menu->addAction(title);
    label->setEnabled(false);
    for (const ThemeFamilyGroup &group : Theme::familyGroups(themes)) {
        // A family with one theme gets a plain row under the theme's own name instead of a submenu
        // with a single entry.
        if (group.themes.size() == 1) {
            addButton(m_menu, group.themes.first().id, group.themes.first().name, current);
            continue;
        }
        auto *submenu = new QMenu(group.family, m_menu);
        for (const Theme &theme : group.themes) addButton(submenu, theme.id, theme.name, current);
        m_menu->addMenu(submenu);
    }
}

QAction *ThemeMenu::addButton(QMenu *into, const QString &id, const QString &title, const QString &current)
{
    QAction *action = into->addAction(title);
    action->setData(id);
    // Only the current choice is checkable, so no other row draws an empty box.
    if (id == current) {
        action->setCheckable(true);
        action->setChecked(true);
    }
    connect(action, &QAction::triggered, this, [this, id] { select(id); });
    return action;
}

void ThemeMenu::select(const QString &id)
{
    if (m_themeID.set) m_themeID.set(id);
}

} // namespace wenk
