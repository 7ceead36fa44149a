/*
 * Draws the cooking mode and turns presses and keys into calls on the CookingModel. A press
 * changes the model, the model signals, and the slots connected in the constructor read the model
 * again to update the widgets. The header lives as long as the view. The body is discarded and
 * built anew when the recipe changes or the width crosses wideAbove, so the pointers into it are
 * reset each time and may be null. A wide body shows the ingredients beside the steps; a narrow
 * one puts them behind a button or, without steps, in their place.
 */
#include "Kitchen/CookingView.h"

#include "Appearance/SymbolIcons.h"
#include "Appearance/WidgetColours.h"
#include "Kitchen/CapsuleButton.h"
#include "Kitchen/CookingModel.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

// Qt takes whole pixel sizes, so a fraction is rounded to the nearest: 11.5 becomes 12.
QFont sized(const QFont &base, qreal pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(int(pixels + 0.5));
    font.setWeight(weight);
    return font;
}

// Replaces the colour's alpha, it does not multiply it: a half transparent colour given 0.3 ends
// at 0.3, not 0.15.
QColor withAlpha(QColor colour, qreal alpha)
{
    colour.setAlphaF(alpha);
    return colour;
}

QFrame *divider(const Theme &theme, Qt::Orientation orientation, QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::NoFrame);
    if (orientation == Qt::Horizontal) line->setFixedHeight(1);
    else line->setFixedWidth(1);
    setWidgetColours(line, theme.separator, theme.text);
    return line;
}

// The text comes partly from notes. Plain text format keeps Qt from guessing at rich text, so a
// step with "<b>" in it shows those characters as written.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    QPalette palette = l->palette();
    palette.setColor(QPalette::WindowText, colour);
    l->setPalette(palette);
    return l;
}

} // namespace

// The ingredient checklist: one painted row per ingredient (a circle or a
// tick, the name, its amount at the chosen servings), a press on a row
// toggles it.
class IngredientList : public QWidget {
public:
    IngredientList(CookingModel &model, const Theme &theme, QWidget *parent)
        : QWidget(parent), m_model(model), m_theme(theme)
    {
        // The size is set before anything is measured, because layoutRows and paintEvent both work
        // from the widget's own font.
        setFont(sized(font(), 15));
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        // Names wrap, so a narrower list is a taller one. The policy and the two overrides below
        // let the layout ask for the height that fits the width it gives.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
        setCursor(Qt::PointingHandCursor);
    }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return layoutRows(width).total; }
    QSize sizeHint() const override { return {260, heightForWidth(260)}; }

protected:
    // The rows come from layoutRows at the current width, the same call that answers presses and
    // the height, so what is drawn, what can be pressed and the space reserved agree.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Rows rows = layoutRows(width());
        const Recipe &recipe = m_model.recipe();
        if (recipe.ingredients.isEmpty()) {
            painter.setFont(sized(font(), 13));
            painter.setPen(m_theme.muted);
            painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, emptyText());
            return;
        }
        const QFontMetrics metrics(font());
        for (int i = 0; i < rows.rects.size(); ++i) {
            const QRect row = rows.rects[i];
            const bool ticked = m_model.has(i);
            // The symbol is centred on the first text line, not on the whole row, so it stays
            // beside the first line when a name wraps. With a line height of 24 it starts (24 -
            // 18) / 2 = 3 pixels below the padding.
            const QRect circle(row.left(), row.top() + padding + (metrics.height() - symbolSize) / 2, symbolSize,
                               symbolSize);
            painter.setPen(Qt::NoPen);
            if (ticked) {
                painter.setBrush(m_theme.accent);
                painter.drawEllipse(circle.adjusted(1, 1, -1, -1));
                painter.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
                const QPointF c = QRectF(circle).center();
                // The tick's three points are offsets from the circle's centre. As y grows
                // downwards, the stroke starts at the left, dips to 3 below the centre and ends 3
                // above it at the right.
                painter.drawPolyline(QList<QPointF>{c + QPointF(-4, 0), c + QPointF(-1, 3), c + QPointF(4, -3)});
            } else {
                painter.setPen(QPen(m_theme.muted, 1.5));
                painter.setBrush(Qt::NoBrush);
                // The outline's pen straddles its path, so the path lies further in than the
                // filled circle's: 15 wide plus 1.5 of pen makes 16.5, close to the 16 of the
                // filled one.
                painter.drawEllipse(QRectF(circle).adjusted(1.5, 1.5, -1.5, -1.5));
            }
            const QString quantity = m_model.quantityText(i);
            const int quantityWidth = quantity.isEmpty() ? 0 : metrics.horizontalAdvance(quantity);
            const QRect name(row.left() + symbolSize + gap, row.top() + padding,
                             nameWidth(row.width(), quantityWidth), row.height() - 2 * padding);
            // A ticked name is struck out through a copy of the font, so the widget's own font,
            // which the measuring uses, stays as it is.
            QFont nameFont = font();
            nameFont.setStrikeOut(ticked);
            painter.setFont(nameFont);
            painter.setPen(ticked ? m_theme.muted : m_theme.text);
            painter.drawText(name, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
                             m_model.recipe().ingredients[i].name);
            if (!quantity.isEmpty()) {
                // Back to the plain font, or the amount of a ticked row would be struck out too.
                painter.setFont(font());
                painter.setPen(m_theme.muted);
                // QRect::right() is left + width - 1, hence the + 1. In a row from 0 that is 260
                // wide, right() is 259, so an amount 50 wide starts at 210 and ends exactly at the
                // edge.
                painter.drawText(QRect(row.right() - quantityWidth + 1, row.top() + padding, quantityWidth,
                                       metrics.height()),
                                 Qt::AlignRight | Qt::AlignTop, quantity);
            }
        }
    }

    // The rows touch each other and span the full width, padding included, so a press beside the
    // text counts as well. An empty recipe has no row rectangles, and a press on its message does
    // nothing.
    void mousePressEvent(QMouseEvent *event) override
    {
        const Rows rows = layoutRows(width());
        for (int i = 0; i < rows.rects.size(); ++i)
            if (rows.rects[i].contains(event->position().toPoint())) {
                m_model.toggleIngredient(i);
                return;
            }
    }

private:
    static constexpr int padding = 6;
    static constexpr int gap = 10;
    static constexpr int symbolSize = 18;

    struct Rows {
        QList<QRect> rects;
        int total = 0;
    };

    static QString emptyText() { return u"No “Ingredients” section in this note."_s; }

    // What is left for the name after the symbol, the gap and, if there is an amount, its width
    // plus 6. A row of 260 with an amount of 50 leaves 260 - 18 - 10 - 56 = 176. The floor of 40
    // keeps a very narrow list from wrapping into a zero or negative width.
    int nameWidth(int rowWidth, int quantityWidth) const
    {
        const int trailing = quantityWidth > 0 ? quantityWidth + 6 : 0;
        return std::max(40, rowWidth - symbolSize - gap - trailing);
    }

    // Stacks the rows from the top and adds up their heights. Nothing is cached, so each call sees
    // the current recipe and servings; callers need updateGeometry() when a change may alter the
    // total.
    Rows layoutRows(int width) const
    {
        Rows rows;
        const Recipe &recipe = m_model.recipe();
        if (recipe.ingredients.isEmpty()) {
            // Measured at 13 pixels because paintEvent draws the message at that size. The row
            // list stays empty and just the total is filled in.
            const QFontMetrics small(sized(font(), 13));
            rows.total = small.boundingRect(QRect(0, 0, std::max(width, 40), 10000), Qt::TextWordWrap, emptyText())
                             .height();
            return rows;
        }
        const QFontMetrics metrics(font());
        int y = 0;
        for (int i = 0; i < recipe.ingredients.size(); ++i) {
            const QString quantity = m_model.quantityText(i);
            const int quantityWidth = quantity.isEmpty() ? 0 : metrics.horizontalAdvance(quantity);
            // The 10000 is merely height to wrap down into; the width decides where the name
            // breaks.
            const int nameHeight =
                metrics.boundingRect(QRect(0, 0, nameWidth(width, quantityWidth), 10000), Qt::TextWordWrap,
                                     recipe.ingredients[i].name)
                    .height();
            // At least one text line, so an ingredient with an empty name keeps its row. With
            // lines of 18, a name on two lines gives 36 + 12 = 48, and the next row starts 48
            // lower.
            const int height = std::max(metrics.height(), nameHeight) + 2 * padding;
            rows.rects.append(QRect(0, y, width, height));
            y += height;
        }
        rows.total = y;
        return rows;
    }

    CookingModel &m_model;
    Theme m_theme;
};

// One 7 × 7 circle per step, the shown one in the accent; a press shows its step.
class StepDots : public QWidget {
public:
    StepDots(CookingModel &model, const Theme &theme, QWidget *parent)
        : QWidget(parent), m_model(model), m_theme(theme)
    {
        setCursor(Qt::PointingHandCursor);
        // Fixed for the life of the widget. A changed step count arrives as a recipe change, which
        // rebuilds the body and with it the dots.
        setFixedSize(sizeHint());
    }
    QSize sizeHint() const override
    {
        const int n = m_model.stepCount();
        // There is one gap fewer than dots: 4 dots take 4 * 7 + 3 * 6 = 46. With no steps the sum
        // is -6, which the max lifts to 0.
        return {std::max(0, n * dot + (n - 1) * spacing), 20};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < m_model.stepCount(); ++i) {
            painter.setBrush(i == m_model.shownIndex() ? m_theme.accent : withAlpha(m_theme.muted, 0.3));
            painter.drawEllipse(QRectF(i * (dot + spacing), (height() - dot) / 2.0, dot, dot));
        }
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Each dot owns its 7 pixels and the 6 of the gap after it, so a press just right of a dot
        // still picks that dot: x = 12 gives 0 and x = 13 gives 1. The clamp holds the result to
        // existing steps.
        const int index = int(event->position().x()) / (dot + spacing);
        m_model.setStep(std::clamp(index, 0, m_model.stepCount() - 1));
    }

private:
    static constexpr int dot = 7;
    static constexpr int spacing = 6;
    CookingModel &m_model;
    Theme m_theme;
};

// The shown step: its heading, its text in large type, its timer button and
// the running timers.
class StepCard : public QWidget {
public:
    // The paddings, the spacing and the text size are fixed here by the wide flag, so a change
    // between wide and narrow takes a new card, which rebuildBody makes.
    StepCard(CookingModel &model, const Theme &theme, bool wide, QWidget *parent)
        : QWidget(parent), m_model(model), m_theme(theme)
    {
        auto *outer = new QHBoxLayout(this);
        const int pad = wide ? 32 : 22;
        outer->setContentsMargins(pad, pad, pad, pad);
        auto *inner = new QWidget(this);
        // Keeps the lines of large type readable: on a wider pane the text stays within 700 pixels
        // at the top left instead of running across.
        inner->setMaximumWidth(700);
        outer->addWidget(inner, 1, Qt::AlignLeft | Qt::AlignTop);
        auto *column = new QVBoxLayout(inner);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(wide ? 18 : 14);
        m_heading = label({}, sized(font(), 13, QFont::DemiBold), theme.accent, inner);
        m_text = label({}, sized(font(), wide ? 28 : 24), theme.text, inner);
        m_text->setWordWrap(true);
        m_text->setTextInteractionFlags(Qt::NoTextInteraction);
        m_timer = new CapsuleButton(inner);
        m_timer->setFont(sized(font(), 15, QFont::Medium));
        m_timer->setColours(withAlpha(theme.accent, 0.14), theme.accent);
        m_timer->setPadding(14, 9);
        // The step is looked up at the press, not captured, because the same button serves
        // whichever step is shown.
        QObject::connect(m_timer, &QAbstractButton::clicked, this, [this] { m_model.toggleTimer(m_model.shownIndex()); });
        m_timers = new QWidget(inner);
        m_timerRows = new QVBoxLayout(m_timers);
        m_timerRows->setContentsMargins(0, 0, 0, 0);
        m_timerRows->setSpacing(8);
        column->addWidget(m_heading);
        column->addWidget(m_text);
        column->addWidget(m_timer, 0, Qt::AlignLeft);
        column->addWidget(m_timers);
        column->addStretch(1);
        // Last, since it fills the labels and the button created above.
        refresh();
    }

    // Null when the shown step has no timer text. isHidden() tells whether the button itself was
    // hidden, so the answer holds even while the window is not on screen, where isVisible() would
    // be false.
    CapsuleButton *timerButton() const { return m_timer->isHidden() ? nullptr : m_timer; }

    void refresh()
    {
        const int i = m_model.shownIndex();
        // value() gives an empty step for an index outside the list, so a recipe without steps
        // yields empty text rather than a bad access. Binding the returned temporary to a const
        // reference keeps it alive to the end of the method.
        const Recipe::Step &step = m_model.recipe().steps.value(i);
        m_heading->setText(m_model.stepHeading());
        m_text->setText(step.text);
        updateTimers();
    }

    // Called on each timer signal as well as from refresh(). The button belongs to the shown step,
    // while the rows below list the running timers of all steps.
    void updateTimers()
    {
        const int i = m_model.shownIndex();
        const QString button = m_model.timerButtonText(i);
        m_timer->setVisible(!button.isEmpty());
        if (!button.isEmpty()) {
            m_timer->setText(button);
            m_timer->setSymbol(m_model.timers().isRunning(i) ? u"xmark.circle"_s : u"timer"_s);
            // The text has just changed, and with it the size the button needs.
            m_timer->updateGeometry();
        }
        const QList<int> running = m_model.timers().running();
        // The rows are rebuilt just when the set or order of running steps differs from the one
        // they were built for. Otherwise the labels stay and the loop at the end writes the new
        // times into them.
        if (running != m_rowSteps) {
            // takeAt() hands over the layout item but not its widget, so both are deleted here.
            while (QLayoutItem *item = m_timerRows->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            // These labels were children of the rows just deleted; the pointers must not outlive
            // them.
            m_remaining.clear();
            for (int k : running) {
                auto *row = new QWidget(m_timers);
                auto *layout = new QHBoxLayout(row);
                layout->setContentsMargins(0, 0, 0, 0);
                layout->setSpacing(8);
                auto *icon = new QLabel(row);
                icon->setPixmap(SymbolIcons::pixmap(u"timer"_s, 16, m_theme.text, devicePixelRatioF()));
                layout->addWidget(icon);
                // Indexes count from 0 and the shown numbers from 1: index 2 reads "Step 3".
                layout->addWidget(label(u"Step %1"_s.arg(k + 1), sized(font(), 15), m_theme.muted, row));
                QFont digits = sized(font(), 22, QFont::DemiBold);
                QLabel *time = label({}, digits, m_theme.text, row);
                layout->addWidget(time);
                layout->addStretch(1);
                m_timerRows->addWidget(row);
                m_remaining.append(time);
            }
            m_rowSteps = running;
        }
        // m_remaining was filled in the order of running, so entry r in one belongs to entry r in
        // the other.
        for (int r = 0; r < running.size(); ++r)
            m_remaining[r]->setText(CookTimers::remainingText(m_model.timers().remaining(running[r])));
        m_timers->setVisible(!running.isEmpty());
    }

private:
    CookingModel &m_model;
    Theme m_theme;
    QLabel *m_heading;
    QLabel *m_text;
    CapsuleButton *m_timer;
    QWidget *m_timers;
    QVBoxLayout *m_timerRows;
    QList<int> m_rowSteps;
    QList<QLabel *> m_remaining;
};

// ---- The view ----

CookingView::CookingView(CookingModel &model, const Theme &theme, QWidget *parent)
    : QWidget(parent), m_model(model), m_theme(theme)
{
    setWidgetColours(this, theme.editorBG, theme.text, theme.accent);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    // The header comes before the body, because rebuildBody puts the wide layout's servings
    // control into a slot that buildHeader creates.
    buildHeader();
    m_column->addWidget(divider(theme, Qt::Horizontal, this));
    m_wide = width() > wideAbove;
    rebuildBody();

    // The whole body is rebuilt, since the recipe decides its structure: whether there is a step
    // area at all, and whether dots or a number show the progress.
    connect(&m_model, &CookingModel::recipeChanged, this, [this] {
        updateHeader();
        rebuildBody();
    });
    connect(&m_model, &CookingModel::statusChanged, this, &CookingView::updateHeader);
    // The card gets its new text first and fades in after, so the old step is not seen in the
    // fade.
    connect(&m_model, &CookingModel::stepChanged, this, [this] {
        updateStep();
        fadeInStep();
    });
    connect(&m_model, &CookingModel::servingsChanged, this, &CookingView::updateServings);
    // A repaint is enough here. A tick changes colour and strike-out but not the measured text, so
    // the row heights stay.
    connect(&m_model, &CookingModel::ingredientsChanged, this, [this] {
        for (IngredientList *list : ingredientLists()) list->update();
    });
    connect(&m_model, &CookingModel::timersChanged, this, &CookingView::updateTimers);
    connect(&m_model, &CookingModel::speakChanged, this, &CookingView::updateHeader);
    connect(&m_model, &CookingModel::alertChanged, this, &CookingView::showAlert);
    connect(&m_model, &CookingModel::closeRequested, this, &CookingView::closeRequested);
    m_built = true;
}

CookingView::~CookingView() = default;

void CookingView::buildHeader()
{
    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(20, 12, 20, 12);
    row->setSpacing(12);

    m_close = new CapsuleButton(header);
    m_close->setCircle(32);
    m_close->setSymbol(u"xmark"_s);
    m_close->setColours(m_theme.codeBG, m_theme.text);
    m_close->setToolTip(u"Close"_s);
    m_close->setAccessibleName(u"Close"_s);
    connect(m_close, &QAbstractButton::clicked, this, &CookingView::closeRequested);
    row->addWidget(m_close);

    auto *titleBlock = new QWidget(header);
    auto *titleColumn = new QVBoxLayout(titleBlock);
    titleColumn->setContentsMargins(0, 0, 0, 0);
    titleColumn->setSpacing(1);
    m_title = label({}, sized(font(), 17, QFont::Bold), m_theme.text, titleBlock);
    m_title->setWordWrap(true);
    // Room for two lines and 2 pixels to spare: a line spacing of 20 allows 42. A longer title is
    // cut off instead of pushing the body down.
    m_title->setMaximumHeight(QFontMetrics(m_title->font()).lineSpacing() * 2 + 2);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(5);
    m_busy = new QProgressBar(titleBlock);
    // An equal minimum and maximum of 0 makes Qt show a busy bar without a percentage.
    m_busy->setRange(0, 0);
    m_busy->setTextVisible(false);
    m_busy->setFixedSize(24, 8);
    m_status = label({}, sized(font(), 11.5), m_theme.muted, titleBlock);
    statusRow->addWidget(m_busy);
    statusRow->addWidget(m_status);
    statusRow->addStretch(1);
    titleColumn->addWidget(m_title);
    titleColumn->addLayout(statusRow);
    row->addWidget(titleBlock, 1);
    row->addSpacing(8);

    // The slot and its layout stay in both layouts, empty when narrow; rebuildBody uses the layout
    // without testing for null.
    m_headerServingsSlot = new QWidget(header);
    auto *slot = new QHBoxLayout(m_headerServingsSlot);
    slot->setContentsMargins(0, 0, 0, 0);
    row->addWidget(m_headerServingsSlot);

    m_speak = new CapsuleButton(header);
    m_speak->setCircle(32);
    m_speak->setToolTip(u"Read steps aloud"_s);
    m_speak->setAccessibleName(u"Read steps aloud"_s);
    connect(m_speak, &QAbstractButton::clicked, this, [this] { m_model.setSpeak(!m_model.speaks()); });
    row->addWidget(m_speak);

    m_add = new CapsuleButton(header);
    m_add->setColours(m_theme.accent, Qt::white);
    m_add->setSymbol(u"cart.badge.plus"_s);
    m_add->setFont(sized(font(), 13, QFont::Medium));
    m_add->setToolTip(u"Add the ingredients to a shopping list"_s);
    m_add->setAccessibleName(u"Add to Shopping List"_s);
    // The recipe goes out unscaled with the factor beside it, both read at the moment of the
    // press.
    connect(m_add, &QAbstractButton::clicked, this,
            [this] { Q_EMIT addToShoppingListRequested(m_model.recipe(), m_model.factor()); });
    row->addWidget(m_add);

    m_column->addWidget(header);
    // Needs each header widget made above, so it stays at the end.
    updateHeader();
}

// Reads everything anew from the model and m_wide, so it can serve the recipe, status and speech
// signals and a change of width alike.
void CookingView::updateHeader()
{
    m_title->setText(m_model.recipe().title);
    m_status->setText(m_model.statusText());
    m_busy->setVisible(m_model.isReading());
    const bool on = m_model.speaks();
    m_speak->setSymbol(on ? u"speaker.wave.2.fill"_s : u"speaker.slash"_s);
    m_speak->setColours(on ? withAlpha(m_theme.accent, 0.18) : m_theme.codeBG, on ? m_theme.accent : m_theme.text);
    m_add->setEnabled(!m_model.recipe().ingredients.isEmpty());
    // The same button is kept across width changes, so each branch sets both text and circle and
    // thereby undoes the other.
    if (m_wide) {
        m_add->setText(u"Add to Shopping List"_s);
        m_add->setCircle(0);
        m_add->setPadding(12, 7);
    } else {
        m_add->setText({});
        m_add->setCircle(32);
    }
}

// Builds the minus, label and plus capsule and, besides returning it, points m_servingsLabel at
// the new label. updateServings fills that label and hides the control when there are no servings.
QWidget *CookingView::makeServingsControl(QWidget *parent)
{
    class Capsule : public QWidget {
    public:
        Capsule(const QColor &fill, QWidget *parent) : QWidget(parent), m_fill(fill) {}

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter painter(this);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(m_fill);
            // A corner radius of half the height turns both ends into half circles.
            painter.drawRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        }

    private:
        QColor m_fill;
    };
    auto *control = new Capsule(m_theme.codeBG, parent);
    control->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto *row = new QHBoxLayout(control);
    row->setContentsMargins(10, 5, 10, 5);
    row->setSpacing(10);
    auto stepper = [&](const QString &symbol, const QString &name, void (CookingModel::*change)()) {
        auto *button = new CapsuleButton(control);
        button->setCircle(22);
        button->setSymbol(symbol);
        button->setColours(Qt::transparent, m_theme.text);
        button->setAccessibleName(name);
        // Connected straight to the model; the label follows through servingsChanged, not from
        // here.
        connect(button, &QAbstractButton::clicked, &m_model, change);
        return button;
    };
    CapsuleButton *minus = stepper(u"minus"_s, u"Fewer servings"_s, &CookingModel::fewerServings);
    m_servingsLabel = label({}, sized(font(), 13, QFont::Medium), m_theme.text, control);
    CapsuleButton *plus = stepper(u"plus"_s, u"More servings"_s, &CookingModel::moreServings);
    row->addWidget(minus);
    row->addWidget(m_servingsLabel);
    row->addWidget(plus);
    return control;
}

// The scroll area takes ownership of the content. It stretches the content to its own width, so
// text wraps and only vertical scrolling remains, which is why the horizontal bar can be off.
QScrollArea *CookingView::makeScroll(QWidget *content, QWidget *parent)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidget(content);
    // The step pane around it takes the keys.
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

// Sets m_back, m_next and exactly one of m_dots and m_progress; the other stays null from the
// reset in rebuildBody, and updateStep tests for that. The stretch on either side keeps the
// progress between the two buttons.
QWidget *CookingView::makeNavigationBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(20, 14, 20, 14);
    row->setSpacing(12);
    const QFont font = sized(this->font(), 16, QFont::DemiBold);
    m_back = new CapsuleButton(bar);
    m_back->setFont(font);
    m_back->setText(u"Back"_s);
    m_back->setSymbol(u"chevron.left"_s);
    m_back->setColours(m_theme.codeBG, m_theme.text);
    m_back->setMinimum({92, 44});
    connect(m_back, &QAbstractButton::clicked, &m_model, &CookingModel::previousStep);
    m_next = new CapsuleButton(bar);
    m_next->setFont(font);
    m_next->setColours(m_theme.accent, Qt::white);
    m_next->setMinimum({92, 44});
    connect(m_next, &QAbstractButton::clicked, &m_model, &CookingModel::nextOrDone);
    row->addWidget(m_back);
    row->addStretch(1);
    if (m_model.showsDots()) {
        m_dots = new StepDots(m_model, m_theme, bar);
        row->addWidget(m_dots);
    } else {
        QFont digits = sized(this->font(), 14, QFont::Medium);
        m_progress = label({}, digits, m_theme.muted, bar);
        row->addWidget(m_progress);
    }
    row->addStretch(1);
    row->addWidget(m_next);
    return bar;
}

// Throws the old body away and builds the one that fits m_wide and the recipe. Set m_wide before
// calling it. The header stays, apart from the servings control in its slot.
void CookingView::rebuildBody()
{
    if (m_body) {
        m_column->removeWidget(m_body);
        // Deleted on return to the event loop, not here, so that a widget of the old body whose
        // event led to this call is not destroyed while it still runs. Hiding it takes it off
        // screen until then.
        m_body->deleteLater();
        m_body->hide();
    }
    // All of these point into the body that is going away, or to the old servings control. What
    // the new layout lacks must read as null in the update methods.
    m_servingsControl = nullptr;
    m_servingsLabel = nullptr;
    m_ingredientsButton = nullptr;
    m_stepPane = nullptr;
    m_card = nullptr;
    m_stepScroll = nullptr;
    m_back = m_next = nullptr;
    m_progress = nullptr;
    m_dots = nullptr;
    // The wide layout's servings control sits in the header and does not go with the body, so it
    // is removed separately. After a narrow body the slot is empty and takeAt() returns null.
    if (QLayoutItem *old = m_headerServingsSlot->layout()->takeAt(0)) {
        delete old->widget();
        delete old;
    }

    const Recipe &recipe = m_model.recipe();
    const bool hasSteps = !recipe.steps.isEmpty();
    m_body = new QWidget(this);
    // The card in its scroll area above the navigation bar, shared by both layouts. It creates
    // m_card, m_back and m_next together, so a card that exists means the buttons do too.
    auto stepArea = [&](QWidget *parent) {
        auto *pane = new QWidget(parent);
        auto *column = new QVBoxLayout(pane);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        m_card = new StepCard(m_model, m_theme, m_wide, pane);
        m_stepScroll = makeScroll(m_card, pane);
        column->addWidget(m_stepScroll, 1);
        column->addWidget(makeNavigationBar(pane));
        return pane;
    };

    if (m_wide) {
        m_servingsControl = makeServingsControl(m_headerServingsSlot);
        m_headerServingsSlot->layout()->addWidget(m_servingsControl);
        auto *row = new QHBoxLayout(m_body);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        auto *listHolder = new QWidget(m_body);
        auto *holderLayout = new QVBoxLayout(listHolder);
        holderLayout->setContentsMargins(24, 24, 24, 24);
        holderLayout->addWidget(addIngredientList(listHolder));
        holderLayout->addStretch(1);
        QColor column = m_theme.codeBG;
        column.setAlphaF(column.alphaF() * 0.5);
        // An even mix of the two backgrounds, worked out as an opaque colour: a red of 1.0 and one
        // of 0.8 give 0.9.
        QColor blended = m_theme.editorBG;
        blended.setRgbF(blended.redF() * 0.5 + m_theme.codeBG.redF() * 0.5,
                        blended.greenF() * 0.5 + m_theme.codeBG.greenF() * 0.5,
                        blended.blueF() * 0.5 + m_theme.codeBG.blueF() * 0.5);
        auto *ingredients = makeScroll(listHolder, m_body);
        ingredients->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        setWidgetColours(ingredients->viewport(), blended, m_theme.text);
        setWidgetColours(listHolder, blended, m_theme.text);
        // 36 percent of the view, at most 340: a view 900 wide gives 324, while 1100 would give
        // 396 and is held at 340. resizeEvent repeats this sum, so the two must be changed
        // together.
        ingredients->setFixedWidth(std::min(int(width() * 0.36), 340));
        // The name is how the colour loop below skips this area and how resizeEvent finds it.
        ingredients->setObjectName(u"ingredientColumn"_s);
        row->addWidget(ingredients);
        row->addWidget(divider(m_theme, Qt::Vertical, m_body));
        if (hasSteps) {
            m_stepPane = stepArea(m_body);
        } else {
            m_stepPane = new QWidget(m_body);
            auto *column = new QVBoxLayout(m_stepPane);
            column->setContentsMargins(20, 20, 20, 20);
            column->addStretch(1);
            QLabel *empty = label(u"No steps found — add a “Steps” section with a numbered list."_s,
                                  sized(font(), 15), m_theme.muted, m_stepPane);
            empty->setWordWrap(true);
            empty->setAlignment(Qt::AlignCenter);
            column->addWidget(empty);
            column->addStretch(1);
        }
        // The pane takes the focus and this view filters its key presses, which makes the arrow
        // keys and Space work. The narrow layout leaves m_stepPane null and has no such keys.
        m_stepPane->setFocusPolicy(Qt::StrongFocus);
        m_stepPane->installEventFilter(this);
        row->addWidget(m_stepPane, 1);
    } else {
        auto *column = new QVBoxLayout(m_body);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        auto *toolbar = new QWidget(m_body);
        auto *bar = new QHBoxLayout(toolbar);
        bar->setContentsMargins(20, 10, 20, 10);
        bar->setSpacing(10);
        m_servingsControl = makeServingsControl(toolbar);
        bar->addWidget(m_servingsControl);
        bar->addStretch(1);
        // The button is useful just when the steps fill the body. Without steps the list itself
        // stands below, and without ingredients there is nothing to open.
        if (!recipe.ingredients.isEmpty() && hasSteps) {
            m_ingredientsButton = new CapsuleButton(toolbar);
            m_ingredientsButton->setFont(sized(font(), 13, QFont::Medium));
            m_ingredientsButton->setText(m_model.ingredientsButtonText());
            m_ingredientsButton->setSymbol(u"list.bullet"_s);
            m_ingredientsButton->setColours(m_theme.codeBG, m_theme.text);
            connect(m_ingredientsButton, &QAbstractButton::clicked, this, &CookingView::showIngredientsSheet);
            bar->addWidget(m_ingredientsButton);
        }
        toolbar->setMinimumHeight(52);
        column->addWidget(toolbar);
        column->addWidget(divider(m_theme, Qt::Horizontal, m_body));
        if (hasSteps) {
            column->addWidget(stepArea(m_body), 1);
        } else {
            auto *holder = new QWidget(m_body);
            auto *holderLayout = new QVBoxLayout(holder);
            holderLayout->setContentsMargins(24, 24, 24, 24);
            holderLayout->addWidget(addIngredientList(holder));
            holderLayout->addStretch(1);
            column->addWidget(makeScroll(holder, m_body), 1);
        }
    }
    // Gives the step area and the narrow list the editor background, on the viewport and the
    // content alike. The ingredient column already has its blended colour and is left out.
    for (QScrollArea *scroll : m_body->findChildren<QScrollArea *>()) {
        if (scroll->objectName() == u"ingredientColumn"_s) continue;
        setWidgetColours(scroll->viewport(), m_theme.editorBG, m_theme.text);
        setWidgetColours(scroll->widget(), m_theme.editorBG, m_theme.text);
    }
    m_column->addWidget(m_body, 1);
    // At once, not on the layout's next turn: a rebuild on resize draws the new body in the same frame.
    m_body->show();
    // The new widgets start without servings text or navigation state, so both updates run once by
    // hand.
    updateServings();
    updateStep();
    // A hidden view leaves this to showEvent.
    if (m_stepPane && isVisible()) m_stepPane->setFocus();
}

// Other servings change the amounts and so their widths, which can make a name wrap differently.
// The lists therefore need a new geometry as well as a repaint.
void CookingView::updateServings()
{
    const std::optional<qint64> &servings = m_model.servings();
    if (m_servingsControl) m_servingsControl->setVisible(servings.has_value());
    if (m_servingsLabel && servings) m_servingsLabel->setText(CookingModel::servingsText(*servings));
    for (IngredientList *list : ingredientLists()) {
        list->updateGeometry();
        list->update();
    }
}

void CookingView::updateStep()
{
    // Without steps there is no card and no navigation bar either, so this test also guards m_back
    // and m_next below.
    if (!m_card) return;
    m_card->refresh();
    // Otherwise a long step scrolled down would leave the next one starting in its middle.
    if (m_stepScroll) m_stepScroll->verticalScrollBar()->setValue(0);
    const bool last = m_model.isLastStep();
    m_back->setEnabled(m_model.shownIndex() > 0);
    m_next->setText(last ? u"Done"_s : u"Next"_s);
    m_next->setSymbol(last ? u"checkmark"_s : u"chevron.right"_s, CapsuleButton::SymbolSide::trailing);
    if (m_progress) m_progress->setText(m_model.progressText());
    if (m_dots) m_dots->update();
}

// The new step fades in over the old place; the effect goes once it is whole,
// so the card draws directly again and costs nothing between steps.
void CookingView::fadeInStep()
{
    // Off screen there is nothing to fade; the new text simply stands there whole.
    if (!m_card || !isVisible()) return;
    if (!m_stepFade) {
        m_stepFade = new QVariantAnimation(this);
        m_stepFade->setStartValue(0.0);
        m_stepFade->setEndValue(1.0);
        m_stepFade->setDuration(stepFadeMilliseconds);
        m_stepFade->setEasingCurve(QEasingCurve::InOutQuad);
    }
    // One animation serves all steps. When steps change quickly, the running fade is stopped and
    // its connections dropped first, so the old lambdas do not act on the new fade.
    m_stepFade->stop();
    m_stepFade->disconnect(this);
    auto *effect = new QGraphicsOpacityEffect(m_card);
    effect->setOpacity(0.0);
    // The card owns the effect, and setting a new one deletes the one before. That is why the
    // lambdas hold it through a QPointer, which turns null when the effect or its card goes.
    m_card->setGraphicsEffect(effect);
    const QPointer<QGraphicsOpacityEffect> faded(effect);
    connect(m_stepFade, &QVariantAnimation::valueChanged, this, [faded](const QVariant &value) {
        if (faded) faded->setOpacity(value.toDouble());
    });
    connect(m_stepFade, &QVariantAnimation::finished, this, [this, faded] {
        // Removes the effect just if the current card still carries this very one; a body rebuilt
        // during the fade has a different card.
        if (faded && m_card && m_card->graphicsEffect() == faded) m_card->setGraphicsEffect(nullptr);
    });
    m_stepFade->start();
}

void CookingView::updateTimers()
{
    if (m_card) m_card->updateTimers();
}

void CookingView::showAlert()
{
    const std::optional<QString> &title = m_model.finishedTimer();
    // The signal also comes when the title is cleared, and then an open box is closed.
    if (!title) {
        if (m_alert) m_alert->close();
        return;
    }
    // If a second timer finishes while the box is up, the same box takes the new title instead of
    // a second one opening on top.
    if (!m_alert) {
        m_alert = new QMessageBox(this);
        m_alert->setIcon(QMessageBox::NoIcon);
        m_alert->addButton(u"OK"_s, QMessageBox::AcceptRole);
        m_alert->setWindowModality(Qt::WindowModal);
        m_alert->setAttribute(Qt::WA_DeleteOnClose);
        // finished comes however the box is closed, so the model hears of it for OK and Escape
        // alike.
        connect(m_alert, &QMessageBox::finished, &m_model, &CookingModel::dismissAlert);
    }
    m_alert->setWindowTitle(*title);
    m_alert->setText(*title);
    // open() returns at once, unlike exec(), so the other timers keep running and updating behind
    // the box.
    m_alert->open();
}

// The dialog is made anew each time and deletes itself on closing. Its parent is the view, not the
// body, so a rebuild of the body leaves it open, and its list still follows the model.
void CookingView::showIngredientsSheet()
{
    auto *sheet = new QDialog(this);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setWindowTitle(u"Ingredients"_s);
    setWidgetColours(sheet, m_theme.editorBG, m_theme.text, m_theme.accent);
    auto *column = new QVBoxLayout(sheet);
    column->setContentsMargins(0, 0, 0, 12);
    QLabel *title = label(u"Ingredients"_s, sized(font(), 15, QFont::DemiBold), m_theme.text, sheet);
    title->setAlignment(Qt::AlignCenter);
    title->setContentsMargins(0, 12, 0, 0);
    column->addWidget(title);
    auto *holder = new QWidget(sheet);
    auto *holderLayout = new QVBoxLayout(holder);
    holderLayout->setContentsMargins(24, 12, 24, 12);
    holderLayout->addWidget(addIngredientList(holder));
    holderLayout->addStretch(1);
    QScrollArea *scroll = makeScroll(holder, sheet);
    setWidgetColours(scroll->viewport(), m_theme.editorBG, m_theme.text);
    setWidgetColours(holder, m_theme.editorBG, m_theme.text);
    column->addWidget(scroll, 1);
    auto *buttons = new QDialogButtonBox(sheet);
    buttons->addButton(u"Done"_s, QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, sheet, &QDialog::accept);
    column->addWidget(buttons);
    // At most 520 wide and at least 360 high: over a view of 700 by 800 it opens at 520 by 400.
    sheet->resize(std::min(width(), 520), std::max(360, height() / 2));
    sheet->open();
}

// Use this for each new list: it registers the list, and an unregistered one would miss the
// updates for ticks and servings. The list belongs to its parent widget; m_lists merely watches
// it, and entries of deleted lists are cleared out here.
IngredientList *CookingView::addIngredientList(QWidget *parent)
{
    auto *list = new IngredientList(m_model, m_theme, parent);
    m_lists.removeAll(nullptr);
    m_lists.append(list);
    return list;
}

QList<IngredientList *> CookingView::ingredientLists() const
{
    QList<IngredientList *> lists;
    // A list may have been deleted since the last clearing, with its closed sheet for instance, so
    // null entries are skipped.
    for (const QPointer<IngredientList> &list : m_lists)
        if (list) lists.append(list);
    return lists;
}

QMessageBox *CookingView::alert() const { return m_alert; }

CapsuleButton *CookingView::backButton() const { return m_back; }
CapsuleButton *CookingView::nextButton() const { return m_next; }
CapsuleButton *CookingView::timerButton() const { return m_card ? m_card->timerButton() : nullptr; }

// Collects the text of labels and buttons in the order of the widget tree. Painted text, such as
// the ingredient rows, is not among it, nor are buttons that show just a symbol.
QStringList CookingView::visibleTexts() const
{
    QStringList texts;
    for (QWidget *widget : findChildren<QWidget *>()) {
        // Asks whether the widget would show if the view did, so the result does not depend on the
        // view being on screen.
        if (!widget->isVisibleTo(this)) continue;
        if (auto *l = qobject_cast<QLabel *>(widget); l && !l->text().isEmpty()) texts.append(l->text());
        if (auto *b = qobject_cast<QAbstractButton *>(widget); b && !b->text().isEmpty()) texts.append(b->text());
    }
    return texts;
}

void CookingView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool wide = width() > wideAbove;
    // Dragging the edge sends many resize events; the body is rebuilt just for the one that
    // crosses the limit. A width of exactly wideAbove still counts as narrow.
    if (wide != m_wide) {
        m_wide = wide;
        updateHeader();
        rebuildBody();
    } else if (m_wide) {
        if (auto *column = m_body->findChild<QScrollArea *>(u"ingredientColumn"_s))
            column->setFixedWidth(std::min(int(width() * 0.36), 340));
    }
}

void CookingView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The model comes first. Should it report a changed recipe from within this call, the body is
    // rebuilt and m_stepPane replaced, so the pane is read afterwards.
    m_model.appear();
    if (m_stepPane) m_stepPane->setFocus();
}

void CookingView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_model.disappear();
}

// Sees the events of the wide layout's step pane before the pane does. Returning true uses the key
// up; other keys go on as usual, so Escape can still reach the dialog.
bool CookingView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_stepPane && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Right:
        case Qt::Key_Space:
            // Calls nextStep(), not nextOrDone(), which is the one that asks to close on the last
            // step; the keys leave that to the button.
            m_model.nextStep();
            return true;
        case Qt::Key_Left:
            m_model.previousStep();
            return true;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace wenk
