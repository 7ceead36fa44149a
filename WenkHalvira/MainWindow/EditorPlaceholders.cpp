/*
 * Builds the two pages that stand in for the editor: one for a window with nothing selected and
 * one for a locked note. Both are a centred column of a symbol, texts and a button, and both pass
 * the user's action to a callback given at construction. The symbol and the colours are set in
 * setTheme, so the owner calls it after making a page and again at each change of theme.
 */
#include "MainWindow/EditorPlaceholders.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemePalette.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

QFont systemFont(double points, QFont::Weight weight)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

// Changes one role in a copy of the palette and sets it back, so the widget's other colours stay
// as they were.
void paint(QWidget *widget, QPalette::ColorRole role, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(role, color);
    widget->setPalette(palette);
}

// A monochrome symbol in the theme's colour, else a character that says the same.
void setSymbol(QLabel *label, const QString &symbol, const QString &fallback, int size, const QColor &colour)
{
    // Drawn for the label's own pixel density. A label holds either a pixmap or a text, and
    // setting one clears the other, so this can run again at each theme change.
    const QPixmap drawn = SymbolIcons::pixmap(symbol, size, colour, label->devicePixelRatioF());
    if (!drawn.isNull()) label->setPixmap(drawn);
    else label->setText(fallback);
}

// Adds just the upper stretch. The caller adds the widgets and then a second stretch of the same
// weight; without that one the column would sink to the bottom.
QVBoxLayout *centredColumn(QWidget *widget)
{
    auto *layout = new QVBoxLayout(widget);
    layout->setSpacing(14);
    layout->addStretch(1);
    return layout;
}

} // namespace

EmptyEditor::EmptyEditor(std::function<void()> onNew, QWidget *parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_message(new QLabel(u"Nothing selected"_s, this)),
      m_new(new QPushButton(u"New Note"_s, this)), m_hint(new QLabel(u"Ctrl+N"_s, this))
{
    // A child widget does not paint its own background by default, so the Window colour from
    // setTheme would not show without this.
    setAutoFillBackground(true);
    // The font matters for the fallback character only; a pixmap has its own size.
    m_symbol->setFont(systemFont(40, QFont::ExtraLight));
    m_message->setFont(systemFont(15, QFont::Medium));
    m_new->setFont(systemFont(13, QFont::DemiBold));
    m_new->setFlat(true);
    m_new->setCursor(Qt::PointingHandCursor);
    m_hint->setFont(systemFont(11, QFont::Normal));
    // The callback is called unchecked, so it must not be empty.
    connect(m_new, &QPushButton::clicked, this, [onNew = std::move(onNew)] { onNew(); });

    QVBoxLayout *layout = centredColumn(this);
    // The casts give the list one element type; the pointers differ in class and it could not be
    // deduced otherwise.
    for (QWidget *child : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_message),
                           static_cast<QWidget *>(m_new), static_cast<QWidget *>(m_hint)})
        layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

// The symbol label stays blank until the first call.
void EmptyEditor::setTheme(const Theme &theme)
{
    paint(this, QPalette::Window, theme.editorBG);
    // A thin drawing in the muted colour, not an application icon.
    setSymbol(m_symbol, u"pencil.and.scribble"_s, u"✎"_s, 44, theme.muted);
    // Colours the fallback character; a pixmap already has the colour in it.
    paint(m_symbol, QPalette::WindowText, theme.muted);
    QColor message = theme.text;
    message.setAlphaF(0.6);
    paint(m_message, QPalette::WindowText, message);
    paint(m_new, QPalette::ButtonText, theme.accent);
    paint(m_hint, QPalette::WindowText, secondaryText(theme));
}

LockedNoteView::LockedNoteView(std::function<void()> onUnlock, QWidget *parent)
    : QWidget(parent), m_symbol(new QLabel(this)), m_title(new QLabel(this)),
      m_message(new QLabel(u"This note is locked."_s, this)), m_unlock(new QPushButton(u"Unlock with Password"_s, this))
{
    setAutoFillBackground(true);
    m_symbol->setFont(systemFont(34, QFont::Light));
    m_title->setFont(systemFont(17, QFont::DemiBold));
    m_message->setFont(systemFont(13, QFont::Normal));
    // A default button answers Return by itself only in a dialog, which is why the shortcuts below
    // are needed.
    m_unlock->setDefault(true);
    m_unlock->setContentsMargins(6, 0, 6, 0);
    // One callable serves the button and both shortcuts, each connection keeping its own copy.
    auto unlock = [onUnlock = std::move(onUnlock)] { onUnlock(); };
    connect(m_unlock, &QPushButton::clicked, this, unlock);
    // The default button of the column: Return opens the note.
    for (const QKeySequence &key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto *shortcut = new QShortcut(key, this);
        // The keys work only while the focus is in this view, so Return in the lists or a text
        // field elsewhere in the window is left alone. Return and the keypad's Enter are separate
        // keys to Qt.
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, unlock);
    }

    QVBoxLayout *layout = centredColumn(this);
    for (QWidget *child : {static_cast<QWidget *>(m_symbol), static_cast<QWidget *>(m_title),
                           static_cast<QWidget *>(m_message), static_cast<QWidget *>(m_unlock)})
        layout->addWidget(child, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void LockedNoteView::setTitle(const QString &title) { m_title->setText(title); }

QString LockedNoteView::title() const { return m_title->text(); }

void LockedNoteView::setTheme(const Theme &theme)
{
    paint(this, QPalette::Window, theme.editorBG);
    setSymbol(m_symbol, u"lock.fill"_s, u"🔒"_s, 34, theme.accent);
    paint(m_symbol, QPalette::WindowText, theme.accent);
    paint(m_title, QPalette::WindowText, theme.text);
    paint(m_message, QPalette::WindowText, secondaryText(theme));
}

} // namespace wenk
