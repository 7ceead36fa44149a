/*
 * Turns a symbol name into an icon or a one-colour pixmap. A fixed table gives each name a theme
 * icon name or a resource path; icon() loads that source, and pixmap() paints the icon and
 * recolours its shape. Theme search paths are set up once, before the first icon is loaded,
 * because the lookup depends on them. Both functions keep their results in static caches that have
 * no lock and drop nothing, so calls belong on the GUI thread, as QPixmap requires.
 */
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
    // Order matters: source() stops at the first match and symbols() returns the names in this
    // order. A source that starts with ":/" is loaded as a resource file and any other is asked of
    // the icon theme, so "cart" reads ":/symbols/cart.svg" while "plus" becomes the theme's
    // "list-add-symbolic". Symbols may share a source, as "pin" and "pin.fill" do.
    static const QList<std::pair<QString, QString>> entries = {
        {u"plus"_s, u"list-add-symbolic"_s},
        {u"sync.server"_s, u"network-server-symbolic"_s},
        {u"sync.upload"_s, u"document-send-symbolic"_s},
        {u"sync.done"_s, u"emblem-ok-symbolic"_s},
        {u"sync.running"_s, u"emblem-synchronizing-symbolic"_s},
        {u"sync.problem"_s, u"dialog-warning-symbolic"_s},
        {u"xmark"_s, u"window-close-symbolic"_s},
        {u"books.vertical"_s, u"computer-symbolic"_s},
        {u"folder"_s, u"folder-symbolic"_s},
        {u"folder.fill"_s, u"folder-open-symbolic"_s},
        {u"star"_s, u"starred-symbolic"_s},
        {u"star.square.on.square"_s, u"user-bookmarks-symbolic"_s},
        {u"cart"_s, u":/symbols/cart.svg"_s},
        {u"fork.knife"_s, u":/symbols/fork.knife.svg"_s},
        {u"doc.text"_s, u"text-x-generic-symbolic"_s},
        // The link picker's create row and the backlinks' rows.
        {u"plus.circle.fill"_s, u"list-add-symbolic"_s},
        {u"arrow.turn.down.right"_s, u"mail-forward-symbolic"_s},
        {u"note.text"_s, u"accessories-text-editor-symbolic"_s},
        {u"checklist"_s, u":/symbols/checklist.svg"_s},
        {u"clock"_s, u"document-open-recent-symbolic"_s},
        {u"archivebox"_s, u"package-x-generic-symbolic"_s},
        {u"trash"_s, u"user-trash-symbolic"_s},
        {u"pin"_s, u"view-pin-symbolic"_s},
        {u"pin.fill"_s, u"view-pin-symbolic"_s},
        {u"ellipsis.circle"_s, u"view-more-horizontal-symbolic"_s},
        {u"number"_s, u":/symbols/number.svg"_s},
        {u"chevron.down"_s, u":/symbols/chevron.down.svg"_s},
        {u"chevron.right"_s, u":/symbols/chevron.right.svg"_s},
        {u"chevron.left"_s, u":/symbols/chevron.left.svg"_s},
        {u"paintpalette"_s, u":/symbols/paintpalette.svg"_s},
        {u"slider.horizontal.3"_s, u":/symbols/slider.horizontal.3.svg"_s},
        // The command bar's rows.
        {u"square.and.pencil"_s, u"document-new-symbolic"_s},
        {u"frying.pan"_s, u":/symbols/frying.pan.svg"_s},
        // The shopping list: its sections, the empty list and the model's mark.
        {u"carrot"_s, u":/symbols/carrot.svg"_s},
        {u"birthday.cake"_s, u":/symbols/birthday.cake.svg"_s},
        {u"fish"_s, u":/symbols/fish.svg"_s},
        {u"drop"_s, u":/symbols/drop.svg"_s},
        {u"snowflake"_s, u"weather-snow-symbolic"_s},
        {u"takeoutbag.and.cup.and.straw"_s, u":/symbols/takeoutbag.and.cup.and.straw.svg"_s},
        {u"leaf"_s, u":/symbols/leaf.svg"_s},
        {u"popcorn"_s, u":/symbols/popcorn.svg"_s},
        {u"wineglass"_s, u":/symbols/wineglass.svg"_s},
        {u"house"_s, u"go-home-symbolic"_s},
        {u"hands.and.sparkles"_s, u":/symbols/hands.and.sparkles.svg"_s},
        {u"basket"_s, u":/symbols/basket.svg"_s},
        {u"sparkles"_s, u":/symbols/sparkles.svg"_s},
        {u"doc.richtext"_s, u"web-browser-symbolic"_s},
        {u"bell"_s, u"appointment-soon-symbolic"_s},
        {u"bell.badge"_s, u"appointment-soon-symbolic"_s},
        // The alarm panel and its settings.
        {u"bell.fill"_s, u"preferences-system-notifications-symbolic"_s},
        {u"moon.zzz.fill"_s, u"weather-clear-night-symbolic"_s},
        {u"checkmark"_s, u"object-select-symbolic"_s},
        {u"play.circle"_s, u"media-playback-start-symbolic"_s},
        {u"folder.badge.plus"_s, u"folder-new-symbolic"_s},
        {u"lock"_s, u"system-lock-screen-symbolic"_s},
        {u"lock.fill"_s, u"system-lock-screen-symbolic"_s},
        // The empty editor, drawn thin.
        {u"pencil.and.scribble"_s, u":/symbols/pencil.and.scribble.svg"_s},
        {u"lock.rotation"_s, u"changes-prevent-symbolic"_s},
        {u"sidebar.left"_s, u"view-dual-symbolic"_s},
        {u"list.bullet"_s, u"view-list-symbolic"_s},
        {u"text.cursor"_s, u"insert-text-symbolic"_s},
        {u"arrow.right.to.line"_s, u"go-last-symbolic"_s},
        {u"scope"_s, u"find-location-symbolic"_s},
        {u"tag.slash"_s, u"edit-clear-symbolic"_s},
        {u"sun.max"_s, u"weather-clear-symbolic"_s},
        {u"chevron.backward"_s, u"go-previous-symbolic"_s},
        {u"chevron.forward"_s, u"go-next-symbolic"_s},
        {u"arrow.down"_s, u"go-down-symbolic"_s},
        {u"arrow.up"_s, u"go-up-symbolic"_s},
        {u"plus.square.on.square"_s, u"edit-copy-symbolic"_s},
        {u"info.circle"_s, u":/symbols/info.circle.svg"_s},
        {u"checkmark.circle"_s, u"emblem-ok-symbolic"_s},
        {u"square.and.arrow.up"_s, u"document-send-symbolic"_s},
        {u"globe"_s, u"web-browser-symbolic"_s},
        {u"square.and.arrow.up.on.square"_s, u"send-to-symbolic"_s},
        {u"printer"_s, u"printer-symbolic"_s},
        {u"photo.on.rectangle.angled"_s, u"image-x-generic-symbolic"_s},
        {u"finder"_s, u"system-file-manager-symbolic"_s},
        {u"rectangle.split.2x1"_s, u"view-dual-symbolic"_s},
        {u"rectangle"_s, u"view-paged-symbolic"_s},
        {u"eye"_s, u"view-reveal-symbolic"_s},
        {u"eye.slash"_s, u"view-conceal-symbolic"_s},
        {u"textformat.size.larger"_s, u"zoom-in-symbolic"_s},
        {u"textformat.size.smaller"_s, u"zoom-out-symbolic"_s},
        {u"textformat.size"_s, u"zoom-original-symbolic"_s},
        {u"gearshape"_s, u"emblem-system-symbolic"_s},
        {u"keyboard"_s, u"input-keyboard-symbolic"_s},
        {u"command"_s, u"input-keyboard-symbolic"_s},
        {u"doc.badge.plus"_s, u"document-new-symbolic"_s},
        {u"bold"_s, u"format-text-bold-symbolic"_s},
        {u"italic"_s, u"format-text-italic-symbolic"_s},
        {u"strikethrough"_s, u"format-text-strikethrough-symbolic"_s},
        {u"highlighter"_s, u"edit-select-all-symbolic"_s},
        {u"chevron.left.forwardslash.chevron.right"_s, u"insert-text-symbolic"_s},
        {u"link"_s, u"insert-link-symbolic"_s},
        {u"tablecells"_s, u"x-office-spreadsheet-symbolic"_s},
        {u"tablecells.badge.ellipsis"_s, u"x-office-spreadsheet-symbolic"_s},
        {u"link.badge.plus"_s, u"insert-link-symbolic"_s},
        {u"textformat"_s, u"font-x-generic-symbolic"_s},
        {u"text.alignleft"_s, u"format-justify-left-symbolic"_s},
        {u"list.number"_s, u"view-list-ordered-symbolic"_s},
        {u"text.quote"_s, u"format-indent-more-symbolic"_s},
        {u"curlybraces"_s, u"insert-object-symbolic"_s},
        {u"minus"_s, u"list-remove-symbolic"_s},
        {u"calendar"_s, u"x-office-calendar-symbolic"_s},
        {u"magnifyingglass"_s, u"system-search-symbolic"_s},
        {u"folder.fill.badge.person.crop"_s, u"user-home-symbolic"_s},
        // The to-do list.
        {u"moon"_s, u"weather-clear-night-symbolic"_s},
        {u"repeat"_s, u"media-playlist-repeat-symbolic"_s},
        {u"flag"_s, u"emoji-flags-symbolic"_s},
        {u"hourglass"_s, u":/symbols/hourglass.svg"_s},
        {u"checkmark.circle"_s, u"object-select-symbolic"_s},
        {u"calendar.badge.clock"_s, u"x-office-calendar-symbolic"_s},
        // The cooking mode.
        {u"speaker.wave.2.fill"_s, u"audio-volume-high-symbolic"_s},
        {u"speaker.slash"_s, u"audio-volume-muted-symbolic"_s},
        {u"cart.badge.plus"_s, u":/symbols/cart.svg"_s},
        {u"timer"_s, u"alarm-symbolic"_s},
        {u"xmark.circle"_s, u"process-stop-symbolic"_s},
    };
    return entries;
}

// Icons are looked up in the desktop's theme first; Adwaita (installed by
// scripts/setup) answers for what that theme lacks, and for platforms
// without a theme at all (offscreen, a bare X server), whose search path
// lacks the system's icon folders too.
void ensureFallbackTheme()
{
    // Initialising the static runs the block once per process, on the first call; the returned
    // value only serves to make that happen.
    static const bool done = [] {
        // Starts from the paths Qt already has, as setThemeSearchPaths() replaces the whole list.
        // New folders go behind them.
        QStringList paths = QIcon::themeSearchPaths();
        QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation);
        // This folder may be among the standard locations already; the contains() check below then
        // skips the repeat.
        folders.prepend(QDir::homePath() + u"/.local/share"_s);
        for (const QString &folder : std::as_const(folders)) {
            const QString icons = folder + u"/icons"_s;
            if (!paths.contains(icons) && QFileInfo(icons).isDir()) paths.append(icons);
        }
        // Covers an environment whose data locations leave out /usr/share.
        if (!paths.contains(u"/usr/share/icons"_s) && QFileInfo(u"/usr/share/icons"_s).isDir())
            paths.append(u"/usr/share/icons"_s);
        QIcon::setThemeSearchPaths(paths);
        // A fallback chosen elsewhere is kept. Only an empty one or hicolor, the base theme that
        // icon themes fall back on anyway, gives way to Adwaita.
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

// Scans from the top, so a later entry with the same name has no effect here. An unknown symbol
// gives an empty string, which icon() turns into a null icon.
QString source(const QString &symbol)
{
    for (const auto &[name, found] : table())
        if (name == symbol) return found;
    return {};
}

// Loads a symbol's icon on the first request and answers later ones from the cache. Null results
// are cached too, so a missing icon is searched for once and one installed later is not picked up
// while the program runs.
QIcon icon(const QString &symbol)
{
    static QHash<QString, QIcon> icons;
    if (const auto hit = icons.constFind(symbol); hit != icons.cend()) return hit.value();
    // Must come before fromTheme() below, which searches the paths and themes set here.
    ensureFallbackTheme();
    const QString from = source(symbol);
    // Stays null for an unknown symbol. The check further down needs both of its tests: a scalable
    // icon may report no sizes and still draw, so only one that also yields no 16 by 16 pixmap is
    // dropped.
    QIcon made;
    if (from.startsWith(u":/"_s)) made = QIcon(from);
    else if (!from.isEmpty()) made = QIcon::fromTheme(from);
    // A resource icon that cannot be read is as good as none.
    if (!made.isNull() && made.availableSizes().isEmpty() && made.pixmap(16, 16).isNull()) made = QIcon();
    icons.insert(symbol, made);
    return made;
}

// Gives the symbol as a square of `size` logical pixels in one colour, or a null pixmap when it
// has no icon. That null is not stored in this cache, but icon() remembers it, so asking again
// stays cheap.
QPixmap pixmap(const QString &symbol, int size, const QColor &color, qreal devicePixelRatio)
{
    static QHash<QString, QPixmap> cache;
    // Everything that changes the pixels is in the key. Without the ratio, a 16 pixel image could
    // be handed to a screen that needs 32; rgba() includes the alpha, so two opacities of one
    // colour stay apart.
    const QString key = u"%1|%2|%3|%4"_s.arg(symbol).arg(size).arg(color.rgba()).arg(devicePixelRatio);
    if (const auto hit = cache.constFind(key); hit != cache.cend()) return hit.value();

    const QIcon source = icon(symbol);
    if (source.isNull()) return {};
    // Size 16 at a ratio of 1.5 gives 24 device pixels; 15 at 1.25 gives 18.75, rounded to 19.
    const int pixels = qRound(size * devicePixelRatio);
    QPixmap drawn(pixels, pixels);
    // A new QPixmap has undefined content, which the SourceIn step below would take for part of
    // the shape.
    drawn.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is altered and copied.
        QPainter painter(&drawn);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        source.paint(&painter, QRect(0, 0, pixels, pixels));
        // One colour: the drawn shape keeps its coverage, the colour is ours.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The fill is scaled by the alpha already there: a half-covered edge pixel takes the
        // colour at half its opacity, and an empty pixel stays empty.
        painter.fillRect(drawn.rect(), color);
    }
    // Set after painting, so the coordinates above are device pixels. The 24 pixel image now
    // measures 16 logical pixels at 1.5; set earlier, the ratio would stretch the 24 wide
    // rectangle to 36 and cut the icon off.
    drawn.setDevicePixelRatio(devicePixelRatio);
    cache.insert(key, drawn);
    return drawn;
}

} // namespace wenk::SymbolIcons
