#pragma once

#include "Appearance/Theme.h"
#include "Kitchen/Recipe.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMessageBox;
class QProgressBar;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace wenk {

class CapsuleButton;
class CookingModel;
class IngredientList;
class StepCard;

// The cooking mode of one recipe: a header (close, title and status, the
// servings in the wide layout, read-aloud, add to shopping list) over the
// ingredients and the steps one at a time. Wider than 760 it shows the
// ingredient column beside the step pane, which takes the arrow keys and
// space; otherwise a toolbar with the servings and an Ingredients button over
// the step. Draws `model` and turns input into its operations.
class CookingView : public QWidget {
    Q_OBJECT
public:
    static constexpr int wideAbove = 760;
    // A change of step fades the new one in over this time.
    static constexpr int stepFadeMilliseconds = 200;

    CookingView(CookingModel &model, const Theme &theme, QWidget *parent = nullptr);
    ~CookingView() override;

    CookingModel &model() { return m_model; }
    bool isWide() const { return m_wide; }
    // The timer-done alert while it shows.
    QMessageBox *alert() const;

    // What tests and the sheet reach.
    CapsuleButton *closeButton() const { return m_close; }
    CapsuleButton *speakButton() const { return m_speak; }
    CapsuleButton *addButton() const { return m_add; }
    CapsuleButton *backButton() const;
    CapsuleButton *nextButton() const;
    CapsuleButton *timerButton() const;
    CapsuleButton *ingredientsButton() const { return m_ingredientsButton; }
    QWidget *stepPane() const { return m_stepPane; }
    QWidget *servingsControl() const { return m_servingsControl; }
    QLabel *titleLabel() const { return m_title; }
    QLabel *statusLabel() const { return m_status; }
    // Every text the view shows now, in reading order (tests).
    QStringList visibleTexts() const;

Q_SIGNALS:
    // Close, Escape, or Done on the last step.
    void closeRequested();
    // "Add to Shopping List": the unscaled recipe and the servings' factor.
    void addToShoppingListRequested(const wenk::Recipe &recipe, double factor);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildHeader();
    void rebuildBody();
    void updateHeader();
    void updateServings();
    void updateStep();
    void fadeInStep();
    void updateTimers();
    void showAlert();
    void showIngredientsSheet();
    QWidget *makeServingsControl(QWidget *parent);
    QWidget *makeNavigationBar(QWidget *parent);
    QScrollArea *makeScroll(QWidget *content, QWidget *parent);
    IngredientList *addIngredientList(QWidget *parent);
    QList<IngredientList *> ingredientLists() const;

    CookingModel &m_model;
    Theme m_theme;
    bool m_wide = false;
    bool m_built = false;

    QVBoxLayout *m_column = nullptr;
    CapsuleButton *m_close = nullptr;
    QLabel *m_title = nullptr;
    QLabel *m_status = nullptr;
    QProgressBar *m_busy = nullptr;
    QWidget *m_headerServingsSlot = nullptr;
    CapsuleButton *m_speak = nullptr;
    CapsuleButton *m_add = nullptr;

    QWidget *m_body = nullptr;
    QWidget *m_servingsControl = nullptr;
    QLabel *m_servingsLabel = nullptr;
    CapsuleButton *m_ingredientsButton = nullptr;
    QWidget *m_stepPane = nullptr;
    StepCard *m_card = nullptr;
    QScrollArea *m_stepScroll = nullptr;
    QVariantAnimation *m_stepFade = nullptr;
    QWidget *m_navigation = nullptr;
    CapsuleButton *m_back = nullptr;
    CapsuleButton *m_next = nullptr;
    QLabel *m_progress = nullptr;
    QWidget *m_dots = nullptr;
    QPointer<QMessageBox> m_alert;
    QList<QPointer<IngredientList>> m_lists;
};

} // namespace wenk
