/*
 * Lays out a fixed-width popup of figures, facts and buttons, and hangs it under an anchor widget
 * with an arrow. The constructor builds the lasting parts and calls setInfo(), which rewrites the
 * figures and rebuilds the fact rows, and which can run again while the panel is open. popUp()
 * settles the size first, then the position, then the arrow, since each step depends on the one
 * before. outline() supplies both the painted shape and the window mask, so the two agree, and a
 * resize renews the mask.
 */
#include "MainWindow/NoteInfoView.h"

#include "Appearance/Contrast.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

constexpr int padding = 18;
// 300 - 2 * 18 = 264 pixels, the width that the button rows and the fact columns are fitted to.
constexpr int contentWidth = NoteInfoView::panelWidth - 2 * padding;

QFont systemFont(double points, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSizeF(points);
    font.setWeight(weight);
    return font;
}

QLabel *secondary(const QString &text, double points, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(systemFont(points));
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A label cut after `lines` lines of its width.
void limitLines(QLabel *label, int lines)
{
    // The height comes from the label's current font, so the font has to be set before this is
    // called.
    label->setWordWrap(true);
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

// A fact's value: selectable, wrapped anywhere (a file path has no spaces to
// break at), at most `lines` lines high.
class FactValue : public QTextEdit {
public:
    FactValue(const QString &text, int lines, QWidget *parent) : QTextEdit(parent), m_lines(lines)
    {
        setReadOnly(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        setFont(systemFont(12));
        document()->setDocumentMargin(0);
        viewport()->setAutoFillBackground(false);
        setAutoFillBackground(false);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setPlainText(text);
    }

    // Measured on a copy: the view lays its own document out at its
    // viewport's width, which the grid gives it only later.
    void fitWidth(int width)
    {
        // The text height is clamped between one line and m_lines lines: with 16 pixel lines and a
        // limit of 3, a text of 80 pixels gets 48, and an empty one still gets 16.
        const std::unique_ptr<QTextDocument> measured(document()->clone());
        measured->setDefaultFont(font());
        measured->setTextWidth(width);
        const int line = fontMetrics().lineSpacing();
        const int height = int(std::ceil(measured->documentLayout()->documentSize().height()));
        setFixedHeight(std::clamp(height, line, line * m_lines));
    }

private:
    int m_lines;
};

} // namespace

NoteInfoView::NoteInfoView(const NoteInfo &info, const Actions &actions, QWidget *parent)
    : QWidget(parent, Qt::Popup)
{
    // Closing deletes the panel, so a pointer to it must not be used after it has closed.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(panelWidth);
    auto *layout = new QVBoxLayout(this);
    // The extra arrowHeight at the top (18 + 9 = 27) keeps the content below the strip where the
    // arrow is drawn.
    layout->setContentsMargins(padding, padding + arrowHeight, padding, padding);
    layout->setSpacing(14);

    m_title = new QLabel(this);
    m_title->setFont(systemFont(15, QFont::DemiBold));
    limitLines(m_title, 2);
    layout->addWidget(m_title);

    auto *figures = new QHBoxLayout;
    figures->setSpacing(0);
    for (const QString &label : {u"words"_s, u"characters"_s, u"min read"_s}) {
        auto *figure = new QVBoxLayout;
        figure->setSpacing(1);
        auto *number = new QLabel(this);
        QFont font = systemFont(20, QFont::DemiBold);
        font.setStyleHint(QFont::Monospace, QFont::PreferMatch);
        number->setFont(font);
        QLabel *caption = secondary(label, 11, this);
        figure->addWidget(number);
        figure->addWidget(caption);
        figures->addLayout(figure, 1);
        // Numbers sit at the even indexes and captions at the odd ones; setInfo() counts on this
        // order when it writes to index i * 2.
        m_figures << number << caption;
    }
    layout->addLayout(figures);

    m_factsGrid = new QGridLayout;
    m_factsGrid->setContentsMargins(0, 0, 0, 0);
    m_factsGrid->setHorizontalSpacing(14);
    m_factsGrid->setVerticalSpacing(6);
    m_factsGrid->setColumnStretch(1, 1);
    layout->addLayout(m_factsGrid);
    // Needs the title, the figure labels and the facts grid, so it comes after all three are made.
    setInfo(info);

    // Both an unset function and a null result leave the section out.
    if (actions.backlinks)
        if (QWidget *section = actions.backlinks(this)) layout->addWidget(section);

    // Small buttons in rows as wide as the panel: one that does not fit starts the next row.
    QList<QPushButton *> made;
    // An empty function gives a disabled button, so a click cannot call it. The connection keeps
    // its own copy of `run`, so `actions` need not outlive the constructor.
    const auto button = [this, &made](const QString &text, const std::function<void()> &run) {
        auto *added = new QPushButton(text, this);
        added->setFont(systemFont(11));
        added->setEnabled(bool(run));
        connect(added, &QPushButton::clicked, this, [run] { run(); });
        made.append(added);
        return added;
    };
    m_copy = button(u"Copy Markdown"_s, actions.copyMarkdown);
    m_export = button(u"Export…"_s, actions.exportNote);
    if (info.canReveal) m_reveal = button(u"Show in File Manager"_s, actions.reveal);
    constexpr int buttonGap = 6;
    QHBoxLayout *row = nullptr;
    int used = 0;
    for (QPushButton *each : std::as_const(made)) {
        // A button wider than the panel's content counts as 264, a full row.
        const int width = std::min(each->sizeHint().width(), contentWidth);
        if (!row || used + buttonGap + width > contentWidth) {
            if (row) row->addStretch(1);
            row = new QHBoxLayout;
            row->setSpacing(buttonGap);
            layout->addLayout(row);
            // Starting at minus one gap cancels the gap added with the row's first button. Widths
            // 110 and 70 bring `used` to 110 and then 186; another of 120 would make 312, over
            // 264, and starts a new row.
            used = -buttonGap;
        }
        row->addWidget(each);
        used += buttonGap + width;
    }
    if (row) row->addStretch(1);
}

void NoteInfoView::setInfo(const NoteInfo &info)
{
    m_title->setText(info.title);
    // In the order of the captions made in the constructor: words, characters, minutes.
    const int figures[] = {info.figures.words, info.figures.characters, info.figures.readingMinutes};
    for (int i = 0; i < 3; ++i) m_figures[i * 2]->setText(QString::number(figures[i]));
    // The rows come and go with the note (its first to-do, its tags).
    qDeleteAll(m_facts);
    // Cleared along with the deletion, so no dangling pointers remain and the row numbers start
    // from 0 again.
    m_facts.clear();
    m_factTexts.clear();
    int labelWidth = 0;
    QList<FactValue *> values;
    for (const NoteInfo::Fact &fact : info.facts) {
        // Each fact adds two widgets, so four widgets already present mean that the next row is 2.
        const int row = int(m_facts.size() / 2);
        QLabel *label = secondary(fact.label, 12, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        // The widest label decides what is left for the values: a label of 60 leaves 264 - 60 - 14
        // = 190. It is known only once every row exists, hence the second loop.
        labelWidth = std::max(labelWidth, label->sizeHint().width());
        auto *value = new FactValue(fact.value, 3, this);
        m_factsGrid->addWidget(label, row, 0, Qt::AlignTop);
        m_factsGrid->addWidget(value, row, 1);
        m_facts << label << value;
        m_factTexts << fact.label << fact.value;
        values.append(value);
    }
    // The panel's width is fixed, so the values' column is known now.
    for (FactValue *value : std::as_const(values))
        value->fitWidth(contentWidth - labelWidth - m_factsGrid->horizontalSpacing());
    // While hidden the size can wait, because popUp() adjusts it before showing.
    if (isVisible()) adjustSize();
}

void NoteInfoView::applySurface()
{
    // A little lighter (or darker) than the window it opens over, like any
    // popover; the captions stay readable on it.
    QPalette raised = QApplication::palette(this);
    const QColor window = raised.color(QPalette::Window);
    const QColor text = raised.color(QPalette::WindowText);
    // The share of the text colour mixed into the window colour. On a dark window of 0.12 with
    // white text, each channel becomes 0.12 + 0.88 * 0.06, about 0.17.
    const double lift = window.lightnessF() < 0.5 ? 0.06 : 0.025;
    const QColor surface = QColor::fromRgbF(float(window.redF() + (text.redF() - window.redF()) * lift),
                                            float(window.greenF() + (text.greenF() - window.greenF()) * lift),
                                            float(window.blueF() + (text.blueF() - window.blueF()) * lift));
    // Both groups get the same surface, so the panel looks alike whether or not its window is
    // active.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        raised.setColor(group, QPalette::Window, surface);
        raised.setColor(group, QPalette::PlaceholderText,
                        Contrast::readable(raised.color(group, QPalette::PlaceholderText), surface,
                                           Contrast::secondaryText, text));
    }
    setPalette(raised);
}

void NoteInfoView::popUp(QWidget *anchor)
{
    // `anchor` must not be null. It is kept for the mask in resizeEvent() and the press test in
    // mousePressEvent().
    m_anchor = anchor;
    applySurface();
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    // Fonts and styles apply at polish; wrapped labels measure their height only then.
    ensurePolished();
    for (QWidget *child : findChildren<QWidget *>()) child->ensurePolished();
    layout()->activate();
    adjustSize();
    // Inside the anchor's window (and its screen), the arrow still on the anchor.
    QRect room = anchor->window()->geometry();
    // Without a screen at that point, the window's rectangle alone sets the limits.
    if (const QScreen *screen = QGuiApplication::screenAt(below)) room = room.intersected(screen->availableGeometry());
    constexpr int margin = 8;
    const int left = room.left() + margin;
    // QRect::right() is the last pixel inside, hence the + 1. In a room from 0 to 1259 the result
    // is 952, so the panel ends at 1251 and leaves 8 pixels free.
    const int right = room.right() - margin - width() + 1;
    // std::clamp needs ordered bounds; in a room too narrow for the panel, std::max makes both
    // equal to `left`.
    const int x = std::clamp(below.x() - width() / 2, left, std::max(left, right));
    // The arrow makes up for the panel's shift: with the anchor's centre at 1200 and x held at
    // 952, it sits at 248. The limits, 19 and 281 for a width of 300, keep it away from the
    // rounded corners.
    m_arrowX = std::clamp(below.x() - x, radius + arrowHeight, width() - radius - arrowHeight);
    move(x, below.y());
    setMask(QRegion(outline().toFillPolygon().toPolygon(), Qt::WindingFill));
    show();
}

QStringList NoteInfoView::figureTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_figures) texts.append(label->text());
    return texts;
}

// Labels and values alternate, and a value is given whole even where its widget cuts it off.
QStringList NoteInfoView::factTexts() const { return m_factTexts; }

QPainterPath NoteInfoView::outline() const
{
    // A rounded panel under an arrow whose tip touches the anchor.
    QPainterPath path;
    // Half-pixel insets centre the one-pixel border on whole pixels, so it stays sharp and inside
    // the widget.
    path.addRoundedRect(QRectF(0.5, arrowHeight + 0.5, width() - 1, height() - arrowHeight - 1), radius, radius);
    QPainterPath arrow;
    // The arrow's base lies one pixel below the panel's top edge, so the shapes overlap and unite
    // without a line between them.
    arrow.moveTo(m_arrowX - arrowHeight - 1, arrowHeight + 1.5);
    arrow.lineTo(m_arrowX, 0.5);
    arrow.lineTo(m_arrowX + arrowHeight + 1, arrowHeight + 1.5);
    arrow.closeSubpath();
    return path.united(arrow);
}

void NoteInfoView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    painter.setBrush(palette().color(QPalette::Window));
    painter.drawPath(outline());
}

void NoteInfoView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Before popUp() there is no anchor, and so no arrow position to cut the mask for.
    if (m_anchor) setMask(QRegion(outline().toFillPolygon().toPolygon(), Qt::WindingFill));
}

void NoteInfoView::mousePressEvent(QMouseEvent *event)
{
    // A popup also receives presses outside its rectangle. The attribute has to be set before the
    // base handler runs, since that closes the popup.
    if (m_anchor && !rect().contains(event->position().toPoint())
        && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    QWidget::mousePressEvent(event);
}

void NoteInfoView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Sent on hiding, so Escape and a press outside are reported as well as a direct close.
    Q_EMIT closed();
}

} // namespace wenk
