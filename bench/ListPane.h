#pragma once

// The note list column as the window shows it, off screen at 320 × 800.
#include "NoteList/NoteListPane.h"

#include <QApplication>

#include <memory>

namespace wenk::bench {

// A new list column over `model`, shown and its events handled; with
// `paint`, also painted once, as the first frame would be.
inline std::unique_ptr<NoteListPane> showList(MainWindowModel &model, bool paint = false)
{
    auto made = std::make_unique<NoteListPane>(model);
    made->resize(320, 800);
    made->show();
    QApplication::processEvents();
    if (paint) made->repaint();
    return made;
}

} // namespace wenk::bench
