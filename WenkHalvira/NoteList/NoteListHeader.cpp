/*
 * Builds the widgets once in the constructor and from then on copies state into them: refresh()
 * reads the place, the history, the scope, the counts and the sort order through NoteListModel and
 * its window. Clicks travel the other way, as commands on the window's events, as a changed
 * preference or as calls on the models. The buttons' handlers do not call refresh(), so whoever
 * owns the header has to do so after the models change; only a rename reports itself, through
 * renamingChanged. The title tells a single click from a double click with a timer that the event
 * filter starts and stops.
 */
#include "NoteList/NoteListHeader.h"
#include "Appearance/PlainText.h"

#include "Appearance/ElidedLabel.h"
#include "Appearance/Prefs.h"
#include "Events/AppEvents.h"
#include "Keys/KeyChord.h"
#include "Model/SortOrder.h"
#include "NoteList/ListGlyphs.h"
#include "NoteList/NoteListModel.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <QActionGroup>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// With no focus policy a click leaves the keyboard focus where it was, for instance in the list.
// The icon is left out here because it depends on the theme; refreshIcons() sets it.
QToolButton *plainButton(QWidget *parent, const QString &tooltip, QSize size = {22, 22})
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setToolTip(tooltip);
    button->setFixedSize(size);
    button->setIconSize(QSize(14, 14));
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

// Sizes are in pixels to match the fixed pixel sizes around the text, such as the 11 pixel counts
// line in its 14 pixel label.
QFont pixelFont(int pixels, QFont::Weight weight)
{
    QFont font;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

// The handlers connected here capture the window model by reference, so it must outlive the
// header. Passing `this` as the context object ends each connection when the header is destroyed.
NoteListHeader::NoteListHeader(NoteListModel &model, QWidget *parent)
    : QWidget(parent), m_model(model), m_singleClick(new QTimer(this))
{
    MainWindowModel &window = model.window();
    auto *row = new QHBoxLayout;
    row->setSpacing(10);
    row->setContentsMargins(0, 0, 0, 0);

    m_back = plainButton(this, u"Back"_s, {18, 22});
    m_forward = plainButton(this, u"Forward"_s, {18, 22});
    auto *history = new QHBoxLayout;
    history->setSpacing(2);
    history->addWidget(m_back);
    history->addWidget(m_forward);
    row->addLayout(history);
    connect(m_back, &QToolButton::clicked, this, [&window] { sendCommand(u"locBack"_s, window.events()); });
    connect(m_forward, &QToolButton::clicked, this, [&window] { sendCommand(u"locForward"_s, window.events()); });

    // Title area: the label (with the chevron in a sub-folder) or the rename field.
    m_titleArea = new QWidget(this);
    m_titleArea->setMinimumWidth(0);
    auto *titleRow = new QHBoxLayout(m_titleArea);
    titleRow->setContentsMargins(0, 0, 0, 0);
    titleRow->setSpacing(4);
    // One line, shortened in the middle: the start and end of a name tell it apart.
    m_title = new ElidedLabel(Qt::ElideMiddle, m_titleArea);
    m_title->setFont(pixelFont(16, QFont::Bold));
    // As wide as its text when there is room, so the chevron follows it.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_chevron = new QLabel(m_titleArea);
    m_chevron->setFixedSize(10, 10);
    m_rename = new QLineEdit(m_titleArea);
    m_rename->setPlaceholderText(u"Folder name"_s);
    m_rename->setFont(pixelFont(16, QFont::Bold));
    m_rename->setFrame(false);
    m_rename->hide();
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_chevron);
    // While renaming, the field gets 100 of 101 parts of the spare width. While it is hidden, the
    // trailing stretch takes that room and keeps the title and chevron at the left.
    titleRow->addWidget(m_rename, 100);
    titleRow->addStretch(1);
    m_title->installEventFilter(this);
    m_chevron->installEventFilter(this);
    m_rename->installEventFilter(this);

    row->addWidget(m_titleArea, 1);

    // The counts and scope line hangs under the title.
    auto *countsRow = new QHBoxLayout;
    countsRow->setSpacing(4);
    // The sum is 48 pixels: two history buttons of 18, the 2 between them and the row's spacing of
    // 10, which is where the title begins. It has to change together with those sizes.
    countsRow->setContentsMargins(18 + 2 + 18 + 10, 0, 0, 0);
    m_counts = PlainText::of(new QLabel(this));
    m_scope = PlainText::of(new QLabel(this));
    for (QLabel *label : {m_counts, m_scope}) {
        label->setFont(pixelFont(11, QFont::Normal));
        // The line keeps its place whether shown or not, so the header never jumps.
        label->setFixedHeight(14);
    }
    // A layout gives a hidden widget no room by default, whatever its fixed height. Keeping the
    // room of this one label is enough to hold the line open when the scope and its button are
    // hidden too. refresh() empties the text when it hides the label, so little width stays
    // reserved.
    QSizePolicy keep = m_counts->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_counts->setSizePolicy(keep);
    m_clearScope = plainButton(this, u"Show notes from everywhere"_s, {14, 14});
    m_clearScope->setIconSize(QSize(11, 11));
    countsRow->addWidget(m_counts);
    countsRow->addWidget(m_scope);
    countsRow->addWidget(m_clearScope);
    countsRow->addStretch(1);
    connect(m_clearScope, &QToolButton::clicked, this, [&window] { sendCommand(u"clearScope"_s, window.events()); });

    m_sort = plainButton(this, u"Sort"_s, {24, 22});
    m_sort->setPopupMode(QToolButton::InstantPopup);
    m_sort->setStyleSheet(u"QToolButton::menu-indicator { image: none; width: 0; }"_s);
    m_sortMenu = new QMenu(this);
    m_sortMenu->addSection(u"Sort By"_s);
    auto *orders = new QActionGroup(m_sortMenu);
    orders->setExclusive(true);
    for (SortOrder order : SortOrders::allCases) {
        QAction *action = m_sortMenu->addAction(SortOrders::label(order));
        action->setCheckable(true);
        // The raw value is what refresh() compares to find the action to check.
        action->setData(SortOrders::rawValue(order));
        orders->addAction(action);
        // Choosing an order only writes the preference. The order is captured by value because the
        // loop variable is gone by the time the action is triggered.
        connect(action, &QAction::triggered, this, [&window, order] {
            window.defaults().set(Prefs::sortOrder, SortOrders::rawValue(order));
        });
    }
    m_sort->setMenu(m_sortMenu);
    row->addWidget(m_sort);

    m_action = plainButton(this, {}, {26, 22});
    m_newMenu = new QMenu(this);
    connect(m_newMenu->addAction(u"New Note"_s), &QAction::triggered, this, [&window] { window.newNote(); });
    connect(m_newMenu->addAction(u"New Folder…"_s), &QAction::triggered, this,
            [&window] { sendCommand(u"newFolder"_s, window.events()); });
    // The place is read at the moment of the click, so one connection serves the button in all its
    // roles. In the trash emptyTrash() still has to get its question answered before it deletes.
    connect(m_action, &QToolButton::clicked, this, [this, &window] {
        if (window.sidebar().kind() == SidebarItem::Kind::trash) m_model.emptyTrash();
        else window.newNote();
    });
    row->addWidget(m_action);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(12, 4, 20, 6);
    outer->setSpacing(1);
    outer->addLayout(row);
    outer->addLayout(countsRow);

    // The timer runs for the system's double click interval. If no second click stops it in that
    // time, the click was a single one and the menu opens.
    m_singleClick->setSingleShot(true);
    m_singleClick->setInterval(QApplication::styleHints()->mouseDoubleClickInterval());
    connect(m_singleClick, &QTimer::timeout, this, &NoteListHeader::showEnclosingFoldersMenu);
    // textEdited comes from typing only, not from setText(), so filling the field in
    // refreshRename() does not write back to the model.
    connect(m_rename, &QLineEdit::textEdited, this, [this](const QString &text) { m_model.setRenamingTitle(text); });
    connect(m_rename, &QLineEdit::returnPressed, this, [this] { m_model.commitRename(); });
    connect(&model, &NoteListModel::renamingChanged, this, &NoteListHeader::refreshRename);
    // Comes last because it touches nearly every widget created above.
    refresh();
}

void NoteListHeader::setTheme(const Theme &theme)
{
    m_theme = theme;
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.listBG);
    palette.setColor(QPalette::Base, theme.listBG);
    palette.setColor(QPalette::WindowText, theme.listMuted);
    palette.setColor(QPalette::ButtonText, theme.listMuted);
    palette.setColor(QPalette::Text, theme.listText);
    setPalette(palette);
    setAutoFillBackground(true);
    // Read after the header's own palette is set, since a child takes its colours over from its
    // parent. The label draws with WindowText, the rename field with Base and Text.
    QPalette titlePalette = m_title->palette();
    titlePalette.setColor(QPalette::WindowText, theme.listText);
    m_title->setPalette(titlePalette);
    m_rename->setPalette(titlePalette);
    // The counts label carries a faded colour of its own, so the header's new palette alone would
    // leave it in the previous theme's colour.
    fadeCounts();
    refreshIcons();
}

// The fade is worked out from the theme's colour each time, not from the label's current one, so
// repeated calls do not add up. A muted colour with alpha 0.8 at opacity 0.5 is drawn with alpha
// 0.4.
void NoteListHeader::fadeCounts()
{
    QPalette palette = m_counts->palette();
    QColor muted = m_theme.listMuted;
    muted.setAlphaF(muted.alphaF() * m_countsOpacity);
    palette.setColor(QPalette::WindowText, muted);
    m_counts->setPalette(palette);
}

void NoteListHeader::refreshIcons()
{
    const SidebarItem::Kind kind = m_model.window().sidebar().kind();
    const bool folders = m_model.window().store().library().hasFolders();
    const QString action = kind == SidebarItem::Kind::trash ? u"trash.slash"_s
                           : folders                       ? u"plus"_s
                                                           : u"square.and.pencil"_s;
    // Drawing the symbols costs more than the rest of a refresh: only when they change.
    const QString drawn = m_theme.id + u'/' + action;
    // The key holds the theme's id and the action symbol, the two things that vary between
    // drawings. Two themes with different muted colours therefore need different ids, and anything
    // new that alters an icon belongs in the key.
    if (drawn == m_iconsDrawn) return;
    m_iconsDrawn = drawn;
    const QColor muted = m_theme.listMuted;
    m_back->setIcon(ListGlyphs::icon(u"chevron.left"_s, muted, 12));
    m_forward->setIcon(ListGlyphs::icon(u"chevron.right"_s, muted, 12));
    m_sort->setIcon(ListGlyphs::icon(u"arrow.up.arrow.down"_s, muted));
    m_clearScope->setIcon(ListGlyphs::icon(u"xmark.circle.fill"_s, muted, 11));
    m_chevron->setPixmap(ListGlyphs::icon(u"chevron.down"_s, muted, 9).pixmap(9, 9));
    m_action->setIcon(ListGlyphs::icon(action, muted));
}

void NoteListHeader::refresh()
{
    MainWindowModel &window = m_model.window();
    m_back->setEnabled(window.history().canGoBack());
    m_forward->setEnabled(window.history().canGoForward());

    // The list is empty at the library's root and outside folder places, so there the title has no
    // chevron, tooltip, hand cursor or menu.
    const bool subFolder = !m_model.enclosingFolders().isEmpty();
    m_title->setText(m_model.title());
    m_chevron->setVisible(subFolder && !m_model.renamingTitle());
    // The chords read as the key table and the list's own keys print them.
    const QString up = u"Go to an enclosing folder (%1)"_s.arg(KeyChord(Qt::ControlModifier, Qt::Key_Up).text());
    m_title->setToolTip(!subFolder                        ? QString()
                        : m_model.renamableFolderPath() ? up + u" · double-click to rename"_s
                                                        : up);
    m_title->setCursor(subFolder ? Qt::PointingHandCursor : Qt::ArrowCursor);

    // Counts while Ctrl is held; the scope chip where the place does not
    // already say the folder (a folder place says it only while not searching).
    const SidebarItem &place = window.sidebar();
    const auto &scope = window.scope();
    const bool chip = scope && !m_model.currentFolderPath() && place.kind() != SidebarItem::Kind::notes;
    const bool counts = countsShown();
    m_counts->setText(counts ? m_model.countsLine() : QString());
    m_counts->setVisible(counts);
    // Only the last part of the scope is shown: for "Work/Plans" the last slash is at 4 and the
    // text from 5 on is "Plans". Without a slash the index is -1 and the whole name stays. The
    // leading dot joins it to the counts when they are shown.
    m_scope->setText(chip ? (counts ? u"· in "_s : u"in "_s) + scope->sliced(scope->lastIndexOf(u'/') + 1) : QString());
    m_scope->setVisible(chip);
    m_clearScope->setVisible(chip);

    // setChecked() does not emit triggered, so checking the action here does not write the
    // preference again. The "Sort By" heading is an action as well, but not a checkable one, and
    // is passed over.
    const QString raw = SortOrders::rawValue(window.sortOrder());
    for (QAction *action : m_sortMenu->actions())
        if (action->isCheckable()) action->setChecked(action->data().toString() == raw);

    const bool trash = place.kind() == SidebarItem::Kind::trash;
    const bool folders = window.store().library().hasFolders();
    const auto chorded = [](const QString &title, const QString &command) {
        const QString chord = KeyTable::chordFor({KeyAction::Kind::command, command}).text();
        return chord.isEmpty() ? title : u"%1 (%2)"_s.arg(title, chord);
    };
    const QString newNote = chorded(u"New Note"_s, u"new"_s);
    if (trash) {
        m_action->setToolTip(u"Empty Trash"_s);
        // The same button serves every place, so a menu set earlier in a library with folders must
        // be taken off again.
        m_action->setMenu(nullptr);
        m_action->setEnabled(!m_model.trashContents().isEmpty());
    } else if (folders) {
        m_action->setToolTip(u"%1 · hold for %2"_s.arg(newNote, chorded(u"New Folder"_s, u"newFolder"_s)));
        m_action->setMenu(m_newMenu);
        // With a delayed popup a short click still emits clicked and makes a note, while holding
        // the button opens the menu.
        m_action->setPopupMode(QToolButton::DelayedPopup);
        m_action->setEnabled(true);
    } else {
        m_action->setToolTip(newNote);
        m_action->setMenu(nullptr);
        m_action->setEnabled(true);
    }
    refreshIcons();
    refreshRename();
}

// Takes the steps of a fade cheaply: going from 0.2 to 0.6 only recolours the label, while going
// from 0 to 0.2 or back to 0 runs a full refresh. Whether the counts were shown must be read
// before the new value is stored, since countsShown() looks at the stored one.
void NoteListHeader::setCountsOpacity(double opacity)
{
    opacity = std::clamp(opacity, 0.0, 1.0);
    if (m_countsOpacity == opacity) return;
    const bool wasShown = countsShown();
    m_countsOpacity = opacity;
    fadeCounts();
    if (countsShown() != wasShown) refresh();
}

// Runs on renamingChanged and at the end of each refresh(), so it must do no harm in the middle of
// typing. The field is made visible before it is given the focus, as a hidden widget cannot take
// it at once.
void NoteListHeader::refreshRename()
{
    const auto &renaming = m_model.renamingTitle();
    const bool subFolder = !m_model.enclosingFolders().isEmpty();
    m_rename->setVisible(bool(renaming));
    m_title->setVisible(!renaming);
    m_chevron->setVisible(!renaming && subFolder);
    if (renaming) {
        // Setting equal text again would move the caret to the end while the user types. For the
        // same reason the text is selected only when the field first gains the focus.
        if (m_rename->text() != *renaming) m_rename->setText(*renaming);
        if (!m_rename->hasFocus()) {
            m_rename->setFocus(Qt::OtherFocusReason);
            m_rename->selectAll();
        }
    }
}

// Returns null when there is nothing to list. Otherwise each call builds a new menu with the
// header as its parent; the entries run from the nearest folder out to the library, whose path is
// empty.
QMenu *NoteListHeader::enclosingFoldersMenu()
{
    const auto folders = m_model.enclosingFolders();
    if (folders.isEmpty()) return nullptr;
    auto *menu = new QMenu(this);
    AppEvents &events = m_model.window().events();
    for (const auto &[name, path] : folders) {
        QAction *action = menu->addAction(
            ListGlyphs::icon(path.isEmpty() ? u"folder.fill"_s : u"folder"_s, m_theme.listMuted, 14),
            PlainText::menuItem(name));
        connect(action, &QAction::triggered, this, [&events, path] { sendCommand(u"openFolder:"_s + path, events); });
    }
    return menu;
}

void NoteListHeader::showEnclosingFoldersMenu()
{
    QMenu *menu = enclosingFoldersMenu();
    if (!menu) return;
    // Each opening makes a new menu, and without this the closed ones would pile up as children of
    // the header. popup() returns at once, so the menu has to delete itself.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(QCursor::pos());
}

bool NoteListHeader::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_rename) {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
            m_model.cancelRename();
            return true;
        }
        // Leaving the field keeps the new name. When the rename has already ended, by Return or
        // Escape, hiding the field can bring a FocusOut as well; commitRename() then finds nothing
        // to commit and returns.
        if (event->type() == QEvent::FocusOut) m_model.commitRename();
        return false;
    }
    if (watched == m_title || watched == m_chevron) {
        if (m_model.enclosingFolders().isEmpty()) return false;
        if (event->type() == QEvent::MouseButtonPress) {
            // A single click waits to be sure no second click follows.
            if (m_model.renamableFolderPath()) m_singleClick->start();
            else showEnclosingFoldersMenu();
            return true;
        }
        // Qt sends the second press of a double click as this event instead of another
        // MouseButtonPress. Stopping the timer keeps the menu from opening over the rename field.
        if (event->type() == QEvent::MouseButtonDblClick) {
            m_singleClick->stop();
            m_model.startRename();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace wenk
