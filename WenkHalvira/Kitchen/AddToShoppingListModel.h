#pragma once

#include "Kitchen/Recipe.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUuid>

#include <optional>

namespace wenk {

class Note;
class NoteStore;

// The sheet that puts a recipe's ingredients on a shopping list, without
// widgets: every ingredient scaled by the cooking factor with a checkbox,
// those already open on the chosen list marked and unchecked, the list to
// add to (an existing one, or a new one), and Add, which appends one to-do
// line per checked ingredient naming the recipe. Nothing is written before
// Add. Main thread only.
class AddToShoppingListModel : public QObject {
    Q_OBJECT
public:
    // The picker's value for "New Shopping List".
    static const QUuid newListMarker;

    AddToShoppingListModel(NoteStore &store, Recipe recipe, double factor, QObject *parent = nullptr);

    const Recipe &recipe() const { return m_recipe; }
    double factor() const { return m_factor; }

    // The first appearance: the most recent list, and every ingredient not
    // open on it checked. Later calls do nothing.
    void appear();
    bool ready() const { return m_ready; }

    // The picker's entries: the shopping lists, most recent first.
    QList<Note> lists() const;
    const std::optional<QUuid> &listID() const { return m_listID; }
    // What the picker shows: the list, or the new-list marker.
    QUuid pickerValue() const { return m_listID.value_or(newListMarker); }
    // Chooses a list (the marker chooses a new one); unchecks what is open on it.
    void setList(const QUuid &value);

    // The ingredients as shown: scaled, without their source.
    QStringList lines() const;
    // Whether the ingredient at `position` is open on the chosen list.
    bool isOnList(int position) const;
    const QSet<int> &chosen() const { return m_chosen; }
    void setChosen(int position, bool on);
    // "Add 3 Items", "Add 1 Item", "Add 0 Items".
    QString addTitle() const;
    bool canAdd() const { return !m_chosen.isEmpty(); }
    // The lines Add writes, in the recipe's order: "400 g flour — Bread".
    QStringList addedLines() const;

    // Writes the checked ingredients to the chosen list, or to a new one when
    // none is chosen or it was deleted meanwhile. False when nothing could be
    // written (the sheet then stays open).
    bool add();

Q_SIGNALS:
    void changed();

private:
    QSet<QString> onListKeys() const;

    NoteStore &m_store;
    Recipe m_recipe;
    double m_factor;
    QSet<int> m_chosen;
    std::optional<QUuid> m_listID;
    bool m_ready = false;
};

} // namespace wenk
