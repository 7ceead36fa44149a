/*
 * Puts the cooking mode in a dialog of its own. The sheet creates the model and then the view that
 * draws it, both as its children, and passes on what the view reports: a close request rejects the
 * dialog, a shopping list request goes out as the sheet's own signal.
 */
#include "Kitchen/CookingSheet.h"

#include "Appearance/AppTheme.h"
#include "Appearance/WidgetColours.h"
#include "Kitchen/CookingView.h"

#include <QVBoxLayout>

namespace wenk {

using namespace Qt::StringLiterals;

CookingSheet::CookingSheet(NoteStore &store, RecipeReader &reader, const QUuid &noteID, QWidget *parent)
    : CookingSheet(store, reader, noteID, AppTheme::current(), {}, parent)
{
}

CookingSheet::CookingSheet(NoteStore &store, RecipeReader &reader, const QUuid &noteID, const Theme &theme,
                           CookingModel::Options options, QWidget *parent)
    : QDialog(parent)
{
    setWindowModality(Qt::WindowModal);
    setMinimumSize(smallestSize);
    resize(idealSize);
    m_model = new CookingModel(store, reader, noteID, std::move(options), this);
    // Set by hand once, since the connection below hears just the later recipe changes.
    setWindowTitle(m_model->recipe().title);
    // The theme is taken when the sheet is made; nothing here follows a later change of it.
    setWidgetColours(this, theme.editorBG, theme.text, theme.accent);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_view = new CookingView(*m_model, theme, this);
    column->addWidget(m_view);
    connect(m_view, &CookingView::closeRequested, this, &QDialog::reject);
    connect(m_view, &CookingView::addToShoppingListRequested, this, &CookingSheet::addToShoppingListRequested);
    connect(m_model, &CookingModel::recipeChanged, this, [this] { setWindowTitle(m_model->recipe().title); });
}

CookingSheet::~CookingSheet() = default;

} // namespace wenk
