#pragma once

#include "Appearance/ColorScheme.h"

#include <QDialog>
#include <QHash>
#include <QList>
#include <QStringList>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QSlider;
class QTabWidget;

namespace wenk {

class Defaults;
class ThemeSwatch;
struct Theme;

// The settings window: a tab view of fixed size 600 × 680 with Appearance,
// Editor and Shortcuts. Every control writes its preference at once (no OK
// or Apply) and follows the stored value when something else changes it.
// Other areas add their own parts through addEditorSection and addTab.
class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int fixedWidth = 600;
    static constexpr int fixedHeight = 680;

    // `places`: the library's places, for the shortcuts list.
    explicit SettingsDialog(Defaults &defaults, const QStringList &places = {}, QWidget *parent = nullptr);
    ~SettingsDialog() override;

    // Appends a section to the Editor tab, below its own.
    void addEditorSection(QWidget *section);
    // Adds a tab before Shortcuts.
    void addTab(QWidget *page, const QString &title, const QString &symbol);

    QTabWidget *tabs() const { return m_tabs; }
    // The swatches: the Automatic one first, then the light and dark grids.
    const QList<ThemeSwatch *> &swatches() const { return m_swatches; }

    // "Palettes: " and the themes' credits, each once, sorted; empty when none has one.
    static QString palettesLine(const QList<Theme> &themes);
    // The value texts of the sliders.
    static QString sizeText(double points);
    static QString lineHeightText(double multiple);
    static QString lineWidthText(double points);

private:
    QWidget *appearancePage();
    QWidget *editorPage();
    QWidget *themeGrid(const QList<Theme> &themes);
    // A row of the typography grid: label, slider, value; the labels share one column.
    void addSlider(QGridLayout *grid, const QString &label, QLatin1StringView key, int from, int to, double unit,
                   QString (*text)(double));
    // The picker shows the key's text among its items' data and writes the chosen one.
    void bindPicker(QComboBox *picker, QLatin1StringView key);
    void addToggle(QBoxLayout *form, const QString &label, const QString &key);
    void follow(const QString &key);
    void refreshSwatches();
    void applyAppearance();

    Defaults &m_defaults;
    QTabWidget *m_tabs = nullptr;
    QBoxLayout *m_editorForm = nullptr;
    ThemeSwatch *m_automatic = nullptr;
    QList<ThemeSwatch *> m_swatches;
    // What each control shows again when its key changes.
    QHash<QString, QList<std::function<void()>>> m_followers;
    int m_extraTabs = 0;
};

} // namespace wenk
