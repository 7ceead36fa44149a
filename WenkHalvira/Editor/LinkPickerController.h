#pragma once

#include "Appearance/CaretPicker.h"
#include "Editor/LinkPickerModel.h"

#include <QRect>

class QWidget;

namespace wenk {

class LinkPickerPanel;

// The link picker of one text view: its model and its panel, made on the
// first show and then only shown and hidden. The text view decides what to
// list (MarkdownTextView::showLinkPicker); the controller places the panel
// at the caret and moves the highlight.
class LinkPickerController : public CaretPicker {
    Q_OBJECT
public:
    // `view` is the text view whose caret the panel follows and whose
    // keys it claims while it shows.
    explicit LinkPickerController(QWidget *view);

    LinkPickerModel &model() { return m_model; }
    // What ranks the notes for this picker, kept between keystrokes.
    LinkPickerIndex &index() { return m_index; }
    // The panel; null until first shown.
    LinkPickerPanel *panel() const;

    // Shows the panel in `window`, 14 left of the caret and 6 below its line
    // (`caret` in the window's coordinates), or above the line when below
    // would leave the window; no sideways correction.
    void show(QWidget *window, const QRect &caret);
    // Moves the highlight by `delta` rows, wrapping around; nothing without rows.
    void move(int delta);

protected:
    QWidget *makePanel(QWidget *window) override;

private:
    LinkPickerModel m_model;
    LinkPickerIndex m_index;
};

} // namespace wenk
