#pragma once

#include "Keys/KeyChord.h"

#include <QList>
#include <QScrollArea>
#include <QString>
#include <QStringList>

namespace wenk {

// The reference card of the application's keys and typing conventions: a
// fixed table, read-only. Chords are printed by KeyChord from the key
// table's own rows, so the card always reads what the menus print.
class ShortcutsView : public QScrollArea {
    Q_OBJECT
public:
    struct Row {
        QString description;
        QString keys;
        // The key table's actions printed in `keys`, for checks against the menus.
        QList<KeyAction> actions;
    };
    struct Section {
        QString title;
        QList<Row> rows;
    };

    static constexpr int minimumWidth = 460;
    static constexpr int minimumHeight = 480;

    // `places`: the titles of the library's places, in the View menu's order.
    explicit ShortcutsView(const QStringList &places = {}, QWidget *parent = nullptr);

    // The whole table for a library with these places.
    static QList<Section> table(const QStringList &places);
};

} // namespace wenk
