/*
 * Builds the editor column of the main window and keeps it in step with the window's model. A
 * change in the model runs refresh, which turns the window's content into inputs for an
 * EditorPaneModel; the state that comes out is drawn by applyState, which picks the page, banner,
 * badge and tool buttons. Changes in the store and the locks go to the pane model first and come
 * back through its changed signal. Pages for the editor, a locked note and a shopping list are
 * made when first needed and reused, so code that touches them has to allow for null.
 */
#include "MainWindow/EditorPane.h"
#include "Appearance/PlainText.h"

#include "Appearance/ThemePalette.h"
#include "Appearance/Prefs.h"
#include "Appearance/SymbolIcons.h"
#include "Appearance/WidgetColours.h"
#include "Editor/EditorView.h"
#include "Editor/FindBar.h"
#include "Kitchen/ShoppingListView.h"
#include "MainWindow/EditorPlaceholders.h"
#include "MainWindow/NoteInfoView.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"
#include "Window/NoteLocks.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Gathers what the editor needs into one value: the text and note from the pane's state, the style
// and the pending focus and reveal requests from the window's model. The same input serves to make
// the editor and to update it, so both paths see the same fields.
EditorInput inputFor(MainWindowModel &model, const EditorPaneModel::State &state, bool readOnly)
{
    const auto focus = model.focusRequest();
    const auto reveal = model.revealRequest();
    EditorInput input;
    input.noteID = state.note.id;
    input.text = state.text;
    input.style = model.editorStyle();
    input.focus = {focus.token, focus.caretAtTitle};
    input.reveal = {reveal.token, reveal.line};
    input.readOnly = readOnly;
    // The callbacks outlive this call, so they hold a copied pointer to the model. The model has
    // to live as long as the editor that keeps them.
    MainWindowModel *target = &model;
    // The window's edit path seals an open locked note's text before it is written.
    input.onEdit = [target](const QUuid &id, const QString &text) { target->edit(id, text); };
    input.onEscape = [target] { target->leaveEditor(); };
    return input;
}

constexpr int badgeMargin = 14;

} // namespace

// The widgets are all built before the first applyTheme, because that call ends in applyState,
// which reads the toolbar, banner, content and badge without null checks. Only the pages made on
// demand are checked.
EditorPane::EditorPane(MainWindowModel &model, QWidget *parent)
    : QWidget(parent)
    , m_model(model)
    , m_resident(model.store(), {})
{
    MainWindowModel *window = &model;
    // Made before the widgets, since the buttons below connect straight to its slots. It reaches
    // the window through the two callbacks: one asks for the text of an unlocked note, the other
    // turns the info popup on or off.
    m_pane = new EditorPaneModel(
        {&model.store(), [window](const QUuid &id) { return window->unlockedText(id); },
         [window](bool shown) { window->setShowInfo(shown); }},
        this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    // The note's buttons, at the top right where a window toolbar keeps them.
    m_toolbar = new QWidget(this);
    auto *tools = new QHBoxLayout(m_toolbar);
    tools->setContentsMargins(8, 6, 10, 2);
    tools->setSpacing(4);
    tools->addStretch(1);
    // The order here is the order on screen, left to right after the stretch. Each id becomes the
    // button's object name, which toolButton looks up and applyState matches with the items in the
    // state's toolbar, so a new button needs the same id in both places.
    for (const QString &id : {u"cook"_s, u"list"_s, u"pin"_s, u"info"_s, u"more"_s}) {
        auto *button = new QToolButton(m_toolbar);
        button->setObjectName(id);
        button->setAutoRaise(true);
        button->setIconSize(QSize(18, 18));
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        tools->addWidget(button);
        m_tools.append(button);
    }
    // The cooking state is set before the signal goes out. A receiver that runs directly and sets
    // the state back would otherwise be overruled when the emit returns.
    connect(toolButton(u"cook"_s), &QToolButton::clicked, this, [this] {
        m_pane->setCooking(true);
        Q_EMIT cookRequested(m_pane->state().note.id);
    });
    connect(toolButton(u"list"_s), &QToolButton::clicked, m_pane, &EditorPaneModel::toggleListAsText);
    connect(toolButton(u"pin"_s), &QToolButton::clicked, m_pane, &EditorPaneModel::togglePin);
    connect(toolButton(u"info"_s), &QToolButton::clicked, m_pane, &EditorPaneModel::toggleInfo);
    // The menu is built anew at each click, so it fits the note as it is then.
    connect(toolButton(u"more"_s), &QToolButton::clicked, this, [this] {
        if (!m_noteMenu) return;
        QMenu *menu = NoteMenus::toMenu(m_noteMenu(m_pane->state().note), this);
        // popup returns at once, so the menu can't be deleted here. Without this attribute each
        // click would leave one more menu as a child of the pane.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QToolButton *more = toolButton(u"more"_s);
        menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    });
    layout->addWidget(m_toolbar);

    m_banner = new QWidget(this);
    auto *bannerRow = new QHBoxLayout(m_banner);
    bannerRow->setContentsMargins(16, 9, 16, 9);
    m_bannerText = PlainText::of(new QLabel(m_banner));
    m_bannerButton = new QPushButton(m_banner);
    QFont bannerFont;
    bannerFont.setPointSizeF(12.5);
    m_bannerText->setFont(bannerFont);
    m_bannerButton->setFont(bannerFont);
    bannerRow->addWidget(m_bannerText);
    bannerRow->addStretch(1);
    bannerRow->addWidget(m_bannerButton);
    connect(m_bannerButton, &QPushButton::clicked, m_pane, &EditorPaneModel::runBanner);
    m_banner->hide();
    layout->addWidget(m_banner);

    m_content = new QStackedWidget(this);
    m_placeholder = new QWidget(m_content);
    auto *downloading = new QVBoxLayout(m_placeholder);
    downloading->setSpacing(10);
    downloading->addStretch(1);
    auto *progress = new QProgressBar(m_placeholder);
    // An empty range makes the bar a busy indicator, as there is no percentage to show.
    progress->setRange(0, 0);
    progress->setTextVisible(false);
    progress->setFixedWidth(120);
    downloading->addWidget(progress, 0, Qt::AlignHCenter);
    auto *downloadText = new QLabel(u"Downloading…"_s, m_placeholder);
    // The object name is how applyTheme finds the label to colour it.
    downloadText->setObjectName(u"muted"_s);
    downloading->addWidget(downloadText, 0, Qt::AlignHCenter);
    downloading->addStretch(1);
    m_unreadable = new QLabel(u"This note couldn’t be read."_s, m_content);
    m_unreadable->setObjectName(u"muted"_s);
    m_unreadable->setAlignment(Qt::AlignCenter);
    // The first one added is the one shown until the state says otherwise.
    m_content->addWidget(m_unreadable);
    m_content->addWidget(m_placeholder);
    layout->addWidget(m_content, 1);

    // Over the content's corner; clicks go through to the editor below.
    m_badge = PlainText::of(new QLabel(this));
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_badge->setContentsMargins(10, 5, 10, 5);
    QFont badgeFont;
    badgeFont.setPointSizeF(11);
    badgeFont.setWeight(QFont::Medium);
    m_badge->setFont(badgeFont);
    // The badge is in no layout, so placeBadge has to position it whenever its text, the pane's
    // size or the find bar changes.
    m_badge->hide();

    connect(&m_model, &MainWindowModel::editorChanged, this, &EditorPane::refresh);
    connect(&m_model, &MainWindowModel::appearanceChanged, this, &EditorPane::applyTheme);
    // The word count follows its setting at once, not at the next edit.
    connect(&m_model.defaults(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::showWordCount) refresh();
    });
    // Locks and notes can change what the shown note looks like without the window's content
    // changing. Both go to the pane model, which works its state out again; the drawing then
    // follows from its changed signal.
    connect(&m_model.locks(), &NoteLocks::changed, m_pane, &EditorPaneModel::refresh);
    connect(&m_model.store(), &NoteStore::notesChanged, m_pane, &EditorPaneModel::refresh);
    connect(m_pane, &EditorPaneModel::changed, this, &EditorPane::applyState);
    // Colours come first, so the state drawn by refresh appears in the right theme. At this point
    // applyTheme draws the pane model's starting state, as no inputs have been set yet.
    applyTheme();
    refresh();
}

EditorPane::~EditorPane() = default;

// Gives null for an id that has no button.
QToolButton *EditorPane::toolButton(const QString &id) const
{
    for (QToolButton *button : m_tools)
        if (button->objectName() == id) return button;
    return nullptr;
}

// Redraws at once, because the More button is enabled only while a menu maker is set.
void EditorPane::setNoteMenu(std::function<QList<MenuEntry>(const Note &)> menu)
{
    m_noteMenu = std::move(menu);
    applyState();
}

// Needs no redraw: followInfo reads the maker when it next makes a popup.
void EditorPane::setBacklinksSection(std::function<QWidget *(const Note &, QWidget *)> section)
{
    m_backlinks = std::move(section);
}

// Moves data from the window's model into the pane model. The info popup comes last, so that it is
// filled from the new state.
void EditorPane::refresh()
{
    const auto content = m_model.editorContent();
    // Set before the check for an empty window, so the note held resident follows the content even
    // when nothing is drawn.
    m_resident.setID(content.id);
    // With no note the window shows its empty view; the pane keeps its last
    // note meanwhile, so coming back to it costs no new view.
    if (content.kind == MainWindowModel::EditorContent::Kind::empty) {
        if (m_info) m_info->close();
        return;
    }
    // Each refresh leads to a drawing of the state: if the inputs change it, the changed signal
    // runs applyState, and if setInputs returns false it is called here. Dropping the second path
    // would lose a focus request made for a note that is already open.
    EditorPaneModel::Inputs inputs;
    inputs.note = content.note;
    inputs.style = m_model.editorStyle();
    inputs.showInfo = m_model.showInfo();
    inputs.showWordCount = Prefs::boolean(Prefs::showWordCount, m_model.defaults());
    // A changed state is drawn by the model's signal; requests (focus,
    // reveal, style) still reach the editor.
    if (!m_pane->setInputs(inputs)) applyState();
    followInfo();
}

// Draws the whole state each time and keeps no record of what was drawn before, so it can be
// called again at any point.
void EditorPane::applyState()
{
    const EditorPaneModel::State &state = m_pane->state();
    using Content = EditorPaneModel::Content;

    // Without a banner the old texts stay in the hidden widgets, which does no harm as they are
    // set again before it shows.
    if (state.banner) {
        m_bannerText->setText(state.banner->message);
        m_bannerButton->setText(state.banner->button);
    }
    m_banner->setVisible(bool(state.banner));

    switch (state.content) {
    case Content::editor: {
        const auto content = m_model.editorContent();
        // Whether the text can be edited comes from the window's content, the rest from the pane's
        // state and the model.
        const EditorInput next = inputFor(m_model, state, content.readOnly);
        if (m_editor) {
            m_editor->update(next);
        } else {
            m_editor = new EditorView(m_model.store(), next, m_content);
            m_content->addWidget(m_editor);
            // The badge moves above the find bar while it shows.
            m_editor->findBar()->installEventFilter(this);
        }
        m_content->setCurrentWidget(m_editor);
        // Shown now, not on the layout's next turn, so a focus request the
        // editor queued finds it on screen.
        m_editor->show();
        break;
    }
    case Content::locked:
        if (!m_locked) {
            // The view is reused for other locked notes, so the callback reads the note from the
            // current state and captures none. It does nothing if the pane has moved on from the
            // locked page by the time it runs.
            m_locked = new LockedNoteView(
                [this] {
                    if (m_pane->state().content == EditorPaneModel::Content::locked)
                        m_model.locks().unlock(m_pane->state().note);
                },
                m_content);
            // applyTheme reaches only pages that exist, so a page made later is given the theme
            // here. The shopping list below is treated the same way.
            m_locked->setTheme(m_model.theme());
            m_content->addWidget(m_locked);
        }
        m_locked->setTitle(state.note.title());
        m_content->setCurrentWidget(m_locked);
        break;
    case Content::placeholder: m_content->setCurrentWidget(m_placeholder); break;
    case Content::unreadable: m_content->setCurrentWidget(m_unreadable); break;
    case Content::shoppingList:
        if (!m_shopping) {
            m_shopping = new ShoppingListView({&m_model.store(), &m_model.clock(), m_classifier, {}}, m_content);
            m_shopping->setTheme(m_model.theme());
            m_content->addWidget(m_shopping);
        }
        m_shopping->setNote(state.note.id);
        m_content->setCurrentWidget(m_shopping);
        break;
    }

    if (m_info && m_info->isVisible()) m_info->setInfo(m_pane->info());

    m_badge->setText(state.badge.value_or(QString()));
    m_badge->setVisible(bool(state.badge));
    // Comes after the text and visibility are set, since placeBadge measures the new text and
    // skips a hidden badge.
    placeBadge();

    const Theme theme = m_model.theme();
    // Cook and the list/text button show only for the notes they serve.
    for (QToolButton *button : std::as_const(m_tools))
        button->setVisible(std::any_of(state.toolbar.cbegin(), state.toolbar.cend(),
                                       [button](const auto &item) { return item.id == button->objectName(); }));
    // Each id the state lists needs a button of that name made in the constructor.
    for (const EditorPaneModel::ToolbarItem &item : state.toolbar) {
        QToolButton *button = toolButton(item.id);
        button->setText(item.title);
        button->setToolTip(item.help);
        // The icon is a pixmap drawn in one colour for one pixel density, so it has to be drawn
        // again when the theme changes.
        button->setIcon(SymbolIcons::pixmap(item.symbol, 18, theme.muted, devicePixelRatioF()));
        // More needs both the state's consent and a menu maker; the other buttons follow the state
        // alone.
        button->setEnabled(item.enabled && (item.id != u"more"_s || bool(m_noteMenu)));
    }
}

void EditorPane::applyTheme()
{
    const Theme theme = m_model.theme();
    setWidgetColours(this, theme.editorBG, theme.text);
    setWidgetColours(m_toolbar, theme.editorBG, theme.text);
    setWidgetColours(m_content, theme.editorBG, theme.text);
    setWidgetColours(m_banner, theme.codeBG, secondaryText(theme, theme.codeBG));
    setWidgetColours(m_bannerText, theme.codeBG, secondaryText(theme, theme.codeBG));
    setWidgetColours(m_bannerButton, theme.editorBG, theme.text);
    // Read back after setWidgetColours, so that its colours are kept and just the Button role is
    // changed.
    QPalette button = m_bannerButton->palette();
    button.setColor(QPalette::Button, theme.editorBG);
    m_bannerButton->setPalette(button);
    // The search goes through all levels of children, so it finds the download text inside the
    // placeholder as well as the unreadable message.
    for (QWidget *muted : findChildren<QLabel *>(u"muted"_s))
        setWidgetColours(muted, theme.editorBG, secondaryText(theme));
    setWidgetColours(m_placeholder, theme.editorBG, secondaryText(theme));
    if (m_locked) m_locked->setTheme(theme);
    if (m_shopping) m_shopping->setTheme(theme);
    QColor fill = theme.editorBG;
    // The alpha has to be written with HexArgb, as the plain colour name leaves it out. An opacity
    // of 0.92 is 235 of 255, so a white background becomes #ebffffff.
    fill.setAlphaF(0.92);
    m_badge->setStyleSheet(u"QLabel { color: %1; background: %2; border-radius: 11px; }"_s.arg(
        secondaryText(theme).name(), fill.name(QColor::HexArgb)));
    // The tool icons carry the theme's colour and are drawn in applyState, so a theme change has
    // to end there.
    applyState();
}

// Keeps the badge a margin of 14 from the right and bottom edges. In a pane of 800 by 600 a badge
// of 90 by 24 goes to x 696 and y 562; with the top of the find bar at 560 it moves up to y 522.
void EditorPane::placeBadge()
{
    // isHidden asks whether the badge itself was hidden, so one that is due to show is placed even
    // while the pane is not yet on screen.
    if (m_badge->isHidden()) return;
    m_badge->adjustSize();
    const QSize size = m_badge->sizeHint();
    // Above the find bar while it shows, so it never covers its buttons.
    int bottom = height();
    if (m_editor && m_editor->isVisible() && m_editor->findBar()->isVisible())
        bottom = m_editor->findBar()->mapTo(this, QPoint(0, 0)).y();
    m_badge->setGeometry(width() - badgeMargin - size.width(), bottom - badgeMargin - size.height(), size.width(),
                         size.height());
    // The badge and the content are siblings, so the stacking order decides which is on top.
    m_badge->raise();
}

// Watches the find bar and places the badge again when it shows, hides or moves. A filter runs
// before the watched widget handles the event, so the placing is queued until that is over. The
// event itself is passed on.
bool EditorPane::eventFilter(QObject *watched, QEvent *event)
{
    if (m_editor && watched == m_editor->findBar()
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move))
        QMetaObject::invokeMethod(this, &EditorPane::placeBadge, Qt::QueuedConnection);
    return QWidget::eventFilter(watched, event);
}

void EditorPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeBadge();
}

// Makes the popup match the model's showInfo flag: opens one if it is wanted and there is none,
// closes it if it is not. It is not wanted while the pane is off screen.
void EditorPane::followInfo()
{
    const bool wanted = m_model.showInfo() && isVisible();
    if (!wanted) {
        if (m_info) m_info->close();
        return;
    }
    if (m_info) return;
    const Note note = m_pane->state().note;
    NoteStore *store = &m_model.store();
    MainWindowModel *window = &m_model;
    NoteInfoView::Actions actions;
    // Holds the note's id and looks the note up at the click. If the note has gone or its text
    // can't be loaded, the clipboard ends up empty.
    actions.copyMarkdown = [store, id = note.id] {
        // The text as stored: a locked note's sealed form, never its open text.
        const auto found = store->note(id);
        QClipboard *clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setText(found ? found->loadText().value_or(QString()) : QString());
    };
    // The action is offered only if the window has a handler for it. Both the note and the handler
    // are checked again at the click, as either may have gone while the popup was open. The reveal
    // action below works the same way.
    if (window->actions().exportMarkdown)
        actions.exportNote = [window, id = note.id] {
            if (window->store().note(id) && window->actions().exportMarkdown) window->actions().exportMarkdown(id);
        };
    if (window->actions().revealInFileManager)
        actions.reveal = [window, id = note.id] {
            if (window->store().note(id) && window->actions().revealInFileManager)
                window->actions().revealInFileManager(id);
        };
    if (m_backlinks) actions.backlinks = [this, note](QWidget *parent) { return m_backlinks(note, parent); };
    m_info = new NoteInfoView(m_pane->info(), actions, this);
    // When the popup closes by itself, the model's flag has to follow, or the next refresh would
    // open it again. If the model turned the flag off first, there is nothing left to set.
    connect(m_info, &NoteInfoView::closed, this, [this] {
        if (m_model.showInfo()) m_model.setShowInfo(false);
    });
    m_info->popUp(toolButton(u"info"_s));
}

} // namespace wenk
