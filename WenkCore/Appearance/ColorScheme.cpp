/*
 * Tells whether the desktop is light or dark, and announces when that changes. A portal answer
 * received over D-Bus wins; without one, the application palette's lightness decides. The
 * constructor asks the portal once, then listens both to its change signal and to the
 * application's palette events. Either route ends in update(), which asks colorScheme() again and
 * emits only when the answer differs from m_current.
 */
#include "Appearance/ColorScheme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>

namespace wenk {

using namespace Qt::StringLiterals;

namespace {

const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;
const QString settingsInterface = u"org.freedesktop.portal.Settings"_s;
const QString appearanceGroup = u"org.freedesktop.appearance"_s;
const QString colorSchemeKey = u"color-scheme"_s;

// The first window waits for this answer, so a missing portal must not hold
// the launch up for D-Bus's default of 25 seconds.
constexpr int portalTimeoutMs = 1000;

// Not owned: it must be replaced or cleared before the object dies, or shared() returns a dangling
// reference.
SystemAppearance *installed = nullptr;

std::optional<ColorScheme> readPortal()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, u"Read"_s);
    call << appearanceGroup << colorSchemeKey;
    const QDBusMessage reply = bus.call(call, QDBus::Block, portalTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    return DesktopAppearance::fromPortalValue(reply.arguments().constFirst());
}

} // namespace

// The desktop object is created on the first call that finds nothing installed, and is never
// deleted. That call must come after the application object exists, since the constructor installs
// its palette filter only then.
SystemAppearance &SystemAppearance::shared()
{
    if (installed) return *installed;
    static DesktopAppearance *desktop = new DesktopAppearance;
    return *desktop;
}

void SystemAppearance::install(SystemAppearance *appearance) { installed = appearance; }

DesktopAppearance::DesktopAppearance(QObject *parent) : SystemAppearance(parent)
{
    m_portal = readPortal();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // The slot is matched by its text at run time, so renaming portalSettingChanged or
        // changing its parameter types needs the same change here; the compiler will not notice.
        bus.connect(portalService, portalPath, settingsInterface, u"SettingChanged"_s, this,
                    SLOT(portalSettingChanged(QString, QString, QDBusVariant)));
    }
    if (QCoreApplication *app = QCoreApplication::instance()) app->installEventFilter(this);
    // Set last, so the first update() compares against the real starting scheme.
    m_current = colorScheme();
}

ColorScheme DesktopAppearance::colorScheme() const
{
    if (m_portal) return *m_portal;
    // Once the application wears a palette of its own (its theme's), that
    // palette says nothing of the desktop: the desktop's last one stands.
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance()) && !QCoreApplication::testAttribute(Qt::AA_SetPalette))
        m_desktopPalette = fromPalette(QGuiApplication::palette());
    return m_desktopPalette;
}

std::optional<ColorScheme> DesktopAppearance::fromPortalValue(QVariant value)
{
    // Read answers a variant inside a variant; the change signal one level less.
    for (int depth = 0; depth < 4 && value.metaType() == QMetaType::fromType<QDBusVariant>(); ++depth)
        value = value.value<QDBusVariant>().variant();
    bool ok = false;
    // A value of 0 converts well but matches neither case, so the caller falls back to the
    // palette.
    const uint scheme = value.toUInt(&ok);
    if (!ok) return std::nullopt;
    if (scheme == 1) return ColorScheme::dark;
    if (scheme == 2) return ColorScheme::light;
    return std::nullopt;
}

ColorScheme DesktopAppearance::fromPalette(const QPalette &palette)
{
    const QColor window = palette.color(QPalette::Active, QPalette::Window);
    const QColor text = palette.color(QPalette::Active, QPalette::WindowText);
    // Equal lightness counts as light, because the comparison is strict.
    return window.lightnessF() < text.lightnessF() ? ColorScheme::dark : ColorScheme::light;
}

bool DesktopAppearance::eventFilter(QObject *watched, QEvent *event)
{
    // A filter on the application object sees the events of other objects too, hence the check of
    // the receiver.
    if (event->type() == QEvent::ApplicationPaletteChange && watched == QCoreApplication::instance()) update();
    return SystemAppearance::eventFilter(watched, event);
}

void DesktopAppearance::portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value)
{
    if (group != appearanceGroup || key != colorSchemeKey) return;
    // A change to "no preference" empties m_portal, which hands the decision back to the palette.
    m_portal = fromPortalValue(QVariant::fromValue(value));
    update();
}

void DesktopAppearance::update()
{
    const ColorScheme scheme = colorScheme();
    if (scheme == m_current) return;
    // Stored before the signal, so a slot that leads back into update() does not announce the same
    // scheme twice.
    m_current = scheme;
    Q_EMIT colorSchemeChanged(scheme);
}

} // namespace wenk
