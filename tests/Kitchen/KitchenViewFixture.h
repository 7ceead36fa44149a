#pragma once

// The kitchen's views over a folder library, with a classifier of their own
// (no model, answers in the test's data folder) and time stepped by hand.

#include "Kitchen/GroceryClassifier.h"
#include "Kitchen/ShoppingListModel.h"
#include "Window/WindowFixture.h"

#include <QImage>
#include <QWidget>

#include <memory>

namespace wenk::test {

class KitchenViewFixture : public WindowFixture {
protected:
    std::unique_ptr<GroceryClassifier> classifier;
    bool modelAvailable = false;

    void SetUp() override
    {
        WindowFixture::SetUp();
        classifier = makeClassifier();
    }

    void TearDown() override
    {
        if (classifier) classifier->waitForSaves();
        WindowFixture::TearDown();
    }

    std::unique_ptr<GroceryClassifier> makeClassifier()
    {
        GroceryClassifier::Options options;
        options.url = data.file(GroceryClassifier::fileName);
        options.isAvailable = [] { return false; };
        return std::make_unique<GroceryClassifier>(options);
    }

    ShoppingListModel::Services services()
    {
        return {store.get(), &clock, classifier.get(), [this] { return modelAvailable; }};
    }

    QString textOf(const QString &relative) const { return store->note(idOf(relative))->text(); }

    // Each drawn row: "# Title count" for sections, "> In the Cart n" (or
    // "v" while folded) for the cart, the name for items, "[x] " before one
    // drawn ticked and "(source)" after one that has a source.
    static QStringList shown(const ShoppingListModel &model)
    {
        QStringList out;
        for (const ShoppingRow &row : model.rows()) {
            switch (row.kind) {
            case ShoppingRow::Kind::empty: out << u"(empty)"_s; break;
            case ShoppingRow::Kind::section:
                out << u"# "_s + GroceryCategories::title(row.category) + u' ' + QString::number(row.count);
                break;
            case ShoppingRow::Kind::cartHeader:
                out << (row.cartOpen ? u"v "_s : u"> "_s) + u"In the Cart "_s + QString::number(row.count);
                break;
            case ShoppingRow::Kind::item:
                out << (row.ticked ? u"[x] "_s : QString()) + row.name()
                           + (row.item.source ? u" ("_s + *row.item.source + u')' : QString());
                break;
            }
        }
        return out;
    }

    static int rowNamed(const ShoppingListModel &model, const QString &name, bool inCart = false)
    {
        for (qsizetype i = 0; i < model.rows().size(); ++i) {
            const ShoppingRow &row = model.rows()[i];
            if (row.kind == ShoppingRow::Kind::item && row.inCart == inCart && row.name() == name) return int(i);
        }
        return -1;
    }

    // Saves a grab of `widget` as kitchen-<name>-<theme>.png for a person to look at.
    static void save(QWidget &widget, const QString &name, const QString &themeID)
    {
        widget.grab().toImage().save(screenshotFolder() + u"/kitchen-"_s + name + u'-' + themeID + u".png"_s);
    }
};

} // namespace wenk::test
