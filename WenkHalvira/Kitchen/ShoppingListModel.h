#pragma once

#include "Events/ListDiff.h"
#include "Kitchen/GroceryCategory.h"
#include "Kitchen/ShoppingList.h"
#include "Model/ContentStamp.h"
#include "Todos/DeferredTicks.h"
#include "Todos/TodoLine.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

namespace wenk {

class GroceryClassifier;
class NoteStore;
class WindowClock;

// One drawn line of a shopping list: the empty state, a section header, an
// item (in its section or in the cart) or the cart's header.
struct ShoppingRow {
    enum class Kind { empty, section, item, cartHeader };
    Kind kind = Kind::item;
    QString id; // unique in the list
    GroceryCategory category = GroceryCategory::other; // sections and open items
    qsizetype count = 0;                               // a section's items; the cart's
    ShoppingList::Item item;
    QString lineText;  // the item's line as drawn, for the edit that follows
    bool inCart = false;
    bool ticked = false;   // drawn ticked: in the cart, or its tick waiting, not both
    bool cartOpen = true;  // the cart header's chevron

    // The name shown: the ingredient's, else the to-do's whole text.
    QString name() const;
    friend bool operator==(const ShoppingRow &, const ShoppingRow &) = default;
};

// A shopping-list note as a list without widgets: its items derived from the
// note's to-do lines at every change, open ones grouped into sections by the
// classifier, ticked ones in the cart; the add field's items, the deferred
// tick, the cart, moving an item to a section and deleting it. Every change
// of the list is one edit of the note through the store; a tick or a delete
// acts on the line as it was drawn (found again by its text when the note
// changed since). Main thread only.
class ShoppingListModel : public DiffedListModel {
    Q_OBJECT
public:
    static constexpr int tickDelayMs = 500;
    enum Role { RowRole = Qt::UserRole + 1 };

    struct Services {
        NoteStore *store = nullptr;
        WindowClock *clock = nullptr;           // the system clock when null
        GroceryClassifier *classifier = nullptr; // the shared one when null
        std::function<bool()> isModelAvailable; // GroceryClassifier::isModelAvailable when empty
    };

    // One entry of the row menu: an item, or a submenu with children.
    struct MenuEntry {
        QString title;
        QString symbol;
        bool destructive = false;
        std::function<void()> action;
        QList<MenuEntry> children;
    };

    explicit ShoppingListModel(Services services, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

    // Shows another note: the cart opens and waiting ticks are forgotten.
    void setNote(const QUuid &id);
    const QUuid &noteID() const { return m_note; }
    NoteStore &store() const { return *m_services.store; }
    GroceryClassifier &classifier() const { return *m_classifier; }

    // Reads the note again when it changed (or `force`), and announces what differs.
    void refresh(bool force = false);

    const QList<ShoppingRow> &rows() const { return m_rows; }
    // The note's title, or "Shopping List" when there is no such note.
    const QString &title() const { return m_title; }
    // "3 to buy · 2 in the cart", "0 to buy".
    QString countsText() const;
    qsizetype openCount() const { return m_open; }
    qsizetype cartCount() const { return m_cart; }
    // The list was sorted with the on-device model at hand.
    bool sortedByModel() const { return m_sortedByModel; }
    bool cartOpen() const { return m_cartOpen; }
    const DeferredTicks &ticking() const { return m_ticks; }

    // ---- Actions ----

    // The add field's text: its items not already open on the list are
    // appended. True when the field may empty: the items were written, or
    // every one was on the list already.
    bool add(const QString &draft);
    // A tap on a row: a cart item opens again at once; an open item shows
    // ticked at once and is ticked half a second later.
    void tap(int row);
    void toggleCart();
    void clearCart();
    // Files every item of that name, in every list, under `category`.
    void move(int row, GroceryCategory category);
    void remove(int row);
    // The row's menu: "Move to Section" (open items) and "Delete".
    QList<MenuEntry> rowMenu(int row);

Q_SIGNALS:
    // The title, counts or sorting note changed.
    void headerChanged();

private:
    QList<ShoppingRow> buildRows();
    TodoLine lineOf(const ShoppingRow &row) const;
    void finishTick(const TodoLine &line);

    Services m_services;
    WindowClock *m_clock;
    GroceryClassifier *m_classifier;
    DeferredTicks m_ticks;
    QUuid m_note;
    bool m_cartOpen = true;
    QList<ShoppingRow> m_rows;
    QString m_title;
    qsizetype m_open = 0;
    qsizetype m_cart = 0;
    bool m_sortedByModel = false;
    // What the rows were built from, so an unrelated change costs nothing.
    std::optional<std::pair<ContentStamp, QDateTime>> m_builtFrom;
};

} // namespace wenk

Q_DECLARE_METATYPE(wenk::ShoppingRow)
