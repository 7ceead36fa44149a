/*
 * Builds the shortcuts card in two stages: table() describes it as sections of rows, plain data
 * without widgets, and the constructor turns that data into labels inside a scroll area. Rows made
 * by bound() look their chords up in the key table and keep the actions beside the printed text;
 * rows made by plain() carry finished text and no actions. The library's places affect just one
 * row, in the Library section. Nothing is refreshed after construction, so the labels keep the
 * chords and places read at that time.
 */
#include "Settings/ShortcutsView.h"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace wenk {

namespace {

using K = KeyAction::Kind;

// A row whose "%1", "%2"... are the chords of `actions`, as the key table binds them.
ShortcutsView::Row bound(const QString &description, const QString &pattern, const QList<KeyAction> &actions)
{
    QString keys = pattern;
    // Each pass of arg() fills the lowest-numbered marker left, so the order of `actions` decides
    // which chord lands where: with "%1  %2" the first action takes %1 and the second pass finds
    // %2. A pattern needs as many distinct markers as there are actions, or a marker stays visible
    // in the row.
    for (const KeyAction &action : actions) keys = keys.arg(KeyTable::chordFor(action).text());
    return {description, keys, actions};
}

// A row of chords the key table does not hold (arrows, Escape, Return, Space...).
ShortcutsView::Row plain(const QString &description, const QString &keys)
{
    // The text is shown as it is, with no markers filled, so a caller with a "%1" has to fill it
    // first. The empty action list means there is nothing here to compare with the menus.
    return {description, keys, {}};
}

// For keys named in the code instead of looked up in the key table. Printing them through KeyChord
// keeps their look the same as that of the bound chords.
QString chord(Qt::KeyboardModifiers modifiers, Qt::Key key)
{
    return KeyChord(modifiers, key).text();
}

// The kind is part of an action's identity: "focusNext" appears below both as a command and as a
// pane action, and each is looked up separately. The name must end in a null character, since
// fromUtf16 is given no length.
KeyAction command(const char16_t *name) { return {K::command, QString::fromUtf16(name)}; }
KeyAction editor(const char16_t *name) { return {K::editor, QString::fromUtf16(name)}; }
KeyAction app(const char16_t *name) { return {K::app, QString::fromUtf16(name)}; }
KeyAction pane(const char16_t *name) { return {K::pane, QString::fromUtf16(name)}; }

} // namespace

QList<ShortcutsView::Section> ShortcutsView::table(const QStringList &givenPlaces)
{
    // An empty list is replaced by three stand-by names, so from here on `places` has at least one
    // entry and `places.size() - 1` below can't go negative.
    const QStringList places = givenPlaces.isEmpty() ? QStringList{u"Notes"_s, u"Todo"_s, u"Recent"_s} : givenPlaces;
    const QString esc = chord({}, Qt::Key_Escape), ret = u"↩"_s, tab = chord({}, Qt::Key_Tab),
                  backtab = chord(Qt::ShiftModifier, Qt::Key_Tab);

    QList<Section> sections;
    sections.append({u"Moving around"_s,
                     {bound(u"Next / previous pane (sidebar · list · editor)"_s, u"%1  %2  (or %3  %4)"_s,
                            {command(u"focusNext"), command(u"focusPrev"), pane(u"focusNext"), pane(u"focusPrev")}),
                      plain(u"List → editor"_s, u"→ or "_s + ret),
                      plain(u"Editor → list"_s, esc),
                      plain(u"List → sidebar"_s, u"← at the top level"_s),
                      plain(u"Sidebar: move / open / collapse"_s, u"↑↓  "_s + ret + u" or →  ←"_s)}});
    // The trash row fills its pattern in two steps. The two-argument arg() replaces both markers
    // in one pass, putting the Backspace chord at %2 and a literal "%1" back at %1, which bound()
    // then fills with the trash chord. Two chained arg() calls would not do: the second would
    // overwrite the restored "%1".
    sections.append({u"Notes"_s,
                     {bound(u"New note"_s, u"%1"_s, {command(u"new")}),
                      bound(u"Command bar: notes and commands"_s, u"%1"_s, {command(u"quickOpen")}),
                      bound(u"Next / previous note"_s, u"%1  %2"_s, {command(u"next"), command(u"prev")}),
                      bound(u"Back / forward (notes and folders)"_s, u"%1  %2"_s, {command(u"back"), command(u"forward")}),
                      plain(u"Open note from list"_s, ret),
                      plain(u"Back to the list"_s, esc),
                      bound(u"Pin"_s, u"%1"_s, {command(u"pin")}),
                      bound(u"Duplicate"_s, u"%1"_s, {command(u"duplicate")}),
                      bound(u"Archive"_s, u"%1"_s, {command(u"archive")}),
                      // Plain Backspace and Delete trash the list's notes too.
                      bound(u"Move to Trash"_s, u"%1  (%2 in list)"_s.arg(u"%1"_s, chord(Qt::NoModifier, Qt::Key_Backspace)),
                            {command(u"trash")}),
                      bound(u"Note info"_s, u"%1"_s, {command(u"info")}),
                      bound(u"Show in File Manager"_s, u"%1"_s, {command(u"reveal")}),
                      bound(u"Export note"_s, u"%1"_s, {command(u"export")}),
                      plain(u"Show the note in its folders"_s, u"right Ctrl three times"_s)}});
    // All rows here are typed text or gestures, so none of them has actions.
    sections.append({u"Todo"_s,
                     {plain(u"Tick / untick selected to-do"_s, u"Space"_s),
                      plain(u"Open its note"_s, ret + u" or double-click"_s),
                      plain(u"Show in Today"_s, u"add @today"_s),
                      plain(u"Due date (Upcoming)"_s, u"add @due(2026-12-01)"_s),
                      plain(u"Schedule a to-do"_s, u"type @ — today, fri 9:30, due dec 3, every week…"_s),
                      plain(u"Repeat"_s, u"add @every(week), @every(weekday), @every(2 months)…"_s),
                      plain(u"Limit to a folder"_s, u"browse the folder, then pick Todo"_s)}});
    // The go-up chord is filled in before plain() sees the text, as plain() fills no markers.
    // Favorites are counted from 0 in the action names, so 1 – 9 on the card is favoriteIndex:0 to
    // favoriteIndex:8; just the two ends of the range are looked up and listed in the row's
    // actions.
    sections.append({u"Folders"_s,
                     {bound(u"New folder"_s, u"%1"_s, {command(u"newFolder")}),
                      plain(u"Open folder in list / go up"_s, u"→  ←  (%1)"_s.arg(chord(Qt::ControlModifier, Qt::Key_Up))),
                      plain(u"Expand folder in place"_s, u"→ or click the arrow"_s),
                      bound(u"Back / forward"_s, u"%1  %2"_s, {command(u"back"), command(u"forward")}),
                      bound(u"Favorites 1 – 9"_s, u"%1 – %2"_s, {command(u"favoriteIndex:0"), command(u"favoriteIndex:8")}),
                      plain(u"Move a note"_s, u"drag it onto a folder"_s),
                      plain(u"Tag a note"_s, u"drag it onto a tag"_s)}});
    // At most three names are spelled out, and the ellipsis stands for the rest: five places A to
    // E give "A, B, C…", while exactly three give no ellipsis.
    const QString placeNames = places.mid(0, 3).join(u", "_s) + (places.size() > 3 ? u"…"_s : QString());
    // Sections count from 0 too, so with five places the last is "section:4" and the row prints
    // the chords of section:0 and section:4. A single place gets one chord instead of a range from
    // a section to itself.
    const QString lastPlace = u"section:%1"_s.arg(places.size() - 1);
    sections.append({u"Library"_s,
                     {bound(u"Open folder"_s, u"%1"_s, {app(u"openFolder")}),
                      bound(u"Export all"_s, u"%1"_s, {app(u"exportAll")}),
                      places.size() > 1
                          ? bound(placeNames, u"%1 – %2"_s, {command(u"section:0"), {K::command, lastPlace}})
                          : bound(placeNames, u"%1"_s, {command(u"section:0")}),
                      bound(u"Show all panes / list + editor / editor only"_s, u"%1  %2  %3"_s,
                            {command(u"layout1"), command(u"layout2"), command(u"layout3")})}});
    // The colon at the end of the editor names is part of the name and is passed on with it. The
    // heading row looks up levels 1 and 6 only, so levels 2 to 5 are not among its actions.
    sections.append({u"Formatting"_s,
                     {bound(u"Bold / Italic"_s, u"%1  %2"_s, {editor(u"qBold:"), editor(u"qItalic:")}),
                      bound(u"Strikethrough"_s, u"%1"_s, {editor(u"qStrike:")}),
                      bound(u"Highlight"_s, u"%1"_s, {editor(u"qHighlight:")}),
                      bound(u"Inline code / Code block"_s, u"%1  %2"_s, {editor(u"qCode:"), editor(u"qCodeBlock:")}),
                      bound(u"Link"_s, u"%1"_s, {editor(u"qLink:")}),
                      bound(u"Insert table / move between cells"_s, u"%1  ·  "_s + tab + u' ' + backtab,
                            {editor(u"qInsertTable:")}),
                      bound(u"Link to note (search files)"_s, u"%1, or type [[ or ]("_s, {editor(u"qLinkToNote:")}),
                      bound(u"Heading 1 – 6"_s, u"%1 – %2"_s, {editor(u"qHeading1:"), editor(u"qHeading6:")}),
                      bound(u"Body text"_s, u"%1"_s, {editor(u"qBody:")}),
                      bound(u"Quote"_s, u"%1"_s, {editor(u"qQuote:")}),
                      bound(u"Divider"_s, u"%1"_s, {editor(u"qRule:")}),
                      bound(u"Insert date"_s, u"%1"_s, {editor(u"qDate:")})}});
    // The Tab pair is joined into the indent pattern as finished text, leaving %1 and %2 for the
    // two editor actions.
    sections.append({u"Lists"_s,
                     {bound(u"Bulleted / Numbered list"_s, u"%1  %2"_s, {editor(u"qBullets:"), editor(u"qNumbered:")}),
                      bound(u"To-do"_s, u"%1"_s, {editor(u"qTodo:")}),
                      bound(u"Tick / untick to-do"_s, u"%1"_s, {editor(u"qToggleDone:")}),
                      bound(u"Indent / Outdent"_s, tab + u' ' + backtab + u"  or  %1 %2"_s,
                            {editor(u"qIndent:"), editor(u"qOutdent:")}),
                      bound(u"Move lines up / down"_s, u"%1  %2"_s, {editor(u"qMoveUp:"), editor(u"qMoveDown:")}),
                      plain(u"Wrap selection"_s, u"type * _ ` ~ = ( [ \""_s),
                      plain(u"Paste URL on selection"_s, u"makes a link"_s)}});
    sections.append({u"View"_s,
                     {plain(u"Hide / show panes"_s, u"two-finger swipe ← →"_s),
                      bound(u"Text size"_s, u"%1  %2  %3"_s, {app(u"biggerText"), app(u"smallerText"), app(u"actualTextSize")}),
                      bound(u"Hide Markdown"_s, u"%1"_s, {app(u"hideMarkup")}),
                      bound(u"Settings"_s, u"%1"_s, {app(u"settings")}),
                      bound(u"This list"_s, u"%1"_s, {app(u"shortcuts")})}});
    return sections;
}

ShortcutsView::ShortcutsView(const QStringList &places, QWidget *parent) : QScrollArea(parent)
{
    setObjectName(u"shortcuts"_s);
    setMinimumSize(minimumWidth, minimumHeight);
    // Lets the content take the viewport's width, which is what makes the labels wrap instead of
    // running out of sight with the horizontal bar off.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setFrameShape(QFrame::NoFrame);

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(18);

    // All three fonts start from the widget's own font as it is now and change only size, weight
    // or spacing, so the family is kept.
    QFont headingFont = font();
    headingFont.setPixelSize(11);
    headingFont.setWeight(QFont::DemiBold);
    headingFont.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    QFont rowFont = font();
    rowFont.setPixelSize(13);
    QFont keysFont = font();
    keysFont.setPixelSize(12);
    keysFont.setWeight(QFont::Medium);

    for (const Section &section : table(places)) {
        auto *block = new QVBoxLayout;
        block->setSpacing(6);
        // Upper case is applied to the label alone; the title in the table keeps its spelling.
        auto *heading = new QLabel(section.title.toUpper());
        heading->setObjectName(u"heading"_s);
        heading->setFont(headingFont);
        // Secondary text, which follows the theme's palette when it changes.
        heading->setForegroundRole(QPalette::PlaceholderText);
        block->addWidget(heading);
        for (const Row &row : section.rows) {
            auto *line = new QHBoxLayout;
            auto *description = new QLabel(row.description);
            description->setObjectName(u"description"_s);
            description->setFont(rowFont);
            // Both wrap when the row is narrow, so the keys stay flush right
            // inside the window and nothing ever scrolls sideways.
            description->setWordWrap(true);
            auto *keys = new QLabel(row.keys);
            keys->setObjectName(u"keys"_s);
            keys->setFont(keysFont);
            keys->setForegroundRole(QPalette::PlaceholderText);
            keys->setWordWrap(true);
            keys->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            line->setSpacing(12);
            // The stretch factors share the width 3 to 2: of 400 pixels left after the spacing,
            // the description gets 240 and the keys 160, as far as their minimum widths allow.
            line->addWidget(description, 3);
            line->addWidget(keys, 2);
            block->addLayout(line);
            auto *divider = new QFrame;
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            // An effect can belong to one widget at a time, so each divider needs its own; the
            // divider owns it.
            auto *faint = new QGraphicsOpacityEffect(divider);
            faint->setOpacity(0.5);
            divider->setGraphicsEffect(faint);
            block->addWidget(divider);
        }
        // The labels were made without a parent. Joining the block to the content's layout is what
        // hands them to `content`.
        column->addLayout(block);
    }
    // Takes up spare height in a tall window, so the sections stay together at the top.
    column->addStretch(1);
    // Comes last because the scroll area expects the widget to have its layout already. It also
    // takes ownership of `content`.
    setWidget(content);
}

} // namespace wenk
