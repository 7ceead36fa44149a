/*
 * Turns the to-do lines of one note into the flat rows of a shopping list, and turns taps, menu
 * choices and the add field into changes of that note or of the classifier. An action writes
 * through the store or the classifier; their change signals call refresh, which rebuilds the rows
 * and hands them to the row diff. A tap on an open item waits in the deferred ticks first, so its
 * row changes before the note does. Those ticks are keyed by line number, so they are dropped when
 * another note is set.
 */
#include "Kitchen/ShoppingListModel.h"

#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/Ingredient.h"
#include "Model/TextLines.h"
#include "Platform/WindowClock.h"
#include "Store/NoteStore.h"

#include <QSet>

using namespace Qt::StringLiterals;

namespace wenk {

QString ShoppingRow::name() const { return item.ingredient.name.isEmpty() ? item.task.text : item.ingredient.name; }

ShoppingListModel::ShoppingListModel(Services services, QObject *parent)
    : DiffedListModel(parent)
    , m_services(std::move(services))
    , m_clock(m_services.clock ? m_services.clock : &WindowClock::system())
    , m_classifier(m_services.classifier ? m_services.classifier : &GroceryClassifier::shared())
    , m_ticks(*m_clock, tickDelayMs)
{
    Q_ASSERT(m_services.store);
    connect(m_services.store, &NoteStore::notesChanged, this, [this] { refresh(); });
    // A user's choice, a model's answer or answers from another device regroup.
    connect(m_classifier, &GroceryClassifier::savedChanged, this, [this] { refresh(true); });
    refresh(true);
}

int ShoppingListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_rows.size()); }

QVariant ShoppingListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size()) return {};
    const ShoppingRow &row = m_rows[index.row()];
    if (role == RowRole) return QVariant::fromValue(row);
    if (role == Qt::DisplayRole) {
        switch (row.kind) {
        case ShoppingRow::Kind::empty: return u"Nothing on the list yet"_s;
        case ShoppingRow::Kind::section: return GroceryCategories::title(row.category);
        case ShoppingRow::Kind::cartHeader: return u"In the Cart"_s;
        case ShoppingRow::Kind::item: return row.name();
        }
    }
    return {};
}

void ShoppingListModel::setNote(const QUuid &id)
{
    if (id == m_note) return;
    m_note = id;
    // Tick keys are line numbers and would match unrelated lines of the new note, so they go
    // before buildRows asks which are waiting.
    m_ticks.clear();
    m_cartOpen = true;
    refresh(true);
}

QString ShoppingListModel::countsText() const
{
    QString text = QString::number(m_open) + u" to buy"_s;
    if (m_cart >= 1) text += u" · "_s + QString::number(m_cart) + u" in the cart"_s;
    return text;
}

void ShoppingListModel::refresh(bool force)
{
    const auto note = store().note(m_note);
    std::optional<std::pair<ContentStamp, QDateTime>> from;
    if (note) from = std::pair(note->contentStamp(), note->modified);
    // Without force, an unchanged stamp and date end the work here. A missing note gives nullopt,
    // which equals the initial m_builtFrom, so the check for empty rows lets a first build
    // through.
    if (!force && from == m_builtFrom && !m_rows.isEmpty()) return;
    m_builtFrom = from;

    const QString title = note ? note->title() : u"Shopping List"_s;
    const bool headerSame = title == m_title;
    // buildRows overwrites these members, so their old values are copied first to tell afterwards
    // whether the header changed.
    const qsizetype open = m_open, cart = m_cart;
    const bool sorted = m_sortedByModel;
    m_title = title;
    applyRowDiff(m_rows, buildRows(), [](const ShoppingRow &row) { return row.id; });
    if (!headerSame || open != m_open || cart != m_cart || sorted != m_sortedByModel) Q_EMIT headerChanged();
}

// Builds all rows from the note as it is now and, as a side effect, sets m_open, m_cart and
// m_sortedByModel. A note that is missing or has no items gives the single empty row.
QList<ShoppingRow> ShoppingListModel::buildRows()
{
    const auto note = store().note(m_note);
    QList<ShoppingList::Item> items;
    QStringList lines;
    if (note) {
        items = ShoppingList::items(*note);
        if (const auto text = store().currentText(*note)) lines = TextLines::texts(*text);
    }
    const auto lineText = [&](int line) { return line >= 0 && line < lines.size() ? lines[line] : QString(); };
    const auto shownTicked = [&](const ShoppingList::Item &item) {
        // An exclusive or: open with a waiting tick gives true, done without one gives true, and
        // done with one gives false.
        return item.task.done != m_ticks.isPending(QString::number(item.task.line));
    };

    QList<ShoppingRow> rows;
    m_open = 0;
    m_cart = 0;
    // Counts go by what the note says, not by what is drawn: with three open items and one tick
    // waiting, the header still says 3 to buy until the tick is written.
    for (const ShoppingList::Item &item : std::as_const(items)) (item.task.done ? m_cart : m_open) += 1;
    m_sortedByModel = m_services.isModelAvailable ? m_services.isModelAvailable() : GroceryClassifier::isModelAvailable();

    if (items.isEmpty()) {
        rows.append({ShoppingRow::Kind::empty, u"empty"_s, GroceryCategory::other, 0, {}, {}, false, false, true});
        return rows;
    }
    GroceryClassifier *classifier = m_classifier;
    const QList<ShoppingList::Group> groups
        = ShoppingList::group(items, [classifier](const QString &name) { return classifier->category(name); });
    for (const ShoppingList::Group &group : groups) {
        const QString raw = GroceryCategories::rawValue(group.category);
        rows.append({ShoppingRow::Kind::section, u"s:"_s + raw, group.category, group.items.size(), {}, {}, false,
                     false, true});
        for (const ShoppingList::Item &item : group.items)
            rows.append({ShoppingRow::Kind::item, u"i:"_s + QString::number(item.task.line), group.category, 0, item,
                         lineText(item.task.line), false, shownTicked(item), true});
    }
    if (m_cart >= 1) {
        rows.append({ShoppingRow::Kind::cartHeader, u"cart"_s, GroceryCategory::other, m_cart, {}, {}, false, false,
                     m_cartOpen});
        if (m_cartOpen)
            for (const ShoppingList::Item &item : std::as_const(items))
                if (item.task.done)
                    rows.append({ShoppingRow::Kind::item, u"c:"_s + QString::number(item.task.line),
                                 GroceryCategory::other, 0, item, lineText(item.task.line), true, shownTicked(item),
                                 true});
    }
    return rows;
}

TodoLine ShoppingListModel::lineOf(const ShoppingRow &row) const
{
    return TodoLine{m_note, row.item.task.line, row.lineText};
}

// ---- Actions ----

bool ShoppingListModel::add(const QString &draft)
{
    const QStringList pieces = ShoppingList::splitItems(draft);
    if (pieces.isEmpty()) return false;
    const auto note = store().note(m_note);
    if (!note) return false;
    // Names are compared by item key, and only open items block an addition: something already in
    // the cart can be put on the list again.
    QSet<QString> open;
    for (const NoteTask &task : note->tasks())
        if (!task.done) open.insert(Ingredient::itemKey(ShoppingList::parseItem(task.text).ingredient.name));
    QStringList kept;
    for (const QString &piece : pieces)
        if (!open.contains(Ingredient::itemKey(Ingredient::parse(piece).name))) kept.append(piece);
    // All of them on the list already is done too; a write that failed is not.
    return kept.isEmpty() || ShoppingList::addItems(store(), kept, m_note);
}

void ShoppingListModel::tap(int index)
{
    if (index < 0 || index >= m_rows.size() || m_rows[index].kind != ShoppingRow::Kind::item) return;
    // Copied, because toggling the note can refresh m_rows and leave a reference dangling.
    const ShoppingRow row = m_rows[index];
    const TodoLine line = lineOf(row);
    if (row.inCart) {
        ShoppingList::toggleItem(store(), line);
        return;
    }
    const QString key = QString::number(row.item.task.line);
    // The line is captured by value, since the rows may have been rebuilt by the time the delay is
    // over.
    m_ticks.start(key, [this, line] { finishTick(line); });
    // Only this row's drawing changes until the tick lands.
    m_rows[index].ticked = row.item.task.done != m_ticks.isPending(key);
    Q_EMIT dataChanged(this->index(index), this->index(index));
}

// The version shows whether the toggle wrote anything. After a write the rows are left to the
// store's change signal; without one the note's stamp is unchanged and an unforced refresh would
// return early, so it is forced.
void ShoppingListModel::finishTick(const TodoLine &line)
{
    const int version = store().notesVersion();
    ShoppingList::toggleItem(store(), line);
    // Nothing written (the line is gone): the row is no longer drawn ticked.
    if (store().notesVersion() == version) refresh(true);
}

void ShoppingListModel::toggleCart()
{
    m_cartOpen = !m_cartOpen;
    // The fold is not part of the note's stamp, so the rebuild has to be forced.
    refresh(true);
}

void ShoppingListModel::clearCart() { ShoppingList::removeDoneItems(store(), m_note); }

// Stores the choice by ingredient name and leaves the rows alone; they regroup when the classifier
// reports savedChanged.
void ShoppingListModel::move(int index, GroceryCategory category)
{
    if (index < 0 || index >= m_rows.size() || m_rows[index].kind != ShoppingRow::Kind::item) return;
    m_classifier->setUserCategory(category, m_rows[index].item.ingredient.name);
}

void ShoppingListModel::remove(int index)
{
    if (index < 0 || index >= m_rows.size() || m_rows[index].kind != ShoppingRow::Kind::item) return;
    ShoppingList::removeItem(store(), lineOf(m_rows[index]));
}

QList<ShoppingListModel::MenuEntry> ShoppingListModel::rowMenu(int index)
{
    if (index < 0 || index >= m_rows.size() || m_rows[index].kind != ShoppingRow::Kind::item) return {};
    // The entries act on the row as it was when the menu opened: the list may
    // change under an open menu, and its row numbers with it.
    const QString name = m_rows[index].item.ingredient.name;
    const TodoLine line = lineOf(m_rows[index]);
    QList<MenuEntry> menu;
    if (!m_rows[index].inCart) {
        MenuEntry sections{u"Move to Section"_s, {}, false, {}, {}};
        // Each action holds its own copies of name and category but calls through this, so the
        // model has to outlive the menu.
        for (const GroceryCategory category : GroceryCategories::allCases)
            sections.children.append({GroceryCategories::title(category), GroceryCategories::symbol(category), false,
                                      [this, name, category] { m_classifier->setUserCategory(category, name); }, {}});
        menu.append(sections);
    }
    menu.append({u"Delete"_s, {}, true, [this, line] { ShoppingList::removeItem(store(), line); }, {}});
    return menu;
}

} // namespace wenk
