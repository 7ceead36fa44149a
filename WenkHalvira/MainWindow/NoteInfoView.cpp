#include "MainWindow/NoteInfoView.h"

#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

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
    label->setWordWrap(true);
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * lines + 2);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

} // namespace

NoteInfoView::NoteInfoView(const NoteInfo &info, const Actions &actions, QWidget *parent)
    : QFrame(parent, Qt::Popup)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::StyledPanel);
    setFixedWidth(panelWidth);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 18, 18, 18);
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
        m_figures << number << caption;
    }
    layout->addLayout(figures);

    m_factsGrid = new QGridLayout;
    m_factsGrid->setHorizontalSpacing(14);
    m_factsGrid->setVerticalSpacing(6);
    m_factsGrid->setColumnStretch(1, 1);
    layout->addLayout(m_factsGrid);
    setInfo(info);

    if (actions.backlinks)
        if (QWidget *section = actions.backlinks(this)) layout->addWidget(section);

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(6);
    const auto button = [this, buttons](const QString &text, const std::function<void()> &run) {
        auto *made = new QPushButton(text, this);
        made->setFont(systemFont(11));
        made->setEnabled(bool(run));
        connect(made, &QPushButton::clicked, this, [run] { run(); });
        buttons->addWidget(made);
        return made;
    };
    m_copy = button(u"Copy Markdown"_s, actions.copyMarkdown);
    m_export = button(u"Export…"_s, actions.exportNote);
    if (info.canReveal) m_reveal = button(u"Show in File Manager"_s, actions.reveal);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    // The panel keeps its width unless the buttons need more: a label cut in
    // half reads worse than a slightly wider panel.
    const int margins = layout->contentsMargins().left() + layout->contentsMargins().right();
    setFixedWidth(std::max(panelWidth, buttons->sizeHint().width() + margins));
}

void NoteInfoView::setInfo(const NoteInfo &info)
{
    m_title->setText(info.title);
    const int values[] = {info.figures.words, info.figures.characters, info.figures.readingMinutes};
    for (int i = 0; i < 3; ++i) m_figures[i * 2]->setText(QString::number(values[i]));
    // The rows come and go with the note (its first to-do, its tags).
    qDeleteAll(m_facts);
    m_facts.clear();
    for (const NoteInfo::Fact &fact : info.facts) {
        const int row = int(m_facts.size() / 2);
        QLabel *label = secondary(fact.label, 12, this);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto *value = new QLabel(fact.value, this);
        value->setFont(systemFont(12));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        limitLines(value, 3);
        m_factsGrid->addWidget(label, row, 0);
        m_factsGrid->addWidget(value, row, 1);
        m_facts << label << value;
    }
    if (isVisible()) adjustSize();
}

void NoteInfoView::popUp(QWidget *anchor)
{
    m_anchor = anchor;
    const QPoint below = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
    // Fonts and styles apply at polish; wrapped labels measure their height only then.
    ensurePolished();
    for (QWidget *child : findChildren<QWidget *>()) child->ensurePolished();
    layout()->activate();
    adjustSize();
    QPoint at(below.x() - width() / 2, below.y());
    // Kept on the screen it opens on.
    if (const QScreen *screen = QGuiApplication::screenAt(below)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - width())));
    }
    move(at);
    show();
}

QStringList NoteInfoView::figureTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_figures) texts.append(label->text());
    return texts;
}

QStringList NoteInfoView::factTexts() const
{
    QStringList texts;
    for (const QLabel *label : m_facts) texts.append(label->text());
    return texts;
}

void NoteInfoView::mousePressEvent(QMouseEvent *event)
{
    if (m_anchor && !rect().contains(event->position().toPoint())
        && m_anchor->rect().contains(m_anchor->mapFromGlobal(event->globalPosition().toPoint())))
        setAttribute(Qt::WA_NoMouseReplay);
    QFrame::mousePressEvent(event);
}

void NoteInfoView::hideEvent(QHideEvent *event)
{
    QFrame::hideEvent(event);
    Q_EMIT closed();
}

} // namespace wenk
