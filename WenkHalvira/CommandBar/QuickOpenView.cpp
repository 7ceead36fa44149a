/*
 * Turns typed text into rows, a message or a create hint, and turns keys and clicks into one
 * outcome for the bar. Each change of the field's text runs refresh(), which asks the model for
 * results, hands them to the list and selects the first row. Return, or a row the list reports as
 * chosen, leads to choose() or requestNewNote(), while Escape and a press on the backdrop lead to
 * closeBar(). m_finished is the shared latch: whichever ending sets it first wins, and later ones
 * do nothing. Opening or creating a note leaves the keyboard to whoever handles the signal,
 * whereas closing gives it back to the widget that had it.
 */
#include "CommandBar/QuickOpenView.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemePalette.h"
#include "CommandBar/OverlayPanel.h"
#include "CommandBar/QuickOpenList.h"
#include "Events/AppEvents.h"
#include "Keys/KeyChord.h"
#include "Keys/KeyLayers.h"
#include "Store/NoteStore.h"

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

QString trimmedBlanks(const QString &text) { return QuickOpenModel::trimmed(text); }

QWidget *rule(QWidget *parent, const QColor &colour)
{
    auto *line = new QWidget(parent);
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    // HexArgb keeps the colour's alpha, which a plain name() would drop.
    line->setStyleSheet(u"background: %1;"_s.arg(colour.name(QColor::HexArgb)));
    return line;
}

} // namespace

// The focus widget is recorded in the initialiser list, before the field takes the keyboard at the
// end of the body. The model is held by reference and must outlive the view; the theme and context
// are the view's own.
QuickOpenView::QuickOpenView(QuickOpenModel &model, const Theme &theme, BarContext context,
                             const QString &initialQuery, QWidget *window)
    : QWidget(window)
    , m_model(model)
    , m_theme(theme)
    , m_context(std::move(context))
    , m_previousFocus(QApplication::focusWidget())
    , m_panel(new QWidget(this))
    , m_symbol(new QLabel(m_panel))
    , m_field(new QLineEdit(m_panel))
    , m_list(new QuickOpenList(theme, m_panel))
    , m_messageRow(new QWidget(m_panel))
    , m_message(new QLabel(m_messageRow))
    , m_createHint(new QLabel(m_messageRow))
{
    setObjectName(u"quickOpen"_s);
    markKeyOverlay(this);
    OverlayPanel{theme.editorBG, theme.separator, theme.isDark ? 0.5 : 0.22, 28, 12}.apply(m_panel, u"quickOpenPanel"_s);

    auto *search = new QWidget(m_panel);
    search->setFixedHeight(52);
    auto *searchRow = new QHBoxLayout(search);
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->setSpacing(10);
    m_symbol->setParent(search);
    m_symbol->setFixedWidth(18);
    searchRow->addWidget(m_symbol);
    m_field->setParent(search);
    m_field->setFrame(false);
    m_field->setPlaceholderText(u"Search notes, or type > for commands"_s);
    QFont fieldFont = m_field->font();
    fieldFont.setPixelSize(18);
    m_field->setFont(fieldFont);
    m_field->setStyleSheet(u"QLineEdit { background: transparent; color: %1; }"_s.arg(theme.text.name()));
    searchRow->addWidget(m_field, 1);

    // No results: the message, then the create hint pushed to the right edge.
    QFont small = font();
    small.setPixelSize(13);
    auto *messageLayout = new QHBoxLayout(m_messageRow);
    messageLayout->setContentsMargins(18, 16, 18, 16);
    messageLayout->setSpacing(12);
    for (QLabel *label : {m_message, m_createHint}) {
        label->setFont(small);
        label->setStyleSheet(u"QLabel { color: %1; background: transparent; }"_s.arg(secondaryText(theme).name()));
    }
    m_message->setWordWrap(true);
    // The hint quotes what the user typed, and a label left to detect the format could render a
    // query that looks like markup.
    m_createHint->setTextFormat(Qt::PlainText);
    messageLayout->addWidget(m_message, 1);
    messageLayout->addWidget(m_createHint, 0, Qt::AlignRight | Qt::AlignVCenter);

    const QString newNote = KeyChord(Qt::ControlModifier, Qt::Key_Return).text();
    auto *footer = new QLabel(u"↩ open · %1 new note · > commands"_s.arg(newNote), m_panel);
    auto *escape = new QLabel(u"esc to close"_s, m_panel);
    auto *footerRow = new QWidget(m_panel);
    footerRow->setFixedHeight(28);
    auto *footerLayout = new QHBoxLayout(footerRow);
    footerLayout->setContentsMargins(14, 0, 14, 0);
    QFont tiny = font();
    tiny.setPixelSize(11);
    for (QLabel *label : {footer, escape}) {
        label->setParent(footerRow);
        label->setFont(tiny);
        label->setStyleSheet(u"QLabel { color: %1; background: transparent; }"_s.arg(secondaryText(theme).name()));
    }
    footerLayout->addWidget(footer);
    footerLayout->addStretch(1);
    footerLayout->addWidget(escape);

    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(search);
    column->addWidget(rule(m_panel, theme.separator));
    column->addWidget(m_list);
    column->addWidget(m_messageRow);
    column->addWidget(rule(m_panel, theme.separator));
    column->addWidget(footerRow);

    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });
    connect(m_list, &QuickOpenList::pointed, this, [this](int position) { select(position); });
    connect(m_list, &QuickOpenList::chosen, this, [this](int position) { choose(position); });
    m_field->installEventFilter(this);
    // The view is a child widget in no layout of the window, so it watches the window's resizes to
    // keep covering it.
    window->installEventFilter(this);

    m_field->setText(initialQuery);
    // setText() emits textChanged only when the text differs, so an empty initial query would
    // otherwise leave the list and message row unset.
    refresh();
    show();
    m_field->setFocus();
}

// The delayed call captures its own guarded pointer and uses the window as context, so it needs
// nothing from the view being destroyed and is dropped if the window goes first.
QuickOpenView::~QuickOpenView()
{
    // Hidden by other means than its own ending: the keyboard still goes back.
    if (!m_finished && m_previousFocus && parentWidget())
        QTimer::singleShot(0, parentWidget(), [previous = m_previousFocus] {
            if (previous) previous->setFocus(Qt::OtherFocusReason);
        });
}

const QList<QuickOpenModel::Item> &QuickOpenView::items() const { return m_list->listModel().items(); }

QString QuickOpenView::symbol() const
{
    const QString query = m_field->text();
    if (query.startsWith(u'>')) return u"chevron.right"_s;
    if (query.startsWith(u'#')) return u"number"_s;
    return u"magnifyingglass"_s;
}

void QuickOpenView::refresh()
{
    const QString query = m_field->text();
    m_symbol->setPixmap(SymbolIcons::pixmap(symbol(), 16, m_theme.muted, devicePixelRatioF()));
    // The rows must be in place before items() is read below, because the list's model is the only
    // holder of them.
    m_list->listModel().setResults(query, m_model.results(query));
    const bool empty = items().isEmpty();
    m_list->setVisible(!empty);
    m_messageRow->setVisible(empty);
    if (empty) {
        const QString trimmed = trimmedBlanks(query);
        QString hint;
        if (trimmed.toLower().startsWith(u"remind"_s)) {
            m_message->setText(u"Type what to remember and when: “remind me call Tavina tomorrow at 9”"_s);
        } else {
            m_message->setText(query.startsWith(u'>') ? u"No matching commands"_s : u"No matching notes or commands"_s);
            if (!query.startsWith(u'>') && !trimmed.isEmpty()) hint = u"↩ Create “"_s + trimmed + u"”"_s;
        }
        // A long query is shortened in the hint, never wrapped: the message keeps its line.
        const int room = panelWidth - 2 * 18 - 12 - m_message->fontMetrics().horizontalAdvance(m_message->text());
        m_createHint->setText(m_createHint->fontMetrics().elidedText(hint, Qt::ElideMiddle, std::max(room, 40)));
        m_createHint->setVisible(!hint.isEmpty());
    } else {
        m_list->setFixedHeight(m_list->listModel().listHeight());
    }
    m_index = 0;
    select(0);
    // Comes last because the panel's height depends on which rows are visible and on the list
    // height set above.
    fitToWindow();
}

// Keeps m_index and the list's highlighted row in step for mouse, arrow keys and refresh(). The
// index is not checked here: refresh() passes 0 even when there are no rows, so code that uses
// m_index looks at the count first.
void QuickOpenView::select(int index)
{
    m_index = index;
    m_list->listModel().setSelected(index);
    m_list->showSelected(index);
}

void QuickOpenView::moveSelection(int delta)
{
    const int count = int(items().size());
    if (!count) return;
    // Adding count keeps the sum from going negative, so the selection wraps: with 5 rows, up from
    // 0 gives (0 - 1 + 5) % 5 = 4, and down from 4 gives 10 % 5 = 0.
    select((m_index + delta + count) % count);
}

void QuickOpenView::activateSelection(bool commandHeld)
{
    const QString query = m_field->text();
    if (commandHeld) {
        // With the modifier held the selected row is ignored and the text becomes the title, less
        // a leading ">": "> plan" gives "plan". The title may be empty.
        requestNewNote(trimmedBlanks(query.startsWith(u'>') ? query.mid(1) : query));
        return;
    }
    const int count = int(items().size());
    if (count) {
        choose(std::min(m_index, count - 1));
        return;
    }
    const QString trimmed = trimmedBlanks(query);
    if (query.startsWith(u'>') || trimmed.isEmpty()) return;
    // A tag that does not exist yet is a note to start; "#" alone names nothing.
    if (query.startsWith(u'#') && trimmedBlanks(trimmed.mid(1)).isEmpty()) return;
    // Where the reminder hint shows, Return makes nothing: the words say what
    // to do but not what for.
    if (trimmed.toLower().startsWith(u"remind"_s)) return;
    requestNewNote(trimmed);
}

void QuickOpenView::choose(int position)
{
    if (m_finished || position < 0 || position >= items().size()) return;
    // A copy, because the prefill case sets the field's text, which runs refresh() and replaces
    // the rows while the item is still in use.
    const QuickOpenModel::Item item = items()[position];
    using Kind = QuickOpenModel::Item::Kind;
    switch (item.kind) {
    case Kind::folder: {
        const auto location = m_context.store ? m_context.store->folderURL(item.folder) : std::nullopt;
        // A folder with no location leaves the bar open and unfinished, so another row can still
        // be chosen.
        if (!location) return;
        const QString key = u"folder:"_s + QDir::cleanPath(*location);
        AppEvents *events = m_context.events;
        closeBar([key, events] { sendCommand(u"favorite:"_s + key, events ? *events : AppEvents::shared()); });
        return;
    }
    case Kind::note:
        // Set before the signal, so a handler that destroys the view does not make the destructor
        // pull the keyboard back from the opened note.
        m_finished = true;
        Q_EMIT openNote(item.note.id);
        return;
    case Kind::command:
        if (item.command.action.kind == BarCommand::Action::Kind::prefill) {
            // A prefill command does not end the bar: the new text brings up its own results
            // through textChanged.
            m_field->setText(item.command.action.text);
            return;
        }
        // Command and context are captured by value since they run a turn later, when the view may
        // no longer exist.
        closeBar([command = item.command, context = m_context] { command.perform(context); });
        return;
    }
}

void QuickOpenView::requestNewNote(const QString &title)
{
    if (m_finished) return;
    m_finished = true;
    Q_EMIT createNote(title);
}

// Everything needed later is taken into locals before closed() is emitted, as a handler may delete
// the view. Focus returns before followUp runs, so a command that acts on the focused widget finds
// the earlier one, not the search field.
void QuickOpenView::closeBar(std::function<void()> followUp)
{
    if (m_finished) return;
    m_finished = true;
    QPointer<QWidget> previous = m_previousFocus;
    QWidget *window = parentWidget();
    Q_EMIT closed();
    // The bar may be gone by the next turn; the window outlives it.
    QTimer::singleShot(0, window, [previous, followUp = std::move(followUp)] {
        if (previous) previous->setFocus(Qt::OtherFocusReason);
        if (followUp) followUp();
    });
}

bool QuickOpenView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == parent() && event->type() == QEvent::Resize) {
        fitToWindow();
        return false;
    }
    if (watched != m_field || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Masking drops the keypad flag, which keypad Enter carries; without this, Control with that
    // key would fail the exact comparison below. Return with any other combination, such as Shift,
    // acts as plain Return.
    const Qt::KeyboardModifiers held =
        key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!m_finished) activateSelection(held == Qt::ControlModifier);
        return true;
    case Qt::Key_Escape: closeBar(); return true;
    case Qt::Key_Down:
    case Qt::Key_Up:
        // Arrows with a modifier stay with the field, for its own editing keys.
        if (held) return false;
        moveSelection(key->key() == Qt::Key_Down ? 1 : -1);
        return true;
    default: return false;
    }
}

// The press position and the panel's geometry share this widget's coordinates, because the panel
// is its direct child.
void QuickOpenView::mousePressEvent(QMouseEvent *event)
{
    QWidget::mousePressEvent(event);
    // Clicks the panel's own widgets leave unhandled come up here too; only the backdrop closes.
    if (!m_panel->geometry().contains(event->position().toPoint())) closeBar();
}

void QuickOpenView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // The alpha is truncated to a whole number: 0.35 * 255 gives 89 for dark themes and 0.18 * 255
    // gives 45 for light ones.
    painter.fillRect(rect(), QColor(0, 0, 0, int((m_theme.isDark ? 0.35 : 0.18) * 255)));
}

void QuickOpenView::fitToWindow()
{
    if (QWidget *window = parentWidget()) setGeometry(window->rect());
    m_panel->adjustSize();
    // Centred at a fixed width: a window 1000 wide puts the panel at x = 220, and one of 500 puts
    // it at -30, cutting both sides equally.
    m_panel->setGeometry((width() - panelWidth) / 2, panelTop, panelWidth, m_panel->sizeHint().height());
    raise();
}

} // namespace wenk
