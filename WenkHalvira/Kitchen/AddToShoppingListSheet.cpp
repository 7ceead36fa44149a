/*
 * Builds the dialog for choosing ingredients and a list, and keeps its widgets in step with the
 * model. User actions go to the model through setChosen() and setList(); the model answers with
 * changed(), and follow() copies its state back into the picker, boxes, marks and Add button. The
 * widgets thus hold no state of their own that matters. The rows are built once, in the recipe's
 * order, and a row's index is the ingredient's position throughout.
 */
#include "Kitchen/AddToShoppingListSheet.h"

#include "Appearance/PlainText.h"
#include "Appearance/ThemePalette.h"
#include "Model/Note.h"
#include "Platform/Platform.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// Sizes in pixels, rounded to whole ones with halves going up: the marks' 11.5 becomes 12.
QFont sized(const QFont &base, double pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(int(std::lround(pixels)));
    font.setWeight(weight);
    return font;
}

} // namespace

AddToShoppingListSheet::AddToShoppingListSheet(NoteStore &store, const Recipe &recipe, double factor,
                                               const Theme &theme, QWidget *parent)
    : QDialog(parent)
    , m_model(new AddToShoppingListModel(store, recipe, factor, this))
    , m_theme(theme)
{
    // Blocks the parent's window while open, but not the application's unrelated windows.
    setWindowModality(Qt::WindowModal);
    setWindowTitle(u"Add to Shopping List"_s);
    setMinimumWidth(minimumWidth);
    setPalette(themePalette(theme));

    auto *layout = new QVBoxLayout(this);
    layout->setSpacing(14);
    layout->setContentsMargins(22, 22, 22, 22);

    auto *title = new QLabel(u"Add to Shopping List"_s, this);
    title->setFont(sized(font(), 18, QFont::Bold));
    layout->addWidget(title);

    auto *pickRow = new QHBoxLayout;
    auto *pickLabel = new QLabel(u"List"_s, this);
    m_picker = new QComboBox(this);
    pickRow->addWidget(pickLabel);
    pickRow->addWidget(m_picker, 1);
    layout->addLayout(pickRow);

    auto *scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto *rows = new QWidget(scroll);
    auto *column = new QVBoxLayout(rows);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The recipe and the factor are fixed for the sheet's life, so these texts need no later
    // update; follow() touches the checks and marks alone.
    const QStringList lines = m_model->lines();
    const QColor muted = secondaryText(theme, theme.editorBG);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        auto *row = new QHBoxLayout;
        row->setContentsMargins(0, 5, 0, 5);
        row->setSpacing(8);
        // The ingredient is plain text: a name that looks like markup stays as written.
        auto *box = new QCheckBox(lines[i], rows);
        auto *mark = PlainText::of(new QLabel(u"on the list"_s, rows));
        mark->setFont(sized(font(), 11.5));
        QPalette markColours = mark->palette();
        markColours.setColor(QPalette::WindowText, muted);
        mark->setPalette(markColours);
        row->addWidget(box);
        row->addWidget(mark);
        row->addStretch(1);
        column->addLayout(row);
        m_boxes.append(box);
        m_marks.append(mark);
        // Copied into the lambda by value, so each box keeps reporting its own ingredient after
        // the loop has moved on.
        const int position = int(i);
        connect(box, &QCheckBox::toggled, m_model, [this, position](bool on) { m_model->setChosen(position, on); });
    }
    column->addStretch(1);
    scroll->setWidget(rows);
    // Short recipes get 160 pixels and long ones scroll within 360: rows 90 high give 160, 250
    // give 250, and 500 give 360.
    const int wanted = rows->sizeHint().height();
    scroll->setMinimumHeight(160);
    scroll->setMaximumHeight(360);
    scroll->setFixedHeight(std::clamp(wanted, 160, 360));
    layout->addWidget(scroll);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(u"Cancel"_s, this);
    m_add = new QPushButton(this);
    // Return in the dialog then triggers Add.
    m_add->setDefault(true);
    m_add->setAutoDefault(true);
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_add);
    layout->addLayout(buttons);

    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_add, &QPushButton::clicked, this, &AddToShoppingListSheet::runAdd);
    // The activated signal comes from the user's choice and not from setCurrentIndex(), so
    // follow() can move the picker without choosing a list.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        m_model->setList(m_picker->itemData(index).toUuid());
    });
    // Connected before appear() below, whose changed() already runs follow() once.
    connect(m_model, &AddToShoppingListModel::changed, this, &AddToShoppingListSheet::follow);

    // Filled now, so a sheet made and read before it shows is complete.
    m_model->appear();
    fillPicker();
    follow();
}

void AddToShoppingListSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // The lists may have changed between construction and showing.
    fillPicker();
    // Refilling leaves the picker on its first entry, so the model's list has to be selected again
    // afterwards.
    follow();
}

// Rebuilds the entries from the store's present lists without selecting one; callers set the
// index. The signals are blocked because clearing and adding change the current index on the way.
void AddToShoppingListSheet::fillPicker()
{
    const QSignalBlocker blocker(m_picker);
    m_picker->clear();
    for (const Note &note : m_model->lists()) m_picker->addItem(note.title(), note.id);
    // Added last whatever the store holds, so the picker has an entry even when there are no
    // shopping lists.
    m_picker->addItem(u"New Shopping List"_s, AddToShoppingListModel::newListMarker);
}

// Copies from the model to the widgets, never the other way.
void AddToShoppingListSheet::follow()
{
    {
        const QSignalBlocker blocker(m_picker);
        int at = m_picker->findData(m_model->pickerValue());
        if (at < 0) {
            // A list made by a failed Add, or one that appeared since: offer it.
            fillPicker();
            at = m_picker->findData(m_model->pickerValue());
        }
        m_picker->setCurrentIndex(std::max(0, at));
    }
    for (qsizetype i = 0; i < m_boxes.size(); ++i) {
        // Without this, setChecked() would emit toggled and send the model's own value back into
        // setChosen().
        const QSignalBlocker blocker(m_boxes[i]);
        m_boxes[i]->setChecked(m_model->chosen().contains(int(i)));
        m_marks[i]->setVisible(m_model->isOnList(int(i)));
    }
    m_add->setText(m_model->addTitle());
    m_add->setEnabled(m_model->canAdd());
}

void AddToShoppingListSheet::runAdd()
{
    if (!m_model->canAdd()) return;
    // When add() has to create a list it emits changed(), so follow() may run before this call
    // returns.
    if (m_model->add()) {
        accept();
        return;
    }
    // Nothing was written: say so, and keep what the user chose.
    Platform::beep();
    follow();
}

} // namespace wenk
