/*
 * Lists the notes that link to one note and hides itself when there are none. The constructor, a
 * new note, a new theme and the store's change signal all end in rebuild(), which drops the old
 * rows and asks the store afresh. A click on a row goes out through the shared events object, not
 * through a signal of this widget. The layout order is header, rows, closing line.
 */
#include "Editor/BacklinksSection.h"

#include "Appearance/SymbolIcons.h"
#include "Events/AppEvents.h"
#include "Model/NoteLink.h"
#include "Store/NoteStore.h"

#include <QAbstractButton>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

constexpr int arrowSize = 12;
constexpr int iconGap = 5;

QFont sized(const QFont &base, int pixels)
{
    QFont font = base;
    font.setPixelSize(pixels);
    return font;
}

// One linking note: the turn-down arrow and its title, on one line, cut off
// at the end; drawn as a link in the theme's accent.
class BacklinkRow : public QAbstractButton {
public:
    BacklinkRow(const QString &title, const Theme &theme, QWidget *parent)
        : QAbstractButton(parent)
        , m_theme(theme)
    {
        setText(title);
        setFont(sized(font(), 12));
        setToolTip(u"Open \u201c"_s + title + u"\u201d"_s);
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::NoFocus);
        // Ignored horizontally, so a long title can't widen the panel; paintEvent() cuts it to the
        // width it gets.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        const QFontMetrics metrics(font());
        return {arrowSize + iconGap + metrics.horizontalAdvance(text()), std::max(arrowSize, metrics.height()) + 2};
    }
    QSize minimumSizeHint() const override { return {arrowSize + iconGap, sizeHint().height()}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QColor color = m_theme.accent;
        if (isDown()) color = color.darker(130);
        const QPixmap icon = SymbolIcons::pixmap(u"arrow.turn.down.right"_s, arrowSize, color, devicePixelRatioF());
        if (!icon.isNull()) p.drawPixmap(QRect(0, (height() - arrowSize) / 2, arrowSize, arrowSize), icon);
        const int left = arrowSize + iconGap;
        QFont shown = font();
        // The underline depends on the pointer, which is why entering and leaving ask for a
        // repaint.
        shown.setUnderline(underMouse());
        p.setFont(shown);
        p.setPen(color);
        const QRect box(left, 0, width() - left, height());
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   QFontMetrics(shown).elidedText(text(), Qt::ElideRight, box.width()));
    }
    void enterEvent(QEnterEvent *) override { update(); }
    void leaveEvent(QEvent *) override { update(); }

private:
    Theme m_theme;
};

} // namespace

BacklinksSection::BacklinksSection(NoteStore &store, const QUuid &note, QWidget *parent)
    : BacklinksSection(store, note, AppEvents::shared(), parent)
{
}

BacklinksSection::BacklinksSection(NoteStore &store, const QUuid &note, AppEvents &events, QWidget *parent)
    : QWidget(parent)
    , m_store(store)
    , m_events(events)
    , m_note(note)
{
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(5);
    m_header = new QLabel(u"Linked from"_s, this);
    m_header->setFont(sized(font(), 12));
    m_layout->addWidget(m_header);
    m_more = new QLabel(this);
    m_more->setFont(sized(font(), 11));
    m_layout->addWidget(m_more);
    connect(&m_store, &NoteStore::notesChanged, this, &BacklinksSection::rebuild);
    // Also makes the first rebuild(), so the section is filled or hidden once construction ends.
    setTheme(m_theme);
}

void BacklinksSection::setNote(const QUuid &note)
{
    if (note == m_note) return;
    m_note = note;
    rebuild();
}

void BacklinksSection::setTheme(const Theme &theme)
{
    m_theme = theme;
    // Captions in the secondary colour of whatever surface holds the section.
    for (QLabel *label : {m_header, m_more}) label->setForegroundRole(QPalette::PlaceholderText);
    rebuild();
}

QString BacklinksSection::moreText() const
{
    // isHidden() reads the label's own flag. isVisible() would also be false while a parent is off
    // screen, and lose the text.
    return m_more->isHidden() ? QString() : m_more->text();
}

void BacklinksSection::rebuild()
{
    // A row may be the sender of the click that led here: it goes later.
    for (QWidget *row : std::as_const(m_rowWidgets)) {
        // Hidden at once because deleteLater() waits for the event loop; until then the old rows
        // still sit in the layout, taking no room.
        row->hide();
        row->deleteLater();
    }
    m_rowWidgets.clear();
    m_rows.clear();

    // A note no longer in the store gives an empty list, and so a hidden section.
    const auto note = m_store.note(m_note);
    const QList<Note> links = note ? NoteLink::backlinks(m_store.notes(), *note) : QList<Note>();
    setVisible(!links.isEmpty());
    if (links.isEmpty()) {
        m_more->hide();
        return;
    }
    const qsizetype shown = std::min(rowLimit, links.size());
    for (qsizetype i = 0; i < shown; ++i) {
        const QUuid id = links[i].id;
        auto *row = new BacklinkRow(links[i].title(), m_theme, this);
        // The id is captured by value, since `links` is gone by the time of a click.
        connect(row, &QAbstractButton::clicked, this, [this, id] { Q_EMIT m_events.selectNote(id); });
        // Index 0 is the header, so new rows start at 1, ahead of old rows awaiting deletion.
        m_layout->insertWidget(int(i) + 1, row);
        m_rowWidgets.append(row);
        m_rows.append(id);
    }
    // With 15 links, 12 rows are made and this reads "and 3 more"; with 12 or fewer the line is
    // hidden, whatever its text.
    m_more->setText(u"and %1 more"_s.arg(links.size() - shown));
    m_more->setVisible(links.size() > rowLimit);
}

} // namespace wenk
