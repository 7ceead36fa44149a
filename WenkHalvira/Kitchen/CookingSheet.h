#pragma once

#include "Appearance/Theme.h"
#include "Kitchen/CookingModel.h"
#include "Kitchen/Recipe.h"

#include <QDialog>
#include <QUuid>

namespace wenk {

class CookingView;
class NoteStore;
class RecipeReader;

// The cooking mode as a window-modal sheet over the main window: 1100 × 760,
// at least 960 × 680, holding one CookingView. It closes by Escape, the
// close button or Done on the last step; its timers' notifications stay
// pending after it closed.
class CookingSheet : public QDialog {
    Q_OBJECT
public:
    static constexpr QSize idealSize{1100, 760};
    static constexpr QSize smallestSize{960, 680};

    CookingSheet(NoteStore &store, RecipeReader &reader, const QUuid &noteID, QWidget *parent = nullptr);
    CookingSheet(NoteStore &store, RecipeReader &reader, const QUuid &noteID, const Theme &theme,
                 CookingModel::Options options, QWidget *parent = nullptr);
    ~CookingSheet() override;

    CookingModel &model() { return *m_model; }
    CookingView &view() { return *m_view; }

Q_SIGNALS:
    // "Add to Shopping List" was pressed: the unscaled recipe and the servings' factor.
    void addToShoppingListRequested(const wenk::Recipe &recipe, double factor);

private:
    CookingModel *m_model;
    CookingView *m_view;
};

} // namespace wenk
