#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

class QKeyEvent;
class QWidget;

namespace wenk {

// What every picker at a text view's caret does alike: it makes its panel on
// the first show, places it as a child overlay of the window at the caret,
// keeps that place while it shows, and claims the picker keys before any
// shortcut or key monitor while it shows. Subclasses make the panel and
// decide what it lists.
class CaretPicker : public QObject {
    Q_OBJECT
public:
    ~CaretPicker() override;

    bool isVisible() const;
    // A shown panel keeps its top left corner and takes its content's height.
    void fitHeight();
    // Hides the panel and lets the keys go.
    void close();

    // The keys the open picker claims: Return, keypad Enter, Tab, Escape,
    // Up and Down, without Ctrl, Alt or Meta.
    static bool isPickerKey(const QKeyEvent *event);
    // `index` moved by `delta` among `count` rows, wrapping around both ways.
    static int wrapped(int index, int delta, int count);

protected:
    // `view` is the text view whose keys the picker claims while it shows;
    // the picker is its child.
    explicit CaretPicker(QWidget *view);

    // Where a panel of `size` goes in a window of `window`'s size: 14 left of
    // the caret and 6 below its line (`caret` in the window's coordinates), or
    // above the line when below would leave the window. With `keepInside`
    // it is then moved into the window as far as it fits.
    static QRect placement(const QSize &size, const QRect &caret, const QSize &window, bool keepInside);

    // Shows the panel (made by makePanel the first time) in `window` at
    // `caret`, as placement() says, and starts claiming the keys.
    void showAt(QWidget *window, const QRect &caret, bool keepInside);
    // The panel, null until first shown.
    QWidget *panelWidget() const { return m_panel; }
    // A new panel, a child of `window`.
    virtual QWidget *makePanel(QWidget *window) = 0;

    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_panel;
    bool m_filtering = false;
};

} // namespace wenk
