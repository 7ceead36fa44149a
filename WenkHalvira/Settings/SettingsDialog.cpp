/*
 * Builds the settings window, whose controls are bound directly to the stored defaults with no
 * Apply or OK step. Each slider, picker and toggle writes its key on a change and registers a
 * callback under that key. When the defaults report a change, follow() runs the callbacks of the
 * key, so a value set elsewhere shows up here too. The theme swatches are refreshed together
 * instead, since one choice changes the mark on several. The window wears the chosen theme itself,
 * and its tab symbols are redrawn in that theme's text colour.
 */
#include "Settings/SettingsDialog.h"

#include "Appearance/EditorFont.h"
#include "Appearance/Prefs.h"
#include "Appearance/SymbolIcons.h"
#include "Appearance/Theme.h"
#include "Appearance/ThemePalette.h"
#include "Platform/Defaults.h"
#include "Settings/ShortcutsView.h"
#include "Settings/ThemeSwatch.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

const QString swipeKey = u"swipeToToggle"_s;

// With nothing stored the theme counts as "system", the value the Automatic swatch writes.
QString storedTheme(const Defaults &defaults)
{
    return defaults.stringValue(Prefs::theme).value_or(u"system"_s);
}

QLabel *caption(const QString &text, int pixels, QWidget *parent = nullptr)
{
    auto *label = new QLabel(text, parent);
    label->setWordWrap(true);
    QFont font = label->font();
    font.setPixelSize(pixels);
    label->setFont(font);
    // A role is looked up in the palette when the label is painted, so captions follow
    // applyAppearance() without being touched again.
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

// A section of a grouped form: a header, its content, an optional footer.
QVBoxLayout *section(QBoxLayout *form, const QString &header)
{
    auto *box = new QVBoxLayout;
    box->setSpacing(8);
    // editorPage() passes no header; leaving the label out avoids a blank line above the first
    // toggle.
    if (!header.isEmpty()) {
        auto *title = new QLabel(header);
        QFont font = title->font();
        font.setWeight(QFont::DemiBold);
        title->setFont(font);
        box->addWidget(title);
    }
    form->addLayout(box);
    // The caller appends the content to the returned layout, and a footer after it where one is
    // wanted.
    return box;
}

// What a font choice is, for telling apart two drawn in one family.
QString fontKind(EditorFont font)
{
    switch (font) {
    case EditorFont::avenir: return u"humanist"_s;
    case EditorFont::system: return u"system"_s;
    case EditorFont::serif: return u"serif"_s;
    case EditorFont::rounded: return u"rounded"_s;
    case EditorFont::mono: return u"monospaced"_s;
    }
    return {};
}

QString wholeNumber(double value)
{
    // Only a hand-edited file stores something the sliders cannot.
    if (!std::isfinite(value) || std::abs(value) > double(std::numeric_limits<qint64>::max())) return u"—"_s;
    // The conversion cuts off the fraction, so a stored 16.9 reads as 16.
    return QString::number(qint64(value));
}

} // namespace

// Keeps a reference to the defaults, which therefore have to outlive the dialog. Each tab stores
// the name of its symbol as tab data, and applyAppearance() at the end draws the icons from those
// names.
SettingsDialog::SettingsDialog(Defaults &defaults, const QStringList &places, QWidget *parent)
    : QDialog(parent)
    , m_defaults(defaults)
{
    setWindowTitle(u"Settings"_s);
    setFixedSize(fixedWidth, fixedHeight);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabs = new QTabWidget(this);
    m_tabs->setDocumentMode(true);
    layout->addWidget(m_tabs);
    m_tabs->addTab(appearancePage(), u"Appearance"_s);
    m_tabs->tabBar()->setTabData(0, u"paintpalette"_s);
    m_tabs->addTab(editorPage(), u"Editor"_s);
    m_tabs->tabBar()->setTabData(1, u"text.cursor"_s);
    m_tabs->addTab(new ShortcutsView(places), u"Shortcuts"_s);
    m_tabs->tabBar()->setTabData(2, u"command"_s);

    connect(&defaults, &Defaults::changed, this, &SettingsDialog::follow);
    // A switch of the desktop between light and dark changes the window's theme but not the
    // swatches, because refreshSwatches() resolves both schemes whichever is active.
    connect(&SystemAppearance::shared(), &SystemAppearance::colorSchemeChanged, this, &SettingsDialog::applyAppearance);
    applyAppearance();
}

SettingsDialog::~SettingsDialog() = default;

void SettingsDialog::addEditorSection(QWidget *sectionWidget)
{
    // The last item of the form is the stretch added by editorPage(), so inserting before it keeps
    // sections at the top and in call order. With one section and the stretch, count() is 2 and
    // the new one goes to position 1.
    m_editorForm->insertWidget(m_editorForm->count() - 1, sectionWidget);
}

void SettingsDialog::addTab(QWidget *page, const QString &title, const QString &symbol)
{
    // Extra tabs go after Appearance and Editor: the first lands at 2, the next at 3, and
    // Shortcuts stays last.
    const int at = m_tabs->insertTab(2 + m_extraTabs++, page, title);
    m_tabs->tabBar()->setTabData(at, symbol);
    // Gives the new tab its icon, which exists only as a name until then.
    applyAppearance();
}

// Collects the credits of the themes, each once. Sorting has to come first, as std::unique drops
// only equal neighbours: B, A, B becomes A, B and reads "Palettes: A · B". Without any credit the
// result is empty, and appearancePage() leaves out the caption.
QString SettingsDialog::palettesLine(const QList<Theme> &themes)
{
    QStringList credits;
    for (const Theme &theme : themes)
        if (theme.credit) credits.append(*theme.credit);
    std::sort(credits.begin(), credits.end());
    credits.erase(std::unique(credits.begin(), credits.end()), credits.end());
    return credits.isEmpty() ? QString() : u"Palettes: "_s + credits.join(u" · "_s);
}

QString SettingsDialog::sizeText(double points) { return wholeNumber(points) + u" pt"_s; }
// Two decimals match the slider's steps of 0.05, so 1.4 reads as 1.40 and the label keeps its
// width while dragging.
QString SettingsDialog::lineHeightText(double multiple) { return QString::asprintf("%.2f", multiple); }
QString SettingsDialog::lineWidthText(double points) { return wholeNumber(points); }

QWidget *SettingsDialog::appearancePage()
{
    auto *scroll = new QScrollArea;
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    auto *form = new QVBoxLayout(page);
    form->setContentsMargins(20, 16, 20, 20);
    form->setSpacing(18);

    // Automatic: the swatch split on its diagonal, and the two pickers.
    QVBoxLayout *automatic = section(form, u"Automatic"_s);
    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    row->setContentsMargins(0, 4, 0, 4);
    // The theme given here is a placeholder; refreshSwatches() at the end of this method sets both
    // halves.
    m_automatic = new ThemeSwatch(Theme::paper(), u"Automatic"_s);
    m_automatic->setFixedWidth(104);
    m_automatic->setObjectName(u"swatch:system"_s);
    connect(m_automatic, &QAbstractButton::clicked, this, [this] { m_defaults.set(Prefs::theme, u"system"_s); });
    m_swatches.append(m_automatic);
    row->addWidget(m_automatic, 0, Qt::AlignTop);
    auto *pickers = new QGridLayout;
    pickers->setVerticalSpacing(6);
    // The theme's id goes in as item data, since bindPicker() finds and stores entries by that and
    // not by the displayed name. The entries have to be there before it is called.
    const auto picker = [&](int line, const QString &label, QLatin1StringView key, const QList<Theme> &themes) {
        auto *combo = new QComboBox;
        for (const Theme &theme : themes) combo->addItem(theme.displayName(), theme.id);
        bindPicker(combo, key);
        pickers->addWidget(new QLabel(label), line, 0);
        pickers->addWidget(combo, line, 1);
    };
    picker(0, u"In light mode"_s, Prefs::autoLightTheme, Theme::lightThemes());
    picker(1, u"In dark mode"_s, Prefs::autoDarkTheme, Theme::darkThemes());
    pickers->setColumnStretch(1, 1);
    row->addLayout(pickers, 1);
    automatic->addLayout(row);
    automatic->addWidget(caption(u"Automatic follows the desktop's appearance and switches between these two."_s, 11));

    for (const auto &[header, themes] : {std::pair{u"Light Themes"_s, Theme::lightThemes()},
                                         std::pair{u"Dark Themes"_s, Theme::darkThemes()}}) {
        QVBoxLayout *box = section(form, header);
        box->addWidget(themeGrid(themes));
        const QString palettes = palettesLine(themes);
        if (!palettes.isEmpty()) box->addWidget(caption(palettes, 10));
    }

    // One column of labels, the controls beside them aligned.
    QVBoxLayout *typography = section(form, u"Typography"_s);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    grid->setColumnStretch(1, 1);
    auto *fonts = new QComboBox;
    QStringList named;
    for (EditorFont font : EditorFonts::allCases) {
        // Named after the family this desktop draws it in, each row in its
        // own face; two choices drawn in one family say which is which.
        const QFont drawn = EditorFonts::makeFont(font, 13, EditorFonts::Weight::regular);
        QString name = QFontInfo(drawn).family();
        // The first choice drawn in a family keeps the plain name and later ones get their kind
        // added. If the system and the rounded choice both come out as Sans, in that order, the
        // rows read "Sans" and "Sans (rounded)".
        if (named.contains(name)) name += u" ("_s + fontKind(font) + u')';
        named.append(name);
        // The raw value is what gets stored. The shown family depends on the fonts of this desktop
        // and would not identify the choice elsewhere.
        fonts->addItem(name, EditorFonts::rawValue(font));
        fonts->setItemData(fonts->count() - 1, drawn, Qt::FontRole);
    }
    bindPicker(fonts, Prefs::editorFont);
    grid->addWidget(new QLabel(u"Font"_s), 0, 0);
    grid->addWidget(fonts, 0, 1, 1, 2);
    // The limits are slider steps and get multiplied by the unit: size runs from 12 to 26 points,
    // line height from 22 * 0.05 = 1.10 to 44 * 0.05 = 2.20, and line width from 24 * 20 = 480 to
    // 60 * 20 = 1200.
    addSlider(grid, u"Size"_s, Prefs::editorFontSize, 12, 26, 1, &SettingsDialog::sizeText);
    addSlider(grid, u"Line height"_s, Prefs::lineHeight, 22, 44, 0.05, &SettingsDialog::lineHeightText);
    addSlider(grid, u"Line width"_s, Prefs::lineWidth, 24, 60, 20, &SettingsDialog::lineWidthText);
    typography->addLayout(grid);

    form->addStretch(1);
    scroll->setWidget(page);
    // Runs after both grids are built, because it marks the chosen swatch among those collected in
    // m_swatches.
    refreshSwatches();
    return scroll;
}

QWidget *SettingsDialog::themeGrid(const QList<Theme> &themes)
{
    auto *grid = new QWidget;
    auto *layout = new QGridLayout(grid);
    layout->setContentsMargins(0, 6, 0, 6);
    layout->setHorizontalSpacing(12);
    layout->setVerticalSpacing(14);
    for (qsizetype i = 0; i < themes.size(); ++i) {
        const Theme &theme = themes[i];
        auto *swatch = new ThemeSwatch(theme, theme.displayName());
        // refreshSwatches() compares this name with the stored theme, so the prefix has to be the
        // same in both places.
        swatch->setObjectName(u"swatch:"_s + theme.id);
        swatch->setToolTip(theme.credit ? theme.displayName() + u" — "_s + *theme.credit : theme.displayName());
        // The id is copied into the handler, because the list that theme refers to may be gone by
        // the time of a click.
        connect(swatch, &QAbstractButton::clicked, this, [this, id = theme.id] { m_defaults.set(Prefs::theme, id); });
        // Four to a row: the fifth theme, i = 4, goes to row 1, column 0.
        layout->addWidget(swatch, int(i / 4), int(i % 4));
        m_swatches.append(swatch);
    }
    // Equal stretch on the four columns keeps the swatches aligned even when a group has fewer
    // than four themes.
    for (int column = 0; column < 4; ++column) layout->setColumnStretch(column, 1);
    return grid;
}

// QSlider counts in whole numbers, so the handle stands for stored value divided by unit: a line
// height of 1.45 is step 29. The callbacks capture the key as a view without copying its
// characters, so it has to point to text that lives as long as the dialog.
void SettingsDialog::addSlider(QGridLayout *grid, const QString &label, QLatin1StringView key, int from, int to,
                               double unit, QString (*text)(double))
{
    auto *slider = new QSlider(Qt::Horizontal);
    slider->setObjectName(QString(key));
    slider->setRange(from, to);
    auto *value = new QLabel;
    value->setObjectName(QString(key) + u":value"_s);
    value->setMinimumWidth(42);
    value->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const auto show = [this, slider, value, key, unit, text] {
        const double stored = Prefs::number(key, m_defaults);
        // Moving the handle must not write back. A stored 1.47 lies at 29.4 steps, the handle goes
        // to 29, and an unblocked signal would replace the value by 1.45. The label shows the
        // stored 1.47.
        const QSignalBlocker quiet(slider);
        // Infinity and NaN have no step to round to, so the handle stays where it is.
        if (std::isfinite(stored)) slider->setValue(int(std::lround(stored / unit)));
        value->setText(text(stored));
    };
    show();
    m_followers[QString(key)].append(show);
    // The label is not set here; it follows when the change of the key comes back through
    // follow().
    connect(slider, &QSlider::valueChanged, this, [this, key, unit](int step) {
        // Rounded to the step's decimals, so 1.45 is stored as 1.45 and not 1.4500000000000002.
        m_defaults.set(key, std::round(step * unit * 100) / 100);
    });
    // An empty grid already reports one row. Here the font picker occupies row 0, so the first
    // slider gets row 1.
    const int row = grid->rowCount();
    grid->addWidget(new QLabel(label), row, 0);
    grid->addWidget(slider, row, 1);
    grid->addWidget(value, row, 2);
}

// Ties a filled picker to a key: item data is the stored value, and the object name is the key.
// The current value is shown at once, so the items must be added before the call.
void SettingsDialog::bindPicker(QComboBox *picker, QLatin1StringView key)
{
    picker->setObjectName(QString(key));
    const auto show = [this, picker, key] {
        const QSignalBlocker quiet(picker);
        // A stored value that matches no item gives -1, which leaves the picker blank and the
        // stored value untouched.
        picker->setCurrentIndex(picker->findData(Prefs::text(key, m_defaults)));
    };
    show();
    m_followers[QString(key)].append(show);
    // This signal comes from the user's choice and not from setCurrentIndex(), so showing a value
    // never counts as picking it.
    connect(picker, &QComboBox::activated, this,
            [this, picker, key](int index) { m_defaults.set(key, picker->itemData(index).toString()); });
}

void SettingsDialog::addToggle(QBoxLayout *form, const QString &label, const QString &key)
{
    auto *toggle = new QCheckBox(label);
    toggle->setObjectName(key);
    const auto show = [this, toggle, key] {
        const QSignalBlocker quiet(toggle);
        // A toggle whose key has never been stored shows as on.
        toggle->setChecked(m_defaults.boolValue(key, true));
    };
    show();
    m_followers[key].append(show);
    connect(toggle, &QCheckBox::toggled, this, [this, key](bool on) { m_defaults.set(key, on); });
    form->addWidget(toggle);
}

QWidget *SettingsDialog::editorPage()
{
    auto *page = new QWidget;
    m_editorForm = new QVBoxLayout(page);
    m_editorForm->setContentsMargins(20, 16, 20, 20);
    m_editorForm->setSpacing(18);
    QVBoxLayout *box = section(m_editorForm, {});
    addToggle(box, u"Hide Markdown on lines you're not editing"_s, QString(Prefs::hideMarkup));
    addToggle(box, u"Check spelling while typing"_s, QString(Prefs::spellcheck));
    addToggle(box, u"Show word count"_s, QString(Prefs::showWordCount));
    addToggle(box, u"Show file names in folders (instead of note titles)"_s, QString(Prefs::showFileNames));
    auto *linkRow = new QHBoxLayout;
    auto *links = new QComboBox;
    // The second argument is the value stored under the key; the first is display text and can be
    // reworded freely.
    links->addItem(u"Markdown with relative path — [Title](../File.md)"_s, u"markdown"_s);
    links->addItem(u"Wiki link — [[Title]]"_s, u"wiki"_s);
    bindPicker(links, Prefs::linkStyle);
    linkRow->addWidget(new QLabel(u"Links to notes in folders"_s));
    linkRow->addWidget(links, 1);
    box->addLayout(linkRow);
    addToggle(box, u"Swipe with two fingers to show or hide the sidebar and list"_s, swipeKey);
    box->addWidget(caption(u"With markup hidden, symbols like ** and # only appear on the line with the cursor."_s, 11));
    // Has to remain the last item, because addEditorSection() inserts just before it.
    m_editorForm->addStretch(1);
    return page;
}

void SettingsDialog::follow(const QString &key)
{
    // A key without callbacks gives an empty list, so changes to unrelated settings pass without
    // effect. The loop runs over a copy of the list.
    for (const auto &show : m_followers.value(key)) show();
    // The two automatic themes count too, since the Automatic swatch is drawn from them.
    if (key == Prefs::theme || key == Prefs::autoLightTheme || key == Prefs::autoDarkTheme) {
        refreshSwatches();
        if (key == Prefs::theme) applyAppearance();
    }
}

// Redraws the Automatic swatch from the themes it would pick in light and dark mode, then marks
// the swatch of the stored choice. Automatic is recognised by its pointer and the others by their
// object name. A stored id that no swatch has leaves them all unmarked.
void SettingsDialog::refreshSwatches()
{
    m_automatic->setTheme(Theme::resolve(u"system"_s, ColorScheme::light, m_defaults));
    m_automatic->setSplit(Theme::resolve(u"system"_s, ColorScheme::dark, m_defaults));
    const QString current = storedTheme(m_defaults);
    for (ThemeSwatch *swatch : std::as_const(m_swatches))
        swatch->setSelected(swatch == m_automatic ? current == u"system"_s
                                                  : swatch->objectName() == u"swatch:"_s + current);
}

// Resolves the stored theme against the desktop's current scheme and dresses the window in it. The
// palette starts from the application's and not from the dialog's own, so repeated calls do not
// build on each other. It is set before the icons are drawn because they take their colour from
// it.
void SettingsDialog::applyAppearance()
{
    const Theme theme = Theme::resolve(storedTheme(m_defaults), SystemAppearance::shared().colorScheme(), m_defaults);
    // The window is the theme's also where the application wears another.
    setPalette(themePalette(theme, QApplication::palette()));
    // Tab symbols in the tabs' text colour: a dark symbol vanishes on a dark tab.
    for (int i = 0; i < m_tabs->count(); ++i)
        m_tabs->setTabIcon(i, QIcon(SymbolIcons::pixmap(m_tabs->tabBar()->tabData(i).toString(), 16,
                                                        palette().color(QPalette::WindowText), devicePixelRatioF())));
}

} // namespace wenk
