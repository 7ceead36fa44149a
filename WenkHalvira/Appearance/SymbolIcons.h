#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace wenk {

// The one table from the symbol names the views use ("folder.fill",
// "chevron.right", ...) to icons: freedesktop names from the icon theme that
// scripts/setup installs (Adwaita's symbolic icons), and a few SVGs of our own
// (":/symbols/...") where the theme has none. Symbols are drawn in one colour,
// so a theme's text colours apply to them. Main thread only.
namespace SymbolIcons {

// Every symbol of the table, in its order.
QStringList symbols();
// The freedesktop icon name or resource path behind a symbol; empty when the
// table does not know it.
QString source(const QString &symbol);
// The symbol's icon; a null icon for a symbol the table does not know or an
// icon the theme cannot find.
QIcon icon(const QString &symbol);
// The symbol drawn in `color`, `size` device-independent pixels square, for
// a screen of `devicePixelRatio`; cached. A null pixmap when there is no icon.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio = 1.0);

} // namespace SymbolIcons
} // namespace wenk
