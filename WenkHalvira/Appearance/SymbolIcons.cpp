#include "Appearance/SymbolIcons.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QList>
#include <QPainter>
#include <QStandardPaths>

#include <utility>

namespace wenk::SymbolIcons {

using namespace Qt::StringLiterals;

namespace {

// Symbol name, then its freedesktop icon name or our own resource.
const QList<std::pair<QString, QString>> &table()
{
    static const QList<std::pair<QString, QString>> entries = {
        {u"plus"_s, u"list-add-symbolic"_s},
        {u"xmark"_s, u"window-close-symbolic"_s},
        {u"books.vertical"_s, u"computer-symbolic"_s},
        {u"folder"_s, u"folder-symbolic"_s},
        {u"folder.fill"_s, u"folder-open-symbolic"_s},
        {u"star"_s, u"starred-symbolic"_s},
        {u"star.square.on.square"_s, u"user-bookmarks-symbolic"_s},
        {u"cart"_s, u":/symbols/cart.svg"_s},
        {u"fork.knife"_s, u":/symbols/fork.knife.svg"_s},
        {u"doc.text"_s, u"text-x-generic-symbolic"_s},
        {u"note.text"_s, u"accessories-text-editor-symbolic"_s},
        {u"checklist"_s, u":/symbols/checklist.svg"_s},
        {u"clock"_s, u"document-open-recent-symbolic"_s},
        {u"archivebox"_s, u"package-x-generic-symbolic"_s},
        {u"trash"_s, u"user-trash-symbolic"_s},
        {u"pin"_s, u"view-pin-symbolic"_s},
        {u"number"_s, u":/symbols/number.svg"_s},
        {u"chevron.down"_s, u"pan-down-symbolic"_s},
        {u"chevron.right"_s, u"pan-end-symbolic"_s},
        {u"paintpalette"_s, u":/symbols/paintpalette.svg"_s},
        {u"slider.horizontal.3"_s, u":/symbols/slider.horizontal.3.svg"_s},
    };
    return entries;
}

// Icons are looked up in the desktop's theme first; Adwaita (installed by
// scripts/setup) answers for what that theme lacks, and for platforms
// without a theme at all (offscreen, a bare X server), whose search path
// lacks the system's icon folders too.
void ensureFallbackTheme()
{
    static const bool done = [] {
        QStringList paths = QIcon::themeSearchPaths();
        QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        folders.prepend(QDir::homePath() + u"/.local/share"_s);
        for (const QString &folder : std::as_const(folders)) {
            const QString icons = folder + u"/icons"_s;
            if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths.append(icons);
        }
        if (!paths.contains(u"/usr/share/icons"_s) && QFileInfo(u"/usr/share/icons"_s).isDir())
            paths.append(u"/usr/share/icons"_s);
        QIcon::setThemeSearchPaths(paths);
        if (QIcon::fallbackThemeName().isEmpty() || QIcon::fallbackThemeName() == u"hicolor"_s)
            QIcon::setFallbackThemeName(u"Adwaita"_s);
        if (QIcon::themeName().isEmpty()) QIcon::setThemeName(u"Adwaita"_s);
        return true;
    }();
    (void)done;
}

} // namespace

QStringList symbols()
{
    QStringList names;
    for (const auto &[symbol, source] : table()) names.append(symbol);
    return names;
}

QString source(const QString &symbol)
{
    for (const auto &[name, found] : table())
        if (name == symbol) return found;
    return {};
}

QIcon icon(const QString &symbol)
{
    static QHash<QString, QIcon> icons;
    if (const auto hit = icons.constFind(symbol); hit != icons.cend()) return hit.value();
    ensureFallbackTheme();
    const QString from = source(symbol);
    QIcon made;
    if (from.startsWith(u":/"_s)) made = QIcon(from);
    else if (!from.isEmpty()) made = QIcon::fromTheme(from);
    // A resource icon that cannot be read is as good as none.
    if (!made.isNull() && made.availableSizes().isEmpty() && made.pixmap(16, 16).isNull()) made = QIcon();
    icons.insert(symbol, made);
    return made;
}

QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    const QString key = u"%1|%2|%3|%4"_s.arg(symbol).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto hit = cache.constFind(key); hit != cache.cend()) return hit.value();

    const QIcon source = icon(symbol);
    if (source.isNull()) return {};
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap drawn(pixels, pixels);
    drawn.fill(Qt::transparent);
    {
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        source.paint(&painter, QRect(0, 0, pixels, pixels));
        // One colour: the drawn shape keeps its coverage, the colour is ours.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(drawn.rect(), color);
    }
    drawn.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, drawn);
    return drawn;
}

} // namespace wenk::SymbolIcons
