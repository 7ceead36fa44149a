/*
 * Stacks a header over a scrolling list and keeps both in step with the window's model. List and
 * sidebar changes run a full refresh, while selection and mark changes go straight to the list
 * model and leave the header alone. Theme, list focus and the file name preference are pushed down
 * into the child widgets from here. The pane also supplies the modal question that the list model
 * holds as a callback for permanent deletion.
 */
#include "NoteList/NoteListPane.h"

#include "Appearance/Prefs.h"
#include "NoteList/NoteCardDelegate.h"
#include "NoteList/NoteListHeader.h"
#include "NoteList/NoteListModel.h"
#include "NoteList/NoteListView.h"
#include "Platform/Defaults.h"
#include "Store/NoteStore.h"
#include "Window/MainWindowModel.h"

#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

NoteListPane::NoteListPane(MainWindowModel &window, QWidget *parent)
    : QWidget(parent), m_window(window), m_model(new NoteListModel(window, this)),
      m_header(new NoteListHeader(*m_model, this)), m_view(new NoteListView(*m_model, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_header);
    layout->addWidget(m_view, 1);
    m_model->setConfirmDelete([this](int count, const QString &button) { return confirmDelete(count, button); });

    connect(&window, &MainWindowModel::listChanged, this, &NoteListPane::refresh);
    connect(&window, &MainWindowModel::sidebarChanged, this, &NoteListPane::refresh);
    connect(&window, &MainWindowModel::selectionChanged, m_model, &NoteListModel::refresh);
    connect(&window, &MainWindowModel::markedChanged, m_model, &NoteListModel::refresh);
    connect(&window, &MainWindowModel::historyChanged, m_header, &NoteListHeader::refresh);
    connect(&window, &MainWindowModel::appearanceChanged, this, &NoteListPane::applyTheme);
    connect(&window, &MainWindowModel::listFocusChanged, this,
            [this] { m_view->setListFocused(m_window.listFocus() == ListFocus::list); });
    // This is connected after the model's own refresh on the same signal, and Qt runs direct
    // connections in the order they were made, so rowOf searches rows that are already up to date.
    // A negative row means the selected note is not listed, and the list then stays where it is.
    connect(&window, &MainWindowModel::selectionChanged, this, [this] {
        if (const auto selected = m_window.selection()) {
            const int row = m_model->rowOf(*selected);
            if (row >= 0) m_view->scrollTo(m_model->index(row), QAbstractItemView::EnsureVisible);
        }
    });
    connect(&window.defaults(), &Defaults::changed, this, [this](const QString &key) {
        if (key == Prefs::showFileNames)
            m_view->setShowFileNames(m_window.defaults().boolValue(Prefs::showFileNames, true));
    });
    // The connection above reports only later changes, so the starting values have to be applied
    // once by hand.
    m_view->setShowFileNames(window.defaults().boolValue(Prefs::showFileNames, true));
    applyTheme();
    refresh();
}

NoteListPane::~NoteListPane() = default;

void NoteListPane::refresh()
{
    // The header draws from the same model, so the rows are refreshed before it.
    m_model->refresh();
    m_header->refresh();
    m_view->setListFocused(m_window.listFocus() == ListFocus::list);
}

void NoteListPane::applyTheme()
{
    const Theme theme = m_window.theme();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.listBG);
    setPalette(palette);
    setAutoFillBackground(true);
    m_header->setTheme(theme);
    m_view->setTheme(theme);
}

bool NoteListPane::confirmDelete(int count, const QString &button)
{
    QMessageBox box(QMessageBox::Warning, NoteListModel::deleteQuestion(count), NoteListModel::deleteQuestion(count),
                    QMessageBox::NoButton, window());
    box.setWindowModality(Qt::WindowModal);
    box.setInformativeText(u"This can't be undone."_s);
    QPushButton *remove = box.addButton(button, QMessageBox::DestructiveRole);
    QPushButton *cancel = box.addButton(QMessageBox::Cancel);
    // Cancel answers both Return and Escape, so only a deliberate choice of the destructive button
    // makes this method return true.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    box.exec();
    return box.clickedButton() == remove;
}

} // namespace wenk
