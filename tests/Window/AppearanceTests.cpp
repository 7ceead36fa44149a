// One appearance across the application: every window, menu, popover,
// dialog and sheet drawn in a light theme and two dark ones (pictures for a
// person in build/screenshots/tour-*), every label readable on what is
// behind it, and no window or popup of a dark theme left in the style's
// default grey.
#include "RegistryFixture.h"

#include "Appearance/AppStyle.h"
#include "Appearance/Contrast.h"
#include "Appearance/ElidedLabel.h"
#include "Appearance/Theme.h"
#include "CommandBar/FolderPicker.h"
#include "CommandBar/QuickOpenView.h"
#include "Editor/FindBar.h"
#include "Editor/MarkdownTextView.h"
#include "Editor/NoteWindow.h"
#include "Menus/AppMenus.h"
#include "NoteList/NoteListHeader.h"
#include "NoteList/NoteListPane.h"
#include "NoteList/NoteMenus.h"
#include "Settings/SettingsDialog.h"
#include "Sidebar/SidebarDialogs.h"
#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarView.h"
#include "Todos/TodoListModel.h"
#include "Todos/TodoListView.h"
#include "Todos/TodoSheets.h"
#include "MainWindow/NoteInfoView.h"
#include "MainWindow/PromptDialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHash>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include <functional>

namespace wenk::test {
namespace {

const QString longFolder = u"Quarterly planning and retrospectives 2026"_s;

// The library a new user might have after a week: folders, tags, to-dos,
// a long quote, an emoji and a folder with a long name.
QMap<QString, QString> weekOfNotes()
{
    return {
        {u"Weekly review.md"_s,
         u"# Weekly review\n\nWhat went well this week 🎉 and what did not. #work #planning/2026\n\n"
         u"> A wrapped quote keeps its indent: this line is long enough to run onto a second and a third line "
         u"in the editor column, so the quote bar stays beside every line of it.\n\n"
         u"- [ ] Call the plumber @today\n- [ ] Plan the offsite @every(week)\n- [x] Send the report\n"_s},
        {u"Projects/Sync design.md"_s,
         u"# Sync design\n\nThe merge runs per note. See [[Weekly review]].\n\n"
         u"1. Read both sides\n2. Compare stamps\n3. Keep the newer\n"_s},
        {u"Projects/Budget.md"_s, u"# Budget\n\nNumbers are in euros, *before* tax. #work/finance\n"_s},
        {u"Reading log.md"_s, u"# Reading log\n\n"_s + u"- A chapter a day, and a line about it.\n"_s.repeated(120)},
        {longFolder + u"/Kick-off.md"_s, u"# Kick-off\n\nAgenda for the first meeting.\n"_s},
        {u"Inbox.md"_s,
         u"# Inbox\n\n- [ ] Call the plumber @remind(2026-12-17 09:00)\n- [ ] Renew the passport @someday\n"
         u"- [ ] A to-do long enough to need three lines in the list column and then some more words so that "
         u"the third line is cut with an ellipsis instead of losing its descenders: gjpqy gjpqy gjpqy gjpqy "
         u"Supercalifragilisticexpialidociousandthensomemorelettersthatnevercomeapart\n"_s},
    };
}

// The picture of a window with a popup drawn where it shows over it.
QImage over(QWidget *window, QWidget *popup)
{
    QImage shot = window->grab().toImage();
    const QPoint at = popup->mapToGlobal(QPoint(0, 0)) - window->mapToGlobal(QPoint(0, 0));
    QPainter painter(&shot);
    // A popup cut to a shape shows only inside it.
    if (!popup->mask().isEmpty()) painter.setClipRegion(popup->mask().translated(at));
    painter.drawImage(at, popup->grab().toImage());
    return shot;
}

// The colour that covers most of an image: what a label's text sits on.
QColor commonest(const QImage &image)
{
    QHash<QRgb, int> counts;
    QRgb best = 0;
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y) | 0xFF000000u;
            const int n = ++counts[pixel];
            if (n > most) {
                most = n;
                best = pixel;
            }
        }
    return QColor::fromRgb(best);
}

// The pixel that stands out most from `background`: the core of the glyphs
// of a text whose colour its widget does not say (style sheets with states).
QColor boldest(const QImage &image, const QColor &background)
{
    QColor best = background;
    double most = 1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = QColor::fromRgb(image.pixel(x, y) | 0xFF000000u);
            const double ratio = Contrast::ratio(pixel, background);
            if (ratio > most) {
                most = ratio;
                best = pixel;
            }
        }
    return best;
}

struct Reading {
    QString where;
    double ratio;
    double needed;
};

QString describe(const QWidget *widget, const QString &text)
{
    QString path;
    for (const QWidget *at = widget; at; at = at->parentWidget()) {
        QString name = QString::fromLatin1(at->metaObject()->className());
        if (!at->objectName().isEmpty()) name += u'#' + at->objectName();
        path = path.isEmpty() ? name : name + u" > "_s + path;
        if (at->isWindow()) break;
    }
    return path + u" \""_s + text.left(40) + u'"';
}

// Every visible label and button text of `top` on what the picture shows
// behind it: body texts (in the window's text colour) need 4.5:1, texts in
// a muted colour (captions, secondary lines) 3:1.
QList<Reading> readings(QWidget *top)
{
    QList<Reading> found;
    const QImage shot = top->grab().toImage();
    const QColor mainText = top->palette().color(QPalette::Active, QPalette::WindowText);
    const auto check = [&](QWidget *widget, const QString &text, QColor colour) {
        if (text.trimmed().isEmpty() || !widget->isVisible() || widget->width() < 2) return;
        const QRect area = QRect(widget->mapTo(top, QPoint(0, 0)), widget->size()).intersected(shot.rect());
        if (area.isEmpty()) return;
        const QColor background = commonest(shot.copy(area));
        if (!colour.isValid()) colour = boldest(shot.copy(area), background);
        const double needed = colour.rgb() == mainText.rgb() ? Contrast::bodyText : Contrast::secondaryText;
        found.append({describe(widget, text), Contrast::ratio(colour, background), needed});
    };
    for (QLabel *label : top->findChildren<QLabel *>()) {
        if (label->textFormat() == Qt::RichText || label->text().contains(u'<')) continue;
        const QPalette::ColorGroup group = label->isEnabled() ? QPalette::Active : QPalette::Disabled;
        check(label, label->text(), label->palette().color(group, label->foregroundRole()));
    }
    for (QAbstractButton *button : top->findChildren<QAbstractButton *>()) {
        // Buttons the style draws; those that paint themselves (swatches) are pictures.
        if (!qobject_cast<QPushButton *>(button) && !qobject_cast<QCheckBox *>(button)) continue;
        const QPalette::ColorGroup group = button->isEnabled() ? QPalette::Active : QPalette::Disabled;
        QColor colour = button->palette().color(group, qobject_cast<QCheckBox *>(button) ? QPalette::WindowText
                                                                                         : QPalette::ButtonText);
        if (auto *push = qobject_cast<QPushButton *>(button); push && push->isDefault() && push->isEnabled())
            colour = Qt::white;
        if (!button->styleSheet().isEmpty()) colour = QColor();
        check(button, button->text(), colour);
    }
    return found;
}

class AppearanceTour : public RegistryFixture {
protected:
    QString theme;

    void SetUp() override
    {
        RegistryFixture::SetUp();
        ASSERT_TRUE(QDir().mkpath(screenshotFolder()));
        folderLibrary(weekOfNotes());
        MainWindow &window = openMainWindow();
        window.resize(1600, 1000);
    }

    void useTheme(const QString &id)
    {
        theme = id;
        defaults->set(u"theme"_s, id);
        settle();
    }

    static void settle()
    {
        turns(3);
        spin(60);
    }

    // What a visit is handed: the window or popup shown, its name (also its
    // picture's), and the picture a person looks at (a popup drawn over the
    // window it opens on, where its place matters).
    using Visit = std::function<void(QWidget *top, const QString &name, const QImage &picture)>;

    // Every window, menu, popover, dialog and sheet once, each handed to
    // `visit` while it shows.
    void visitAll(const Visit &visit)
    {
        MainWindow &window = registry->mainWindow();
        MainWindowModel &m = registry->model();
        const auto look = [&](QWidget *top, const QString &name) { visit(top, name, top->grab().toImage()); };
        const auto lookMenu = [&](QMenu *menu, const QString &name) {
            menu->adjustSize();
            look(menu, name);
        };
        m.setSidebar(SidebarItem::folder({}));
        m.showNote(idOf(u"Weekly review.md"_s));
        settle();
        look(&window, u"main"_s);

        // The menu bar's menus, the View menu's theme list among them.
        for (QMenu *menu : registry->menus().menus()) {
            lookMenu(menu, u"menu-"_s + QString(menu->title()).remove(u'&').toLower());
            for (QAction *action : menu->actions())
                if (action->menu() && QString(action->text()).remove(u'&') == u"Theme"_s)
                    lookMenu(action->menu(), u"menu-theme"_s);
        }

        // The note list's menus: a note's context menu, sort, new.
        const Note weekly = *store->note(idOf(u"Weekly review.md"_s));
        std::unique_ptr<QMenu> context(
            NoteMenus::toMenu(NoteMenus::noteMenu(window.notePane()->model(), weekly, std::nullopt), &window));
        lookMenu(context.get(), u"menu-note-context"_s);
        NoteListHeader *header = window.notePane()->header();
        for (const auto &[button, name] : {std::pair{header->sortButton(), u"menu-sort"_s},
                                           std::pair{header->actionButton(), u"menu-new"_s}})
            if (button->menu()) lookMenu(button->menu(), name);
        std::unique_ptr<QMenu> rowMenu(window.sidebarView()->list()->makeMenu(u"tag:work"_s, &window));
        lookMenu(rowMenu.get(), u"menu-sidebar-tag"_s);

        // The sidebar's theme menu, opened at its button in a window lower
        // than the menu is tall (the test screen is smaller than the window).
        const QSize full = window.size();
        const QRect screen = window.screen()->availableGeometry();
        window.move(screen.topLeft());
        window.resize(1200, std::min(700, screen.height()));
        settle();
        window.sidebarView()->themeButton()->click();
        settle();
        if (QWidget *popup = QApplication::activePopupWidget()) {
            const QRect button(window.sidebarView()->themeButton()->mapToGlobal(QPoint(0, 0)),
                               window.sidebarView()->themeButton()->size());
            EXPECT_LE(popup->geometry().bottom(), button.top()) << "the menu opens above its button";
            EXPECT_GE(popup->geometry().bottom(), button.top() - 8) << "the menu opens at its button";
            EXPECT_GE(popup->geometry().top(), screen.top());
            visit(popup, u"popup-theme-menu"_s, over(&window, popup));
            popup->close();
        }
        window.resize(full);
        settle();

        // The editor pane: the More menu, the note info, the find bar, the editor's menu.
        registry->editorPane()->toolButton(u"more"_s)->click();
        settle();
        if (QWidget *popup = QApplication::activePopupWidget()) {
            visit(popup, u"popup-more"_s, over(&window, popup));
            popup->close();
        }
        m.setShowInfo(true);
        settle();
        if (NoteInfoView *info = registry->editorPane()->infoView()) {
            // 300 wide and inside the window.
            EXPECT_EQ(info->width(), 300);
            const QRect shown(info->mapToGlobal(QPoint(0, 0)), info->size());
            EXPECT_TRUE(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()).contains(shown));
            visit(info, u"popover-note-info"_s, over(&window, info));
        }
        m.setShowInfo(false);
        settle();
        editor()->findBar()->open();
        editor()->findBar()->setSearchString(u"the"_s);
        settle();
        // The word-count badge never covers the find bar's buttons.
        if (QLabel *badge = registry->editorPane()->badge(); badge->isVisible()) {
            const QWidget *find = editor()->findBar();
            EXPECT_FALSE(QRect(badge->mapToGlobal(QPoint(0, 0)), badge->size())
                             .intersects(QRect(find->mapToGlobal(QPoint(0, 0)), find->size())));
        }
        look(&window, u"editor-find-bar"_s);
        editor()->findBar()->close();
        std::unique_ptr<QMenu> editorMenu(editor()->textView()->contextMenu());
        if (editorMenu) lookMenu(editorMenu.get(), u"menu-editor"_s);

        // The long folder name in the list's header.
        m.setSidebar(SidebarItem::folder(longFolder));
        settle();
        {
            // One line, shortened in the middle: its start and its end show.
            auto *title = qobject_cast<ElidedLabel *>(window.notePane()->header()->titleLabel());
            ASSERT_TRUE(title);
            const QString shown = title->shownText();
            const qsizetype cut = shown.indexOf(u'\u2026');
            ASSERT_GT(cut, 0) << shown.toStdString();
            EXPECT_TRUE(longFolder.startsWith(shown.left(cut)) && longFolder.endsWith(shown.mid(cut + 1))
                        && shown.endsWith(u"2026"_s))
                << shown.toStdString();
            EXPECT_LE(title->fontMetrics().horizontalAdvance(shown), title->contentsRect().width());
        }
        look(window.listColumn(), u"list-long-folder"_s);
        m.setSidebar(SidebarItem::folder({}));
        m.showNote(idOf(u"Weekly review.md"_s));
        settle();

        // The command bar (results, then no match) and the folder picker.
        m.setShowQuickOpen(true);
        settle();
        if (QuickOpenView *bar = window.commandBar()) {
            bar->field()->setText(u"week"_s);
            settle();
            visit(bar, u"commandbar-results"_s, window.grab().toImage());
            bar->field()->setText(u"zzqx"_s);
            settle();
            // Padded 18 at the sides and 16 above and below; the hint at the right.
            QWidget *row = bar->message()->parentWidget();
            EXPECT_EQ(row->layout()->contentsMargins(), QMargins(18, 16, 18, 16));
            if (bar->createHint()->isVisible()) {
                EXPECT_NEAR(bar->createHint()->geometry().right(), row->width() - 18 - 1, 1);
            }
            visit(bar, u"commandbar-no-match"_s, window.grab().toImage());
        }
        m.setShowQuickOpen(false);
        settle();
        m.setMoving(QList<QUuid>{weekly.id});
        settle();
        if (QWidget *picker = window.folderPicker()) visit(picker, u"folder-picker"_s, window.grab().toImage());
        m.setMoving(std::nullopt);
        settle();

        // Prompts, a question, a file dialog as the file actions open them.
        for (const auto &[command, name] : {std::pair{u"newFolder"_s, u"prompt-new-folder"_s},
                                            std::pair{u"saveArticle"_s, u"prompt-save-article"_s}}) {
            send(command);
            settle();
            if (PromptDialog *prompt = window.promptDialog(); prompt && prompt->isVisible()) {
                look(prompt, name);
                prompt->reject();
            }
            settle();
        }
        window.sidebarModel()->beginDelete(u"work"_s);
        settle();
        if (QMessageBox *box = window.findChild<QMessageBox *>(); box && box->isVisible())
            look(box, u"question-delete-tag"_s);
        window.sidebarModel()->cancelDelete();
        settle();
        {
            QFileDialog dialog(&window, u"Export"_s, library.path());
            dialog.setOption(QFileDialog::DontUseNativeDialog);
            dialog.resize(720, 460);
            dialog.show();
            settle();
            look(&dialog, u"dialog-file"_s);
        }

        // The other windows: settings (each tab, the typography at the
        // foot of the first, the font pop-up), the shortcuts list, a note window.
        registry->open(u"settings"_s);
        settle();
        SettingsDialog *settings = registry->settingsWindow();
        auto *tabs = settings->findChild<QTabWidget *>();
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            settle();
            look(settings, u"settings-"_s + tabs->tabText(i).toLower());
        }
        tabs->setCurrentIndex(0);
        if (auto *page = qobject_cast<QScrollArea *>(tabs->widget(0))) {
            page->verticalScrollBar()->setValue(page->verticalScrollBar()->maximum());
            settle();
            look(settings, u"settings-typography"_s);
        }
        if (auto *fonts = settings->findChild<QComboBox *>(u"editorFont"_s)) {
            fonts->showPopup();
            settle();
            look(fonts->view()->window(), u"popup-font-picker"_s);
            fonts->hidePopup();
        }
        settings->close();
        registry->open(u"shortcuts"_s);
        settle();
        look(registry->shortcutsWindow(), u"shortcuts-window"_s);
        registry->shortcutsWindow()->close();
        NoteWindow &note = registry->openNoteWindow(idOf(u"Reading log.md"_s));
        note.resize(720, 760);
        settle();
        // A long note opens at its title, with the thin themed scroll bar.
        QScrollBar *bar = note.editor()->textView()->verticalScrollBar();
        EXPECT_GT(bar->maximum(), 0);
        EXPECT_EQ(bar->value(), 0);
        look(&note, u"note-window"_s);
        note.close();
        settle();

        // The to-dos: the pane, a row's menu and the two sheets.
        m.setSidebar(SidebarItem::todo());
        settle();
        look(&window, u"todos"_s);
        TodoListView *todos = window.todoPane();
        ASSERT_TRUE(todos);
        QString task;
        for (const TodoRow &row : todos->model().rows())
            if (row.kind == TodoRow::Kind::task && task.isEmpty()) task = row.itemID;
        ASSERT_FALSE(task.isEmpty());
        std::unique_ptr<QMenu> menu(todos->list()->makeMenu(task, &window));
        lookMenu(menu.get(), u"menu-todo-row"_s);
        for (const auto &[kind, name] : {std::pair{TodoListModel::PickKind::repeat, u"sheet-repeat"_s},
                                         std::pair{TodoListModel::PickKind::remind, u"sheet-date"_s}}) {
            todos->model().openPicker(task, kind);
            settle();
            if (QDialog *sheet = todos->sheet()) {
                sheet->adjustSize();
                look(sheet, name);
                sheet->reject();
            }
            settle();
        }
        m.setSidebar(SidebarItem::folder({}));
        settle();
    }
};

TEST_F(AppearanceTour, EveryWindowMenuPopoverDialogAndSheetInPaperGraphiteAndMidnight)
{
    int shots = 0;
    for (const QString &id : {u"paper"_s, u"graphite"_s, u"midnight"_s}) {
        useTheme(id);
        visitAll([&](QWidget *, const QString &name, const QImage &picture) {
            const QString file = u"tour-%1-%2.png"_s.arg(name, theme);
            EXPECT_TRUE(picture.save(screenshotFolder() + u'/' + file)) << file.toStdString();
            ++shots;
        });
    }
    EXPECT_GE(shots, 3 * 35);
}

TEST_F(AppearanceTour, EveryLabelReadsOnItsBackgroundInALightAndADarkTheme)
{
    for (const QString &id : {u"paper"_s, u"graphite"_s}) {
        useTheme(id);
        QStringList poor;
        int read = 0;
        visitAll([&](QWidget *top, const QString &name, const QImage &) {
            for (const Reading &reading : readings(top)) {
                ++read;
                if (reading.ratio < reading.needed)
                    poor << u"%1: %2 reads %3:1, needs %4:1"_s.arg(name, reading.where)
                                .arg(reading.ratio, 0, 'f', 2)
                                .arg(reading.needed, 0, 'f', 1);
            }
        });
        EXPECT_GT(read, 100) << id.toStdString();
        EXPECT_TRUE(poor.isEmpty()) << id.toStdString() << ":\n" << poor.join(u'\n').toStdString();
    }
}

TEST_F(AppearanceTour, NoWindowOrPopupOfADarkThemeDrawsTheStylesDefaultGrey)
{
    const QPalette stock = QStyleFactory::create(u"Fusion"_s)->standardPalette();
    const QList<QRgb> greys{stock.color(QPalette::Window).rgb(), stock.color(QPalette::Button).rgb()};
    for (const QString &id : {u"graphite"_s, u"midnight"_s}) {
        useTheme(id);
        QStringList grey;
        visitAll([&](QWidget *top, const QString &name, const QImage &) {
            QImage shot = top->grab().toImage();
            // Theme swatches are pictures of other themes: their colours are meant.
            {
                QPainter cover(&shot);
                for (const QWidget *swatch : top->findChildren<QWidget *>())
                    if (swatch->objectName().startsWith(u"swatch:"_s) && swatch->isVisible())
                        cover.fillRect(QRect(swatch->mapTo(top, QPoint(0, 0)), swatch->size()), Qt::black);
            }
            int count = 0;
            for (int y = 0; y < shot.height(); ++y)
                for (int x = 0; x < shot.width(); ++x)
                    if (greys.contains(shot.pixel(x, y) | 0xFF000000u)) ++count;
            if (count > 0) grey << u"%1: %2 pixels"_s.arg(name).arg(count);
        });
        EXPECT_TRUE(grey.isEmpty()) << id.toStdString() << ":\n" << grey.join(u'\n').toStdString();
    }
}

} // namespace
} // namespace wenk::test
