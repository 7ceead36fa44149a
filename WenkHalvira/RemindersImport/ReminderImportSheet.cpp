/*
 * Builds the import dialog as a stack of five pages and keeps it in step with a model that does
 * the actual work. Button clicks go to the model's methods, and the model answers with signals
 * that the sheet turns into page changes, row repaints and new texts. The page builders fill the
 * widget pointers that the update methods write to, so the pages have to exist before the first
 * update. Labels carry their colour role and symbol name as dynamic properties, and restyle()
 * turns those into palettes and pixmaps, both for a new theme and for labels made later. Closing
 * runs through the model as well, which decides when the window may go.
 */
#include "RemindersImport/ReminderImportSheet.h"

#include "Appearance/AppTheme.h"
#include "Appearance/SymbolIcons.h"
#include "Appearance/ThemePalette.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QCheckBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

// The values are positions in m_pages, so they have to keep the order in which the constructor
// adds the pages.
enum Page { introIndex, deniedIndex, loadingIndex, pickerIndex, resultIndex };
enum Role { detailRole = Qt::UserRole + 1 };

constexpr int rowPadding = 6;
// Room from the tick's left edge to the text. With the 8 pixels before the tick, the text starts
// 36 pixels into the row.
constexpr int checkWidth = 28;
constexpr int groupRadius = 8;

bool isDark()
{
    return AppTheme::current().isDark;
}

// restyle() asks for this again on each run, so the shade follows a change between light and dark
// themes.
QColor green()
{
    return isDark() ? QColor(0x4c, 0xd9, 0x64) : QColor(0x24, 0x8a, 0x3d);
}

// Swaps each line break for one space, so the length stays the same and "a\r\nb" ends up with two
// spaces. A row has room for a single title line, and its height is fixed beforehand.
QString oneLine(QString text)
{
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) c = u' ';
    return text;
}

// The lists of the last read as rows with a tick: rebuilt only when a read
// is applied; a tick changes one row.
class ListRows final : public QAbstractListModel {
public:
    // Keeps a reference and no copy of the lists, so data() reads the current state of the import
    // model.
    explicit ListRows(ReminderImportModel &model, QObject *parent) : QAbstractListModel(parent), m_model(model) {}

    int rowCount(const QModelIndex &parent = {}) const override
    {
        return parent.isValid() ? 0 : int(m_model.lists().size());
    }

    QVariant data(const QModelIndex &index, int role) const override
    {
        // The lists are read live, so an index taken before a shorter read could point past the
        // end until reset() has run.
        if (!index.isValid() || index.row() >= m_model.lists().size()) return {};
        const ImportedList &list = m_model.lists().at(index.row());
        switch (role) {
        case Qt::DisplayRole: return oneLine(list.title);
        case detailRole: return ReminderImportModel::listDetail(list);
        case Qt::CheckStateRole: return m_model.selected().contains(list.id) ? Qt::Checked : Qt::Unchecked;
        default: return {};
        }
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        return QAbstractListModel::flags(index) | Qt::ItemIsUserCheckable;
    }

    // Passes the tick on to the import model and emits no dataChanged itself. That goes out from
    // changed(), which the sheet calls on the model's selectionChanged.
    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        if (role != Qt::CheckStateRole || !index.isValid() || index.row() >= m_model.lists().size()) return false;
        // The value must be Qt::Checked, which is 2. A plain true converts to 1, the partial
        // state, and so would untick the list.
        m_model.setChosen(m_model.lists().at(index.row()).id, value.toInt() == Qt::Checked);
        return true;
    }

    // Has to run after each change of the lists: it tells the view to drop its old indexes and
    // rebuilds the map from id to row that changed() looks up. Should two lists share an id, the
    // later row stays in the map.
    void reset()
    {
        beginResetModel();
        m_rows.clear();
        for (int i = 0; i < m_model.lists().size(); ++i) m_rows.insert(m_model.lists().at(i).id, i);
        endResetModel();
    }

    // Repaints the tick of one list, or of the whole column when the id is empty. An id that is
    // not in the map is ignored.
    void changed(const QString &id)
    {
        if (id.isEmpty()) {
            // Without rows, index(0) would be invalid, so nothing is emitted for an empty list.
            if (rowCount() > 0) Q_EMIT dataChanged(index(0), index(rowCount() - 1), {Qt::CheckStateRole});
            return;
        }
        if (const auto it = m_rows.constFind(id); it != m_rows.cend())
            Q_EMIT dataChanged(index(*it), index(*it), {Qt::CheckStateRole});
    }

private:
    ReminderImportModel &m_model;
    QHash<QString, int> m_rows;
};

// A row: the tick, the list's title and under it its detail line in the
// caption style and the secondary colour; a click anywhere on it ticks.
class ListRowDelegate final : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &) const override
    {
        return {option.rect.width(), rowHeight(option.font)};
    }

    // The height paint() needs: padding above and below, the title line, a gap of 2 and the detail
    // line. With a title of 16 pixels and a detail of 13 that is 12 + 16 + 2 + 13 = 43. It is
    // static so that updateLists() can size the view with the same sum; a change to the layout in
    // paint() has to be made here too.
    static int rowHeight(const QFont &font)
    {
        const QFontMetrics title(font);
        const QFontMetrics detail(ReminderImportSheet::font(ReminderImportSheet::TextStyle::caption, font));
        return rowPadding * 2 + title.height() + 2 + detail.height();
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        // The view uses one painter for its rows, so the pen and font set here are put back at the
        // end.
        painter->save();
        const QRect r = option.rect;
        const QPalette &palette = option.palette;
        // The view has no selection, so this faint band is what shows the keyboard user which row
        // Space will tick. An alpha of 40 out of 255 lets the panel show through.
        if (option.state & QStyle::State_HasFocus) {
            QColor focus = palette.color(QPalette::Highlight);
            focus.setAlpha(40);
            painter->fillRect(r, focus);
        }
        // The tick is drawn by the style and is no real check box, which keeps a row free of child
        // widgets. Clicks on it therefore arrive in editorEvent().
        QStyleOptionButton check;
        check.state = QStyle::State_Enabled
                      | (index.data(Qt::CheckStateRole).toInt() == Qt::Checked ? QStyle::State_On : QStyle::State_Off);
        // An option may come without a widget; the application's style then stands in.
        const QStyle *style = option.widget ? option.widget->style() : QApplication::style();
        const int side = style->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, option.widget);
        // Centred on the row's height: in a row 43 pixels high starting at 0 the centre is 21, so
        // a tick of 16 pixels starts at 13.
        check.rect = QRect(r.left() + 8, r.center().y() - side / 2, side, side);
        check.palette = palette;
        style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &check, painter, option.widget);

        const int x = r.left() + 8 + checkWidth;
        const QFontMetrics titleMetrics(option.font);
        const QFont caption = ReminderImportSheet::font(ReminderImportSheet::TextStyle::caption, option.font);
        const QFontMetrics captionMetrics(caption);
        // What is left for text after a margin of 8 on the right. In a row 500 pixels wide
        // starting at 0, right() is 499, so the width is 499 - 8 - 36 = 455, and longer texts are
        // elided to it.
        const int width = r.right() - 8 - x;
        painter->setPen(palette.color(QPalette::WindowText));
        painter->setFont(option.font);
        const int titleTop = r.top() + rowPadding;
        painter->drawText(QRect(x, titleTop, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                          titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, width));
        painter->setPen(secondaryText(AppTheme::current(), palette.color(QPalette::Base)));
        painter->setFont(caption);
        painter->drawText(QRect(x, titleTop + titleMetrics.height() + 2, width, captionMetrics.height()),
                          Qt::AlignLeft | Qt::AlignVCenter,
                          captionMetrics.elidedText(index.data(detailRole).toString(), Qt::ElideRight, width));
        // A separator goes under each row but the last, where the panel's own outline closes the
        // group. It starts at the text, not under the tick.
        if (index.row() + 1 < index.model()->rowCount()) {
            painter->setPen(palette.color(QPalette::Mid));
            painter->drawLine(x, r.bottom(), r.right(), r.bottom());
        }
        painter->restore();
    }

    // Toggles on the release of the left button anywhere in the row, or on Space or Select. It
    // reads the present state from the index and writes the opposite through setData(), so the
    // delegate holds no state of its own.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &,
                     const QModelIndex &index) override
    {
        bool toggle = false;
        if (event->type() == QEvent::MouseButtonRelease)
            toggle = static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton;
        else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent *>(event)->key();
            toggle = key == Qt::Key_Space || key == Qt::Key_Select;
        }
        // False tells the view that the event was not used here, so its normal handling goes on,
        // such as moving the current row with the arrow keys.
        if (!toggle) return false;
        const bool on = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return model->setData(index, on ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    }
};

// The lists as tall as their rows: the form around them scrolls.
class ListsView final : public QListView {
public:
    using QListView::QListView;

protected:
    // An ignored wheel event travels up to the scroll area around the form. The view shows its
    // full height and has nothing to scroll, so keeping the event would stop the page under the
    // pointer.
    void wheelEvent(QWheelEvent *event) override { event->ignore(); }
};

// A group of the form: its rows on a rounded panel.
class FormGroup final : public QWidget {
public:
    explicit FormGroup(QWidget *parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(palette().color(QPalette::Mid));
        painter.setBrush(palette().color(QPalette::Base));
        // The inset of half a pixel puts the one-pixel outline on pixel centres; on whole
        // coordinates antialiasing would smear it over two pixels and cut its outer half at the
        // widget's edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), groupRadius, groupRadius);
    }
};

// Equal stretches on the four sides keep the column in the middle. The column may come without a
// parent: it becomes the page's child once its row joins the page's layout.
QWidget *centred(QWidget *column, QWidget *parent)
{
    auto *page = new QWidget(parent);
    auto *outer = new QVBoxLayout(page);
    outer->addStretch();
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(column);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    return page;
}

} // namespace

// Scales the base font by the factor of the style and sets the style's weight, so a bold base
// still gives normal body text. With a base of 13 points title2 is 17 and caption 10.5; with a
// base of 10 they are about 13.1 and 8.1.
QFont ReminderImportSheet::font(TextStyle style, const QFont &base)
{
    // Sizes relative to the body text, as the desktop's text styles go.
    struct Entry {
        TextStyle style;
        double scale;
        QFont::Weight weight;
    };
    static constexpr Entry table[] = {
        {TextStyle::title2, 17.0 / 13, QFont::DemiBold}, {TextStyle::title3, 15.0 / 13, QFont::DemiBold},
        {TextStyle::body, 1.0, QFont::Normal},           {TextStyle::callout, 12.0 / 13, QFont::Normal},
        {TextStyle::footnote, 10.5 / 13, QFont::Normal}, {TextStyle::caption, 10.5 / 13, QFont::Normal},
    };
    QFont font = base;
    for (const Entry &e : table) {
        if (e.style != style) continue;
        // A font sized in pixels reports -1 points, which would give a negative size; 10 is used
        // instead.
        const double points = base.pointSizeF() > 0 ? base.pointSizeF() : 10.0;
        font.setPointSizeF(points * e.scale);
        font.setWeight(e.weight);
    }
    return font;
}

// Sets the font at once but leaves the colour to restyle(), which finds the label by its
// "secondary" property. A label made after the constructor has finished needs another restyle() to
// get the muted colour.
QLabel *ReminderImportSheet::label(const QString &text, TextStyle style, bool secondary, QWidget *parent)
{
    auto *made = new QLabel(text, parent);
    // By default QLabel guesses whether a text is rich text, so a sentence or folder name with
    // angle brackets could be rendered as markup.
    made->setTextFormat(Qt::PlainText);
    made->setFont(font(style, QApplication::font()));
    made->setProperty("secondary", secondary);
    return made;
}

namespace {

// Makes an empty label that only notes which symbol to draw, how large, and whether in green. The
// pixmap comes from restyle(), since it depends on the theme and the screen's pixel ratio.
QLabel *symbolLabel(const QString &symbol, int size, bool isGreen, QWidget *parent)
{
    auto *made = new QLabel(parent);
    made->setProperty("symbol", symbol);
    made->setProperty("symbolSize", size);
    made->setProperty("green", isGreen);
    made->setAlignment(Qt::AlignCenter);
    return made;
}

QPushButton *button(const QString &text, QWidget *parent)
{
    auto *made = new QPushButton(text, parent);
    // In a dialog push buttons are auto-default, so the one with the focus would take over Return.
    // Switching that off leaves the choice to showPhase().
    made->setAutoDefault(false);
    return made;
}

} // namespace

// The model is created before the pages because their buttons connect to it while they are built.
// The signals report later changes, so the calls at the end fetch the starting state once.
ReminderImportSheet::ReminderImportSheet(ReminderImportModel::Services services, QWidget *parent)
    : QDialog(parent)
    , m_model(std::make_unique<ReminderImportModel>(std::move(services)))
{
    setWindowTitle(u"Import Task Lists"_s);
    setFixedSize(sheetWidth, sheetHeight);
    m_pages = new QStackedWidget(this);
    // The order has to match the Page enumeration.
    m_pages->addWidget(introPage());
    m_pages->addWidget(deniedPage());
    m_pages->addWidget(loadingPage());
    m_pages->addWidget(pickerPage());
    m_pages->addWidget(resultPage());
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_pages);

    ReminderImportModel *model = m_model.get();
    connect(model, &ReminderImportModel::phaseChanged, this, &ReminderImportSheet::showPhase);
    connect(model, &ReminderImportModel::listsChanged, this, &ReminderImportSheet::updateLists);
    // The signal names the list whose tick changed, or carries an empty id for all of them. The
    // rows are refreshed first, then the count, the Import button and the caveats.
    connect(model, &ReminderImportModel::selectionChanged, this, [this](const QString &id) {
        static_cast<ListRows *>(m_listView->model())->changed(id);
        updateSelection();
    });
    connect(model, &ReminderImportModel::optionsChanged, this, &ReminderImportSheet::updateOptions);
    connect(model, &ReminderImportModel::progressChanged, this, &ReminderImportSheet::updateProgress);
    connect(model, &ReminderImportModel::closeRequested, this, [this] {
        // Set before closing because QDialog's handling of a close event calls the virtual
        // reject(). With the flag up, that call closes the sheet and does not ask the model again.
        m_closing = true;
        QDialog::reject();
    });
    updateOptions();
    updateLists();
    showPhase();
    // Comes last because the labels built above have no symbols or muted colours yet.
    restyle();
}

ReminderImportSheet::~ReminderImportSheet() = default;

// Starts a page with its symbol and title; what centredText() and buttonRow() add afterwards lands
// below in call order. The width of 460 leaves 50 pixels on each side of the sheet, and the
// margins of 28 leave 404 for the texts. The widget has no parent until it is handed to centred().
ReminderImportSheet::Column ReminderImportSheet::column(const QString &symbol, int symbolSize, bool isGreen,
                                                        const QString &title, TextStyle titleStyle, int spacing)
{
    Column made;
    made.widget = new QWidget;
    made.widget->setFixedWidth(460);
    made.layout = new QVBoxLayout(made.widget);
    made.layout->setContentsMargins(28, 28, 28, 28);
    made.layout->setSpacing(spacing);
    made.layout->addWidget(symbolLabel(symbol, symbolSize, isGreen, made.widget));
    made.title = label(title, titleStyle, false, made.widget);
    made.title->setAlignment(Qt::AlignCenter);
    made.layout->addWidget(made.title);
    return made;
}

QLabel *ReminderImportSheet::centredText(const Column &column, const QString &text, TextStyle style)
{
    QLabel *made = label(text, style, true, column.widget);
    made->setWordWrap(true);
    made->setAlignment(Qt::AlignCenter);
    column.layout->addWidget(made);
    return made;
}

// Returns the buttons in the order of the titles, and the page builders connect them by position.
// Reordering the titles means changing the indexes there as well.
QList<QPushButton *> ReminderImportSheet::buttonRow(const Column &column, const QStringList &titles)
{
    auto *row = new QHBoxLayout;
    row->addStretch();
    QList<QPushButton *> made;
    for (const QString &title : titles) {
        made.append(button(title, column.widget));
        row->addWidget(made.last());
    }
    row->addStretch();
    column.layout->addLayout(row);
    return made;
}

QWidget *ReminderImportSheet::introPage()
{
    const Column c = column(u"checklist"_s, 44, false, u"Import Task Lists"_s, TextStyle::title2, 16);
    centredText(c, u"Your task lists become to-do notes in a \u201cReminders\u201d folder, one note per list, with "
                   u"their dates, alerts and repeats. The task lists themselves aren\u2019t changed."_s,
                TextStyle::body);
    centredText(c, u"Wenk Halvira reads the desktop\u2019s task lists, or calendar files (.ics) in a folder you choose."_s,
                TextStyle::footnote);
    c.layout->addSpacing(8);
    const auto buttons = buttonRow(c, {u"Cancel"_s, u"Continue"_s});
    // showPhase() looks for a button of this name on the current page to give it the Return key.
    // The name can recur from page to page but should appear once on each.
    buttons[1]->setObjectName(u"default"_s);
    connect(buttons[0], &QPushButton::clicked, m_model.get(), &ReminderImportModel::cancel);
    connect(buttons[1], &QPushButton::clicked, m_model.get(), &ReminderImportModel::askForAccess);
    return centred(c.widget, this);
}

QWidget *ReminderImportSheet::deniedPage()
{
    const Column c = column(u"lock"_s, 40, false, u"No task lists to read"_s, TextStyle::title3, 14);
    centredText(c, u"The desktop\u2019s calendar service isn\u2019t available and no folder of calendar files is "
                   u"chosen. Choose a folder, then try again."_s,
                TextStyle::body);
    const auto buttons = buttonRow(c, {u"Cancel"_s, u"Choose Folder\u2026"_s, u"Try Again"_s});
    connect(buttons[0], &QPushButton::clicked, m_model.get(), &ReminderImportModel::cancel);
    connect(buttons[1], &QPushButton::clicked, m_model.get(), &ReminderImportModel::chooseFolder);
    connect(buttons[2], &QPushButton::clicked, m_model.get(), &ReminderImportModel::tryAgain);
    return centred(c.widget, this);
}

// This page has no buttons. Escape or closing the window still ends the read, because both arrive
// in reject().
QWidget *ReminderImportSheet::loadingPage()
{
    auto *column = new QWidget;
    auto *v = new QVBoxLayout(column);
    v->setSpacing(8);
    auto *bar = new QProgressBar(column);
    // An empty range makes the bar a busy indicator, as there is no total to measure against while
    // reading.
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedWidth(200);
    v->addWidget(bar, 0, Qt::AlignHCenter);
    QLabel *text = label(u"Reading task lists\u2026"_s, TextStyle::body, true, column);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    return centred(column, this);
}

// A scrolling form over a fixed bottom bar. The page serves both the choosing and the import
// itself; updateProgress() switches the bar between the two.
QWidget *ReminderImportSheet::pickerPage()
{
    auto *page = new QWidget(this);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);

    auto *scroll = new QScrollArea(page);
    // The form takes the width of the viewport, so long texts wrap and the page scrolls up and
    // down only.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *form = new QWidget(scroll);
    auto *f = new QVBoxLayout(form);
    f->setContentsMargins(20, 16, 20, 16);
    f->setSpacing(6);
    const auto header = [this, form, f](const QString &text) {
        QLabel *made = label(text, TextStyle::footnote, true, form);
        made->setContentsMargins(8, 10, 0, 0);
        f->addWidget(made);
    };
    const auto footnote = [this, form, f](const QString &text) {
        QLabel *made = label(text, TextStyle::footnote, true, form);
        made->setWordWrap(true);
        made->setContentsMargins(8, 0, 8, 0);
        f->addWidget(made);
        return made;
    };

    header(u"Lists"_s);
    auto *lists = new FormGroup(form);
    auto *l = new QVBoxLayout(lists);
    // A small margin keeps the rows from painting over the panel's outline and rounded corners.
    l->setContentsMargins(2, 2, 2, 2);
    m_listView = new ListsView(lists);
    m_listView->setObjectName(u"lists"_s);
    // A view does not take ownership of its model or delegate, so both get the view as parent and
    // are deleted with it.
    m_listView->setModel(new ListRows(*m_model, m_listView));
    m_listView->setItemDelegate(new ListRowDelegate(m_listView));
    // Lets the view measure one row and use that height for the rest, which also is what
    // updateLists() assumes when it multiplies.
    m_listView->setUniformItemSizes(true);
    m_listView->setFrameShape(QFrame::NoFrame);
    m_listView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // What is chosen is the ticks, kept in the import model; a selection in the view would be a
    // second, unrelated state.
    m_listView->setSelectionMode(QAbstractItemView::NoSelection);
    // Lets the rounded panel behind the rows show; a filled viewport would cover it with a square.
    m_listView->viewport()->setAutoFillBackground(false);
    l->addWidget(m_listView);
    f->addWidget(lists);
    m_listsFooter = footnote(u"There are no task lists."_s);

    header(u"Options"_s);
    auto *options = new FormGroup(form);
    auto *o = new QVBoxLayout(options);
    o->setContentsMargins(12, 8, 12, 8);
    m_includeDone = new QCheckBox(u"Include completed from the last 30 days"_s, options);
    o->addWidget(m_includeDone);
    auto *filesRow = new QHBoxLayout;
    auto *filesText = new QVBoxLayout;
    filesText->setSpacing(2);
    filesText->addWidget(label(u"Calendar files"_s, TextStyle::body, false, options));
    m_folder = label(QString(), TextStyle::caption, true, options);
    m_folder->setObjectName(u"folder"_s);
    filesText->addWidget(m_folder);
    filesRow->addLayout(filesText, 1);
    QPushButton *choose = button(u"Choose Folder\u2026"_s, options);
    filesRow->addWidget(choose, 0, Qt::AlignVCenter);
    o->addLayout(filesRow);
    f->addWidget(options);
    // updateOptions() blocks this signal when it writes the model's value back into the box, so
    // only a change made here reaches the model.
    connect(m_includeDone, &QCheckBox::toggled, m_model.get(), &ReminderImportModel::setIncludeDone);
    connect(choose, &QPushButton::clicked, m_model.get(), &ReminderImportModel::chooseFolder);

    // The heading, the panel and the footer share one widget, so updateSelection() can hide or
    // show them in one step.
    m_caveatsGroup = new QWidget(form);
    auto *c = new QVBoxLayout(m_caveatsGroup);
    c->setContentsMargins(0, 0, 0, 0);
    c->setSpacing(6);
    QLabel *caveatsHeader = label(u"Good to know"_s, TextStyle::footnote, true, m_caveatsGroup);
    caveatsHeader->setContentsMargins(8, 10, 0, 0);
    c->addWidget(caveatsHeader);
    auto *caveats = new FormGroup(m_caveatsGroup);
    // Stays empty here; updateSelection() fills it with rows and uses its parent widget as the
    // parent of the new labels.
    m_caveats = new QVBoxLayout(caveats);
    m_caveats->setContentsMargins(12, 8, 12, 8);
    m_caveats->setSpacing(8);
    c->addWidget(caveats);
    QLabel *caveatsFooter = label(ReminderImportModel::footer(), TextStyle::footnote, true, m_caveatsGroup);
    caveatsFooter->setWordWrap(true);
    caveatsFooter->setContentsMargins(8, 0, 8, 0);
    c->addWidget(caveatsFooter);
    f->addWidget(m_caveatsGroup);
    f->addStretch();
    scroll->setWidget(form);
    v->addWidget(scroll, 1);

    auto *bar = new QWidget(page);
    auto *b = new QHBoxLayout(bar);
    b->setContentsMargins(16, 12, 16, 12);
    // The count shares the left end of the bar with the progress bar and its text.
    // updateProgress() shows either the count or the other two.
    m_count = label(QString(), TextStyle::callout, true, bar);
    m_count->setObjectName(u"count"_s);
    b->addWidget(m_count);
    m_importBar = new QProgressBar(bar);
    m_importBar->setTextVisible(false);
    m_importBar->setFixedWidth(140);
    b->addWidget(m_importBar);
    m_progress = label(QString(), TextStyle::callout, true, bar);
    b->addWidget(m_progress);
    b->addStretch();
    QPushButton *cancel = button(u"Cancel"_s, bar);
    m_import = button(u"Import"_s, bar);
    m_import->setObjectName(u"default"_s);
    b->addWidget(cancel);
    b->addWidget(m_import);
    v->addWidget(bar);
    connect(cancel, &QPushButton::clicked, m_model.get(), &ReminderImportModel::cancel);
    connect(m_import, &QPushButton::clicked, m_model.get(), &ReminderImportModel::importChosen);
    return page;
}

// The title and detail start empty, and showPhase() fills them when the import is done.
QWidget *ReminderImportSheet::resultPage()
{
    const Column c = column(u"checkmark.circle"_s, 44, true, QString(), TextStyle::title3, 14);
    m_resultTitle = c.title;
    m_resultDetail = centredText(c, QString(), TextStyle::body);
    const auto buttons = buttonRow(c, {u"Done"_s});
    buttons[0]->setObjectName(u"default"_s);
    // Done takes the same route as the Cancel buttons, and the sheet closes when the model asks
    // for it.
    connect(buttons[0], &QPushButton::clicked, m_model.get(), &ReminderImportModel::cancel);
    return centred(c.widget, this);
}

// Shows the page of the current phase and brings what depends on the phase up to date. Ready and
// importing share the picker, so starting an import keeps the page and its scroll position.
void ReminderImportSheet::showPhase()
{
    using Phase = ReminderImportModel::Phase;
    const Phase phase = m_model->phase();
    Page page = introIndex;
    switch (phase) {
    case Phase::intro: page = introIndex; break;
    case Phase::denied: page = deniedIndex; break;
    case Phase::loading: page = loadingIndex; break;
    case Phase::ready:
    case Phase::importing: page = pickerIndex; break;
    case Phase::done: page = resultIndex; break;
    }
    // The texts are set before the page is switched, so the result page does not appear with empty
    // labels.
    if (phase == Phase::done) {
        m_resultTitle->setText(ReminderImportModel::resultTitle(m_model->result()));
        m_resultDetail->setText(ReminderImportModel::resultDetail(m_model->result()));
    }
    m_pages->setCurrentIndex(page);
    // Return presses the page's default button; the no-access page has none.
    for (QPushButton *b : findChildren<QPushButton *>()) b->setDefault(false);
    // The search covers the current page alone, because several pages have a button of this name
    // and Return must not press a hidden one.
    if (auto *preferred = m_pages->currentWidget()->findChild<QPushButton *>(u"default"_s)) preferred->setDefault(true);
    updateSelection();
    updateProgress();
}

// Applies a new set of lists: resets the rows, then fixes the view's height to hold them all, as
// the form does the scrolling. Three rows of 43 pixels give 3 * 43 + 2 = 131. The count and the
// caveats are left to updateSelection().
void ReminderImportSheet::updateLists()
{
    static_cast<ListRows *>(m_listView->model())->reset();
    const int rows = int(m_model->lists().size());
    m_listView->setFixedHeight(rows * ListRowDelegate::rowHeight(m_listView->font()) + 2);
    // The parent is the panel around the view. Hiding it too keeps an empty outline from standing
    // above the note that there are no lists.
    m_listView->parentWidget()->setVisible(rows > 0);
    m_listsFooter->setVisible(rows == 0);
}

// m_shownCaveats keeps its last value while the group is hidden, so visibility decides what is
// returned. isVisibleTo() also works before the sheet itself is shown, and gives false while
// another page is current.
QStringList ReminderImportSheet::caveatTexts() const
{
    return m_caveatsGroup->isVisibleTo(const_cast<ReminderImportSheet *>(this)) ? m_shownCaveats : QStringList();
}

void ReminderImportSheet::updateSelection()
{
    const ReminderImportSummary summary = m_model->summary();
    m_count->setText(ReminderImportModel::countLine(summary));
    m_import->setEnabled(m_model->canImport());
    const bool any = summary.lists > 0;
    m_caveatsGroup->setVisible(any);
    // With nothing ticked the old rows stay in the hidden group along with m_shownCaveats, so
    // ticking a list that leads to the same sentences shows them again without a rebuild.
    if (!any) return;
    const QStringList caveats = summary.caveats(true);
    // Most ticks need not change the sentences. Leaving early then saves deleting and laying out
    // the labels again and the restyle() that follows.
    if (caveats == m_shownCaveats) return;
    m_shownCaveats = caveats;
    // One row per sentence: the symbol, then the sentence.
    while (QLayoutItem *item = m_caveats->takeAt(0)) {
        if (QLayout *row = item->layout()) {
            while (QLayoutItem *inner = row->takeAt(0)) {
                // A layout does not own the widgets in it; they are children of the panel.
                // Deleting just the row would leave its old labels on the panel under the new
                // ones.
                delete inner->widget();
                delete inner;
            }
        }
        // A nested layout is its own layout item, so this deletes the emptied row. takeAt() has
        // handed over ownership, and nobody else would free it.
        delete item;
    }
    auto *panel = m_caveats->parentWidget();
    for (const QString &sentence : caveats) {
        auto *row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel *symbol = symbolLabel(u"info.circle"_s, 14, false, panel);
        // Puts the symbol beside the first line when the sentence wraps, instead of at half its
        // height.
        symbol->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        row->addWidget(symbol, 0, Qt::AlignTop);
        QLabel *text = label(sentence, TextStyle::callout, false, panel);
        text->setWordWrap(true);
        row->addWidget(text, 1);
        m_caveats->addLayout(row);
    }
    // The new labels have neither a pixmap nor a colour until this has run.
    restyle();
}

void ReminderImportSheet::updateOptions()
{
    // Without the blocker, setChecked() would emit toggled and send the value straight back to the
    // model.
    const QSignalBlocker blocker(m_includeDone);
    m_includeDone->setChecked(m_model->includeDone());
    const auto folder = m_model->folder();
    const QString shown = folder ? *folder : u"None"_s;
    m_folder->setToolTip(folder ? *folder : QString());
    // Eliding in the middle keeps both the start of the path and its last folder readable. The
    // tooltip has the whole path.
    m_folder->setText(QFontMetrics(m_folder->font()).elidedText(shown, Qt::ElideMiddle, 360));
}

void ReminderImportSheet::updateProgress()
{
    const bool importing = m_model->phase() == ReminderImportModel::Phase::importing;
    m_count->setVisible(!importing);
    m_importBar->setVisible(importing);
    m_progress->setVisible(importing);
    if (!importing) return;
    // A total of 0 would give the range 0 to 0, which turns the bar into a busy indicator. The
    // range is set before the value because QProgressBar ignores a value outside its current
    // range.
    m_importBar->setRange(0, std::max(1, m_model->importTotal()));
    m_importBar->setValue(m_model->importedLists());
    m_progress->setText(ReminderImportModel::progressLine(m_model->importedLists(), m_model->importTotal()));
}

// Recolours the labels of all pages, hidden ones included, so a page is right when it comes up. It
// can run as often as needed: it works from the labels' properties and not from their earlier
// look. The palettes it sets belong to child widgets, so they do not trigger changeEvent() of the
// sheet again.
void ReminderImportSheet::restyle()
{
    const Theme theme = AppTheme::current();
    const QColor background = palette().color(QPalette::Window);
    const QColor muted = secondaryText(theme, background);
    // The import's bar fills in the theme's accent, which reads on both kinds of theme.
    QPalette bar = m_importBar->palette();
    bar.setColor(QPalette::Highlight, theme.accent);
    m_importBar->setPalette(bar);
    for (QLabel *l : findChildren<QLabel *>()) {
        if (l->property("secondary").toBool()) {
            QPalette p = l->palette();
            p.setColor(QPalette::WindowText, muted);
            l->setPalette(p);
        }
        const QString symbol = l->property("symbol").toString();
        if (symbol.isEmpty()) continue;
        const QColor colour = l->property("green").toBool() ? green() : muted;
        // Drawn for the screen's pixel ratio, so the symbol stays sharp on a scaled display.
        l->setPixmap(SymbolIcons::pixmap(symbol, l->property("symbolSize").toInt(), colour, devicePixelRatioF()));
    }
}

void ReminderImportSheet::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A spontaneous show comes from the window system, for example after minimising. The model
    // should hear about the sheet appearing only when the program shows it.
    if (!event->spontaneous()) m_model->appeared();
}

void ReminderImportSheet::changeEvent(QEvent *event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::PaletteChange) restyle();
}

void ReminderImportSheet::reject()
{
    // Escape and the window's close: like Cancel, so an import ends cleanly first.
    if (m_closing) {
        QDialog::reject();
        return;
    }
    // Does not close anything itself: the model emits closeRequested when it is ready. Until then
    // the dialog stays visible, and QDialog ignores the window's close event.
    m_model->cancel();
}

} // namespace wenk
