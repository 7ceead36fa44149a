/*
 * Fills the top-level menus and wires their items to commands sent through AppEvents, selectors
 * performed by the focused editor, installed services, preferences and folders of the store. A
 * change only marks the menus as out of date; the queued flush, or a reader that comes first, runs
 * rebuild(), which empties the menus and has the fill methods make them again. The QMenu objects
 * live as long as AppMenus, but their actions last only until the next rebuild, so look an action
 * up through item() each time rather than keep its pointer.
 */
#include "Menus/AppMenus.h"
#include "Appearance/PlainText.h"

#include "Appearance/Prefs.h"
#include "Editor/MarkdownTextView.h"
#include "Events/AppEvents.h"
#include "Store/NoteStore.h"
#include "Appearance/Theme.h"
#include "Appearance/ThemeMenu.h"
#include "Appearance/ThemePalette.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using K = KeyAction::Kind;

// The slash in the prefix test keeps out a neighbour with a longer name: with the home folder
// /home/ada, /home/ada/Notes becomes ~/Notes, while /home/adam/Notes comes back unchanged.
QString homeAbbreviated(const QString &path)
{
    const QString home = QDir::homePath();
    if (path == home) return u"~"_s;
    if (path.startsWith(home + u'/')) return u'~' + path.mid(home.size());
    return path;
}

QString lastComponent(const QString &path)
{
    // QFileInfo gives an empty file name for a path that ends in a slash, so trailing slashes go
    // first: /home/ada/Notes/ gives Notes. A lone / is kept by the size test and yields an empty
    // name.
    QString trimmed = path;
    while (trimmed.size() > 1 && trimmed.endsWith(u'/')) trimmed.chop(1);
    return QFileInfo(trimmed).fileName();
}

// Standard Edit items act on whatever widget has the keyboard; the editor's
// undo is its own history.
void standardAction(const QString &name)
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus) return;
    if (auto *editor = qobject_cast<MarkdownTextView *>(focus); editor && (name == u"undo"_s || name == u"redo"_s)) {
        editor->perform(name + u':');
        return;
    }
    // The name doubles as the slot's name: "copy" calls copy() on a QLineEdit or any other widget
    // with such a slot. On a widget without it invokeMethod returns false and nothing is done.
    QMetaObject::invokeMethod(focus, name.toLatin1().constData());
}

} // namespace

AppMenus::AppMenus(NoteStore &store, Defaults &defaults, AppEvents &events, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_defaults(defaults)
    , m_events(events)
{
    // The order is a contract: rebuild() pairs these menus with its fill methods by position, and
    // the Edit menu is picked below as index 1. A menu added here needs its fill method at the
    // same place there.
    for (const QString &title : {u"&File"_s, u"&Edit"_s, u"&View"_s, u"&Note"_s, u"&Go"_s, u"F&ormat"_s, u"&Help"_s}) {
        // Parentless: one menu serves every window's bar.
        auto *menu = new QMenu(title);
        m_menus.append(menu);
    }
    connect(&store.menu(), &MenuModel::changed, this, &AppMenus::scheduleRebuild);
    connect(m_menus[1], &QMenu::aboutToShow, this, &AppMenus::nameUndoSteps);
    connect(&defaults, &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::theme || key == Prefs::editorFontSize || key == Prefs::hideMarkup) scheduleRebuild();
    });
    // Nothing is filled here. The first build is a pending one too, so services set before the
    // event loop turns are already part of it.
    scheduleRebuild();
}

AppMenus::~AppMenus()
{
    // The menus have no parent and QMenuBar::addMenu does not take ownership, so no bar deletes
    // them.
    qDeleteAll(m_menus);
}

void AppMenus::install(QMenuBar *bar)
{
    flush();
    for (QMenu *menu : std::as_const(m_menus)) bar->addMenu(menu);
}

QMenu *AppMenus::menu(const QString &title) const
{
    flush();
    for (QMenu *menu : m_menus)
        if (QString(menu->title()).remove(u'&') == title) return menu;
    return nullptr;
}

void AppMenus::scheduleRebuild()
{
    // Later: the change may come from an item of these menus, still running.
    if (std::exchange(m_rebuildPending, true)) return;
    // Calls flush() rather than rebuild(): if a reader has already brought the menus up to date,
    // the flag is down and this call does nothing.
    QMetaObject::invokeMethod(this, [this] { flush(); }, Qt::QueuedConnection);
}

void AppMenus::flush() const
{
    // The menus are this object's contents, not its state: reading them
    // brings them up to date.
    if (m_rebuildPending) const_cast<AppMenus *>(this)->rebuild();
}

void AppMenus::rebuild()
{
    // Lowered before the fills run, so a change signalled while they work queues another build,
    // and reading the menus meanwhile does not start a nested one.
    m_rebuildPending = false;
    // The hash holds plain pointers to actions that the clearing below deletes; the fills then
    // file the new ones.
    m_items.clear();
    const std::array fills{&AppMenus::fillFile, &AppMenus::fillEdit, &AppMenus::fillView, &AppMenus::fillNote,
                           &AppMenus::fillGo,   &AppMenus::fillFormat, &AppMenus::fillHelp};
    for (qsizetype i = 0; i < m_menus.size(); ++i) {
        QMenu *menu = m_menus[i];
        // Submenus made by an earlier build go with their items.
        for (QAction *action : menu->actions())
            if (action->menu()) action->menu()->deleteLater();
        // This deletes the actions the menu owns. A submenu's action belongs to the submenu, which
        // is why submenus are deleted separately above.
        menu->clear();
        (this->*fills[i])(menu);
        // Top-level menus keep the palette setTheme() gave them, but submenus are new with each
        // build and need it again. Until a theme is set, m_palette equals a default palette and
        // nothing is painted.
        if (m_palette != QPalette())
            for (QAction *action : menu->actions())
                if (action->menu()) action->menu()->setPalette(m_palette);
    }
    Q_EMIT rebuilt();
}

QAction *AppMenus::add(QMenu *menu, const QString &title, const KeyAction &action, bool enabled)
{
    const KeyChord chord = KeyTable::chordFor(action);
    // The chord after a tab is printed by the menu, and nothing registers it.
    QAction *item = menu->addAction(chord.isValid() ? title + u'\t' + chord.text() : title);
    item->setEnabled(enabled);
    // The first item filed under an action keeps the entry; a later one with the same action shows
    // in the menu, but item() does not return it.
    if (!m_items.contains(key(action))) m_items.insert(key(action), item);
    return item;
}

QAction *AppMenus::addCommand(QMenu *menu, const QString &title, const QString &command, bool enabled)
{
    QAction *item = add(menu, title, {K::command, command}, enabled);
    connect(item, &QAction::triggered, this, [this, command] { sendCommand(command, m_events); });
    return item;
}

// The item stays enabled whatever has the focus. The editor is looked up when the item is
// triggered, so one menu serves the editors of every window.
QAction *AppMenus::addEditor(QMenu *menu, const QString &title, const QString &selector)
{
    QAction *item = add(menu, title, {K::editor, selector});
    connect(item, &QAction::triggered, this, [selector] {
        // The focused editor answers; anywhere else nothing happens.
        if (auto *editor = qobject_cast<MarkdownTextView *>(QApplication::focusWidget())) editor->perform(selector);
    });
    return item;
}

QAction *AppMenus::addService(QMenu *menu, const QString &title, const QString &name,
                              const std::function<void()> &service)
{
    // An empty function gives a disabled item with nothing connected. A set one is copied into the
    // connection, so a service replaced later takes effect only with the next rebuild.
    QAction *item = add(menu, title, {K::app, name}, bool(service));
    // Later: a panel opened from inside a menu's own signal would run nested in it.
    if (service) connect(item, &QAction::triggered, this, [service] { QTimer::singleShot(0, service); });
    return item;
}

void AppMenus::setServices(Services services)
{
    // Replaces the whole set: a field left empty removes a service installed earlier, so a caller
    // adding one has to pass the others too.
    m_services = std::move(services);
    scheduleRebuild();
}

void AppMenus::addFolder(QMenu *menu, const QString &title, const QString &folder)
{
    // These items bypass add(), so they print no chord and item() cannot find them. The lambda
    // keeps the full path, since the title may be shortened.
    connect(menu->addAction(PlainText::menuItem(title)), &QAction::triggered, this,
            [this, folder] { m_store.openFolder(folder); });
}

void AppMenus::fillFile(QMenu *menu)
{
    addCommand(menu, u"New Note"_s, u"new"_s);
    addCommand(menu, u"New Shopping List"_s, u"newShoppingList"_s);
    addCommand(menu, u"New Recipe"_s, u"newRecipe"_s);
    addCommand(menu, u"Save Article…"_s, u"saveArticle"_s);
    addCommand(menu, u"Command Bar…"_s, u"quickOpen"_s);
    menu->addSeparator();
    addCommand(menu, u"New Folder…"_s, u"newFolder"_s, m_store.menu().hasFolders());
    addService(menu, u"Open Folder…"_s, u"openFolder"_s, m_services.openFolder);
    // The first test guards the second, because calling an empty std::function throws. The answer
    // is taken as the menu is built, so a later change shows only after another rebuild.
    if (m_services.syncOn && m_services.syncOn())
        addService(menu, u"Open Synced Library"_s, u"openSyncedLibrary"_s, m_services.openSyncedLibrary);
    QMenu *recent = menu->addMenu(u"Open Recent"_s);
    for (const QString &folder : m_store.menu().recentFolders()) addFolder(recent, homeAbbreviated(folder), folder);
    menu->addSeparator();
    addService(menu, u"Import Files…"_s, u"importFiles"_s, m_services.importFiles);
    // Export and print are commands, not services; noteFiles decides only whether their items are
    // enabled.
    addCommand(menu, u"Export Note…"_s, u"export"_s, m_services.noteFiles);
    addCommand(menu, u"Export Note as HTML…"_s, u"exportHTML"_s, m_services.noteFiles);
    addService(menu, u"Export All Notes…"_s, u"exportAll"_s, m_services.exportAll);
    menu->addSeparator();
    addService(menu, u"Import Task Lists…"_s, u"importReminders"_s, m_services.importReminders);
    addService(menu, u"Clean Up Unused Images…"_s, u"cleanUpImages"_s, m_services.cleanUpImages);
    menu->addSeparator();
    addCommand(menu, u"Print…"_s, u"print"_s, m_services.noteFiles);
    menu->addSeparator();
    addService(menu, u"Settings…"_s, u"settings"_s, m_services.settings);
    menu->addSeparator();
    QAction *quit = add(menu, u"Quit"_s, {K::app, u"quit"_s});
    quit->setMenuRole(QAction::QuitRole);
    // Through the application's normal end, so pending edits are written.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void AppMenus::fillEdit(QMenu *menu)
{
    // The empty pair stands for a separator. The other names serve both as the key for item() and
    // as what standardAction() calls.
    const std::pair<QString, QString> standard[] = {
        {u"Undo"_s, u"undo"_s}, {u"Redo"_s, u"redo"_s},   {{}, {}},
        {u"Cut"_s, u"cut"_s},   {u"Copy"_s, u"copy"_s},   {u"Paste"_s, u"paste"_s},
        {u"Select All"_s, u"selectAll"_s},
    };
    for (const auto &[title, name] : standard) {
        if (title.isEmpty()) {
            menu->addSeparator();
            continue;
        }
        QAction *item = add(menu, title, {K::standard, name});
        connect(item, &QAction::triggered, this, [name] { standardAction(name); });
    }
    menu->addSeparator();
    addEditor(menu, u"Find in Note…"_s, u"find:"_s);
    addEditor(menu, u"Find Next"_s, u"findNext:"_s);
    addEditor(menu, u"Find Previous"_s, u"findPrevious:"_s);
}

void AppMenus::nameUndoSteps()
{
    // Without a focused editor both step names stay empty and the items go back to plain Undo and
    // Redo, which also clears a step named for an editor that has since lost the focus.
    const auto *editor = qobject_cast<const MarkdownTextView *>(QApplication::focusWidget());
    const std::pair<QString, QString> steps[] = {
        {u"undo"_s, editor ? editor->undoActionName() : QString()},
        {u"redo"_s, editor ? editor->redoActionName() : QString()},
    };
    for (const auto &[name, step] : steps) {
        // item() runs a pending rebuild first, so the text is set on the action that stays in the
        // menu.
        QAction *action = item({K::standard, name});
        if (!action) continue;
        QString title = name == u"undo"_s ? u"Undo"_s : u"Redo"_s;
        if (!step.isEmpty()) title += u' ' + PlainText::menuItem(step);
        // The chord is read back from the text add() built as title, tab, chord: if that is "Undo
        // Typing", a tab and "Ctrl+Z", this gives "Ctrl+Z". The part before the tab is made
        // afresh, so step names do not pile up.
        const QString chord = action->text().section(u'\t', 1);
        action->setText(chord.isEmpty() ? title : title + u'\t' + chord);
    }
}

void AppMenus::fillView(QMenu *menu)
{
    addCommand(menu, u"Sidebar, List and Editor"_s, u"layout1"_s);
    addCommand(menu, u"List and Editor"_s, u"layout2"_s);
    addCommand(menu, u"Editor Only"_s, u"layout3"_s);
    menu->addSeparator();
    const QList<SidebarItem> &places = m_store.menu().libraryItems();
    // The command carries the position in libraryItems(), counted from 0, so the first place sends
    // section:0. The number means something only for the list as it stood at this build.
    for (qsizetype n = 0; n < places.size(); ++n) addCommand(menu, places[n].title(), u"section:%1"_s.arg(n));
    menu->addSeparator();
    ThemeMenu::forPreference(menu->addMenu(u"Theme"_s), m_defaults);
    QAction *markup = add(menu, u"Hide Markdown"_s, {K::app, u"hideMarkup"_s});
    markup->setCheckable(true);
    markup->setChecked(Prefs::boolean(Prefs::hideMarkup, m_defaults));
    // triggered passes the state after the click, so the value is stored as it comes. The next
    // build reads the check mark back from the preference.
    connect(markup, &QAction::triggered, this, [this](bool on) { m_defaults.set(Prefs::hideMarkup, on); });
    // The text size items act on the preferences directly, so they need no service and stay
    // enabled.
    connect(add(menu, u"Bigger Text"_s, {K::app, u"biggerText"_s}), &QAction::triggered, this,
            [this] { Prefs::changeTextSize(1, Prefs::TextSizeSource::viewMenu, m_defaults); });
    connect(add(menu, u"Smaller Text"_s, {K::app, u"smallerText"_s}), &QAction::triggered, this,
            [this] { Prefs::changeTextSize(-1, Prefs::TextSizeSource::viewMenu, m_defaults); });
    connect(add(menu, u"Actual Text Size"_s, {K::app, u"actualTextSize"_s}), &QAction::triggered, this,
            [this] { Prefs::resetTextSize(m_defaults); });
}

void AppMenus::fillNote(QMenu *menu)
{
    // isFolder() and hasFolders() are separate answers of the model: Archive is turned off by
    // hasFolders(), while Show in File Manager needs isFolder().
    const bool isFolder = m_store.menu().isFolder();
    // QMenu hides a separator at the top of a menu, so this one is not seen, though dump() still
    // prints it.
    menu->addSeparator();
    addCommand(menu, u"Next Note"_s, u"next"_s);
    addCommand(menu, u"Previous Note"_s, u"prev"_s);
    menu->addSeparator();
    addCommand(menu, u"Pin / Unpin"_s, u"pin"_s);
    addCommand(menu, u"Duplicate"_s, u"duplicate"_s);
    addCommand(menu, u"Archive / Unarchive"_s, u"archive"_s, !m_store.menu().hasFolders());
    addCommand(menu, u"Move to Trash"_s, u"trash"_s);
    menu->addSeparator();
    addCommand(menu, u"Lock / Unlock Note"_s, u"toggleLock"_s);
    addCommand(menu, u"Lock All Notes Now"_s, u"lockAll"_s);
    menu->addSeparator();
    addCommand(menu, u"Note Info"_s, u"info"_s);
    addCommand(menu, u"Show in File Manager"_s, u"reveal"_s, isFolder);
}

void AppMenus::fillGo(QMenu *menu)
{
    const MenuModel &model = m_store.menu();
    addCommand(menu, u"Next Pane"_s, u"focusNext"_s);
    addCommand(menu, u"Previous Pane"_s, u"focusPrev"_s);
    addCommand(menu, u"Sidebar"_s, u"focusSidebar"_s);
    addCommand(menu, u"Note List"_s, u"focusList"_s);
    addCommand(menu, u"Editor"_s, u"focusEditor"_s);
    menu->addSeparator();
    addCommand(menu, u"Back"_s, u"back"_s);
    addCommand(menu, u"Forward"_s, u"forward"_s);
    addCommand(menu, u"Enclosing Folder"_s, u"upFolder"_s, model.hasFolders());
    menu->addSeparator();
    menu->addSection(u"Locations"_s);
    // Only the last part of the path is shown, so two folders named Notes look alike here; each
    // still opens its own path.
    for (const QString &folder : model.recentFolders()) addFolder(menu, lastComponent(folder), folder);
    // Runs the same function as Open Folder… but under its own action name, so item() can tell the
    // two apart.
    addService(menu, u"Add Location…"_s, u"addLocation"_s, m_services.openFolder);
    // Returning before the section is added avoids a bare Favorites heading. An item that must
    // show regardless belongs above this line.
    if (model.favorites().isEmpty()) return;
    menu->addSeparator();
    menu->addSection(u"Favorites"_s);
    const QStringList &favorites = model.favorites();
    // Nine is as far as the digits after the g prefix in ListKeys reach. The third favorite has n
    // = 2 here and is g 3 there, and both send favoriteIndex:2.
    for (qsizetype n = 0; n < std::min<qsizetype>(favorites.size(), 9); ++n)
        addCommand(menu, PlainText::menuItem(favoriteTitle(favorites[n], m_store)), u"favoriteIndex:%1"_s.arg(n));
}

void AppMenus::fillFormat(QMenu *menu)
{
    const std::pair<QString, QString> inline_[] = {
        {u"Bold"_s, u"qBold:"_s},           {u"Italic"_s, u"qItalic:"_s},       {u"Strikethrough"_s, u"qStrike:"_s},
        {u"Highlight"_s, u"qHighlight:"_s}, {u"Inline Code"_s, u"qCode:"_s},    {u"Link"_s, u"qLink:"_s},
    };
    for (const auto &[title, selector] : inline_) addEditor(menu, title, selector);
    addEditor(menu, u"Link to Note…"_s, u"qLinkToNote:"_s);
    menu->addSeparator();
    QMenu *heading = menu->addMenu(u"Heading"_s);
    // Title and selector take their number from the same level: 2 makes "Heading 2" with
    // qHeading2:.
    for (int level = 1; level <= 6; ++level) addEditor(heading, u"Heading %1"_s.arg(level), u"qHeading%1:"_s.arg(level));
    heading->addSeparator();
    addEditor(heading, u"Body Text"_s, u"qBody:"_s);
    menu->addSeparator();
    const std::pair<QString, QString> blocks[] = {
        {u"Bulleted List"_s, u"qBullets:"_s},  {u"Numbered List"_s, u"qNumbered:"_s}, {u"To-do"_s, u"qTodo:"_s},
        {u"Tick To-do"_s, u"qToggleDone:"_s},  {u"Quote"_s, u"qQuote:"_s},            {u"Code Block"_s, u"qCodeBlock:"_s},
        {u"Insert Table"_s, u"qInsertTable:"_s}, {u"Tidy Table"_s, u"qTidyTable:"_s}, {u"Divider"_s, u"qRule:"_s},
        {u"Insert Date"_s, u"qDate:"_s},
    };
    for (const auto &[title, selector] : blocks) addEditor(menu, title, selector);
    menu->addSeparator();
    const std::pair<QString, QString> lines[] = {
        {u"Indent"_s, u"qIndent:"_s}, {u"Outdent"_s, u"qOutdent:"_s},
        {u"Move Line Up"_s, u"qMoveUp:"_s}, {u"Move Line Down"_s, u"qMoveDown:"_s},
    };
    for (const auto &[title, selector] : lines) addEditor(menu, title, selector);
}

void AppMenus::fillHelp(QMenu *menu)
{
    addService(menu, u"Keyboard Shortcuts"_s, u"shortcuts"_s, m_services.shortcuts);
    menu->addSeparator();
    if (m_services.checkForUpdates) {
        QAction *check = addService(menu, u"Check for Updates…"_s, u"checkForUpdates"_s, m_services.checkForUpdates);
        // addService() has already enabled the item, so this can only turn it off. Without
        // canCheckForUpdates it stays on; the answer is the one given at build time.
        check->setEnabled(!m_services.canCheckForUpdates || m_services.canCheckForUpdates());
    }
    QAction *about = add(menu, u"About Wenk Halvira"_s, {K::app, u"about"_s});
    about->setMenuRole(QAction::AboutRole);
    connect(about, &QAction::triggered, this, [] {
        QMessageBox::about(QApplication::activeWindow(), u"About Wenk Halvira"_s,
                           u"<b>Wenk Halvira</b><p>A notebook of Markdown notes.</p>"_s);
    });
}

QString AppMenus::favoriteTitle(const QString &favorite, const NoteStore &store)
{
    if (favorite.startsWith(u"note:"_s)) {
        const QUuid id(QStringView(favorite).mid(5));
        // An id that does not parse becomes a null QUuid and gets the same title as a note the
        // store does not find.
        if (id.isNull()) return u"Note"_s;
        const auto note = store.note(id);
        return note ? note->title() : u"Note"_s;
    }
    // The numbers are the lengths of the prefixes, 7 for "folder:" and 5 for "file:", so mid(cut)
    // is the bare path.
    const qsizetype cut = favorite.startsWith(u"folder:"_s) ? 7 : favorite.startsWith(u"file:"_s) ? 5 : -1;
    // Anything else is a web address: its text is its title.
    if (cut < 0) return favorite;
    // Only what follows the last dot is dropped: file:/home/ada/plan.v2.md gives plan.v2. Folders
    // go through this too, so Notes.old shows as Notes.
    return QFileInfo(lastComponent(favorite.mid(cut))).completeBaseName();
}

void AppMenus::setTheme(const Theme &theme)
{
    const QPalette palette = themePalette(theme, QApplication::palette());
    // Kept for rebuild(), which paints the submenus it makes. A theme change therefore needs no
    // rebuild of its own, and a pending one uses the new colours.
    m_palette = palette;
    // A std::function, because the lambda has to call itself to reach nested submenus.
    const std::function<void(QMenu *)> paint = [&](QMenu *menu) {
        menu->setPalette(palette);
        for (QAction *action : menu->actions())
            if (action->menu()) paint(action->menu());
    };
    for (QMenu *menu : std::as_const(m_menus)) paint(menu);
}

QString AppMenus::dump(const QString &title) const
{
    flush();
    QString out;
    const std::function<void(const QMenu *, int)> walk = [&](const QMenu *menu, int depth) {
        const QString indent(depth * 2, u' ');
        for (const QAction *action : menu->actions()) {
            if (action->isSeparator()) {
                out += indent + (action->text().isEmpty() ? u"---"_s : u'[' + action->text() + u']') + u'\n';
                continue;
            }
            out += indent + action->text();
            if (!action->isEnabled()) out += u" (off)"_s;
            if (action->isChecked()) out += u" (on)"_s;
            out += u'\n';
            // The Theme submenu gets its own line, but its entries are left out of the text.
            if (action->menu() && action->menu()->title() != u"Theme"_s) walk(action->menu(), depth + 1);
        }
    };
    for (const QMenu *menu : m_menus) {
        const QString name = QString(menu->title()).remove(u'&');
        // The empty default lets every menu through; a title that matches none gives an empty
        // string.
        if (!title.isEmpty() && name != title) continue;
        out += name + u'\n';
        walk(menu, 1);
    }
    return out;
}

} // namespace wenk
