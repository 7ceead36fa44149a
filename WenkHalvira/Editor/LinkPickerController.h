#pragma once

#include "Editor/LinkPickerModel.h"

#include <QObject>
#include <QPointer>
#include <QRect>

class QKeyEvent;
class QWidget;

namespace wenk {

class LinkPickerPanel;

// The link picker of one text view: its model and its panel, made on the
// first show and then only shown and hidden. The text view decides what to
// list (MarkdownTextView::showLinkPicker); the controller places the panel
// at the caret and moves the highlight.
class LinkPickerController : public QObject {
    Q_OBJECT
public:
    // `view` is the text view whose caret the panel follows and whose
    // keys it claims while it shows.
    explicit LinkPickerController(QWidget *view);
    ~LinkPickerController() override;

    LinkPickerModel &model() { return m_model; }
    // What ranks the notes for this picker, kept between keystrokes.
    LinkPickerIndex &index() { return m_index; }
    // The panel; null until first shown.
    LinkPickerPanel *panel() const;
    bool isVisible() const;

    // Shows the panel in `window`, 14 left of the caret and 6 below its line
    // (`caret` in the window's coordinates), or above the line when below
    // would leave the window.
    void show(QWidget *window, const QRect &caret);
    // A shown panel keeps its top left corner and takes its content's height.
    void fitHeight();
    void close();
    // Moves the highlight by `delta` rows, wrapping around; nothing without rows.
    void move(int delta);

    // The keys the open picker claims: Return, keypad Enter, Tab, Escape,
    // Up and Down, without Ctrl, Alt or Meta.
    static bool isPickerKey(const QKeyEvent *event);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    LinkPickerModel m_model;
    LinkPickerIndex m_index;
    QPointer<LinkPickerPanel> m_panel;
    bool m_filtering = false;
};

} // namespace wenk
