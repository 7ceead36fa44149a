/*
 * Builds the main window's three columns (sidebar, list and detail) and the overlays above them,
 * and keeps them in step with MainWindowModel. Control runs in a circle: widgets call the model,
 * the model's signals run the refresh, apply and follow methods here, and these read the model
 * again and adjust the widgets. The to-do pane, the command bar and the folder picker exist only
 * while the model asks for them. Keyboard focus is followed in both directions, from the lists to
 * the model and back.
 */
#include "MainWindow/MainWindow.h"
#include "Appearance/PlainText.h"
#include "Platform/SafeOpener.h"
#include "Appearance/WidgetColours.h"
#include "Diagrams/WebModuleClient.h"
#include "Clipper/ArticleNote.h"
#include "CommandBar/FolderPicker.h"
#include "CommandBar/QuickOpenModel.h"
#include "CommandBar/QuickOpenView.h"
#include "Editor/MarkdownTextView.h"
#include "Events/TimingTrace.h"
#include "Menus/CountsReveal.h"
#include "NoteList/NoteListHeader.h"

#include "Model/Note.h"
#include "Sidebar/SidebarModel.h"
#include "Sidebar/SidebarView.h"
#include "Store/NoteStore.h"
#include "Todos/TodoListModel.h"
#include "Todos/TodoListView.h"
#include "MainWindow/EditorPlaceholders.h"
#include "Window/MainWindowModel.h"
#include "NoteList/NoteListPane.h"
#include "NoteList/NoteListView.h"
#include "Window/NoteLocks.h"
#include "MainWindow/PromptDialog.h"

#include <algorithm>
#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace wenk {

#include <numeric>

using namespace Qt::StringLiterals;

namespace {

// A widget counts as within itself. A null on either side gives false, so callers can pass the
// focus widget without a check.
bool within(const QWidget *widget, const QWidget *ancestor)
{
    return widget && ancestor && (widget == ancestor || ancestor->isAncestorOf(widget));
}

// Makes a hidden label that belongs to no layout; placeOverlays gives it its size and position.
QLabel *capsule(QWidget *parent)
{
    auto *label = PlainText::of(new QLabel(parent));
    label->setAlignment(Qt::AlignCenter);
    label->setContentsMargins(14, 8, 14, 8);
    label->hide();
    return label;
}

} // namespace

// Builds everything, connects the model's signals, then draws once by hand.
MainWindow::MainWindow(MainWindowModel &model, QWidget *parent)
    : QMainWindow(parent), m_model(model), m_splitter(new QSplitter(Qt::Horizontal, this))
{
    setWindowTitle(u"Wenk Halvira"_s);
    setMinimumSize(minimumWindowSize);
    resize(defaultWindowSize);
    setCentralWidget(m_splitter);
    m_splitter->setChildrenCollapsible(true);
    m_splitter->setHandleWidth(1);

    // Sidebar column: places, favourites, tags and the footer.
    m_sidebarModel = new SidebarModel(m_model, this);
    m_sidebarView = new SidebarView(*m_sidebarModel);
    // The handler is looked up when settings are asked for, so it may be set after the window is
    // made.
    m_sidebarView->setOpenSettings([this] {
        if (m_model.actions().openWindow) m_model.actions().openWindow(u"settings"_s);
    });
    m_sidebar = m_sidebarView;
    // Both width lists are read the same way: the first entry is the least width, the second the
    // one to start with and the third the greatest.
    m_sidebar->setMinimumWidth(sidebarWidths[0]);
    m_sidebar->setMaximumWidth(sidebarWidths[2]);

    // List column: the notes of the place, or the To-dos pane (made while the to-do place is shown).
    m_listColumn = new QWidget;
    m_notes = new NoteListPane(m_model, m_listColumn);
    m_list = m_notes->view();
    auto *listLayout = new QVBoxLayout(m_listColumn);
    listLayout->setContentsMargins(0, 8, 0, 0);
    listLayout->addWidget(m_notes);
    m_loading = new QLabel(u"Opening folder…"_s, m_listColumn);
    m_loading->setAlignment(Qt::AlignCenter);
    // The label lies over the note list while a folder opens, and without a filled background the
    // rows would show through.
    m_loading->setAutoFillBackground(true);
    m_loading->hide();
    m_listColumn->setMinimumWidth(listWidths[0]);
    m_listColumn->setMaximumWidth(listWidths[2]);

    // Detail column.
    m_detail = new QStackedWidget;
    m_empty = new EmptyEditor([this] { m_model.newNote(); }, m_detail);
    // Shows the text read-only until the editor is plugged in.
    m_standIn = new QPlainTextEdit(m_detail);
    m_standIn->setReadOnly(true);
    m_standIn->setFrameShape(QFrame::NoFrame);
    m_standIn->document()->setDocumentMargin(24);
    m_detail->addWidget(m_empty);
    m_detail->addWidget(m_standIn);

    m_splitter->addWidget(m_sidebar);
    m_splitter->addWidget(m_listColumn);
    m_splitter->addWidget(m_detail);
    // The sidebar may be dragged down to nothing, while the list and the detail column stop at
    // their least width. splitterMoved relies on this.
    m_splitter->setCollapsible(0, true);
    m_splitter->setCollapsible(1, false);
    m_splitter->setCollapsible(2, false);
    // Extra width goes to the detail column when the window grows.
    m_splitter->setStretchFactor(2, 1);
    // Sized first: sizes given to a splitter without a width are shared out
    // anew at its first one, which leaves the list at its narrowest.
    m_splitter->resize(defaultWindowSize);
    // The detail column gets what the other two leave over.
    m_splitter->setSizes({sidebarWidths[1], listWidths[1], defaultWindowSize.width() - sidebarWidths[1] - listWidths[1]});

    m_keyHint = capsule(this);
    m_keyHint->setFont(QFont(u"monospace"_s, 12, QFont::Medium));
    m_toast = capsule(this);
    m_scanNotice = capsule(this);
    m_scanNotice->setWordWrap(true);
    // A folder cut at the scan's limit is told once per opening, not left looking complete.
    connect(&m_model.store(), &NoteStore::scanLimitNoticeChanged, this, &MainWindow::showScanNotice);
    m_prompt = new PromptDialog(m_model, this);

    // Gives the model three ways to deal with focus without knowing any widgets: ask whether the
    // editor has it, ask whether a text field has it, and take it away. The first captures this
    // window, so the destructor has to clear the probe.
    m_model.setFocusProbe({
        [this] { return m_editor && within(QApplication::focusWidget(), m_editor); },
        [] {
            const QWidget *focused = QApplication::focusWidget();
            return qobject_cast<const QTextEdit *>(focused) || qobject_cast<const QPlainTextEdit *>(focused)
                   || qobject_cast<const QLineEdit *>(focused);
        },
        [] {
            if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
        },
    });
    m_model.actions().clipboardText = [] { return QGuiApplication::clipboard()->text(); };
    // The caller's done is given either the new note's id with an empty message, or no id with the
    // description of the failure.
    m_model.actions().clipArticle = [this](const QUrl &url, std::function<void(std::optional<QUuid>, QString)> done) {
        const auto report = [done](ArticleNote::Outcome outcome) {
            if (const Note *note = std::get_if<Note>(&outcome)) done(note->id, QString());
            else done(std::nullopt, std::get<ClipFailure>(outcome).description);
        };
        ArticleNote::clip(m_model.store(), url, WebModuleClient::articleSource(), report);
    };
    // Opens the folder that holds the note's file, not the file. A note that is gone or has no
    // file path does nothing.
    m_model.actions().revealInFileManager = [this](const QUuid &id) {
        const auto note = m_model.store().note(id);
        if (note && note->filePath())
            SafeOpener::open(QUrl::fromLocalFile(QFileInfo(*note->filePath()).absolutePath()));
    };

    // The filter tells the model which list has the keyboard; the to-do list is added when it is
    // made.
    m_list->installEventFilter(this);
    sidebarList()->installEventFilter(this);
    connect(m_splitter, &QSplitter::splitterMoved, this, &MainWindow::splitterMoved);

    // Each change of the window's state is one working-out of its content.
    connect(&m_model, &MainWindowModel::changed, this, [] {
        if (timingTraceOn()) appendTimingLine(u"  body: content"_s);
    });
    connect(&m_model, &MainWindowModel::columnsChanged, this, &MainWindow::applyColumns);
    connect(&m_model, &MainWindowModel::appearanceChanged, this, &MainWindow::applyTheme);
    connect(&m_model, &MainWindowModel::sidebarChanged, this, &MainWindow::refreshList);
    // There is a to-do model only while the to-do place is shown. The scope is set before the
    // refresh, so that the list is worked out for the right place.
    connect(&m_model, &MainWindowModel::listChanged, this, [this] {
        if (!m_todoModel) return;
        m_todoModel->setScope(m_model.scope());
        m_todoModel->refresh();
    });
    connect(&m_model, &MainWindowModel::loadingChanged, this, &MainWindow::refreshOverlays);
    connect(&m_model, &MainWindowModel::overlaysChanged, this, &MainWindow::refreshOverlays);
    connect(&m_model, &MainWindowModel::editorChanged, this, &MainWindow::refreshEditor);
    connect(&m_model, &MainWindowModel::listFocusChanged, this, &MainWindow::followListFocus);
    // The editor taking the keyboard (from the command bar, a click, a
    // command) takes it from the lists: their keyboard outline and selection
    // colours follow the pane that types.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        // Editors in other windows are left out by the window check. The model is called only if a
        // list still counts as focused, so moving between editors sets nothing.
        if (now && now->window() == this && qobject_cast<MarkdownTextView *>(now) && m_model.listFocus())
            m_model.setListFocus(std::nullopt);
    });

    // The signals report later changes only, so the current state is drawn here once.
    applyTheme();
    applyColumns();
    refreshList();
    refreshEditor();
    refreshOverlays();
}

// Views go before the models they refer to. Left to the base class, child widgets would be deleted
// after this class's members, and the bar and the to-do pane would for a moment refer to models
// that no longer exist.
MainWindow::~MainWindow()
{
    delete m_bar.data();
    delete m_todoPane;
    m_todoModel.reset();
    // The probe captures this window, and the model lives on after it.
    m_model.setFocusProbe({});
}

QListView *MainWindow::sidebarList() const { return m_sidebarView->list(); }

void MainWindow::setDetailWidget(QWidget *editor)
{
    if (m_editor) {
        m_detail->removeWidget(m_editor);
        m_editor->deleteLater();
    }
    m_editor = editor;
    if (editor) m_detail->addWidget(editor);
    refreshEditor();
}

// ---- Layout ----

void MainWindow::applyColumns()
{
    const Columns columns = m_model.columns();
    // While this is set, splitterMoved ignores the splitter, so a change of sizes made here is not
    // taken for the user dragging a handle.
    m_applying = true;
    // A column shown again comes back at the width it had when it went;
    // the editor takes what is left.
    const QList<int> before = m_splitter->sizes();
    // The widths are read before anything is hidden, as a hidden column reports 0. Zeros are
    // skipped, so the last real width is kept for when the column returns.
    if (before.value(0) > 0) m_sidebarWidth = before[0];
    if (before.value(1) > 0) m_listWidth = before[1];
    m_sidebar->setVisible(columns == Columns::all);
    m_listColumn->setVisible(columns != Columns::detailOnly);
    // Say the columns are 220, 300 and 680 wide, 1200 in all. Detail only gives 0, 0 and 1200;
    // going back to all gives 220, 300 and again 680. A total of 0 means there are no widths to
    // share out yet, so the sizes are left alone.
    const int total = std::accumulate(before.cbegin(), before.cend(), 0);
    if (total > 0) {
        QList<int> sizes{columns == Columns::all ? m_sidebarWidth : 0,
                         columns != Columns::detailOnly ? m_listWidth : 0, 0};
        // Never below zero, even if the two remembered widths together exceed the total.
        sizes[2] = std::max(0, total - sizes[0] - sizes[1]);
        m_splitter->setSizes(sizes);
    }
    // The loading label covers the list column, so it has to follow the new widths.
    m_applying = false;
    placeOverlays();
}

// Turns a dragged handle into a state of the model: a sidebar of width 0 means two columns,
// anything wider means all three.
void MainWindow::splitterMoved()
{
    if (m_applying) return;
    // The handle can fold the sidebar away, never the list.
    const bool sidebarShown = m_splitter->sizes().value(0) > 0;
    m_model.setColumnVisibility(sidebarShown ? Columns::all : Columns::doubleColumn);
}

// ---- Colours ----

void MainWindow::applyTheme()
{
    const Theme theme = m_model.theme();
    m_sidebarView->setTheme(theme);
    setWidgetColours(m_listColumn, theme.listBG, theme.listText, theme.listSelection);
    // The pane may not exist; refreshList gives a new one the current theme.
    if (m_todoPane) m_todoPane->setTheme(theme);
    setWidgetColours(m_loading, theme.listBG, theme.listMuted);
    setWidgetColours(m_detail, theme.editorBG, theme.text);
    setWidgetColours(m_standIn, theme.editorBG, theme.text);
    setWidgetColours(m_keyHint, theme.editorBG, theme.text);
    setWidgetColours(m_toast, theme.editorBG, theme.text);
    setWidgetColours(m_scanNotice, theme.editorBG, theme.text);
    m_keyHint->setStyleSheet(u"QLabel { border: 1px solid %1; border-radius: 14px; }"_s.arg(theme.separator.name()));
    m_toast->setStyleSheet(u"QLabel { border: 1px solid %1; border-radius: 14px; }"_s.arg(theme.separator.name()));
    // Takes the toast's style just set above, so this line has to stay below it.
    m_scanNotice->setStyleSheet(m_toast->styleSheet());
    // Starts at 1 because a splitter's handle 0 is always hidden. With three columns, handles 1
    // and 2 are the visible lines.
    for (int i = 1; i < m_splitter->count(); ++i) setWidgetColours(m_splitter->handle(i), theme.separator, theme.separator);
    m_empty->setTheme(theme);
}

// ---- Columns' content ----

void MainWindow::refreshList()
{
    // The note list follows the window's model itself; the To-dos pane lives
    // while its place is shown, so coming back starts afresh.
    const bool todos = m_model.listShowsTodos();
    // Shows either the notes or the to-dos. The to-do model and its view are made on entering the
    // place and deleted on leaving it, so calls that change neither leave them as they are.
    m_notes->setVisible(!todos);
    if (todos && !m_todoPane) {
        TodoListModel::Services services;
        services.store = &m_model.store();
        services.clock = &m_model.clock();
        // These functions ask the window's model each time they are called, so the to-do model
        // sees its current notes and focus.
        services.notes = [this] { return m_model.todoNotes(); };
        services.onSelect = [this](const Note &note, int line) { m_model.selectTask(note.id, line); };
        services.onOpen = [this](const QUuid &id, int line) { m_model.openTask(id, line); };
        services.listFocus = [this] { return m_model.listFocus(); };
        services.setListFocus = [this](ListFocus focus) { m_model.setListFocus(focus); };
        m_todoModel = std::make_unique<TodoListModel>(services);
        m_todoModel->setScope(m_model.scope());
        // A new model has missed the earlier changes of opacity, so it is given the remembered
        // value.
        m_todoModel->setCountsOpacity(m_countsOpacity);
        m_todoPane = new TodoListView(*m_todoModel, m_listColumn);
        m_todoPane->setTheme(m_model.theme());
        m_todoPane->list()->installEventFilter(this);
        m_listColumn->layout()->addWidget(m_todoPane);
        if (m_list->hasFocus()) m_todoPane->list()->setFocus();
    } else if (!todos && m_todoPane) {
        // Asked before the pane is deleted, since afterwards the focus can no longer be traced to
        // it. If it was there, the note list takes it over, so the keyboard keeps working.
        const bool hadFocus = within(QApplication::focusWidget(), m_todoPane);
        // The view refers to the model, so it has to go first.
        delete m_todoPane;
        m_todoPane = nullptr;
        m_todoModel.reset();
        if (hadFocus) m_list->setFocus();
    }
}

// The signal reports only changes from now on, so the present opacity is read once by hand.
void MainWindow::followCountsReveal(CountsReveal &reveal)
{
    connect(&reveal, &CountsReveal::opacityChanged, this, &MainWindow::setCountsOpacity);
    setCountsOpacity(reveal.opacity());
}

// Passes the opacity to the sidebar, the list header and the to-do model if there is one, and
// remembers it for a to-do model made later.
void MainWindow::setCountsOpacity(double opacity)
{
    m_countsOpacity = opacity;
    m_sidebarModel->setCountsOpacity(opacity);
    m_notes->header()->setCountsOpacity(opacity);
    if (m_todoModel) m_todoModel->setCountsOpacity(opacity);
}

void MainWindow::refreshEditor()
{
    const auto content = m_model.editorContent();
    using Kind = MainWindowModel::EditorContent::Kind;
    switch (content.kind) {
    case Kind::empty: m_detail->setCurrentWidget(m_empty); break;
    case Kind::locked: // the editor pane shows a locked note itself, under its banner
    case Kind::editor:
        if (m_editor) {
            m_detail->setCurrentWidget(m_editor);
        } else {
            // Setting a text moves the cursor and the scroll position back to the start, so an
            // unchanged text is left alone.
            if (m_standIn->toPlainText() != content.text) m_standIn->setPlainText(content.text);
            m_detail->setCurrentWidget(m_standIn);
            const auto focus = m_model.focusRequest();
            // A token marks one focus request. If it goes from 4 to 5, the first refresh takes the
            // keyboard; later refreshes still see 5 and leave the focus where the user has put it.
            if (focus.token != m_lastFocusToken) m_standIn->setFocus();
        }
        break;
    }
    m_lastFocusToken = m_model.focusRequest().token;
}

// Brings the overlays in step with the model: the loading cover, the key hint, the article toast,
// the folder picker and the command bar. Placing comes last, because new texts change the labels'
// sizes.
void MainWindow::refreshOverlays()
{
    m_loading->setVisible(m_model.isLoading());
    const auto &hint = m_model.keyHint();
    m_keyHint->setText(hint.value_or(QString()));
    m_keyHint->setVisible(bool(hint));
    const auto &host = m_model.savingArticle();
    m_toast->setText(u"Saving article from "_s + host.value_or(QString()) + u"…"_s);
    m_toast->setVisible(bool(host));
    followMoving();
    followQuickOpen();
    placeOverlays();
}

void MainWindow::placeOverlays()
{
    m_loading->setGeometry(m_listColumn->rect());
    m_loading->raise();
    // Centres a label with its lower edge a given distance above the window's. In a window of 1000
    // by 700, a label of 200 by 36 with 18 below it goes to x 400 and y 646.
    const auto placeAtBottom = [this](QLabel *label, int below) {
        label->adjustSize();
        const QSize size = label->sizeHint();
        label->setGeometry((width() - size.width()) / 2, height() - below - size.height(), size.width(), size.height());
        label->raise();
    };
    placeAtBottom(m_keyHint, 18);
    placeAtBottom(m_toast, 24);
    // With 64 below it, the notice clears the toast as long as that is at most 40 high, since the
    // toast starts 24 above the edge.
    placeAtBottom(m_scanNotice, 64);
}

// Words the notice in up to two sentences, one for files over the limit and one for files skipped
// for a reason. With neither the result is empty.
QString MainWindow::scanNoticeText(const QString &folder, int leftOut, const QList<FolderScan::LeftOutFile> &skipped)
{
    // A path that ends in a slash has no file name, the root folder for one, so the whole path is
    // shown instead.
    const QString name = QFileInfo(folder).fileName().isEmpty() ? folder : QFileInfo(folder).fileName();
    QStringList sentences;
    if (leftOut == 1) sentences.append(u"“%1” holds more note files than are listed: 1 file was left out."_s.arg(name));
    else if (leftOut > 1)
        sentences.append(
            u"“%1” holds more note files than are listed: %2 files were left out."_s.arg(name).arg(leftOut));
    // The files by their place in the folder; the first two with the reason, the log has every one.
    const auto named = [&](const FolderScan::LeftOutFile &file) {
        return u"“%1”"_s.arg(FolderScan::relPath(file.path, folder));
    };
    if (skipped.size() == 1) {
        sentences.append(u"%1 is not listed: %2."_s.arg(named(skipped[0]), skipped[0].reason));
    } else if (skipped.size() > 1) {
        // With five skipped files it names two and adds “and 3 more”. With exactly two, both are
        // named, joined by “and”, and nothing is added.
        QStringList shown;
        for (qsizetype i = 0; i < std::min<qsizetype>(2, skipped.size()); ++i)
            shown.append(u"%1 (%2)"_s.arg(named(skipped[i]), skipped[i].reason));
        const qsizetype more = skipped.size() - shown.size();
        const QString list = more > 0 ? u"%1 and %2 more"_s.arg(shown.join(u", "_s)).arg(more)
                                      : shown.join(u" and "_s);
        sentences.append(u"%1 note files are not listed: %2."_s.arg(skipped.size()).arg(list));
    }
    return sentences.join(u' ');
}

// Shows the store's notice, or hides the label once the store has none.
void MainWindow::showScanNotice()
{
    const auto &notice = m_model.store().scanLimitNotice();
    if (!notice) {
        m_scanNotice->hide();
        return;
    }
    const QString text = scanNoticeText(notice->folder, notice->leftOut, notice->skipped);
    m_scanNotice->setText(text);
    // One line where it fits: a wrapped label would otherwise shrink to its narrowest.
    const QMargins margins = m_scanNotice->contentsMargins();
    // A text 300 wide with margins of 14 on each side gives 332 and stays on one line. One that is
    // 700 wide is held to 520 and wraps.
    m_scanNotice->setFixedWidth(std::min(520, m_scanNotice->fontMetrics().horizontalAdvance(text) + margins.left()
                                                  + margins.right() + 4));
    m_scanNotice->show();
    placeOverlays();
    // The label is the timer's context, so nothing is called if the window closes within the ten
    // seconds.
    QTimer::singleShot(10000, m_scanNotice, &QWidget::hide);
}

// Null while no bar is open. The cast holds because followQuickOpen puts a QuickOpenView there.
QuickOpenView *MainWindow::commandBar() const { return static_cast<QuickOpenView *>(m_bar.data()); }

// Opens or closes the bar to match the model's flag, and does nothing if they already agree, so it
// can run at every refresh of the overlays.
void MainWindow::followQuickOpen()
{
    if (m_model.showQuickOpen() && !m_bar) {
        // The model is kept for later openings; the view is made anew each time and refers to it.
        if (!m_barModel) m_barModel = std::make_unique<QuickOpenModel>(m_model.store(), m_model.defaults());
        BarContext context{&m_model.store(), &m_model.defaults(), &m_model.events(), {}, {}, {}, {}, {}, {}, {}};
        // The services as the window has them when the bar opens.
        const MainWindowModel::Actions &actions = m_model.actions();
        // Settings are opened through the same handler as other windows. Without one, both entries
        // stay empty.
        if (actions.openWindow) {
            context.openWindow = actions.openWindow;
            context.openSettings = [open = actions.openWindow] { open(u"settings"_s); };
        }
        context.openFolder = actions.openFolderPanel;
        context.exportAll = actions.exportAll;
        context.importReminders = actions.importReminders;
        context.cleanUpImages = actions.cleanUpImages;
        // Gives false if the focus is not in a Markdown editor or the editor does not carry out
        // the command.
        context.sendToFocusedEditor = [](const QString &selector) {
            auto *editor = qobject_cast<MarkdownTextView *>(QApplication::focusWidget());
            return editor && editor->perform(selector);
        };
        auto *bar = new QuickOpenView(*m_barModel, m_model.theme(), std::move(context), m_model.quickOpenQuery(), this);
        m_bar = bar;
        connect(bar, &QuickOpenView::closed, this, [this] { m_model.setShowQuickOpen(false); });
        connect(bar, &QuickOpenView::openNote, this, [this](const QUuid &id) {
            // The bar is closed first and the note shown before the focus is asked for, so the
            // request applies to the new note's editor.
            m_model.setShowQuickOpen(false);
            m_model.showNote(id);
            m_model.focusEditor();
        });
        connect(bar, &QuickOpenView::createNote, this, [this](const QString &title) {
            m_model.setShowQuickOpen(false);
            m_model.createNoteTitled(title);
        });
    } else if (!m_model.showQuickOpen() && m_bar) {
        // The closing often starts from one of the bar's own signals, so the bar is hidden now and
        // deleted later, when it is no longer running. The pointer is cleared at once, so a new
        // request in the meantime makes a new bar.
        m_bar->hide();
        m_bar->deleteLater();
        m_bar = nullptr;
    }
}

// Null while no notes are being moved; followMoving stores a FolderPicker there.
FolderPicker *MainWindow::folderPicker() const { return static_cast<FolderPicker *>(m_picker.data()); }

// Opens the folder picker while the model has notes to move and removes it when it has none.
// Picking a folder and closing the picker only tell the model; the picker goes when the model's
// change comes back here.
void MainWindow::followMoving()
{
    const auto &moving = m_model.moving();
    if (moving && !m_picker) {
        // The folders the notes are in now, each once however many notes share it. An id without a
        // note adds no folder but still counts in the number passed to the picker.
        QSet<QString> current;
        for (const QUuid &id : *moving)
            if (const auto note = m_model.store().note(id)) current.insert(note->folderPath);
        FolderPickerModel picker(m_model.store().sortedFolders(),
                                 FolderPickerModel::libraryName(m_model.store().library()), current,
                                 int(moving->size()));
        // Has to be read before the picker's field takes the keyboard below.
        m_focusBeforeOverlay = QApplication::focusWidget();
        auto *overlay = new FolderPicker(std::move(picker), m_model.theme(), this);
        m_picker = overlay;
        connect(overlay, &FolderPicker::picked, this, [this](const QString &path) { m_model.moveMovingNotes(path); });
        connect(overlay, &FolderPicker::closed, this, [this] { m_model.setMoving(std::nullopt); });
        // Folders made or removed meanwhile show: read once the change is done.
        connect(
            &m_model.store(), &NoteStore::willChange, overlay,
            [this, overlay] { overlay->setFolders(m_model.store().sortedFolders()); }, Qt::QueuedConnection);
        // Shown first, as a hidden field cannot take the focus straight away.
        overlay->show();
        overlay->field()->setFocus();
    } else if (!moving && m_picker) {
        // Deleted later for the same reason as the command bar: its own signal may have led here.
        m_picker->hide();
        m_picker->deleteLater();
        m_picker = nullptr;
        // The widget that had the keyboard gets it back once the overlay is gone.
        QMetaObject::invokeMethod(
            this, [this] { if (m_focusBeforeOverlay) m_focusBeforeOverlay->setFocus(); }, Qt::QueuedConnection);
    }
}

// The overlays are in no layout, so they have to be placed by hand at each new size.
void MainWindow::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    placeOverlays();
}

// ---- Focus ----

void MainWindow::followListFocus()
{
    // Moves the keyboard to the list the model names. No list focus is treated like search, and
    // neither moves anything here.
    switch (m_model.listFocus().value_or(ListFocus::search)) {
    case ListFocus::list:
        if (!m_model.listFocus()) break;
        // The to-do list stands in for the note list while it exists.
        if (m_todoPane) m_todoPane->list()->setFocus();
        else m_list->setFocus();
        break;
    case ListFocus::sidebar: sidebarList()->setFocus(); break;
    case ListFocus::search: break;
    }
}

// The opposite way to followListFocus: when a list gets the keyboard, by a click or by Tab, the
// model is told which one. The event is only observed and goes on to the base class.
bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn) {
        if (watched == m_list || (m_todoPane && watched == m_todoPane->list())) m_model.setListFocus(ListFocus::list);
        else if (watched == sidebarList()) m_model.setListFocus(ListFocus::sidebar);
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace wenk
