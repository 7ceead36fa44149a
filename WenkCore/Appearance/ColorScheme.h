#pragma once

#include <QObject>
#include <QPalette>
#include <QVariant>

#include <optional>

class QDBusVariant;

namespace wenk {

// The desktop's light or dark appearance.
enum class ColorScheme { light, dark };

// Where the current appearance comes from. The windows ask the shared one;
// tests install a fake of their own.
class SystemAppearance : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SystemAppearance() override = default;

    virtual ColorScheme colorScheme() const = 0;

    // The installed appearance, or the desktop's own, made on first use.
    static SystemAppearance &shared();
    // Installs `appearance` (not owned) in place of the desktop's; nullptr restores it.
    static void install(SystemAppearance *appearance);

Q_SIGNALS:
    void colorSchemeChanged(wenk::ColorScheme scheme);
};

// The desktop portal's "color-scheme" setting, read once and then followed
// through its change signal; without a portal answer, the lightness of the
// application palette decides, as long as the palette is the desktop's.
class DesktopAppearance : public SystemAppearance {
    Q_OBJECT
public:
    explicit DesktopAppearance(QObject *parent = nullptr);

    ColorScheme colorScheme() const override;

    // The portal's value, however deeply wrapped in variants: 1 prefers dark,
    // 2 prefers light; 0 (no preference) or anything else gives nothing.
    static std::optional<ColorScheme> fromPortalValue(QVariant value);
    // Dark when the window background is darker than the window text.
    static ColorScheme fromPalette(const QPalette &palette);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private Q_SLOTS:
    void portalSettingChanged(const QString &group, const QString &key, const QDBusVariant &value);

private:
    void update();

    std::optional<ColorScheme> m_portal;
    mutable ColorScheme m_desktopPalette = ColorScheme::light;
    ColorScheme m_current = ColorScheme::light;
};

} // namespace wenk
