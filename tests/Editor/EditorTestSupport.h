#pragma once

#include "Editor/MarkdownTextView.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <QWidget>

#include <memory>

namespace wenk::test {

// A shown window holding a text view with the keyboard, as a user has it.
struct ViewWindow {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    MarkdownTextView *view = new MarkdownTextView(window.get());

    explicit ViewWindow(const QString &text = {})
    {
        auto *layout = new QVBoxLayout(window.get());
        layout->addWidget(view);
        window->resize(900, 600);
        window->show();
        QApplication::setActiveWindow(window.get());
        view->setFocus();
        view->loadText(text);
    }

    // Puts the caret (or a selection) at a note position.
    void select(qsizetype location, qsizetype length = 0) { view->setSelectedRange({location, length}); }
    void type(const QString &keys) { QTest::keyClicks(view, keys); }
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) { QTest::keyClick(view, key, modifiers); }
};

} // namespace wenk::test
