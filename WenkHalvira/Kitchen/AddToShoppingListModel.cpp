/*
 * Decides which of a recipe's ingredients go to which shopping list and writes them on request.
 * appear() sets the starting list and checks, the setters change them and emit changed(), and
 * add() turns the checked positions into lines for the store. An empty m_listID stands for a list
 * still to be made. What is already on a list is read from the store at each question, not kept
 * here.
 */
#include "Kitchen/AddToShoppingListModel.h"

#include "Kitchen/ShoppingList.h"
#include "Store/NoteStore.h"

using namespace Qt::StringLiterals;

namespace wenk {

// The null id; pickerValue() gives it for an empty m_listID and setList() turns it back into one.
const QUuid AddToShoppingListModel::newListMarker = QUuid();

AddToShoppingListModel::AddToShoppingListModel(NoteStore &store, Recipe recipe, double factor, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_recipe(std::move(recipe))
    , m_factor(factor)
{
}

QList<Note> AddToShoppingListModel::lists() const { return ShoppingList::shoppingLists(m_store); }

void AddToShoppingListModel::appear()
{
    // A second run would throw away the checks made since the first.
    if (m_ready) return;
    m_ready = true;
    const QList<Note> found = lists();
    m_listID = found.isEmpty() ? std::nullopt : std::optional(found.first().id);
    const QSet<QString> on = onListKeys();
    m_chosen.clear();
    for (qsizetype i = 0; i < m_recipe.ingredients.size(); ++i)
        if (!on.contains(Ingredient::itemKey(m_recipe.ingredients[i].name))) m_chosen.insert(int(i));
    Q_EMIT changed();
}

// Both sides are compared by the item key of the ingredient's name, so a differing quantity on the
// list does not hide a match. No list, or a deleted one, gives an empty set.
QSet<QString> AddToShoppingListModel::onListKeys() const
{
    QSet<QString> keys;
    if (!m_listID) return keys;
    const auto note = m_store.note(*m_listID);
    if (!note) return keys;
    // Only open items count: a ticked one was bought already.
    for (const NoteTask &task : note->tasks())
        if (!task.done) keys.insert(Ingredient::itemKey(ShoppingList::parseItem(task.text).ingredient.name));
    return keys;
}

void AddToShoppingListModel::setList(const QUuid &value)
{
    m_listID = value == newListMarker ? std::nullopt : std::optional(value);
    // A change of list only ever unchecks.
    const QSet<QString> on = onListKeys();
    // Going back to the former list does not check these again; setChosen() can, even for an
    // ingredient that is on the list.
    for (qsizetype i = 0; i < m_recipe.ingredients.size(); ++i)
        if (on.contains(Ingredient::itemKey(m_recipe.ingredients[i].name))) m_chosen.remove(int(i));
    Q_EMIT changed();
}

QStringList AddToShoppingListModel::lines() const
{
    QStringList shown;
    for (const Ingredient &ingredient : m_recipe.ingredients) shown.append(ingredient.scaled(m_factor).text());
    return shown;
}

bool AddToShoppingListModel::isOnList(int position) const
{
    if (position < 0 || position >= m_recipe.ingredients.size()) return false;
    return onListKeys().contains(Ingredient::itemKey(m_recipe.ingredients[position].name));
}

void AddToShoppingListModel::setChosen(int position, bool on)
{
    if (position < 0 || position >= m_recipe.ingredients.size()) return;
    if (on == m_chosen.contains(position)) return;
    if (on) m_chosen.insert(position);
    else m_chosen.remove(position);
    Q_EMIT changed();
}

QString AddToShoppingListModel::addTitle() const
{
    const qsizetype count = m_chosen.size();
    return u"Add "_s + QString::number(count) + (count == 1 ? u" Item"_s : u" Items"_s);
}

QStringList AddToShoppingListModel::addedLines() const
{
    QStringList added;
    // Walks the ingredients rather than m_chosen, because a QSet has no order of its own.
    for (qsizetype i = 0; i < m_recipe.ingredients.size(); ++i)
        if (m_chosen.contains(int(i)))
            added.append(m_recipe.ingredients[i].scaled(m_factor).text() + ShoppingList::sourceSeparator
                         + m_recipe.title);
    return added;
}

bool AddToShoppingListModel::add()
{
    const QStringList added = addedLines();
    // Tested before a list is created, so that an Add with nothing checked leaves no new list
    // behind.
    if (added.isEmpty()) return false;
    std::optional<QUuid> target;
    if (m_listID && m_store.note(*m_listID)) target = m_listID;
    if (!target) {
        target = m_store.create(ShoppingList::templateText(), {}).id;
        // A second try writes to this list, not to yet another new one.
        m_listID = target;
        Q_EMIT changed();
    }
    return ShoppingList::addItems(m_store, added, *target);
}

} // namespace wenk
