/*
 * Holds the state of cooking one note's recipe: the step shown, the servings, the ingredients
 * ticked off, the timers and reading aloud. Changes in the store or new results from the reader
 * lead to refresh(), which parses the recipe again when something relevant differs and then
 * signals the view. The user's actions change one piece of state and emit its signal, mostly
 * staying silent when nothing changed. The note is looked up by its id each time, so it may vanish
 * while the model lives.
 */
#include "Kitchen/CookingModel.h"

#include "Kitchen/RecipeReader.h"
#include "Model/Note.h"
#include "Store/NoteStore.h"

#include <algorithm>

namespace wenk {

using namespace Qt::StringLiterals;

CookingModel::CookingModel(NoteStore &store, RecipeReader &reader, const QUuid &noteID, Options options,
                           QObject *parent)
    : QObject(parent),
      m_store(store),
      m_reader(reader),
      m_noteID(noteID),
      m_timers(noteID, CookTimers::Options{options.clock, options.center, std::move(options.playSound)}),
      m_voice(std::move(options.speech))
{
    connect(&m_store, &NoteStore::notesChanged, this, &CookingModel::refresh);
    connect(&m_reader, &RecipeReader::resultsChanged, this, &CookingModel::refresh);
    connect(&m_reader, &RecipeReader::readingChanged, this, &CookingModel::statusChanged);
    connect(&m_timers, &CookTimers::changed, this, &CookingModel::timersChanged);
    connect(&m_timers, &CookTimers::finished, this, [this](int, const QString &title) {
        // Stored before the signal, so that a listener finds the title; it stays until
        // dismissAlert().
        m_finishedTimer = title;
        Q_EMIT alertChanged();
    });
    // Makes the recipe available as soon as the constructor returns, without waiting for a first
    // signal.
    refresh();
}

CookingModel::~CookingModel() = default;

// Gathers what the recipe depends on into a key and does nothing when the key is the same as last
// time, so store signals that leave this note alone cost no parsing.
void CookingModel::refresh()
{
    const std::optional<Note> note = m_store.note(m_noteID);
    Key key;
    if (note) {
        key.exists = true;
        key.stamp = note->contentStamp();
        key.title = note->title();
        const auto answer = m_reader.results().constFind(RecipeReader::key(*note));
        if (answer != m_reader.results().cend()) key.answer = *answer;
    }
    // m_known lets the first call through even when the note is missing and its key is empty; the
    // placeholder recipe would otherwise never be set.
    if (m_known && key == m_key) return;
    m_known = true;
    m_key = std::move(key);
    ++m_readings;
    m_recipe = note ? m_reader.recipe(*note) : Recipe::parse(u"Recipe"_s, {});
    m_voice.setRecipeText(wholeText(m_recipe));
    // Needs the new m_recipe, and runs before recipeChanged so that listeners already find the
    // servings filled.
    fillServings();
    Q_EMIT recipeChanged();
    Q_EMIT statusChanged();
}

QString CookingModel::wholeText(const Recipe &recipe)
{
    QStringList parts{recipe.title};
    for (const Ingredient &ingredient : recipe.ingredients) parts.append(ingredient.name);
    for (const Recipe::Step &step : recipe.steps) parts.append(step.text);
    return parts.join(u'\n');
}

bool CookingModel::isReading() const
{
    if (!m_key.exists) return false;
    // Looked up again, since the note can have been deleted after the key was made.
    const std::optional<Note> note = m_store.note(m_noteID);
    return note && m_reader.isReading(*note);
}

QString CookingModel::statusText() const { return isReading() ? u"Reading the recipe…"_s : u"Cooking mode"_s; }

void CookingModel::appear()
{
    if (const std::optional<Note> note = m_store.note(m_noteID)) m_reader.readIfNeeded(*note);
    // Repeated here for a recipe whose servings are still unset; it does nothing once they are
    // filled.
    fillServings();
}

void CookingModel::disappear() { m_voice.stop(); }

void CookingModel::fillServings()
{
    // Fills the servings once: a number the user has changed survives later refreshes, and a
    // recipe that states servings only after being read still gets its turn.
    if (m_servings || !m_recipe.servings) return;
    m_servings = m_recipe.servings;
    Q_EMIT servingsChanged();
}

// ---- Steps ----

int CookingModel::shownIndex() const { return std::max(0, std::min(m_step, stepCount() - 1)); }

void CookingModel::nextStep()
{
    if (m_step >= stepCount() - 1) return;
    ++m_step;
    stepDidChange();
}

void CookingModel::previousStep()
{
    if (m_step <= 0) return;
    --m_step;
    stepDidChange();
}

void CookingModel::nextOrDone()
{
    // Compares the clamped index, so a step left beyond the end of a shortened recipe counts as
    // the last one: m_step 5 with 3 steps shows index 2 and closes.
    if (shownIndex() == stepCount() - 1) Q_EMIT closeRequested();
    else nextStep();
}

void CookingModel::setStep(int index)
{
    // Choosing the current step again is ignored, so it is not read aloud a second time.
    if (index == m_step || index < 0 || index >= stepCount()) return;
    m_step = index;
    stepDidChange();
}

void CookingModel::stepDidChange()
{
    // A refresh can shorten the recipe without touching m_step, hence the range check before
    // indexing.
    if (m_speak && m_step >= 0 && m_step < stepCount()) m_voice.speak(m_recipe.steps[m_step].text);
    Q_EMIT stepChanged();
}

QString CookingModel::stepHeading() const
{
    return u"Step %1 of %2"_s.arg(shownIndex() + 1).arg(stepCount());
}

QString CookingModel::progressText() const
{
    if (showsDots()) return {};
    return u"%1 / %2"_s.arg(shownIndex() + 1).arg(stepCount());
}

// ---- Servings and ingredients ----

void CookingModel::fewerServings()
{
    if (!m_servings) return;
    // Stops at one: from 1 this gives max(1, 0) = 1, and the next line returns without a signal.
    const qint64 fewer = std::max<qint64>(1, *m_servings - 1);
    if (fewer == *m_servings) return;
    m_servings = fewer;
    Q_EMIT servingsChanged();
}

void CookingModel::moreServings()
{
    if (!m_servings) return;
    m_servings = *m_servings + 1;
    Q_EMIT servingsChanged();
}

double CookingModel::factor() const
{
    // Servings that are missing or not positive leave the quantities as written and avoid a
    // division by zero. Otherwise a recipe for 4 cooked for 6 gives 1.5.
    if (!m_servings || !m_recipe.servings || *m_recipe.servings <= 0) return 1.0;
    return double(*m_servings) / double(*m_recipe.servings);
}

QString CookingModel::servingsText(qint64 servings)
{
    return QString::number(servings) + (servings == 1 ? u" serving"_s : u" servings"_s);
}

QString CookingModel::quantityText(int index) const
{
    if (index < 0 || index >= m_recipe.ingredients.size()) return {};
    return m_recipe.ingredients[index].scaled(factor()).quantityText().value_or(QString());
}

void CookingModel::toggleIngredient(int index)
{
    // remove() tells whether the index was there, so one call both tests and unticks.
    if (!m_have.remove(index)) m_have.insert(index);
    Q_EMIT ingredientsChanged();
}

QString CookingModel::ingredientsButtonText() const
{
    return u"Ingredients · %1"_s.arg(m_recipe.ingredients.size());
}

// ---- Timers and read-aloud ----

void CookingModel::toggleTimer(int index)
{
    // A step without minutes has no timer; the step's index serves as the timer's id.
    if (index < 0 || index >= stepCount() || !m_recipe.steps[index].minutes) return;
    m_timers.toggle(index, *m_recipe.steps[index].minutes, m_recipe.title);
}

QString CookingModel::timerButtonText(int index) const
{
    if (index < 0 || index >= stepCount() || !m_recipe.steps[index].minutes) return {};
    return CookTimers::buttonText(*m_recipe.steps[index].minutes, m_timers.isRunning(index));
}

void CookingModel::dismissAlert()
{
    if (!m_finishedTimer) return;
    m_finishedTimer.reset();
    Q_EMIT alertChanged();
}

void CookingModel::setSpeak(bool on)
{
    if (on == m_speak) return;
    m_speak = on;
    const int n = stepCount();
    // Turning it on reads the current step at once instead of waiting for the next change of step.
    if (on && m_step >= 0 && m_step < n) m_voice.speak(m_recipe.steps[m_step].text);
    else m_voice.stop();
    Q_EMIT speakChanged();
}

} // namespace wenk
