#pragma once

#include "Kitchen/CookTimers.h"
#include "Kitchen/ExtractedRecipe.h"
#include "Kitchen/Recipe.h"
#include "Kitchen/StepVoice.h"
#include "Model/ContentStamp.h"

#include <QObject>
#include <QSet>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

namespace wenk {

class NoteStore;
class RecipeReader;
class WindowClock;
class NotificationCenter;

// What the cooking mode runs on; the program's own for each left empty.
struct CookingOptions {
    WindowClock *clock = nullptr;         // the system clock when null
    NotificationCenter *center = nullptr; // the program's centre when null
    std::function<void()> playSound;      // the timer's chime when empty
    std::unique_ptr<SpeechEngine> speech; // the speech module's engine when null
};

// The state of the cooking mode for one recipe note: the shown step, the
// chosen servings, the ticked ingredients, the step timers, the read-aloud
// switch and the timer-done alert. None of it is saved. The recipe is the
// reader's for the note, worked out again only when the note's text or title
// or the reader's answer for that text changes; a note that is gone reads as
// an empty recipe titled "Recipe". Main thread only.
class CookingModel : public QObject {
    Q_OBJECT
public:
    using Options = CookingOptions;

    CookingModel(NoteStore &store, RecipeReader &reader, const QUuid &noteID, Options options = {},
                 QObject *parent = nullptr);
    ~CookingModel() override;

    const QUuid &noteID() const { return m_noteID; }
    const Recipe &recipe() const { return m_recipe; }
    // How often the recipe was worked out (it is kept between changes).
    int recipeReadings() const { return m_readings; }
    bool noteExists() const { return m_key.exists; }
    bool isReading() const;
    // "Reading the recipe…" while the reader reads the note, else "Cooking mode".
    QString statusText() const;

    // The view came on screen: asks the reader to read the note, fills in the servings.
    void appear();
    // The view went off screen: the voice stops.
    void disappear();

    // ---- Steps ----
    int step() const { return m_step; }
    int stepCount() const { return int(m_recipe.steps.size()); }
    // The step shown: `step`, but never past the last one.
    int shownIndex() const;
    bool isLastStep() const { return shownIndex() == stepCount() - 1; }
    void nextStep();
    void previousStep();
    // Done on the last step (asks to close), else the next step.
    void nextOrDone();
    void setStep(int index);
    // "Step 3 of 9".
    QString stepHeading() const;
    // "3 / 9" with more than six steps; empty when dots show them.
    QString progressText() const;
    bool showsDots() const { return stepCount() <= 6; }

    // ---- Servings and ingredients ----
    const std::optional<qint64> &servings() const { return m_servings; }
    void fewerServings();
    void moreServings();
    // The chosen servings over the recipe's, or 1.
    double factor() const;
    // "1 serving", "4 servings".
    static QString servingsText(qint64 servings);
    // The ingredient's amount and unit at the chosen servings; empty when it has neither.
    QString quantityText(int index) const;
    bool has(int index) const { return m_have.contains(index); }
    void toggleIngredient(int index);
    // "Ingredients · 7".
    QString ingredientsButtonText() const;

    // ---- Timers and read-aloud ----
    CookTimers &timers() { return m_timers; }
    const CookTimers &timers() const { return m_timers; }
    void toggleTimer(int index);
    QString timerButtonText(int index) const;
    // The title of the timer-done alert while it shows.
    const std::optional<QString> &finishedTimer() const { return m_finishedTimer; }
    void dismissAlert();
    bool speaks() const { return m_speak; }
    void setSpeak(bool on);
    StepVoice &voice() { return m_voice; }

    // The recipe's whole text, whose language the voice takes.
    static QString wholeText(const Recipe &recipe);

Q_SIGNALS:
    void recipeChanged();
    void statusChanged();
    void stepChanged();
    void servingsChanged();
    void ingredientsChanged();
    void timersChanged();
    void alertChanged();
    void speakChanged();
    // Done on the last step.
    void closeRequested();

private:
    struct Key {
        bool exists = false;
        ContentStamp stamp;
        QString title;
        std::optional<ExtractedRecipe> answer;
        bool operator==(const Key &) const = default;
    };

    void refresh();
    void fillServings();
    void stepDidChange();

    NoteStore &m_store;
    RecipeReader &m_reader;
    QUuid m_noteID;
    Key m_key;
    Recipe m_recipe;
    int m_readings = 0;
    bool m_known = false;

    int m_step = 0;
    std::optional<qint64> m_servings;
    QSet<int> m_have;
    CookTimers m_timers;
    std::optional<QString> m_finishedTimer;
    bool m_speak = false;
    StepVoice m_voice;
};

} // namespace wenk
