#pragma once

#include "Appearance/Theme.h"

#include <QAbstractButton>

#include <optional>

namespace wenk {

// A theme drawn as a miniature of the main window (sidebar, list, editor)
// with its name below. With a split theme the lower-right half, cut on the
// diagonal from the top-right to the bottom-left corner, shows that theme.
class ThemeSwatch : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr int previewHeight = 58;

    ThemeSwatch(const Theme &theme, const QString &label, QWidget *parent = nullptr);

    const Theme &theme() const { return m_theme; }
    void setTheme(const Theme &theme);
    const std::optional<Theme> &split() const { return m_split; }
    void setSplit(const std::optional<Theme> &split);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Theme m_theme;
    std::optional<Theme> m_split;
    bool m_selected = false;
};

} // namespace wenk
