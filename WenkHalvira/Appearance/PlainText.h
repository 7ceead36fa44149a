#pragma once

#include <QString>

class QLabel;
class QWidget;

// What the library holds (note titles, file, folder and tag names, to-do
// lines, a clipped page's metadata) is shown as text, never as markup: Qt
// reads the text of a label, a tooltip or a message box as rich text when it
// looks like some, and then loads what an <img> in it names.
namespace wenk::PlainText {

// A label that shows its text as written. (The format is set before the
// text: a label given markup lays it out, and loads its images, at once.)
QLabel *label(const QString &text, QWidget *parent);
// Makes a label without text yet show what it is given as written.
QLabel *of(QLabel *label);

// Markup that shows `text` as written, for what takes no text format of its
// own: a tooltip, a message box's informative text.
QString asMarkup(const QString &text);

// A menu item's text that shows `text` as written: an "&" stays an "&"
// instead of marking a shortcut letter.
QString menuItem(const QString &text);

} // namespace wenk::PlainText
